// Thread message queues: posting, sending between threads, GetMessageW / PeekMessageW, timers and WM_QUIT.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unordered_map>

#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/root.h"
#include "window_internal.h"

namespace win32::detail {
namespace {
// IsHung reports a live queue that no thread is waiting on and that has not been looked at for
// this long; SMTO_ABORTIFHUNG sends to it fail.
constexpr auto kHungAfter = std::chrono::seconds(5);
// Thread timer ids are handed out by pre-increment from here, so the first is 0x7FF1; once the
// counter wraps to 0 it restarts at 0x7FF0 itself.
constexpr UINT_PTR kFirstThreadTimerId = 0x7FF0;

// Maps thread ids to queues by weak reference; the owning thread's t_holder keeps the queue alive,
// so a lookup after the queue is gone gives null.
struct QueueRegistry {
  std::mutex lock;
  std::unordered_map<DWORD, std::weak_ptr<MessageQueue>> queues;
  UINT_PTR nextThreadTimer = kFirstThreadTimerId;
};

QueueRegistry& Registry() {
  static QueueRegistry* registry = new QueueRegistry;  // never destroyed: other threads may post during exit
  return *registry;
}

// Gives a sent message its answer and wakes (or answers) its sender.
void Complete(SentMessage& s, LRESULT result, DWORD error) {
  std::shared_ptr<MessageQueue> sender;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    s.done = true;
    s.result = result;
    s.error = error;
    // A sender in another process waits on replyFd; clearing it keeps ~SentMessage from writing a
    // second reply.
    if (s.replyFd >= 0) WriteReply(s.replyFd, error, result);
    s.replyFd = -1;
    sender = s.sender;
  }
  // The wake comes after done is set and outside s.lock, so the sender's next check sees the
  // answer.
  if (sender) sender->Wake();
}

// Ends a thread's queue: its windows are forgotten and its waiting senders answered.
void EndQueue(const std::shared_ptr<MessageQueue>& queue) {
  std::deque<std::shared_ptr<SentMessage>> pending;
  {
    std::lock_guard<std::mutex> guard(queue->lock);
    // With alive false, PostToQueue and SendToThread refuse new work, so nothing joins the list
    // after it is taken.
    queue->alive = false;
    pending.swap(queue->sent);
    queue->posted.clear();
    queue->timers.clear();
  }
  {
    auto& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    const auto it = r.queues.find(queue->tid);
    // The entry is removed only if it still names this queue; a newer queue registered under the
    // same thread id stays.
    if (it != r.queues.end() && it->second.lock() == queue) r.queues.erase(it);
  }
  // Senders are answered after both locks are released, since Complete takes each message's lock
  // and wakes other queues.
  for (auto& s : pending) Complete(*s, 0, ERROR_INVALID_WINDOW_HANDLE);
  ForgetThreadWindows(queue->tid);
}

struct QueueHolder {
  std::shared_ptr<MessageQueue> queue;
  ~QueueHolder() {
    // Runs at thread exit; a queue whose tid is not the current thread's, as after fork, is not
    // ended.
    if (queue && queue->tid == CurrentThreadId()) EndQueue(queue);
  }
};
thread_local QueueHolder t_holder;

// The process that sent the message being run on this thread (0 outside one); nested sends restore it.
thread_local DWORD t_senderPid = 0;

void RunSent(SentMessage& s) {
  WindowInfo info;
  // The window may be gone, or owned by another thread, by the time the message is served.
  if (!FindLocalWindow(s.hwnd, &info) || info.tid != CurrentThreadId()) {
    Complete(s, 0, ERROR_INVALID_WINDOW_HANDLE);
    return;
  }
  const DWORD outerSender = t_senderPid;
  t_senderPid = s.senderPid;
  LRESULT result;
  // WM_COPYDATA is rebuilt on this stack from the copied payload; a null COPYDATASTRUCT from the
  // sender arrives as lParam 0.
  if (s.copied) {
    COPYDATASTRUCT cds{s.dwData, static_cast<DWORD>(s.payload.size()),
                       s.payload.empty() ? nullptr : s.payload.data()};
    result = CallProc(s.hwnd, s.message, s.wParam, s.hasCopyStruct ? reinterpret_cast<LPARAM>(&cds) : 0);
  } else {
    result = CallProc(s.hwnd, s.message, s.wParam, s.lParam);
  }
  t_senderPid = outerSender;
  Complete(s, result, ERROR_SUCCESS);
}

bool InRange(const Filter& f, UINT message) {
  // A filter of 0 to 0 takes every message.
  return (f.min == 0 && f.max == 0) || (message >= f.min && message <= f.max);
}

// The thread's key states: bit 0x80 down, bit 0x01 toggled.
thread_local BYTE t_keys[256] = {};

// Example: a first down turns 0x00 into 0x81, an auto-repeat down keeps 0x81, the up gives 0x01,
// the next down 0x80. Called only when a message is removed, so peeking never changes key state.
void TrackKey(const MSG& msg) {
  const bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
  if (!down && msg.message != WM_KEYUP && msg.message != WM_SYSKEYUP) return;
  BYTE& key = t_keys[msg.wParam & 0xFF];
  if (down) {
    if (!(key & 0x80)) key ^= 0x01;
    key |= 0x80;
  } else {
    key &= static_cast<BYTE>(~0x80);
  }
}

// Finds the next message for the filter: posted messages, then WM_QUIT, then WM_PAINT, then due timers.
bool TakeMessage(MessageQueue& q, const Filter& f, bool remove, MSG* out) {
  const auto now = Clock::now();
  {
    std::lock_guard<std::mutex> guard(q.lock);
    // Even a look that only peeks counts for IsHung.
    q.lastLook = now;
    // Posted messages are scanned in arrival order, so the oldest match is taken even past
    // non-matching ones.
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
      if (f.Matches(it->hwnd, it->message)) {
        *out = *it;
        if (remove) {
          q.posted.erase(it);
          TrackKey(*out);
        }
        return true;
      }
    }
    // WM_QUIT is a flag, not a posted message, so it comes only after every matching posted
    // message, and only when the filter's range takes it.
    if (q.quit && InRange(f, WM_QUIT)) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, TickCount(), {0, 0}};
      if (remove) q.quit = false;
      return true;
    }
  }
  HWND paint = nullptr;
  // WM_PAINT leaves the queue unchanged here, whatever remove says.
  if (NextPaint(q.tid, f, &paint)) {
    *out = MSG{paint, WM_PAINT, 0, 0, TickCount(), {0, 0}};
    return true;
  }
  // Timers run on the stand-in's clock (win32/clock.h), which tests may move forward.
  const auto clock = win32::SteadyNow();
  std::lock_guard<std::mutex> guard(q.lock);
  for (auto& t : q.timers) {
    // Timers are tried in the order they were added; the first due one that matches is taken.
    if (t.due <= clock && f.Matches(t.hwnd, WM_TIMER)) {
      *out = MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), TickCount(), {0, 0}};
      if (remove) {
        // Coalesced: ticks missed while the thread was busy give one message.
        t.due += std::chrono::milliseconds(t.period);
        // Example: period 100, due 1000, taken at 1350: due becomes 1100, still past, so it is set
        // to 1450 and one message stands for the missed ticks.
        if (t.due <= clock) t.due = clock + std::chrono::milliseconds(t.period);
      }
      return true;
    }
  }
  return false;
}

