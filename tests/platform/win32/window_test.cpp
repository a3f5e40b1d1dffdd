// Windows, thread message queues and timers within one process.
#include "win32/window.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "pump.h"
#include "temp_root.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/root.h"

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zvxtest::Pump;

// The kernel thread id from gettid, cast to DWORD. The tests compare it with
// GetWindowThreadProcessId and pass it to PostThreadMessageW, so the layer's thread ids are these
// same kernel ids.
DWORD ThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

// One message as the window procedure received it, including the thread that ran the procedure, so
// a test can check which thread dispatched it.
struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD tid;
};

// The object a window procedure reaches through GWLP_USERDATA, attached from lpCreateParams.
struct Recorder {
  // Guards seen, because the procedure may run on a WindowThread while the test thread reads
  // through Messages or Of.
  std::mutex lock;
  std::vector<Seen> seen;
  std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> handler;  // true: handled

  // Returns a copy of just the message numbers, in arrival order, taken under the lock so a
  // comparison sees one consistent snapshot.
  std::vector<UINT> Messages() {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<UINT> out;
    for (const auto& s : seen) out.push_back(s.message);
    return out;
  }
  // Copies the entries for one message number, keeping their order; the vector is empty when none
  // came.
  std::vector<Seen> Of(UINT message) {
    std::lock_guard<std::mutex> guard(lock);
    std::vector<Seen> out;
    for (const auto& s : seen)
      if (s.message == message) out.push_back(s);
    return out;
  }
  // Tests call this before an action so that later comparisons list only the messages that action
  // caused.
  void Clear() {
    std::lock_guard<std::mutex> guard(lock);
    seen.clear();
  }
};

