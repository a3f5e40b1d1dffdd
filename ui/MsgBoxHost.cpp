/*
 * Lets any thread ask a question through a box on its owner window's thread. On the owner's
 * thread, Ask shows the box at once. From another thread, a Pending request is queued, a
 * key-stamped serve message is posted to the owner, and the asker blocks on the Pending's
 * condition variable until ServeOne, run from HandleMessage, answers it. The asker gets the box's
 * code, or kClosed when the host is shut down, the post fails or the box goes during shutdown.
 * Shutdown, run by the destructor, WM_DESTROY or ShutdownAll over the global registry, answers
 * queued and shown requests and posts WM_CLOSE to the open boxes.
 */
#include "ui/MsgBoxHost.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <set>

#include "filelog/timber.h"
#include "ui/MsgBox.h"
#include "ui/SelfMessage.h"

namespace {
struct Registry {
  std::mutex lock;
  std::set<CMsgBoxHost*> hosts;
};

Registry& Hosts() {
  static Registry* registry = new Registry;  // outlives every host, also at exit
  return *registry;
}

constexpr int kClosed = -1;
}  // namespace

// A request handed to the owner's thread and the answer the asking thread waits for.
struct CMsgBoxHost::Pending {
  Request request;
  bool wait = true;
  std::mutex lock;
  std::condition_variable answered;
  bool done = false;
  int code = kClosed;

  // The first answer counts.
  void Answer(int value) {
    {
      std::lock_guard<std::mutex> guard(lock);
      // A later answer is ignored, such as Shutdown's kClosed after the box has already answered.
      if (done) return;
      done = true;
      code = value;
    }
    answered.notify_all();
  }
  int Wait() {
    std::unique_lock<std::mutex> guard(lock);
    // The predicate covers spurious wake-ups and an answer that came before the wait.
    answered.wait(guard, [this] { return done; });
    return code;
  }
  bool IsDone() {
    std::lock_guard<std::mutex> guard(lock);
    return done;
  }
};

CMsgBoxHost::CMsgBoxHost() {
  Registry& r = Hosts();
  std::lock_guard<std::mutex> guard(r.lock);
  r.hosts.insert(this);
}

CMsgBoxHost::~CMsgBoxHost() {
  {
    Registry& r = Hosts();
    std::lock_guard<std::mutex> guard(r.lock);
    r.hosts.erase(this);
  }
  // The host is unregistered first, so ShutdownAll cannot reach a host being destroyed.
  Shutdown();
}

void CMsgBoxHost::Attach(HWND owner) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_hOwner = owner;
}

HWND CMsgBoxHost::GetOwner() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_hOwner;
}

bool CMsgBoxHost::IsShutDown() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_shutdown;
}

bool CMsgBoxHost::OnOwnerThread() const {
  const HWND owner = GetOwner();
  return owner != nullptr && ::GetWindowThreadProcessId(owner, nullptr) == ::GetCurrentThreadId();
}

int CMsgBoxHost::Ask(const Request& request) {
  // On the owner's thread the box runs without a Pending, so Shutdown cannot answer it early;
  // AskHere still returns kClosed under shutdown.
  if (OnOwnerThread()) return AskHere(request, nullptr);
  auto pending = std::make_shared<Pending>();
  pending->request = request;
  if (!HandOver(pending)) return kClosed;
  return pending->Wait();
}

bool CMsgBoxHost::ShowNoWait(const Request& request) {
  if (OnOwnerThread()) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_shutdown || m_hOwner == nullptr) return false;
  } else {
    auto pending = std::make_shared<Pending>();
    pending->request = request;
    // No one waits for this request: ServeOne answers it with kClosed after showing the box.
    pending->wait = false;
    return HandOver(pending);
  }
  CMsgBox* box = CMsgBox::Show(GetOwner(), request.message, request.showCancel, request.showOk,
                               request.cancelCaption, request.okCaption);
  if (box == nullptr) return false;
  std::lock_guard<std::mutex> guard(m_lock);
  // Handles of boxes that have already closed are dropped before the new one is recorded.
  m_boxes.erase(std::remove_if(m_boxes.begin(), m_boxes.end(), [](HWND h) { return !::IsWindow(h); }),
                m_boxes.end());
  m_boxes.push_back(box->GetHWND());
  return true;
}