bool HasInput(MessageQueue& q, const Filter& f) {
  {
    std::lock_guard<std::mutex> guard(q.lock);
    // A waiting sent message counts as input whatever the filter, since ServeSentMessages runs it
    // before any message is taken.
    if (!q.sent.empty()) return true;
  }
  MSG ignored;
  return TakeMessage(q, f, false, &ignored);
}

// Input that came after the thread last looked at its queue: a sent message (always served at the next
// look), a wake-up since then with posted, quit or paint input present, or a timer that fell due since.
// TakeMessage without removing does not count as a look here.
bool HasNewInput(MessageQueue& q) {
  const auto clock = win32::SteadyNow();
  {
    std::lock_guard<std::mutex> guard(q.lock);
    if (!q.sent.empty()) return true;
    const uint64_t seen = q.seenCount;
    for (const auto& t : q.timers)
      if (t.due > q.seenClock && t.due <= clock) return true;
    // Wake raises inputCount; if it has not moved since the last Look, the posted, quit and paint
    // input present was already seen.
    if (q.inputCount.load() == seen) return false;
    if (!q.posted.empty() || q.quit) return true;
  }
  HWND paint = nullptr;
  // Paint is checked for every window of the thread, not a caller's filter.
  return NextPaint(q.tid, Filter{}, &paint);
}

