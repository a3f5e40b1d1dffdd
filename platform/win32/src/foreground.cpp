// The machine's foreground, shared by every process of the root: which process's window has it, and which
// process the foreground process has let take it. Windows lets a process take the foreground only when it
// is the foreground process, was just started by it, was allowed to by it, or nothing holds the
// foreground; the stand-in keeps the same rule, so a program that forgets to allow it stays behind.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "win32/errors.h"
#include "win32/root.h"
#include "window_internal.h"

namespace win32::detail {
namespace {
// "<run>/foreground": "<pid> <start> <window> <allowed pid>"; the allowed pid is 0 for none, ASFW_ANY for
// any process.
struct Record {
  long long pid = 0;
  unsigned long long start = 0;
  DWORD window = 0;
  DWORD allowed = 0;
};

// Runs change on the record under an exclusive lock of its file; writes it back when change answers true.
template <typename Change>
void WithRecord(Change change) {
  Record record;
  const std::string path = RunDir() + "/foreground";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    change(record);
    return;
  }
  ::flock(fd, LOCK_EX);
  char text[128] = {};
  const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  unsigned long window = 0, allowed = 0;
  if (got > 0 && std::sscanf(text, "%lld %llu %lu %lu", &record.pid, &record.start, &window, &allowed) == 4) {
    record.window = static_cast<DWORD>(window);
    record.allowed = static_cast<DWORD>(allowed);
  } else {
    record = Record{};
  }
  // A foreground process that has ended holds nothing.
  if (record.pid > 0 && ProcessStartTime(static_cast<pid_t>(record.pid)) != record.start) record = Record{};
  if (change(record)) {
    const std::string out = std::to_string(record.pid) + " " + std::to_string(record.start) + " " +
                            std::to_string(record.window) + " " + std::to_string(record.allowed) + "\n";
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, out.data(), out.size(), 0) < 0) {
      // The record stays as it was.
    }
  }
  ::close(fd);
}

bool IsSelf(const Record& r) {
  return r.pid == static_cast<long long>(::getpid()) && r.start == SelfStartTime();
}

// Whether this process has held the foreground: a process started by the foreground process may take it
// once, for its first window; afterwards it needs the holder's leave like any other.
std::atomic<bool> g_tookForeground{false};

bool MayTake(const Record& r) {
  if (r.pid <= 0 || r.window == 0 || IsSelf(r)) return true;  // nothing in front, or its own
  if (!g_tookForeground.load() && static_cast<long long>(::getppid()) == r.pid) return true;
  return r.allowed == ASFW_ANY || r.allowed == static_cast<DWORD>(::getpid());
}

void Take(Record& r, HWND hwnd) {
  g_tookForeground.store(true);
  if (!IsSelf(r)) r.allowed = 0;
  r.pid = static_cast<long long>(::getpid());
  r.start = SelfStartTime();
  r.window = HwndValue(hwnd);
}
}  // namespace

bool TakeForeground(HWND hwnd) {
  bool taken = false;
  WithRecord([&](Record& r) {
    if (!MayTake(r)) return false;
    Take(r, hwnd);
    taken = true;
    return true;
  });
  return taken;
}

void DropForeground(HWND hwnd) {
  WithRecord([&](Record& r) {
    if (!IsSelf(r) || r.window != HwndValue(hwnd)) return false;
    r.window = 0;
    return true;
  });
}

HWND ForegroundWindow() {
  DWORD window = 0;
  WithRecord([&](Record& r) {
    window = r.window;
    return false;
  });
  return window != 0 ? HwndFromValue(window) : nullptr;
}
}  // namespace win32::detail

BOOL AllowSetForegroundWindow(DWORD dwProcessId) {
  using namespace win32::detail;
  DWORD error = ERROR_SUCCESS;
  WithRecord([&](Record& r) {
    if (!MayTake(r)) {
      error = ERROR_ACCESS_DENIED;
      return false;
    }
    if (dwProcessId != ASFW_ANY && ProcessStartTime(static_cast<pid_t>(dwProcessId)) == 0) {
      error = ERROR_INVALID_PARAMETER;
      return false;
    }
    r.allowed = dwProcessId;
    return true;
  });
  return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

namespace win32 {
void UserActivates(HWND hWnd) {
  detail::WithRecord([&](detail::Record& r) {
    detail::Take(r, hWnd);
    return true;
  });
}
}  // namespace win32
