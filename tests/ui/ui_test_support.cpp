/*
 * Helpers for window tests, all run on the test's thread. They load the skin from a zip resource
 * linked into the test and pump the thread's messages until a predicate holds or a time passes.
 * They post clicks at a control's centre, and poll on a thread before calling back. Inbox is a
 * hidden window that runs queued functions when its thread dispatches messages. Posted clicks and
 * Inbox work only take effect while the thread pumps.
 */
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include "pulib/DisplayUtils.h"
#include "win32/process.h"
#include "win32/resources.h"
#include "win32/system.h"
#include "win32/window.h"

namespace uitest {
void UseEmbeddedSkin() {
  // A missing resource fails the assertion, which returns from this function before the toolkit is
  // touched.
  HRSRC resource = ::FindResourceW(nullptr, L"IDR_ZIPRES", L"ZIPRES");
  ASSERT_NE(resource, nullptr);
  HGLOBAL loaded = ::LoadResource(nullptr, resource);
  const DWORD size = ::SizeofResource(nullptr, resource);
  ASSERT_GT(size, 0u);
  DuiLib::CPaintManagerUI::SetResourceType(DuiLib::UILIB_ZIPRESOURCE);
  DuiLib::CPaintManagerUI::SetResourceZip(::LockResource(loaded), size);
  ASSERT_TRUE(DuiLib::CResourceManager::GetInstance()->LoadResource(L"res.xml"));
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  MSG msg{};
  // The predicate is checked before the deadline, so one that already holds wins even when the
  // time is up.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    // Returns right after draining the queue if that satisfied the predicate; otherwise it waits
    // up to 10 ms for new input.
    if (done()) return true;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

void PumpFor(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  // The pump's own limit is a second longer than the wanted time, so the time check, not the
  // timeout, ends the pump.
  PumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, time + std::chrono::seconds(1));
}

void PostClick(DuiLib::CControlUI* control) {
  ASSERT_NE(control, nullptr);
  DuiLib::CPaintManagerUI* pm = control->GetManager();
  ASSERT_NE(pm, nullptr);
  // Layout runs first so GetPos gives the control's current rectangle.
  pm->UpdateLayout();
  const RECT r = control->GetPos();
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  const HWND hwnd = pm->GetPaintWindow();
  ::PostMessageW(hwnd, WM_MOUSEMOVE, 0, at);
  ::PostMessageW(hwnd, WM_LBUTTONDOWN, 0x0001, at);
  ::PostMessageW(hwnd, WM_LBUTTONUP, 0, at);
}

Inbox::Inbox() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &Inbox::Proc;
  wc.lpszClassName = L"ZvxTestInbox";
  ::RegisterClassExW(&wc);
  hwnd_ = ::CreateWindowExW(0, L"ZvxTestInbox", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Inbox::~Inbox() { ::DestroyWindow(hwnd_); }

void Inbox::Post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    work_.push_back(std::move(work));
  }
  ::PostMessageW(hwnd_, WM_USER + 1, 0, 0);
}

LRESULT CALLBACK Inbox::Proc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg != WM_USER + 1) return ::DefWindowProcW(hwnd, uMsg, wParam, lParam);
  auto* self = reinterpret_cast<Inbox*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  std::vector<std::function<void()>> work;
  {
    std::lock_guard<std::mutex> guard(self->lock_);
    // The queue is swapped out under the lock and run outside it, so work can Post again without
    // blocking on the same mutex.
    work.swap(self->work_);
  }
  for (auto& w : work) w();
  return 0;
}

std::thread WhenReady(std::function<bool()> ready, std::function<void()> then) {
  return std::thread([ready = std::move(ready), then = std::move(then)] {
    // Polls every 5 ms for at most 5 s, then calls then even if ready never held.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ready() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    then();
  });
}

void SetMachine(const std::string& json) {
  ASSERT_TRUE(win32::UpdateMachineFile(json));
  ForgetDpiAnswers();  // the DPI is asked once per process; this machine may have another
}
}  // namespace uitest