// The first due time of a timer that the filter takes, on the steady clock; with newOnly only a timer that
// falls due after the thread's last look.
Clock::time_point NextTimer(MessageQueue& q, const Filter& f, bool newOnly) {
  auto next = Clock::time_point::max();
  std::lock_guard<std::mutex> guard(q.lock);
  for (const auto& t : q.timers)
    if (f.Matches(t.hwnd, WM_TIMER) && (!newOnly || t.due > q.seenClock)) next = std::min(next, t.due);
  // No timer gives time_point::max, which PollTimeout turns into an endless wait; otherwise the
  // due time is moved back by ClockAdvance() to the Clock time at which poll must wake.
  return next == Clock::time_point::max() ? next : next - win32::ClockAdvance();
}

// Marks what the queue holds now as seen; the count and the clock are read before the look, so that input
// arriving during it stays new.
struct Look {
  explicit Look(MessageQueue& queue) : q(queue), count(queue.inputCount.load()), clock(win32::SteadyNow()) {}
  ~Look() {
    std::lock_guard<std::mutex> guard(q.lock);
    // max keeps the seen marks from moving back when Looks nest.
    q.seenCount = std::max(q.seenCount, count);
    q.seenClock = std::max(q.seenClock, clock);
  }
  MessageQueue& q;
  const uint64_t count;
  const Clock::time_point clock;
};

// A move of the stand-in's clock wakes every queue of the process to look at its timers again.
void WakeQueuesOnClockMoves() {
  static std::once_flag once;
  // Installed once per process, at the first SetTimer; the listener holds the registry lock while
  // waking each live queue.
  std::call_once(once, [] {
    win32::AddClockListener([] {
      auto& r = Registry();
      std::lock_guard<std::mutex> guard(r.lock);
      for (const auto& entry : r.queues)
        if (const auto queue = entry.second.lock()) queue->Wake();
    });
  });
}

bool ValidFilterWindow(HWND hwnd) {
  // A null filter and the -1 filter are always valid; any other window must exist and belong to
  // this thread.
  if (hwnd == nullptr || hwnd == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return true;
  WindowInfo info;
  return FindLocalWindow(hwnd, &info) && info.tid == CurrentThreadId();
}

}  // namespace

// The kernel thread id, which differs between threads and between a forked child and its parent.
DWORD CurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