bool CMsgBoxHost::HandOver(const std::shared_ptr<Pending>& pending) {
  HWND owner = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_shutdown || m_hOwner == nullptr) return false;
    owner = m_hOwner;
    // Queued before the post, so ServeOne finds it however soon the message runs.
    m_queued.push_back(pending);
  }
  const SelfMessageKey& key = GetSelfMessageKey();
  if (::PostMessageW(owner, kServeMessage, key.wParam, key.lParam)) return true;
  LOGE("message box request not delivered, error: %d", static_cast<int>(::GetLastError()));
  std::lock_guard<std::mutex> guard(m_lock);
  // A request whose post failed is taken back out of the queue, so it is never served later.
  m_queued.erase(std::remove(m_queued.begin(), m_queued.end(), pending), m_queued.end());
  return false;
}

int CMsgBoxHost::AskHere(const Request& request, const std::shared_ptr<Pending>& pending) {
  HWND owner = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_shutdown || m_hOwner == nullptr) return kClosed;
    owner = m_hOwner;
  }
  CMsgBox* box = CMsgBox::Show(owner, request.message, request.showCancel, request.showOk,
                               request.cancelCaption, request.okCaption);
  if (box == nullptr) return kClosed;
  const HWND boxWindow = box->GetHWND();
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_boxes.push_back(boxWindow);
    // Recorded so Shutdown can answer the asker while the modal box is still up.
    if (pending) m_shown.push_back(pending);
  }
  // The box deletes itself when it closes: only the code is used afterwards.
  const int code = static_cast<int>(box->ShowModal());
  std::lock_guard<std::mutex> guard(m_lock);
  m_boxes.erase(std::remove(m_boxes.begin(), m_boxes.end(), boxWindow), m_boxes.end());
  if (pending) m_shown.erase(std::remove(m_shown.begin(), m_shown.end(), pending), m_shown.end());
  // A box that went while the host shut down was closed from outside, however it went.
  return m_shutdown ? kClosed : code;
}

void CMsgBoxHost::ServeOne() {
  std::shared_ptr<Pending> pending;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_queued.empty()) return;
    pending = m_queued.front();
    m_queued.pop_front();
  }
  if (pending->IsDone()) return;
  if (!pending->wait) {
    if (!ShowNoWait(pending->request)) LOGW("message box not shown: the window is closing");
    pending->Answer(kClosed);
    return;
  }
  pending->Answer(AskHere(pending->request, pending));
}

bool CMsgBoxHost::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  if (uMsg == kServeMessage) {
    // A serve message without this process's key is consumed without serving a request.
    if (IsSelfMessage(wParam, lParam)) ServeOne();
    lRes = 0;
    return true;
  }
  // Destroying the owner shuts the host down; returning false still lets the window handle
  // WM_DESTROY.
  if (uMsg == WM_DESTROY) Shutdown();
  return false;
}

void CMsgBoxHost::Shutdown() {
  std::deque<std::shared_ptr<Pending>> queued;
  std::vector<std::shared_ptr<Pending>> shown;
  std::vector<HWND> boxes;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_shutdown = true;
    // The queue is taken over and left empty, while shown and boxes are copies, because AskHere
    // removes its own entries afterwards.
    queued.swap(m_queued);
    shown = m_shown;
    boxes = m_boxes;
  }
  for (const auto& p : queued) p->Answer(kClosed);
  for (const auto& p : shown) p->Answer(kClosed);
  // AskHere returns kClosed under shutdown whatever code ShowModal gives.
  for (HWND box : boxes) ::PostMessageW(box, WM_CLOSE, static_cast<WPARAM>(kClosed), 0);
}

void CMsgBoxHost::ShutdownAll() {
  Registry& r = Hosts();
  std::lock_guard<std::mutex> guard(r.lock);
  for (CMsgBoxHost* host : r.hosts) host->Shutdown();
}
