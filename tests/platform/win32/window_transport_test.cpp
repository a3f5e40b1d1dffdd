// Window messages between processes. The peer processes are this test binary started again with
// ZVX_WINDOW_PEER set: it then plays a peer before the tests' main runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../../platform/win32/src/window_internal.h"  // the socket's wire format
#include "pump.h"
#include "temp_root.h"
#include "win32/errors.h"
#include "win32/root.h"
#include "win32/window.h"

// The peer inherits a copy of this process's environment, read from environ.
extern char** environ;

namespace {
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zvxtest::Pump;

// The peer either reports wParam and lParam, or calls SetForegroundWindow when ZVX_PEER_FRONT is
// set.
constexpr UINT WM_BRING_TO_FRONT = WM_USER + 100;
constexpr UINT WM_CALL_BACK = WM_USER + 5;  // the peer sends WM_CALLED_BACK to the window in wParam
constexpr UINT WM_CALLED_BACK = WM_USER + 6;

// ---- The peer side
void Say(const char* format, ...) {
  // Formats one line and writes it to fd 1, which in a peer is the pipe that Peer::ReadLine reads.
  // Plain write leaves nothing in a stdio buffer that _exit would not flush.
  char line[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // vsnprintf returns the untruncated length, so the write is clamped to the 511 bytes the buffer
  // holds.
  if (n > 0) (void)!::write(1, line, static_cast<size_t>(std::min<int>(n, sizeof line - 1)));
}

LRESULT CALLBACK PeerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COPYDATA: {
      const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      int32_t value = 0;
      // The payload is read only when it is exactly 4 bytes; otherwise value stays 0.
      if (cds && cds->cbData == 4) std::memcpy(&value, cds->lpData, 4);
      const bool ownThread =
          GetWindowThreadProcessId(hwnd, nullptr) == static_cast<DWORD>(::syscall(SYS_gettid));
      Say("copydata %lu %lu %d %d\n", static_cast<unsigned long>(cds ? cds->dwData : 0),
          static_cast<unsigned long>(cds ? cds->cbData : 0), value, ownThread ? 1 : 0);
      // The answer is value+1000, so the test's -5 comes back as 995.
      return value + 1000;
    }
    case WM_BRING_TO_FRONT:
      if (std::getenv("ZVX_PEER_FRONT") != nullptr) {
        Say("front %d\n", SetForegroundWindow(hwnd) ? 1 : 0);
        return 0;
      }
      Say("bring %lu %ld\n", static_cast<unsigned long>(wParam), static_cast<long>(lParam));
      return 0;
    case WM_CALL_BACK: {
      DWORD_PTR result = 0;
      const LRESULT ok = SendMessageTimeoutW(reinterpret_cast<HWND>(wParam), WM_CALLED_BACK, 0, 0,
                                             SMTO_NORMAL, 5000, &result);
      // On success, 1 is added to the callee's answer: the test window's 41 becomes 42. -1 reports
      // a failed or timed-out send.
      return ok ? static_cast<LRESULT>(result) + 1 : -1;
    }
    case WM_DESTROY:
      // The exit code 3 shows up as the line "quit 3".
      PostQuitMessage(3);
      return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND PeerWindow() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = PeerProc;
  wc.lpszClassName = L"ZvxPeerInstaller";
  // The result is ignored; in "handles" mode every call after the first finds the class already
  // registered.
  RegisterClassExW(&wc);
  return CreateWindowExW(0, L"ZvxPeerInstaller", L"Peer Title", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                         nullptr, nullptr, nullptr);
}

int RunPeer(const std::string& mode) {
  if (mode == "serve" || mode == "hang") {
    const HWND hwnd = PeerWindow();
    // The first line is the handle value, which Peer::ReadHwnd parses.
    Say("%lu\n", static_cast<unsigned long>(win32::HwndValue(hwnd)));
    if (mode == "hang") {  // never looks at its queue
      char c;
      // The hang peer never reads its queue. It blocks on stdin until that pipe ends.
      while (::read(0, &c, 1) > 0) {
      }
      return 0;
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    // After GetMessageW returns 0, msg holds WM_QUIT, whose wParam is PostQuitMessage's code.
    Say("quit %lu\n", static_cast<unsigned long>(msg.wParam));
    return 0;
  }
  if (mode == "send") {
    const HWND target =
        win32::HwndFromValue(static_cast<DWORD>(std::strtoul(std::getenv("ZVX_PEER_TARGET"), nullptr, 10)));
    int32_t value = std::atoi(std::getenv("ZVX_PEER_VALUE"));
    COPYDATASTRUCT cds{1, sizeof value, &value};
    DWORD_PTR result = 0;
    SetLastError(0);
    const LRESULT ok =
        SendMessageTimeoutW(target, WM_COPYDATA, reinterpret_cast<WPARAM>(target),
                            reinterpret_cast<LPARAM>(&cds), SMTO_BLOCK | SMTO_ABORTIFHUNG, 2000, &result);
    // Prints the return value, the answer and the last error; a successful send to the test window
    // prints "1 77 0".
    Say("%ld %lu %lu\n", static_cast<long>(ok), static_cast<unsigned long>(result),
        static_cast<unsigned long>(GetLastError()));
    return 0;
  }
  if (mode == "allow") {  // lends the foreground to the process ZVX_PEER_TARGET
    SetLastError(0);
    const BOOL ok = AllowSetForegroundWindow(
        static_cast<DWORD>(std::strtoul(std::getenv("ZVX_PEER_TARGET"), nullptr, 10)));
    Say("%d %lu\n", ok ? 1 : 0, static_cast<unsigned long>(GetLastError()));
    return 0;
  }
  if (mode == "show") {  // shows its window, which takes the foreground if it may
    const HWND hwnd = PeerWindow();
    ShowWindow(hwnd, SW_SHOW);
    Say("%lu\n", static_cast<unsigned long>(win32::HwndValue(hwnd)));
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
  }
  if (mode == "handles") {
    std::string line;
    for (int i = 0; i < 50; ++i) {
      const HWND hwnd = PeerWindow();
      // Fifty handle values on one line, separated by spaces, for
      // HandlesAreUniqueAcrossProcessesOfARoot.
      line += std::to_string(win32::HwndValue(hwnd)) + " ";
    }
    Say("%s\n", line.c_str());
    return 0;
  }
  // An unknown mode ends the peer with status 2.
  return 2;
}

// A static initializer, so it runs before main. In a peer it runs RunPeer and leaves by _exit, so
// gtest never starts and no static destructors run. In the test process it is false.
[[maybe_unused]] const bool g_peerMode = [] {
  if (const char* mode = std::getenv("ZVX_WINDOW_PEER")) ::_exit(RunPeer(mode));
  return false;
}();

// ---- The test side
// This test binary run as a peer process; killed and reaped when it goes.
class Peer {
 public:
  Peer(const std::string& mode, const std::vector<std::string>& extraEnv = {}) {
    int in[2], out[2];
    // The pipes are close-on-exec, so the peer keeps only what the dup2 actions put on fds 0 and
    // 1. Otherwise it would hold the write end of out, and ReadLine would never see end of file.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    // The mode is appended after the whole inherited environment, followed by extraEnv.
    env.push_back("ZVX_WINDOW_PEER=" + mode);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    // envp points into env's strings, which live until the end of the constructor, past
    // posix_spawn.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char name[] = "win32_tests";
    char* argv[] = {name, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // /proc/self/exe starts this same test binary.
    const int rc = posix_spawn(&pid_, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The child's ends are closed, so end of file on out_ arrives once the peer exits.
    in_ = in[1];
    out_ = out[0];
    if (rc != 0) throw std::runtime_error("spawn");
  }
  ~Peer() {
    Kill();
    ::close(in_);
    ::close(out_);
  }
  pid_t pid() const { return pid_; }

  // One line of the peer's output ("" after 10 s or at its end).
  std::string ReadLine() {
    // The deadline is fixed once, so partial chunks cannot stretch the total wait past 10 s.
    const auto end = Clock::now() + 10s;
    for (;;) {
      const size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      pollfd pfd{out_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      // A poll timeout, a poll error, or an already passed deadline all give "".
      if (left <= 0 || ::poll(&pfd, 1, static_cast<int>(left)) <= 0) return "";
      char chunk[256];
      const ssize_t n = ::read(out_, chunk, sizeof chunk);
      // A read of 0 means the peer closed its output.
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  // An empty line, from a timeout or the peer's end, makes std::stoul throw.
  HWND ReadHwnd() { return win32::HwndFromValue(static_cast<DWORD>(std::stoul(ReadLine()))); }

  void Kill() {
    // pid_ is -1 after a Wait, so a later Kill or Wait does nothing.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    Wait();
  }
  int Wait() {
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // A SIGKILLed peer gives -1. A second Wait has status 0, which counts as an exit with code 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

struct Seen {
  UINT message;
  DWORD tid;
  ULONG_PTR dwData;
  std::vector<unsigned char> payload;
  // Read through win32::SentMessageSenderProcessId inside the procedure.
  DWORD sender = 0;  // the sending process the layer tells, 0 when it cannot
};
// A global log, because TestProc has no per-window object; it is locked because the window may run
// on another thread.
std::mutex g_seenLock;
std::vector<Seen> g_seen;

LRESULT CALLBACK TestProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message >= WM_USER || message == WM_COPYDATA) {
    // Only WM_USER and above and WM_COPYDATA are logged, with the thread that ran the procedure.
    Seen s{message, static_cast<DWORD>(::syscall(SYS_gettid)), 0, {}, win32::SentMessageSenderProcessId()};
    if (message == WM_COPYDATA && lParam) {
      const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      s.dwData = cds->dwData;
      const auto* p = static_cast<const unsigned char*>(cds->lpData);
      // The payload is copied because lpData points at memory that is only good during the call.
      s.payload.assign(p, p + cds->cbData);
    }
    std::lock_guard<std::mutex> guard(g_seenLock);
    g_seen.push_back(s);
  }
  // 77 is the answer the copydata peer prints, and 41 becomes 42 in the peer's callback reply.
  if (message == WM_COPYDATA) return 77;
  if (message == WM_CALLED_BACK) return 41;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class WindowTransportTest : public zvxtest::RootTest {
 protected:
  // Registration failures after the first test are ignored. The log is cleared so each test sees
  // only its own messages.
  void SetUp() override {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = TestProc;
    wc.lpszClassName = L"ZvxTransportTest";
    RegisterClassExW(&wc);
    std::lock_guard<std::mutex> guard(g_seenLock);
    g_seen.clear();
  }
  static HWND CreateTestWindow() {
    return CreateWindowExW(0, L"ZvxTransportTest", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
  static std::vector<Seen> SeenMessages() {
    std::lock_guard<std::mutex> guard(g_seenLock);
    return g_seen;
  }
};

TEST_F(WindowTransportTest, CopyDataFromAnotherProcessRunsOnTheWindowThreadWithItsPayload) {
  // Our window lives on a thread of its own, pumping its queue.
  HWND hwnd = nullptr;
  DWORD windowTid = 0;
  std::atomic<bool> stop{false};
  std::atomic<bool> ready{false};
  std::thread windowThread([&] {
    hwnd = CreateTestWindow();
    windowTid = static_cast<DWORD>(::syscall(SYS_gettid));
    ready = true;
    MSG msg;
    while (!stop) {
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    DestroyWindow(hwnd);
  });
  while (!ready) std::this_thread::sleep_for(1ms);

  Peer sender("send", {"ZVX_PEER_TARGET=" + std::to_string(win32::HwndValue(hwnd)), "ZVX_PEER_VALUE=42"});
  // "1 77 0" means success, TestProc's answer, and no error.
  EXPECT_EQ(sender.ReadLine(), "1 77 0");  // success, the procedure's answer, no error
  const pid_t senderPid = sender.pid();
  EXPECT_EQ(sender.Wait(), 0);
  // The same from this process's own thread, then a posted message, whose sender is not kept.
  DWORD_PTR answer = 0;
  int32_t own = 7;
  COPYDATASTRUCT cds{1, sizeof own, &own};
  // A send from the main thread to the window thread, recorded with this process's id as sender.
  EXPECT_NE(
      SendMessageTimeoutW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_BLOCK, 2000, &answer),
      0);
  // Posted messages carry no sender, so the third entry records 0.
  EXPECT_TRUE(PostMessageW(hwnd, WM_USER + 5, 0, 0));
  while (SeenMessages().size() < 3) std::this_thread::sleep_for(1ms);
  // The main thread is outside any sent message here.
  EXPECT_EQ(win32::SentMessageSenderProcessId(), 0u) << "outside a sent message";
  stop = true;
  windowThread.join();

  const auto seen = SeenMessages();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].sender, static_cast<DWORD>(senderPid));
  EXPECT_EQ(seen[1].sender, static_cast<DWORD>(::getpid()));
  EXPECT_EQ(seen[2].sender, 0u);
  EXPECT_EQ(seen[0].message, static_cast<UINT>(WM_COPYDATA));
  EXPECT_EQ(seen[0].tid, windowTid);
  EXPECT_EQ(seen[0].dwData, 1u);
  const int32_t value = 42;
  EXPECT_EQ(seen[0].payload, std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(&value),
                                                        reinterpret_cast<const unsigned char*>(&value) + 4));
}

TEST_F(WindowTransportTest, AnotherProcessesWindowIsFoundPostedToAndSentTo) {
  Peer peer("serve");
  const HWND peerWindow = peer.ReadHwnd();
  EXPECT_EQ(FindWindowW(L"zvxpeerinstaller", nullptr), peerWindow);
  EXPECT_EQ(FindWindowW(L"ZvxPeerInstaller", L"Peer Title"), peerWindow);
  EXPECT_EQ(FindWindowW(L"ZvxPeerInstaller", L"Other"), nullptr);
  EXPECT_TRUE(IsWindow(peerWindow));
  DWORD pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(peerWindow, &pid), 0u);
  EXPECT_EQ(pid, static_cast<DWORD>(peer.pid()));
  wchar_t text[32];
  // "Peer Title" is 10 characters and "ZvxPeerInstaller" is 16.
  EXPECT_EQ(GetWindowTextW(peerWindow, text, 32), 10);
  EXPECT_EQ(GetClassNameW(peerWindow, text, 32), 16);
  SetLastError(0);
  EXPECT_FALSE(SetWindowTextW(peerWindow, L"x"));  // another process's window is not changed from here
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // A plain message is carried; pointer messages are not.
  ASSERT_TRUE(PostMessageW(peerWindow, WM_BRING_TO_FRONT, 0, 0));
  EXPECT_EQ(peer.ReadLine(), "bring 0 0");
  // WM_SETTEXT and WM_GETTEXT carry a pointer in lParam, here 1, that cannot cross processes, so
  // they fail with ERROR_INVALID_PARAMETER. A posted WM_COPYDATA fails with
  // ERROR_MESSAGE_SYNC_ONLY.
  struct Case {
    UINT message;
    BOOL (*post)(HWND, UINT);
    DWORD error;
  } refused[] = {
      {WM_SETTEXT, [](HWND h, UINT m) { return PostMessageW(h, m, 0, 1); }, ERROR_INVALID_PARAMETER},
      {WM_GETTEXT,
       [](HWND h, UINT m) {
         DWORD_PTR r;
         return static_cast<BOOL>(SendMessageTimeoutW(h, m, 0, 1, SMTO_NORMAL, 1000, &r));
       },
       ERROR_INVALID_PARAMETER},
      {WM_COPYDATA, [](HWND h, UINT m) { return PostMessageW(h, m, 0, 0); }, ERROR_MESSAGE_SYNC_ONLY},
  };
  for (const auto& k : refused) {
    SetLastError(0);
    EXPECT_FALSE(k.post(peerWindow, k.message)) << k.message;
    EXPECT_EQ(GetLastError(), k.error) << k.message;
  }

  // A send to the peer whose procedure sends back to us while we wait: served, no deadlock.
  const HWND ours = CreateTestWindow();
  DWORD_PTR result = 0;
  // The main thread waits in this send while the peer sends WM_CALLED_BACK to ours. It serves that
  // send, TestProc answers 41, and the peer returns 42.
  EXPECT_EQ(SendMessageTimeoutW(peerWindow, WM_CALL_BACK, reinterpret_cast<WPARAM>(ours), 0, SMTO_NORMAL,
                                5000, &result),
            1);
  EXPECT_EQ(result, 42u);

  int32_t value = -5;
  COPYDATASTRUCT cds{1, sizeof value, &value};
  EXPECT_EQ(SendMessageTimeoutW(peerWindow, WM_COPYDATA, reinterpret_cast<WPARAM>(peerWindow),
                                reinterpret_cast<LPARAM>(&cds), SMTO_BLOCK | SMTO_ABORTIFHUNG, 2000, &result),
            1);
  EXPECT_EQ(static_cast<LRESULT>(result), 995);
  // dwData 1, 4 bytes, value -5, and the procedure ran on the window's own thread.
  EXPECT_EQ(peer.ReadLine(), "copydata 1 4 -5 1");

  // Closed by a posted WM_CLOSE: afterwards the window is gone.
  ASSERT_TRUE(PostMessageW(peerWindow, WM_CLOSE, 0, 0));
  EXPECT_EQ(peer.ReadLine(), "quit 3");
  EXPECT_EQ(peer.Wait(), 0);
  // Both a send and a post to the dead peer's handle fail with ERROR_INVALID_WINDOW_HANDLE.
  for (auto send : {true, false}) {
    SetLastError(0);
    const BOOL ok =
        send ? static_cast<BOOL>(SendMessageTimeoutW(peerWindow, WM_USER, 0, 0, SMTO_BLOCK, 200, &result))
             : PostMessageW(peerWindow, WM_USER, 0, 0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  }
  EXPECT_FALSE(IsWindow(peerWindow));
  DestroyWindow(ours);
}

// The foreground is one for all processes; a process in the background takes it only with the leave of the
// process in front (or once, at its start, when that process started it).
TEST_F(WindowTransportTest, ABackgroundProcessTakesTheForegroundOnlyWhenAllowed) {
  // ZVX_PEER_FRONT makes WM_BRING_TO_FRONT call SetForegroundWindow and print "front" with its
  // result.
  Peer running("show", {"ZVX_PEER_FRONT=1"});
  const HWND runningWindow = running.ReadHwnd();
  EXPECT_EQ(GetForegroundWindow(), runningWindow) << "started by this process, nothing in front";

  // This process did not start the one in front: its window stays behind.
  const HWND ours = CreateTestWindow();
  EXPECT_FALSE(SetForegroundWindow(ours));
  EXPECT_EQ(GetForegroundWindow(), runningWindow);
  // The user clicks it: now it is in front, and the other process may not take the foreground back.
  win32::UserActivates(ours);
  EXPECT_EQ(GetForegroundWindow(), ours);
  ASSERT_TRUE(PostMessageW(runningWindow, WM_BRING_TO_FRONT, 0, 0));
  EXPECT_EQ(running.ReadLine(), "front 0");
  EXPECT_EQ(GetForegroundWindow(), ours);

  // A process this one starts now may lend the right; then the request succeeds.
  const std::string target = "ZVX_PEER_TARGET=" + std::to_string(running.pid());
  Peer lender("allow", {target});
  // "1 0" means AllowSetForegroundWindow succeeded with no error.
  EXPECT_EQ(lender.ReadLine(), "1 0");
  ASSERT_TRUE(PostMessageW(runningWindow, WM_BRING_TO_FRONT, 0, 0));
  EXPECT_EQ(running.ReadLine(), "front 1");
  EXPECT_EQ(GetForegroundWindow(), runningWindow);

  // Only a process that may take the foreground can lend it: this one, behind now, cannot.
  SetLastError(0);
  EXPECT_FALSE(AllowSetForegroundWindow(static_cast<DWORD>(::getpid())));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // This lender was started by a process that is now behind, so its AllowSetForegroundWindow
  // fails.
  Peer late("allow", {target});
  EXPECT_EQ(late.ReadLine(), "0 5");
  DestroyWindow(ours);
}

TEST_F(WindowTransportTest, SendTimesOutAgainstAWindowWhoseThreadDoesNotAnswer) {
  Peer peer("hang");
  const HWND peerWindow = peer.ReadHwnd();
  int32_t value = 10;
  COPYDATASTRUCT cds{1, sizeof value, &value};
  DWORD_PTR result = 9;
  SetLastError(0);
  const auto start = Clock::now();
  // SMTO_ABORTIFHUNG with 200 ms against a queue that is never read fails with ERROR_TIMEOUT.
  EXPECT_EQ(SendMessageTimeoutW(peerWindow, WM_COPYDATA, reinterpret_cast<WPARAM>(peerWindow),
                                reinterpret_cast<LPARAM>(&cds), SMTO_BLOCK | SMTO_ABORTIFHUNG, 200, &result),
            0);
  const auto elapsed = Clock::now() - start;
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(result, 0u);
  // The 10 ms margin below 200 allows for clock granularity; 3 s bounds the wait from above.
  EXPECT_GE(elapsed, 190ms);
  EXPECT_LT(elapsed, 3s);
}

TEST_F(WindowTransportTest, WindowOfAKilledProcessIsGone) {
  Peer peer("hang");
  const HWND peerWindow = peer.ReadHwnd();
  ASSERT_TRUE(IsWindow(peerWindow));
  ::kill(peer.pid(), SIGKILL);
  // Gone as soon as it is dead, even before it is reaped.
  const auto end = Clock::now() + 5s;
  while (IsWindow(peerWindow) && Clock::now() < end) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(IsWindow(peerWindow));
  peer.Wait();
  DWORD_PTR result = 0;
  SetLastError(0);
  EXPECT_EQ(SendMessageTimeoutW(peerWindow, WM_USER, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, 200, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(FindWindowW(L"ZvxPeerInstaller", nullptr), nullptr);
  // Its directory entry and socket were cleared away.
  EXPECT_TRUE(std::filesystem::is_empty(win32::RunDir() + "/windows"));
  const std::string socketPrefix = "msg-" + std::to_string(peer.pid()) + "-";
  // rfind with position 0 returns 0 only when the name starts with socketPrefix.
  for (const auto& e : std::filesystem::directory_iterator(win32::RunDir()))
    EXPECT_NE(e.path().filename().string().rfind(socketPrefix, 0), 0u) << e.path();
}

TEST_F(WindowTransportTest, HandlesAreUniqueAcrossProcessesOfARoot) {
  Peer first("handles"), second("handles");
  std::vector<HWND> ours;
  for (int i = 0; i < 50; ++i) ours.push_back(CreateTestWindow());
  std::set<DWORD> all;
  size_t count = 0;
  for (Peer* p : {&first, &second}) {
    std::istringstream line(p->ReadLine());
    DWORD value;
    while (line >> value) all.insert(value), ++count;
  }
  for (HWND h : ours) all.insert(win32::HwndValue(h)), ++count;
  EXPECT_EQ(count, 150u);
  // 150 values counted and 150 distinct in the set: no handle appears twice among the three
  // processes.
  EXPECT_EQ(all.size(), 150u);
  for (HWND h : ours) DestroyWindow(h);
}

// ---- The receiving end's checks, with frames written by hand.
using win32::detail::FrameHeader;
using win32::detail::ReplyFrame;

// This process's own socket path, built from the run directory, its pid and its start time.
std::string OwnSocket() {
  return win32::detail::SocketPath(win32::RunDir(), ::getpid(), win32::detail::SelfStartTime());
}

// Writes bytes to a process socket; the reply, or an empty string when it closed without one.
std::string Exchange(const std::string& socketPath, const std::string& bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "no connection";
  }
  (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  char chunk[64];
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ssize_t n;
  while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) reply.append(chunk, static_cast<size_t>(n));
  ::close(fd);
  return reply;
}

// The header's raw bytes, followed by the payload as given, unchecked against the header's length.
std::string Frame(FrameHeader h, const std::string& payload = "") {
  return std::string(reinterpret_cast<const char*>(&h), sizeof h) + payload;
}

FrameHeader Post(HWND hwnd, UINT message) {
  FrameHeader h{};
  h.magic = win32::detail::kFrameMagic;
  // A plain post frame: the length covers just the header, with no payload.
  h.length = sizeof h;
  h.kind = win32::detail::kPost;
  h.hwnd = win32::HwndValue(hwnd);
  h.message = message;
  return h;
}

TEST_F(WindowTransportTest, MalformedFramesAreDroppedUnanswered) {
  const HWND hwnd = CreateTestWindow();
  const std::string path = OwnSocket();

  // A well-formed post is queued and answered.
  const std::string reply = Exchange(path, Frame(Post(hwnd, WM_USER + 1)));
  // Only the well-formed frame is answered, with a ReplyFrame whose error is 0.
  ASSERT_EQ(reply.size(), sizeof(ReplyFrame));
  ReplyFrame r;
  std::memcpy(&r, reply.data(), sizeof r);
  EXPECT_EQ(r.error, 0u);

  // Each header below breaks exactly one rule: a flipped magic bit, a length 4 bytes longer than
  // sent, cbData one past kMaxPayload, a payload on a plain message, a pointer message, a posted
  // WM_COPYDATA, or 100 bytes claimed with 10 sent.
  FrameHeader badMagic = Post(hwnd, WM_USER + 2);
  badMagic.magic ^= 1;
  FrameHeader longer = Post(hwnd, WM_USER + 2);
  longer.length += 4;
  FrameHeader huge = Post(hwnd, WM_COPYDATA);
  huge.kind = win32::detail::kSend;
  huge.cbData = win32::detail::kMaxPayload + 1;
  huge.length = sizeof huge + huge.cbData;
  FrameHeader payloadOnPlain = Post(hwnd, WM_USER + 2);
  payloadOnPlain.cbData = 4;
  payloadOnPlain.length += 4;
  FrameHeader pointer = Post(hwnd, WM_SETTEXT);
  FrameHeader postedCopy = Post(hwnd, WM_COPYDATA);
  FrameHeader truncated = Post(hwnd, WM_COPYDATA);
  truncated.kind = win32::detail::kSend;
  truncated.cbData = 100;
  truncated.length += 100;
  const std::string cases[] = {
      "garbage",
      std::string(4096, '\xff'),
      Frame(badMagic),
      Frame(longer),
      Frame(huge),
      Frame(payloadOnPlain, "abcd"),
      Frame(pointer),
      Frame(postedCopy),
      Frame(truncated, std::string(10, 'x')),
  };
  // Every bad frame ends with the connection closed and nothing written back.
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) EXPECT_EQ(Exchange(path, cases[i]), "") << i;

  Pump(50ms);
  const auto seen = SeenMessages();
  // Only WM_USER+1 from the well-formed frame reached the window.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].message, static_cast<UINT>(WM_USER + 1));
  DestroyWindow(hwnd);
}

TEST_F(WindowTransportTest, PeersOfAnotherUserAreDropped) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const HWND hwnd = CreateTestWindow();
  const std::string path = OwnSocket();
  // Let the other user reach the socket at all, so that only the peer check stands in the way.
  ::chmod(root_.path().c_str(), 0711);
  ::chmod(win32::RunDir().c_str(), 0711);
  ::chmod(path.c_str(), 0666);
  const std::string frame = Frame(Post(hwnd, WM_USER + 3));
  const pid_t child = ::fork();
  if (child == 0) {
    // The child runs under another uid and gid; status 2 means the switch failed.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const std::string reply = Exchange(path, frame);
    ::_exit(reply.empty() ? 0 : reply == "no connection" ? 3 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // connected, and closed without an answer
  Pump(50ms);
  // The frame from the other user was never queued.
  EXPECT_TRUE(SeenMessages().empty());
  DestroyWindow(hwnd);
}
}  // namespace