// Milliseconds of Clock's epoch cut to 32 bits, so the value wraps.
DWORD TickCount() {
  return static_cast<DWORD>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

int PollTimeout(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  const auto now = Clock::now();
  if (deadline <= now) return 0;
  // Rounding up keeps poll from waking just before the deadline: 2.4 ms left gives 3. Long waits
  // are capped at INT_MAX ms.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
  return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

Clock::time_point DeadlineAfter(DWORD milliseconds) {
  if (milliseconds == INFINITE) return Clock::time_point::max();
  return Clock::now() + std::chrono::milliseconds(milliseconds);
}

bool Filter::Matches(HWND target, UINT message) const {
  // The -1 window takes only thread messages, whose hwnd is null; a null window takes any message;
  // any other window matches exactly.
  if (hwnd == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) {
    if (target != nullptr) return false;
  } else if (hwnd != nullptr && target != hwnd) {
    return false;
  }
  return InRange(*this, message);
}

SentMessage::~SentMessage() {
  // A message never completed still writes an answer to a remote sender's reply descriptor.
  if (replyFd >= 0) WriteReply(replyFd, ERROR_INVALID_WINDOW_HANDLE, 0);
}

MessageQueue::MessageQueue(DWORD threadId)
    : tid(threadId), wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), lastLook(Clock::now()) {}

MessageQueue::~MessageQueue() {
  if (wakeFd >= 0) ::close(wakeFd);
}

void MessageQueue::Wake() {
  // The count rises before the write, so a thread woken by it sees new input in HasNewInput.
  ++inputCount;
  const uint64_t one = 1;
  if (wakeFd >= 0) (void)!::write(wakeFd, &one, sizeof one);
}

void MessageQueue::Drain() {
  uint64_t count;
  // One read empties the eventfd counter however many wakes were written.
  if (wakeFd >= 0) (void)!::read(wakeFd, &count, sizeof count);
}

bool MessageQueue::IsHung() {
  std::lock_guard<std::mutex> guard(lock);
  // A thread blocked in WaitForInput is waiting, not hung.
  return alive && waiting == 0 && Clock::now() - lastLook > kHungAfter;
}

std::shared_ptr<MessageQueue> CurrentQueue() {
  const DWORD tid = CurrentThreadId();
  if (!t_holder.queue || t_holder.queue->tid != tid) {  // a forked child starts afresh
    t_holder.queue = std::make_shared<MessageQueue>(tid);
    auto& r = Registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Assignment replaces a stale entry left under the same id.
    r.queues[tid] = t_holder.queue;
  }
  return t_holder.queue;
}

std::shared_ptr<MessageQueue> FindQueue(DWORD threadId) {
  auto& r = Registry();
  std::lock_guard<std::mutex> guard(r.lock);
  const auto it = r.queues.find(threadId);
  return it == r.queues.end() ? nullptr : it->second.lock();
}

DWORD PostToQueue(MessageQueue& queue, const MSG& message) {
  {
    std::lock_guard<std::mutex> guard(queue.lock);
    if (!queue.alive) return ERROR_INVALID_WINDOW_HANDLE;
    // A full queue refuses the message rather than grow past kQueueQuota.
    if (queue.posted.size() >= kQueueQuota) return ERROR_NOT_ENOUGH_QUOTA;
    queue.posted.push_back(message);
  }
  queue.Wake();
  return ERROR_SUCCESS;
}

void RemoveTimers(MessageQueue& queue, HWND hwnd) {
  std::lock_guard<std::mutex> guard(queue.lock);
  queue.timers.erase(std::remove_if(queue.timers.begin(), queue.timers.end(),
                                    [hwnd](const Timer& t) { return t.hwnd == hwnd; }),
                     queue.timers.end());
}

void ServeSentMessages(MessageQueue& queue) {
  for (;;) {
    std::shared_ptr<SentMessage> s;
    {
      std::lock_guard<std::mutex> guard(queue.lock);
      queue.lastLook = Clock::now();
      // lastLook is refreshed on each pass, so a thread busy serving sent messages is not taken
      // for hung.
      if (queue.sent.empty()) return;
      s = std::move(queue.sent.front());
      queue.sent.pop_front();
    }
    {
      std::lock_guard<std::mutex> guard(s->lock);
      // A message withdrawn by a timed-out sender is dropped; started, set under the same lock,
      // blocks later withdrawal, so a message is run or withdrawn, never both.
      if (s->withdrawn) continue;
      s->started = true;
    }
    // Runs without queue.lock, so the handler may send or post, even to this queue.
    RunSent(*s);
  }
}

WaitResult WaitForInput(MessageQueue& q, const Filter& filter, DWORD milliseconds, int fd, bool newOnly) {
  const auto deadline = DeadlineAfter(milliseconds);
  // With newOnly only input no Look has seen ends the wait; otherwise any input the filter takes,
  // already present or not.
  const auto hasInput = [&] { return newOnly ? HasNewInput(q) : HasInput(q, filter); };
  for (;;) {
    if (hasInput()) return WaitResult::kInput;
    // Waking at the next due timer lets the following hasInput find it.
    const auto wakeAt = std::min(deadline, NextTimer(q, filter, newOnly));
    pollfd fds[2] = {{q.wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
    {
      std::lock_guard<std::mutex> guard(q.lock);
      // waiting marks the thread as blocked here, so IsHung leaves it out.
      ++q.waiting;
    }
    const int n = ::poll(fds, fd >= 0 ? 2 : 1, PollTimeout(wakeAt));
    {
      std::lock_guard<std::mutex> guard(q.lock);
      --q.waiting;
      q.lastLook = Clock::now();
    }
    if (n > 0 && (fds[0].revents & POLLIN)) q.Drain();
    // Any event on fd, error or hang-up included, ends the wait as kFd.
    if (n > 0 && fd >= 0 && fds[1].revents != 0) return WaitResult::kFd;
    // Past the deadline, one last check chooses between kInput and kTimeout.
    if (Clock::now() >= deadline) return hasInput() ? WaitResult::kInput : WaitResult::kTimeout;
  }
}

DWORD SendToThread(const std::shared_ptr<MessageQueue>& target, HWND hwnd, UINT message, WPARAM wParam,
                   LPARAM lParam, UINT flags, DWORD timeout, LRESULT* result) {
  const auto self = CurrentQueue();
  // Checked once, before queueing; a queue that hangs later is waited on until the time-out.
  if ((flags & SMTO_ABORTIFHUNG) && target->IsHung()) return ERROR_TIMEOUT;
  auto s = std::make_shared<SentMessage>();
  s->hwnd = hwnd;
  s->message = message;
  s->wParam = wParam;
  s->lParam = lParam;
  s->senderPid = static_cast<DWORD>(::getpid());
  s->sender = self;
  if (message == WM_COPYDATA) {
    // Copied, so that the receiver never reads the sender's memory after a time-out.
    s->copied = true;
    if (const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam)) {
      // A positive size needs data; cbData bytes from lpData are then copied.
      if (cds->cbData > 0 && cds->lpData == nullptr) return ERROR_INVALID_PARAMETER;
      s->hasCopyStruct = true;
      s->dwData = cds->dwData;
      const auto* data = static_cast<const unsigned char*>(cds->lpData);
      s->payload.assign(data, data + cds->cbData);
    }
  }
  {
    std::lock_guard<std::mutex> guard(target->lock);
    // Checked under the lock EndQueue takes, so nothing is added to a queue EndQueue has already
    // emptied.
    if (!target->alive) return ERROR_INVALID_WINDOW_HANDLE;
    target->sent.push_back(s);
  }
  target->Wake();
  const auto deadline = DeadlineAfter(timeout);
  for (;;) {
    // Serving incoming sends while waiting lets two threads send to each other without deadlock;
    // SMTO_BLOCK turns this off.
    if (!(flags & SMTO_BLOCK)) ServeSentMessages(*self);
    {
      std::lock_guard<std::mutex> guard(s->lock);
      if (s->done) {
        *result = s->result;
        return s->error;
      }
      if (Clock::now() >= deadline) {
        // A message not yet started is withdrawn and never run; one already running finishes and
        // its result is dropped.
        if (!s->started) s->withdrawn = true;
        return ERROR_TIMEOUT;
      }
    }
    pollfd pfd{self->wakeFd, POLLIN, 0};
    // Complete wakes this queue, ending the poll early.
    if (::poll(&pfd, 1, PollTimeout(deadline)) > 0) self->Drain();
  }
}

// Messages whose parameters point into the sender's memory; they are refused for windows of
// another process.
bool IsPointerMessage(UINT message) {
  switch (message) {
    case WM_CREATE:
    case WM_NCCREATE:
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETMINMAXINFO:
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
    case WM_NOTIFY:
    case WM_NCCALCSIZE:
    case WM_DPICHANGED:
    case 0x002B:  // WM_DRAWITEM
    case 0x002C:  // WM_MEASUREITEM
    case 0x002D:  // WM_DELETEITEM
    case 0x0039:  // WM_COMPAREITEM
    case 0x0053:  // WM_HELP
    case 0x007C:  // WM_STYLECHANGING
    case 0x007D:  // WM_STYLECHANGED
      return true;
    default:
      return false;
  }
}
}  // namespace win32::detail

using namespace win32::detail;

BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // WM_COPYDATA is accepted only by sends, which copy its data.
  if (Msg == WM_COPYDATA) return Fail(ERROR_MESSAGE_SYNC_ONLY);
  const auto queue = FindQueue(idThread);
  if (!queue) return Fail(ERROR_INVALID_THREAD_ID);
  const DWORD err = PostToQueue(*queue, MSG{nullptr, Msg, wParam, lParam, TickCount(), {0, 0}});
  // An ended queue reports ERROR_INVALID_THREAD_ID, like an unknown thread.
  return err == ERROR_SUCCESS ? TRUE
                              : Fail(err == ERROR_INVALID_WINDOW_HANDLE ? ERROR_INVALID_THREAD_ID : err);
}