// Installed as the class procedure by SetUp. It records every message whose window carries a
// Recorder, lets the optional handler answer, and passes anything unhandled to DefWindowProcW.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE is the first message a new window gets and the only one whose lParam is the
  // CREATESTRUCTW. Storing lpCreateParams in GWLP_USERDATA here lets this and every later call
  // find the Recorder.
  if (message == WM_NCCREATE)
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
  // Windows created with a null create parameter (Create(nullptr), or the thread in
  // WindowsOfAThreadThatEndsAreGone) read 0 here. They are not recorded and go straight to
  // DefWindowProcW.
  auto* r = reinterpret_cast<Recorder*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (r) {
    {
      // The lock covers only the append and is released before handler runs. A handler may send a
      // message that reenters this procedure on the same thread, and std::mutex is not recursive.
      std::lock_guard<std::mutex> guard(r->lock);
      r->seen.push_back({message, wParam, lParam, ThreadId()});
    }
    LRESULT result = 0;
    // A handler returning true makes *result the answer and skips the default. For example, -1
    // stored for WM_CREATE refuses creation.
    if (r->handler && r->handler(hwnd, message, wParam, lParam, &result)) return result;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class WindowTest : public zvxtest::RootTest {
 protected:
  // The class is registered once per process. Later tests get ERROR_CLASS_ALREADY_EXISTS, which is
  // accepted; any other failure stops the test.
  void SetUp() override {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = RecordingProc;
    // Two LONG_PTR slots of extra window bytes. Indices 0 and sizeof(LONG_PTR) are valid; index
    // 2*sizeof(LONG_PTR)-1 would read past the end.
    wc.cbWndExtra = 2 * sizeof(LONG_PTR);
    wc.lpszClassName = L"ZvxTestWindow";
    if (!RegisterClassExW(&wc)) {
      ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    }
  }

  // The window is placed at (10,20) with size 300x200, so GetWindowRect later gives
  // {10,20,310,220}. r travels as lpCreateParams.
  HWND Create(Recorder* r, DWORD style = WS_OVERLAPPEDWINDOW, HWND owner = nullptr, LPCWSTR title = L"Test") {
    return CreateWindowExW(0, L"ZvxTestWindow", title, style, 10, 20, 300, 200, owner, nullptr, nullptr, r);
  }
};

TEST_F(WindowTest, CreateAndDestroySendTheirMessagesInOrder) {
  Recorder r;
  const HWND hwnd = Create(&r, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(r.Messages(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW}));
  // WM_SIZE packs width in the low word and height in the high word. The full 300x200 arrives, so
  // the client area is the whole window.
  EXPECT_EQ(r.Of(WM_SIZE)[0].lParam, MAKELPARAM(300, 200));
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(hwnd, &pid), ThreadId());
  EXPECT_EQ(pid, static_cast<DWORD>(::getpid()));
  // The class name is given in lower case: class lookup ignores case.
  EXPECT_EQ(FindWindowW(L"zvxtestwindow", nullptr), hwnd);
  EXPECT_LT(win32::HwndValue(hwnd), 0x80000000u);

  // Only the messages from destruction are compared below.
  r.Clear();
  EXPECT_TRUE(DestroyWindow(hwnd));
  EXPECT_EQ(r.Messages(), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(FindWindowW(L"ZvxTestWindow", nullptr), nullptr);
  // The error is cleared first so that the value checked afterwards can only come from this second
  // DestroyWindow.
  SetLastError(0);
  EXPECT_FALSE(DestroyWindow(hwnd));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTest, CreationRefusedByTheProcedureOrWithAnUnknownClassGivesNoWindow) {
  Recorder r;
  r.handler = [](HWND, UINT m, WPARAM, LPARAM, LRESULT* result) {
    if (m != WM_CREATE) return false;
    *result = -1;
    return true;
  };
  EXPECT_EQ(Create(&r), nullptr);
  EXPECT_EQ(r.Messages(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_EQ(FindWindowW(L"ZvxTestWindow", nullptr), nullptr);

  SetLastError(0);
  EXPECT_EQ(CreateWindowExW(0, L"NoSuchClass", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(WindowTest, WindowDataIsKeptPerWindow) {
  Recorder r;
  const HWND hwnd = Create(&r);
  ASSERT_NE(hwnd, nullptr);
  struct Case {
    int index;
    LONG_PTR value;
  } cases[] = {{GWLP_ID, 0x1234}, {GWL_EXSTYLE, WS_EX_TOOLWINDOW}, {0, -7}, {sizeof(LONG_PTR), 99}};
  for (const auto& k : cases) {
    const LONG_PTR before = GetWindowLongPtrW(hwnd, k.index);
    EXPECT_EQ(SetWindowLongPtrW(hwnd, k.index, k.value), before) << k.index;
    EXPECT_EQ(GetWindowLongPtrW(hwnd, k.index), k.value) << k.index;
  }
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CAPTION, WS_CAPTION);
  SetLastError(0);
  // A LONG_PTR read starting at the last extra byte would run past the 2-slot area, so the call
  // gives 0 and ERROR_INVALID_INDEX.
  EXPECT_EQ(GetWindowLongPtrW(hwnd, 2 * sizeof(LONG_PTR) - 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));

  EXPECT_TRUE(SetWindowTextW(hwnd, L"Installer \u4e2d"));
  wchar_t text[64];
  // "Installer " is 10 UTF-16 units and U+4E2D is one more, giving 11; the terminator is not
  // counted.
  EXPECT_EQ(GetWindowTextW(hwnd, text, 64), 11);
  EXPECT_EQ(std::wstring(text), L"Installer \u4e2d");
  // A 4-unit buffer holds 3 characters plus the terminator, and the count returned is 3.
  EXPECT_EQ(GetWindowTextW(hwnd, text, 4), 3);  // truncated, terminated
  EXPECT_EQ(std::wstring(text), L"Ins");
  // Title lookup, like class lookup, ignores case.
  EXPECT_EQ(FindWindowW(L"ZvxTestWindow", L"INSTALLER \u4e2d"), hwnd);
  EXPECT_EQ(FindWindowW(L"ZvxTestWindow", L"Other"), nullptr);

  RECT rc;
  ASSERT_TRUE(GetWindowRect(hwnd, &rc));
  EXPECT_EQ((std::vector<LONG>{rc.left, rc.top, rc.right, rc.bottom}), (std::vector<LONG>{10, 20, 310, 220}));
  r.Clear();
  EXPECT_TRUE(SetWindowPos(hwnd, nullptr, 50, 60, 770, 440, SWP_NOZORDER | SWP_NOACTIVATE));
  // Moving and sizing in one call yields the changing/changed pair, then WM_MOVE before WM_SIZE.
  EXPECT_EQ(r.Messages(), (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}));
  ASSERT_TRUE(GetClientRect(hwnd, &rc));
  // The client rectangle equals the new 770x440 window size, again with no frame.
  EXPECT_EQ((std::vector<LONG>{rc.left, rc.top, rc.right, rc.bottom}), (std::vector<LONG>{0, 0, 770, 440}));
  EXPECT_TRUE(MoveWindow(hwnd, 0, 0, 100, 100, TRUE));
  POINT pt{5, 5};
  EXPECT_TRUE(ClientToScreen(hwnd, &pt));
  // After MoveWindow to (0,0) the client origin is the screen origin, so x stays 5.
  EXPECT_EQ(pt.x, 5);
  EXPECT_TRUE(SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_TRUE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);

  // ShowWindow returns the previous visibility. The window was created without WS_VISIBLE, so it
  // returns false.
  EXPECT_FALSE(ShowWindow(hwnd, SW_SHOW));  // was hidden
  EXPECT_TRUE(ShowWindow(hwnd, SW_MINIMIZE));
  EXPECT_TRUE(IsIconic(hwnd));
  ShowWindow(hwnd, SW_RESTORE);
  EXPECT_FALSE(IsIconic(hwnd));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  // Showing and restoring this window made it the foreground window.
  EXPECT_EQ(GetForegroundWindow(), hwnd);

  // EnableWindow returns nonzero only when the window was disabled before the call.
  EXPECT_FALSE(EnableWindow(hwnd, FALSE));  // was enabled
  EXPECT_FALSE(IsWindowEnabled(hwnd));
  EXPECT_TRUE(EnableWindow(hwnd, TRUE));  // was disabled
  // One WM_ENABLE is sent per change: disable, then enable.
  EXPECT_EQ(r.Of(WM_ENABLE).size(), 2u);
  DestroyWindow(hwnd);
}

TEST_F(WindowTest, CloseCommandDestroysUnlessTheProcedureKeepsTheWindow) {
  Recorder r;
  const HWND hwnd = Create(&r);
  // SC_CLOSE goes through DefWindowProcW to WM_CLOSE, whose default destroys the window.
  SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(r.Messages().back(), static_cast<UINT>(WM_NCDESTROY));

  Recorder keep;
  // Returning true for WM_CLOSE keeps DefWindowProcW from destroying the window; every other
  // message still gets the default.
  keep.handler = [](HWND, UINT m, WPARAM, LPARAM, LRESULT*) { return m == WM_CLOSE; };
  const HWND kept = Create(&keep);
  SendMessageW(kept, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(IsWindow(kept));
  EXPECT_EQ(keep.Of(WM_CLOSE).size(), 1u);
  DestroyWindow(kept);
}

TEST_F(WindowTest, DestroyingAnOwnerDestroysTheWindowsItOwns) {
  Recorder ownerLog, boxLog;
  const HWND owner = Create(&ownerLog);
  const HWND box = Create(&boxLog, WS_POPUP | WS_VISIBLE, owner);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(GetWindow(box, GW_OWNER), owner);
  // For a WS_POPUP window, GetParent reports the owner.
  EXPECT_EQ(GetParent(box), owner);
  EXPECT_EQ(FindWindowW(nullptr, nullptr), box);  // the newest top-level window
  // Destroying the owner also takes the owned popup, which gets its own WM_NCDESTROY.
  DestroyWindow(owner);
  EXPECT_FALSE(IsWindow(box));
  EXPECT_EQ(boxLog.Messages().back(), static_cast<UINT>(WM_NCDESTROY));
}

TEST_F(WindowTest, PostedMessagesComeInOrderThenQuit) {
  Recorder r;
  const HWND hwnd = Create(&r);
  ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 1, 1, 0));
  // A thread message, posted with no window.
  ASSERT_TRUE(PostThreadMessageW(ThreadId(), WM_USER + 2, 2, 0));
  // WM_QUIT is not queued in posting order. It is delivered only after every other posted message,
  // even one posted after PostQuitMessage.
  PostQuitMessage(7);
  ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 3, 3, 0));  // still before WM_QUIT

  MSG msg;
  // A filtered peek takes the matching message and leaves the others.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 3, WM_USER + 3, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 3u);
  // An hwnd of -1 selects only messages posted with a null window, so WM_USER+2 is taken ahead of
  // WM_USER+1.
  ASSERT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
  EXPECT_EQ(msg.hwnd, nullptr);

  std::vector<UINT> order;
  BOOL ret;
  // GetMessageW returns 0 for WM_QUIT and the loop leaves without dispatching it; a -1 error also
  // ends the loop.
  while ((ret = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    order.push_back(msg.message);
  }
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
  // WM_USER+2 was already removed by the peek, and WM_QUIT is not pushed, leaving the two window
  // messages in order.
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 3}));
  EXPECT_EQ(r.Of(WM_USER + 1).size(), 1u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));

  SetLastError(0);
  COPYDATASTRUCT cds{1, 0, nullptr};
  // WM_COPYDATA carries a pointer that is only good during a send, so posting it is refused with
  // ERROR_MESSAGE_SYNC_ONLY.
  EXPECT_FALSE(PostMessageW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));
  DestroyWindow(hwnd);
  EXPECT_FALSE(PostMessageW(hwnd, WM_USER, 0, 0));
  // The previous error was ERROR_MESSAGE_SYNC_ONLY, so this different value must come from posting
  // to the destroyed handle.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTest, KeyStateFollowsTheKeyMessagesTheThreadTakes) {
  Recorder r;
  const HWND hwnd = Create(&r);
  // GetKeyState's SHORT is negative when the key is down, and its low bit is the toggle.
  auto down = [](int vk) { return GetKeyState(vk) < 0; };
  auto toggled = [](int vk) { return (GetKeyState(vk) & 1) != 0; };
  // The starting toggle state is unknown, so the checks below only compare against it.
  const bool wasToggled = toggled(VK_SHIFT);
  ASSERT_TRUE(PostMessageW(hwnd, WM_KEYDOWN, VK_SHIFT, 0));
  ASSERT_TRUE(PostMessageW(hwnd, WM_KEYDOWN, VK_SHIFT, 0));  // auto-repeat
  ASSERT_TRUE(PostMessageW(hwnd, WM_SYSKEYDOWN, VK_MENU, 0));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  // A PM_NOREMOVE peek does not update key state.
  EXPECT_FALSE(down(VK_SHIFT)) << "a message left in the queue changes nothing";
  // Removing the first WM_KEYDOWN sets Shift down and flips its toggle.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(down(VK_SHIFT));
  EXPECT_NE(toggled(VK_SHIFT), wasToggled);
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  // The second WM_KEYDOWN arrives while Shift is already down, so the toggle does not flip back.
  EXPECT_NE(toggled(VK_SHIFT), wasToggled) << "a repeat does not toggle";
  EXPECT_TRUE(down(VK_MENU));
  EXPECT_FALSE(down(VK_CONTROL));
  // Another thread has key states of its own.
  bool otherSees = true;
  // A fresh thread reads Shift as up, because key state is kept per thread.
  std::thread([&] { otherSees = GetKeyState(VK_SHIFT) < 0; }).join();
  EXPECT_FALSE(otherSees);
  ASSERT_TRUE(PostMessageW(hwnd, WM_KEYUP, VK_SHIFT, 0));
  ASSERT_TRUE(PostMessageW(hwnd, WM_SYSKEYUP, VK_MENU, 0));
  // Pump dispatches the key-up messages, which clear the down bits but keep the flipped toggle.
  Pump(20ms);
  EXPECT_FALSE(down(VK_SHIFT));
  EXPECT_FALSE(down(VK_MENU));
  EXPECT_NE(toggled(VK_SHIFT), wasToggled);
  DestroyWindow(hwnd);
}