void PostQuitMessage(int nExitCode) {
  const auto queue = CurrentQueue();
  {
    std::lock_guard<std::mutex> guard(queue->lock);
    // Repeated calls keep one WM_QUIT with the latest exit code.
    queue->quit = true;
    queue->quitCode = nExitCode;
  }
  queue->Wake();
}

BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  const auto queue = CurrentQueue();
  const Filter filter{hWnd, wMsgFilterMin, wMsgFilterMax};
  for (;;) {
    // A filter window destroyed while waiting ends the wait, as on Windows.
    if (!ValidFilterWindow(hWnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      // -1 rather than FALSE, so a failure is told apart from WM_QUIT.
      return -1;
    }
    // Sent messages are run before each look, whatever the filter.
    ServeSentMessages(*queue);
    {
      // The Look ends before the wait, so input seen here is marked before WaitForInput runs.
      Look look(*queue);
      if (TakeMessage(*queue, filter, true, lpMsg)) return lpMsg->message == WM_QUIT ? FALSE : TRUE;
    }
    WaitForInput(*queue, filter, INFINITE, -1);
  }
}

BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  const auto queue = CurrentQueue();
  if (!ValidFilterWindow(hWnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  ServeSentMessages(*queue);
  Look look(*queue);
  // One look with no wait; only the PM_REMOVE bit of wRemoveMsg is read.
  return TakeMessage(*queue, Filter{hWnd, wMsgFilterMin, wMsgFilterMax}, (wRemoveMsg & PM_REMOVE) != 0, lpMsg)
             ? TRUE
             : FALSE;
}

SHORT GetKeyState(int nVirtKey) {
  const BYTE key = t_keys[nVirtKey & 0xFF];
  // Example: 0x81 gives 0x8001, negative as a SHORT: down and toggled.
  return static_cast<SHORT>(((key & 0x80) ? 0x8000 : 0) | (key & 0x01));
}

// No character messages are produced.
BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* lpMsg) {
  if (lpMsg == nullptr) return 0;
  if (lpMsg->message == WM_TIMER && lpMsg->lParam != 0) {
    // A timer with a procedure goes to it, with TickCount as the time, instead of to a window
    // procedure.
    reinterpret_cast<TIMERPROC>(lpMsg->lParam)(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, TickCount());
    return 0;
  }
  // Thread messages have no window to run.
  if (lpMsg->hwnd == nullptr) return 0;
  WindowInfo info;
  if (!FindLocalWindow(lpMsg->hwnd, &info)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (info.tid != CurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  return CallProc(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

BOOL WaitMessage() {
  const auto queue = CurrentQueue();
  // Returns only for input after the last look; the Look then marks the present input as seen, so
  // the next call waits for newer input.
  WaitForInput(*queue, Filter{}, INFINITE, -1, true);
  Look look(*queue);
  return TRUE;
}

DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                DWORD dwWakeMask) {
  // fWaitAll maps to MWMO_WAITALL, which the Ex form rejects.
  return MsgWaitForMultipleObjectsEx(nCount, pHandles, dwMilliseconds, dwWakeMask,
                                     fWaitAll ? MWMO_WAITALL : 0);
}

DWORD MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds, DWORD,
                                  DWORD dwFlags) {
  // Waiting for all handles is not supported; the wake mask is ignored.
  if ((dwFlags & MWMO_WAITALL) || (nCount > 0 && pHandles == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  const auto queue = CurrentQueue();
  const auto deadline = DeadlineAfter(dwMilliseconds);
  for (;;) {
    for (DWORD i = 0; i < nCount; ++i) {
      const DWORD r = WaitForSingleObject(pHandles[i], 0);
      // r + i gives WAIT_OBJECT_0 + i or WAIT_ABANDONED + i for the first signalled handle.
      if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) return r + i;
      if (r == WAIT_FAILED) return WAIT_FAILED;
    }
    // Kernel objects have no descriptor to wait on: they are looked at every 10 ms.
    DWORD slice = dwMilliseconds;
    if (deadline != Clock::time_point::max()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      slice = static_cast<DWORD>(std::max<long long>(left, 0));
    }
    // Example: 25 ms with one handle waits in slices of 10, 10 and 5 ms; with no handles and
    // INFINITE the whole wait is one slice.
    if (nCount > 0) slice = std::min<DWORD>(slice, 10);
    // Without MWMO_INPUTAVAILABLE, input already seen before the call does not end the wait.
    const bool newOnly = (dwFlags & MWMO_INPUTAVAILABLE) == 0;
    if (WaitForInput(*queue, Filter{}, slice, -1, newOnly) == WaitResult::kInput)
      return WAIT_OBJECT_0 + nCount;
    if (Clock::now() >= deadline) return WAIT_TIMEOUT;
  }
}

namespace win32 {
DWORD SentMessageSenderProcessId() { return detail::t_senderPid; }

DWORD MsgWaitForFd(int fd, DWORD milliseconds) {
  // The descriptor is object 0 and queue input object 1.
  switch (WaitForInput(*CurrentQueue(), Filter{}, milliseconds, fd)) {
    case WaitResult::kFd:
      return WAIT_OBJECT_0;
    case WaitResult::kInput:
      return WAIT_OBJECT_0 + 1;
    default:
      return WAIT_TIMEOUT;
  }
}
}  // namespace win32

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  const auto queue = CurrentQueue();
  if (hWnd != nullptr) {
    WindowInfo info;
    if (!FindLocalWindow(hWnd, &info)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    // A window's timers live on its thread's queue, so only that thread may set them.
    if (info.tid != queue->tid) return Fail(ERROR_ACCESS_DENIED);
  }
  // The period is clamped, so 0 becomes USER_TIMER_MINIMUM.
  const DWORD period = std::clamp<UINT>(uElapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  WakeQueuesOnClockMoves();
  // Due times use SteadyNow, the clock TakeMessage compares timers against.
  const auto due = win32::SteadyNow() + std::chrono::milliseconds(period);
  UINT_PTR id = nIDEvent;
  {
    std::lock_guard<std::mutex> guard(queue->lock);
    if (hWnd == nullptr) {
      // A thread timer gets a new id, unless nIDEvent names one of this thread's timers.
      const bool existing = std::any_of(queue->timers.begin(), queue->timers.end(), [&](const Timer& t) {
        return t.hwnd == nullptr && t.id == nIDEvent;
      });
      if (!existing) {
        auto& r = Registry();
        // The registry lock is taken inside the queue lock here; taking them in the other order
        // elsewhere could deadlock.
        std::lock_guard<std::mutex> registryGuard(r.lock);
        id = ++r.nextThreadTimer;
        if (id == 0) id = r.nextThreadTimer = kFirstThreadTimerId;
      }
    }
    auto it = std::find_if(queue->timers.begin(), queue->timers.end(),
                           [&](const Timer& t) { return t.hwnd == hWnd && t.id == id; });
    // Setting an existing timer again replaces its period and procedure and restarts it from now.
    if (it != queue->timers.end()) {
      *it = Timer{hWnd, id, period, lpTimerFunc, due};
    } else {
      queue->timers.push_back(Timer{hWnd, id, period, lpTimerFunc, due});
    }
  }
  queue->Wake();  // the waiting thread recomputes its next due time
  // A window timer with id 0 reports 1 so success is never 0; the timer keeps id 0.
  return hWnd != nullptr && id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  std::shared_ptr<MessageQueue> queue;
  if (hWnd == nullptr) {
    queue = CurrentQueue();
  } else {
    WindowInfo info;
    if (!FindLocalWindow(hWnd, &info)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
    // A window timer is removed from the queue of the window's thread, which may be another
    // thread.
    queue = info.queue;
  }
  std::lock_guard<std::mutex> guard(queue->lock);
  const auto it = std::find_if(queue->timers.begin(), queue->timers.end(),
                               [&](const Timer& t) { return t.hwnd == hWnd && t.id == uIDEvent; });
  if (it == queue->timers.end()) return Fail(ERROR_INVALID_PARAMETER);
  queue->timers.erase(it);
  return TRUE;
}

namespace {
// Where a window lives: on a thread of this process, or in another process of the root.
struct Target {
  bool local = false;
  WindowInfo info;
  std::string runDir;
  DirectoryEntry entry;
};

// Windows of this process are looked up first; otherwise a live entry in the run directory names a
// window of another process.
bool Locate(HWND hwnd, Target* target) {
  if (hwnd == nullptr) return false;
  if (FindLocalWindow(hwnd, &target->info)) {
    target->local = true;
    return true;
  }
  target->runDir = win32::RunDir();
  return ReadLiveEntry(target->runDir, win32::HwndValue(hwnd), &target->entry);
}

DWORD Send(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT flags, DWORD timeout, LRESULT* result) {
  *result = 0;
  Target target;
  if (!Locate(hWnd, &target)) return ERROR_INVALID_WINDOW_HANDLE;
  if (target.local) {
    // A send to the calling thread's own window calls its procedure directly, bypassing the queue
    // and any time-out.
    if (target.info.tid == CurrentThreadId()) {
      *result = CallProc(hWnd, Msg, wParam, lParam);
      return ERROR_SUCCESS;
    }
    return SendToThread(target.info.queue, hWnd, Msg, wParam, lParam, flags, timeout, result);
  }
  if (IsPointerMessage(Msg)) return ERROR_INVALID_PARAMETER;
  return RemoteSend(target.runDir, target.entry, Msg, wParam, lParam, flags, timeout, result);
}
}  // namespace

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (Msg == WM_COPYDATA) return Fail(ERROR_MESSAGE_SYNC_ONLY);
  const MSG message{hWnd, Msg, wParam, lParam, TickCount(), {0, 0}};
  // A null window posts a thread message to the calling thread.
  if (hWnd == nullptr) {
    const DWORD err = PostToQueue(*CurrentQueue(), message);
    return err == ERROR_SUCCESS ? TRUE : Fail(err);
  }
  Target target;
  if (!Locate(hWnd, &target)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  DWORD err;
  if (target.local) {
    err = PostToQueue(*target.info.queue, message);
  } else if (IsPointerMessage(Msg)) {
    err = ERROR_INVALID_PARAMETER;
  } else {
    err = RemotePost(target.runDir, target.entry, Msg, wParam, lParam);
  }
  return err == ERROR_SUCCESS ? TRUE : Fail(err);
}

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  const DWORD err = Send(hWnd, Msg, wParam, lParam, SMTO_NORMAL, INFINITE, &result);
  // The result is 0 on failure, with the error in GetLastError.
  if (err != ERROR_SUCCESS) SetLastError(err);
  return result;
}

LRESULT SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                            PDWORD_PTR lpdwResult) {
  LRESULT result = 0;
  const DWORD err = Send(hWnd, Msg, wParam, lParam, fuFlags, uTimeout, &result);
  // The result is written even on failure, when it is 0.
  if (lpdwResult != nullptr) *lpdwResult = static_cast<DWORD_PTR>(result);
  if (err != ERROR_SUCCESS) return Fail(err);
  return TRUE;
}