TEST_F(WindowTest, MessagesPostedFromOtherThreadsRunOnTheWindowsThread) {
  Recorder r;
  const HWND hwnd = Create(&r);
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([=] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(PostMessageW(hwnd, WM_USER + 10, t, i));
    });
  for (auto& t : posters) t.join();
  // WM_CLOSE is posted after every poster joined, so it is queued behind all 800 messages.
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  // The handler is set before pumping. WM_CLOSE's default destroys the window, and WM_DESTROY then
  // posts the quit that ends the loop.
  r.handler = [](HWND, UINT m, WPARAM, LPARAM, LRESULT*) {
    if (m == WM_DESTROY) PostQuitMessage(0);
    return false;
  };
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);

  const auto seen = r.Of(WM_USER + 10);
  ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
  // next[t] holds the lParam expected next from poster t. For example, after poster 2's messages 0
  // and 1 it expects 2. Interleaving between posters is unconstrained.
  std::vector<LPARAM> next(kThreads, 0);
  for (const auto& s : seen) {
    EXPECT_EQ(s.tid, ThreadId());
    EXPECT_EQ(s.lParam, next[s.wParam]++);  // each poster's messages keep their order
  }
}

// A thread that owns a window and pumps its queue until the window is destroyed.
class WindowThread {
 public:
  // Creates the window on a new thread and blocks in future.get until its handle is known.
  explicit WindowThread(Recorder* r) {
    std::promise<HWND> made;
    auto future = made.get_future();
    thread_ = std::thread([&made, r] {
      const HWND hwnd = CreateWindowExW(0, L"ZvxTestWindow", L"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr,
                                        nullptr, nullptr, r);
      made.set_value(hwnd);
      MSG msg;
      while (IsWindow(hwnd) && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    });
    hwnd_ = future.get();
  }
  ~WindowThread() {
    if (thread_.joinable()) {
      // The default for WM_CLOSE destroys the window, which ends the thread's loop before the
      // join.
      PostMessageW(hwnd_, WM_CLOSE, 0, 0);
      thread_.join();
    }
  }
  HWND hwnd() const { return hwnd_; }
  // The owner thread is looked up from the handle, so it is the thread that created the window.
  DWORD tid() const { return GetWindowThreadProcessId(hwnd_, nullptr); }

 private:
  std::thread thread_;
  HWND hwnd_ = nullptr;
};

TEST_F(WindowTest, SendMessageRunsOnTheOwnerThreadAndTwoThreadsMaySendToEachOther) {
  Recorder a, b;
  WindowThread threadB(&b);
  const HWND wb = threadB.hwnd();
  // The main thread's window, served while the main thread waits in SendMessageW.
  const HWND wa = Create(&a);
  // This handler runs on thread B and sends to wa while the main thread is blocked in SendMessageW
  // to wb. The main thread must serve that send while it waits.
  b.handler = [wa](HWND, UINT m, WPARAM w, LPARAM, LRESULT* result) {
    if (m != WM_USER + 20) return false;
    *result = SendMessageW(wa, WM_USER + 21, w, 0) + 1;  // calls back into the waiting sender
    return true;
  };
  a.handler = [](HWND, UINT m, WPARAM w, LPARAM, LRESULT* result) {
    if (m != WM_USER + 21) return false;
    *result = static_cast<LRESULT>(w * 10);
    return true;
  };
  EXPECT_EQ(SendMessageW(wb, WM_USER + 20, 4, 0), 41);
  ASSERT_EQ(b.Of(WM_USER + 20).size(), 1u);
  EXPECT_EQ(b.Of(WM_USER + 20)[0].tid, threadB.tid());
  ASSERT_EQ(a.Of(WM_USER + 21).size(), 1u);
  EXPECT_EQ(a.Of(WM_USER + 21)[0].tid, ThreadId());

  // Both threads send to each other at the same moment, many times over.
  std::atomic<bool> go{false};
  std::promise<int> fromB;
  a.handler = [](HWND, UINT m, WPARAM w, LPARAM, LRESULT* result) {
    if (m != WM_USER + 22) return false;
    *result = static_cast<LRESULT>(w + 1);
    return true;
  };
  // inner copies a's new handler, so WM_USER+22 sent to wb is answered w+1 just as on wa.
  // WM_USER+23 makes thread B start its own 100 sends to wa.
  b.handler = [&, inner = a.handler](HWND h, UINT m, WPARAM w, LPARAM l, LRESULT* result) {
    if (m == WM_USER + 23) {
      int sum = 0;
      while (!go) std::this_thread::yield();
      // Each answer is i+1 for i from 0 to 99, which sums to 5050.
      for (int i = 0; i < 100; ++i) sum += static_cast<int>(SendMessageW(wa, WM_USER + 22, i, 0));
      fromB.set_value(sum);
      return true;
    }
    return inner(h, m, w, l, result);
  };
  PostMessageW(wb, WM_USER + 23, 0, 0);
  go = true;
  int sum = 0;
  for (int i = 0; i < 100; ++i) sum += static_cast<int>(SendMessageW(wb, WM_USER + 22, i, 0));
  auto fb = fromB.get_future();
  while (fb.wait_for(0ms) != std::future_status::ready) Pump(5ms);
  EXPECT_EQ(sum, 5050);
  EXPECT_EQ(fb.get(), 5050);
  // Only wa is destroyed here; wb goes with threadB's destructor.
  DestroyWindow(wa);
}

TEST_F(WindowTest, SendTimeoutToABusyThreadGivesUpAndTheMessageNeverRuns) {
  Recorder b;
  WindowThread threadB(&b);
  std::atomic<bool> busy{false}, release{false};
  // WM_USER+30 keeps thread B inside the procedure until release, so its queue is not read.
  b.handler = [&](HWND, UINT m, WPARAM, LPARAM, LRESULT*) {
    if (m == WM_USER + 30) {
      busy = true;
      while (!release) std::this_thread::sleep_for(1ms);
    }
    return false;
  };
  PostMessageW(threadB.hwnd(), WM_USER + 30, 0, 0);  // keeps the thread busy
  while (!busy) std::this_thread::sleep_for(1ms);
  DWORD_PTR result = 5;
  const auto start = Clock::now();
  SetLastError(0);
  // SMTO_BLOCK with 100 ms fails with ERROR_TIMEOUT and overwrites result (5) with 0.
  EXPECT_EQ(SendMessageTimeoutW(threadB.hwnd(), WM_USER + 31, 0, 0, SMTO_BLOCK, 100, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_GE(Clock::now() - start, 100ms);
  EXPECT_EQ(result, 0u);
  release = true;
  EXPECT_EQ(SendMessageTimeoutW(threadB.hwnd(), WM_USER + 32, 0, 0, SMTO_NORMAL, 5000, &result), 1);
  // The timed-out message is withdrawn and never runs, even after thread B is free again.
  EXPECT_TRUE(b.Of(WM_USER + 31).empty());
  EXPECT_EQ(b.Of(WM_USER + 32).size(), 1u);
}

TEST_F(WindowTest, TimersTickAtTheirPeriodCoalesceAndStopAtKillTimer) {
  Recorder r;
  const HWND hwnd = Create(&r);
  // For a window timer, SetTimer returns the id that was passed in.
  ASSERT_EQ(SetTimer(hwnd, 1, 20, nullptr), 1u);
  Pump(300ms);
  const size_t ticks = r.Of(WM_TIMER).size();
  // 300 ms over a 20 ms period is 15 periods; the bounds 5 to 16 allow for scheduling.
  EXPECT_GE(ticks, 5u);
  EXPECT_LE(ticks, 16u);
  for (const auto& s : r.Of(WM_TIMER)) EXPECT_EQ(s.wParam, 1u);

  EXPECT_TRUE(KillTimer(hwnd, 1));
  r.Clear();

  // The rest runs on the clock, moved by hand: a period of a minute never passes by itself here.
  MSG msg;
  ASSERT_EQ(SetTimer(hwnd, 1, 60000, nullptr), 1u);
  // AdvanceClock moves the layer's clock. 50000 ms is below the 60000 ms period, so nothing is due
  // yet.
  win32::AdvanceClock(50000ms);
  EXPECT_FALSE(PeekMessageW(&msg, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE)) << "not due yet";
  win32::AdvanceClock(10000ms);
  ASSERT_TRUE(PeekMessageW(&msg, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE)) << "due";
  EXPECT_FALSE(PeekMessageW(&msg, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE));

  // Not pumped for many periods: one WM_TIMER waits, not one per period.
  win32::AdvanceClock(600000ms);
  ASSERT_TRUE(PeekMessageW(&msg, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_FALSE(PeekMessageW(&msg, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE));

  // A thread waiting for input wakes when the clock passes a due time.
  std::thread mover([] {
    std::this_thread::sleep_for(20ms);
    win32::AdvanceClock(60000ms);
  });
  const auto start = std::chrono::steady_clock::now();
  // The mover advances the clock after 20 ms, while this wait has a 10 s limit. Returning well
  // under 5 s shows the clock move woke it.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_ALLINPUT),
            static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  mover.join();

  // One is pending when the timer is killed: it is never delivered.
  ASSERT_TRUE(PeekMessageW(&msg, hwnd, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  EXPECT_TRUE(KillTimer(hwnd, 1));
  win32::AdvanceClock(60000ms);
  EXPECT_FALSE(PeekMessageW(&msg, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE));
  // The timer is already gone, so a second KillTimer fails.
  EXPECT_FALSE(KillTimer(hwnd, 1));

  // Killed from another thread while the owner waits.
  SetTimer(hwnd, 2, 60000, nullptr);
  std::thread([hwnd] { EXPECT_TRUE(KillTimer(hwnd, 2)); }).join();
  win32::AdvanceClock(60000ms);
  EXPECT_FALSE(PeekMessageW(&msg, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE));
  // Timers go with their window.
  SetTimer(hwnd, 3, 60000, nullptr);
  DestroyWindow(hwnd);
  win32::AdvanceClock(60000ms);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  // The peeks above removed WM_TIMER messages without dispatching them, so the procedure has seen
  // none since the Clear.
  EXPECT_TRUE(r.Of(WM_TIMER).empty());
}

// A global counter, because a TimerProc gets no user pointer; atomic so it can be read across
// threads.
std::atomic<int> g_timerProcCalls{0};
void CALLBACK CountingTimerProc(HWND, UINT, UINT_PTR, DWORD) { ++g_timerProcCalls; }

TEST_F(WindowTest, ThreadTimerWithAProcedureIsCalledThroughDispatch) {
  const int before = g_timerProcCalls.load();
  // With no window and id 0, SetTimer makes a thread timer and returns a nonzero id it chose.
  const UINT_PTR id = SetTimer(nullptr, 0, 60000, CountingTimerProc);
  ASSERT_NE(id, 0u);
  MSG msg;
  for (int tick = 1; tick <= 3; ++tick) {
    win32::AdvanceClock(60000ms);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_EQ(g_timerProcCalls.load() - before, tick);
  }
  EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST_F(WindowTest, InvalidatedWindowGetsPaintAfterPostedMessagesUntilValidated) {
  Recorder r;
  const HWND hwnd = Create(&r, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // Lets the first paint of the shown window happen before the Clear.
  Pump(10ms);  // the first paint of a shown window
  r.Clear();
  const RECT part{1, 2, 30, 40};
  InvalidateRect(hwnd, &part, FALSE);
  PostMessageW(hwnd, WM_USER + 40, 0, 0);
  RECT update;
  // GetUpdateRect reports the pending region, whose right edge is the 30 from part.
  EXPECT_TRUE(GetUpdateRect(hwnd, &update, FALSE));
  EXPECT_EQ(update.right, 30);
  Pump(20ms);
  // WM_PAINT comes after the posted message, and only once: DefWindowProcW validates the region.
  EXPECT_EQ(r.Messages(), (std::vector<UINT>{WM_USER + 40, WM_PAINT}));  // once: the default validates
  EXPECT_FALSE(GetUpdateRect(hwnd, &update, FALSE));
  DestroyWindow(hwnd);
}

TEST_F(WindowTest, WaitsWakeForQueueInputOrADescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // MsgWaitForFd returns WAIT_OBJECT_0 when the descriptor is readable, WAIT_OBJECT_0+1 for queue
  // input, and WAIT_TIMEOUT otherwise.
  EXPECT_EQ(win32::MsgWaitForFd(fds[0], 20), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  EXPECT_EQ(win32::MsgWaitForFd(fds[0], 1000), static_cast<DWORD>(WAIT_OBJECT_0));
  char c;
  // The byte is read so the pipe is empty again and the next wait can only be woken by the posted
  // message.
  ASSERT_EQ(::read(fds[0], &c, 1), 1);

  const DWORD self = ThreadId();
  std::thread poster([self] {
    std::this_thread::sleep_for(30ms);
    PostThreadMessageW(self, WM_USER + 50, 0, 0);
  });
  const auto start = Clock::now();
  EXPECT_EQ(win32::MsgWaitForFd(fds[0], 5000), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
  EXPECT_LT(Clock::now() - start, 2s);
  poster.join();
  MSG msg;
  EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 50));
  ::close(fds[0]);
  ::close(fds[1]);
}

// As on Windows, a message wait ends for input that came after the thread last looked at its queue; input
// it saw and left there does not end it (a loop that waits so must take everything first), unless the wait
// asks for any input (MWMO_INPUTAVAILABLE).
TEST_F(WindowTest, MessageWaitsEndForNewInputOnlyUnlessAskedForAnyInput) {
  MSG msg;
  // The queue is drained so the thread has just looked at an empty queue.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  const DWORD self = ThreadId();
  const DWORD input = WAIT_OBJECT_0;
  ASSERT_TRUE(PostThreadMessageW(self, WM_USER + 60, 0, 0));
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT), input)
      << "posted after the look";

  // Peeking marks the message as seen while leaving it queued.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) << "looked at, left in the queue";
  auto start = Clock::now();
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_GE(Clock::now() - start, 50ms);
  // MWMO_INPUTAVAILABLE counts input already seen, so this returns at once.
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 1000, QS_ALLINPUT, MWMO_INPUTAVAILABLE), input);

  std::thread poster([self] {
    std::this_thread::sleep_for(30ms);
    PostThreadMessageW(self, WM_USER + 61, 0, 0);
  });
  start = Clock::now();
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 5000, QS_ALLINPUT), input) << "new input";
  EXPECT_LT(Clock::now() - start, 2s);
  poster.join();
  // Both thread messages are still queued, in posting order.
  for (UINT expected : {WM_USER + 60, WM_USER + 61}) {
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, expected);
  }

  // A timer that falls due after the look is new input; once seen and left, it is not.
  const HWND hwnd = Create(nullptr);
  ASSERT_EQ(SetTimer(hwnd, 7, 60000, nullptr), 7u);
  win32::AdvanceClock(60000ms);
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT), input);
  ASSERT_TRUE(PeekMessageW(&msg, hwnd, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 30, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));
  KillTimer(hwnd, 7);
  DestroyWindow(hwnd);

  SetLastError(0);
  // MWMO_WAITALL with zero handles is rejected with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, MWMO_WAITALL),
            static_cast<DWORD>(WAIT_FAILED));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The queue is drained so later tests on this thread start empty.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

TEST_F(WindowTest, WindowsOfAThreadThatEndsAreGone) {
  HWND hwnd = nullptr;
  DWORD tid = 0;
  std::thread([&] {
    // The thread ends without destroying its window.
    hwnd = CreateWindowExW(0, L"ZvxTestWindow", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    tid = ThreadId();
  }).join();
  ASSERT_NE(hwnd, nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(FindWindowW(L"ZvxTestWindow", nullptr), nullptr);
  SetLastError(0);
  EXPECT_FALSE(PostMessageW(hwnd, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // The ended thread's id is also no longer a valid target.
  EXPECT_FALSE(PostThreadMessageW(tid, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}
}  // namespace
