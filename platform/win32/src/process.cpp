// Process objects: children that we start (reaped by a waiter thread each) and other processes opened by id
// (followed through a pidfd, so that a reused id is never mistaken for them).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "process_internal.h"
#include "win32/errors.h"
#include "win32/root.h"

namespace win32 {
namespace detail {
// The state shared by every handle to one process. The lock guards the ended, exit and image
// fields. endedSignal wakes waiters on a child once FollowChild marks it ended.
struct ProcessState {
  ProcessState(pid_t id, bool ours) : pid(id), child(ours) {}
  // The pidfd is owned here and closed only when the last handle and the waiter thread drop the
  // state.
  ~ProcessState() {
    if (pidfd >= 0) ::close(pidfd);
  }
  ProcessState(const ProcessState&) = delete;
  ProcessState& operator=(const ProcessState&) = delete;

  const pid_t pid;
  const bool child;  // started by us: the waiter thread reaps it and records its exit code
  int pidfd = -1;    // others: watched and signalled through it (-1 where the kernel has none)

  std::mutex lock;
  std::condition_variable endedSignal;
  // Set once and never cleared: for children by FollowChild, for others by CheckEnded or
  // TerminateProcess.
  bool ended = false;
  // An exit code is only known for children and for other processes that this code killed.
  bool exitKnown = false;
  DWORD exitCode = 0;
  bool terminated = false;  // TerminateProcess sent the kill
  // Kept from the first successful TerminateProcess and reported as the exit code after the kill
  // lands.
  DWORD terminateCode = 0;
  std::string image;  // host path of the image, kept for when the process is gone
};
}  // namespace detail

namespace {
using detail::ProcessState;

// Live children by id, so that OpenProcess on one of them shares its state.
struct ChildTable {
  std::mutex lock;
  // Weak pointers, so the table never keeps a state alive; OpenProcess shares a child's state only
  // while some handle or the waiter thread still holds it.
  std::unordered_map<pid_t, std::weak_ptr<ProcessState>> children;
};

ChildTable& Children() {
  static ChildTable* table =
      new ChildTable;  // never destroyed: waiter threads may outlive static destruction
  return *table;
}

// Raw system call; -1 with errno set on failure, ENOSYS where the kernel lacks pidfds.
int PidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int PidfdSignal(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// Whether a process that is not our child has ended; the caller holds its lock.
bool CheckEnded(ProcessState& p) {
  // A poll with zero timeout: a pidfd becomes readable once its process has ended, so this never
  // blocks.
  if (p.ended) return true;
  if (p.pidfd >= 0) {
    pollfd fd{p.pidfd, POLLIN, 0};
    if (::poll(&fd, 1, 0) > 0) p.ended = true;
  } else if (::kill(p.pid, 0) != 0 && errno == ESRCH) {
    p.ended = true;
  }
  // An end that followed our own kill reports the code given to TerminateProcess; any other end of
  // a non-child leaves the code unknown.
  if (p.ended && p.terminated) {
    p.exitCode = p.terminateCode;
    p.exitKnown = true;
  }
  return p.ended;
}

// Waits for a child to end, records its exit code and reaps it. The child stays unreaped (a zombie) until
// its end is recorded under the lock, so TerminateProcess never signals a reused id.
void FollowChild(std::shared_ptr<ProcessState> p) {
  siginfo_t info{};
  int rc;
  do {
    // WNOWAIT observes the exit without reaping, so the id cannot be reused before the state below
    // is updated.
    rc = ::waitid(P_PID, static_cast<id_t>(p->pid), &info, WEXITED | WNOWAIT);
  } while (rc != 0 && errno == EINTR);
  {
    std::lock_guard<std::mutex> guard(p->lock);
    if (rc == 0) {
      p->exitKnown = true;
      // A normal exit gives its status. A signal gives the TerminateProcess code when we sent it,
      // else 128 plus the signal: SIGTERM (15) gives 143.
      if (info.si_code == CLD_EXITED)
        p->exitCode = static_cast<DWORD>(info.si_status);
      else if (p->terminated)
        p->exitCode = p->terminateCode;
      else
        p->exitCode = 128u + static_cast<DWORD>(info.si_status);  // ended by a signal of someone else
      // Reaped only after the end is recorded under the lock, which is what keeps TerminateProcess
      // from signalling a reused id.
      while (::waitpid(p->pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    // Marked ended even when waitid failed, leaving exitKnown false so GetExitCodeProcess reports
    // an error instead of waiting forever.
    p->ended = true;
  }
  // Notified after the lock is released, so woken waiters can take it at once.
  p->endedSignal.notify_all();
  auto& t = Children();
  std::lock_guard<std::mutex> guard(t.lock);
  const auto it = t.children.find(p->pid);
  // After reaping, the id may already belong to a newer child registered by StartProcess;
  // comparing states keeps that newer entry.
  if (it != t.children.end() && it->second.lock() == p) t.children.erase(it);
}

// The pointers point into strings, so they stay valid only while strings lives unchanged. The
// trailing null ends the argv or envp array.
std::vector<char*> CStrings(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// One handle's view of a process: a shared state plus the access mask granted when the handle was
// made.
class ProcessObject : public KernelObject {
 public:
  ProcessObject(std::shared_ptr<ProcessState> state, DWORD access)
      : state_(std::move(state)), access_(access) {}

  ProcessState& state() { return *state_; }
  // True when any one of the given rights is granted: a handle with only
  // PROCESS_QUERY_LIMITED_INFORMATION passes a check for it or PROCESS_QUERY_INFORMATION.
  bool Allows(DWORD rights) const { return (access_ & rights) != 0; }

  DWORD Wait(DWORD milliseconds) override {
    if (!Allows(SYNCHRONIZE)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return WAIT_FAILED;
    }
    ProcessState& p = *state_;
    // Children are waited on through the condition variable that FollowChild signals; other
    // processes are checked in the loop below.
    if (p.child) {
      std::unique_lock<std::mutex> guard(p.lock);
      const auto ended = [&p] { return p.ended; };
      if (milliseconds == INFINITE) {
        p.endedSignal.wait(guard, ended);
        return WAIT_OBJECT_0;
      }
      // wait_for with a predicate returns the predicate's value at the end, so an end that comes
      // right at the timeout still counts as signalled.
      return p.endedSignal.wait_for(guard, std::chrono::milliseconds(milliseconds), ended) ? WAIT_OBJECT_0
                                                                                           : WAIT_TIMEOUT;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      {
        std::lock_guard<std::mutex> guard(p.lock);
        if (CheckEnded(p)) return WAIT_OBJECT_0;
      }
      int step = 20;  // without a pidfd the process is polled
      if (milliseconds != INFINITE) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return WAIT_TIMEOUT;
        // With a pidfd, poll blocks for all the time left. Without one, the sleep is 20 ms or
        // less: with 7 ms left it sleeps 7.
        if (p.pidfd >= 0 || left.count() < step)
          step = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
      } else if (p.pidfd >= 0) {
        // An infinite wait with a pidfd blocks in poll until the process ends, then the loop
        // confirms the end under the lock.
        step = -1;
      }
      if (p.pidfd >= 0) {
        pollfd fd{p.pidfd, POLLIN, 0};
        ::poll(&fd, 1, step);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(step));
      }
    }
  }

 private:
  std::shared_ptr<ProcessState> state_;
  DWORD access_;
};

// The process object of a handle with the given rights; null with the last error set otherwise.
std::shared_ptr<ProcessObject> ProcessOf(HANDLE handle, DWORD rights) {
  const auto object = LookupHandle(handle);
  if (!object) return nullptr;
  auto process = std::dynamic_pointer_cast<ProcessObject>(object);
  if (!process) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!process->Allows(rights)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return process;
}

std::string ReadExeLink(pid_t pid, int& error) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::string target(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  // readlink does not terminate its result, and a result filling the whole buffer may be cut
  // short, so that case is ENAMETOOLONG.
  if (n < 0 || static_cast<size_t>(n) >= target.size()) {
    error = n < 0 ? errno : ENAMETOOLONG;
    return {};
  }
  target.resize(static_cast<size_t>(n));
  return target;
}
}  // namespace

namespace detail {
int StartProcess(const SpawnRequest& request, std::shared_ptr<ProcessState>& process) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return ENOMEM;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return ENOMEM;
  }
  if (!request.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, request.workDir.c_str());
  // The child inherits only descriptors 0 to 2.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // An empty mask and default dispositions keep the caller's blocked or ignored signals from
  // reaching the child.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const auto argv = CStrings(request.argv);
  const auto env = CStrings(request.env);
  pid_t pid = -1;
  const int rc = request.searchPath
                     ? ::posix_spawnp(&pid, request.file.c_str(), &actions, &attr, argv.data(), env.data())
                     : ::posix_spawn(&pid, request.file.c_str(), &actions, &attr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns an errno value rather than setting errno; it is passed on as is.
  if (rc != 0) return rc;

  auto state = std::make_shared<ProcessState>(pid, true);
  state->image = request.file;
  {
    auto& t = Children();
    std::lock_guard<std::mutex> guard(t.lock);
    // Registered before the waiter starts, so OpenProcess finds the child at once and FollowChild
    // can remove the entry when it ends.
    t.children[pid] = state;
  }
  try {
    // The thread holds its own copy of the state, so the state outlives every handle until the
    // child is reaped.
    std::thread(FollowChild, state).detach();
  } catch (...) {
    // Without a waiter the child could not be reaped: take it back.
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    auto& t = Children();
    std::lock_guard<std::mutex> guard(t.lock);
    t.children.erase(pid);
    // The killed child is reaped here, since no waiter will do it.
    return EAGAIN;
  }
  process = std::move(state);
  return 0;
}

HANDLE NewProcessHandle(std::shared_ptr<ProcessState> process, DWORD access) {
  return NewHandle(std::make_shared<ProcessObject>(std::move(process), access));
}
}  // namespace detail
}  // namespace win32

DWORD GetProcessId(HANDLE Process) {
  const auto process =
      win32::ProcessOf(Process, PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION);
  // 0 means failure, with the last error set by ProcessOf.
  return process ? static_cast<DWORD>(process->state().pid) : 0;
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  const auto process =
      win32::ProcessOf(hProcess, PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION);
  if (!process) return FALSE;
  if (lpExitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& p = process->state();
  std::lock_guard<std::mutex> guard(p.lock);
  // A child's end is only what FollowChild has recorded; another process is checked now.
  const bool ended = p.child ? p.ended : win32::CheckEnded(p);
  if (!ended) {
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  if (!p.exitKnown) {  // a process that is not ours ended by itself: its code is not ours to read
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  *lpExitCode = p.exitCode;
  return TRUE;
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  const auto process = win32::ProcessOf(hProcess, PROCESS_TERMINATE);
  if (!process) return FALSE;
  auto& p = process->state();
  std::lock_guard<std::mutex> guard(p.lock);
  // Killing a process that has already ended fails with ERROR_ACCESS_DENIED.
  if (p.child ? p.ended : win32::CheckEnded(p)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The pidfd names that exact process, so a reused id cannot be hit; without one the plain id is
  // signalled.
  const int rc = p.pidfd >= 0 ? win32::PidfdSignal(p.pidfd, SIGKILL) : ::kill(p.pid, SIGKILL);
  if (rc != 0) {
    // ESRCH means a non-child is gone; a child's end is left for FollowChild to record.
    if (errno == ESRCH && !p.child) p.ended = true;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Only the first code is kept, so a second call before the end does not change the reported
  // code.
  if (!p.terminated) {
    p.terminated = true;
    p.terminateCode = uExitCode;
  }
  return TRUE;
}

HANDLE OpenProcess(DWORD dwDesiredAccess, BOOL, DWORD dwProcessId) {
  const pid_t pid = static_cast<pid_t>(dwProcessId);
  if (pid <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  {
    auto& t = win32::Children();
    std::lock_guard<std::mutex> guard(t.lock);
    // An open handle to a live child shares its state, so its exit code stays readable through the
    // new handle.
    const auto it = t.children.find(pid);
    if (it != t.children.end())
      if (auto child = it->second.lock())
        return win32::detail::NewProcessHandle(std::move(child), dwDesiredAccess);
  }
  auto state = std::make_shared<win32::detail::ProcessState>(pid, false);
  state->pidfd = win32::PidfdOpen(pid);
  // ENOSYS falls back to working by id alone; other failures end the open here.
  if (state->pidfd < 0 && errno != ENOSYS) {
    const int error = errno;  // ESRCH, EINVAL: unknown ids and thread ids that are not processes
    SetLastError(error == EPERM || error == EACCES    ? ERROR_ACCESS_DENIED
                 : error == EMFILE || error == ENFILE ? ERROR_TOO_MANY_OPEN_FILES
                                                      : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Without a pidfd, kill with signal 0 only checks that the id exists.
  if (state->pidfd < 0 && ::kill(pid, 0) != 0 && errno == ESRCH) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // EPERM from the probe means this process could not be signalled, so asking for
  // PROCESS_TERMINATE fails now instead of at TerminateProcess.
  if ((dwDesiredAccess & PROCESS_TERMINATE) && ::kill(pid, 0) != 0 && errno == EPERM) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return win32::detail::NewProcessHandle(std::move(state), dwDesiredAccess);
}

BOOL QueryFullProcessImageNameW(HANDLE hProcess, DWORD, LPWSTR lpExeName, PDWORD lpdwSize) {
  const auto process =
      win32::ProcessOf(hProcess, PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION);
  if (!process) return FALSE;
  // A null buffer is accepted only with a size of 0; that then fails below as too small, since the
  // path needs at least its terminator.
  if (lpdwSize == nullptr || (lpExeName == nullptr && *lpdwSize != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& p = process->state();
  std::string image;
  {
    std::lock_guard<std::mutex> guard(p.lock);
    int error = 0;
    // A fresh link is read only while the process runs; a recorded image serves after it ends.
    const bool ended = p.child ? p.ended : win32::CheckEnded(p);
    if (!ended) {
      std::string live = win32::ReadExeLink(p.pid, error);
      // An id read after the process ended may already belong to another one.
      if (!live.empty() && (p.child || !win32::CheckEnded(p))) p.image = std::move(live);
    }
    // A non-child whose image was never read while it ran has no path to give.
    if (p.image.empty()) {
      SetLastError(error == EACCES || error == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
      return FALSE;
    }
    image = p.image;
  }
  const std::wstring path = win32::WindowsPath(image);
  // The size counts the terminator: a 10-character path needs *lpdwSize of at least 11, and on
  // success 10 is written back.
  if (path.size() + 1 > *lpdwSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  path.copy(lpExeName, path.size());
  lpExeName[path.size()] = L'\0';
  *lpdwSize = static_cast<DWORD>(path.size());
  return TRUE;
}

BOOL EnumProcesses(DWORD* lpidProcess, DWORD cb, LPDWORD lpcbNeeded) {
  // A null array is allowed only when cb has room for no id.
  if (lpcbNeeded == nullptr || (lpidProcess == nullptr && cb >= sizeof(DWORD))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const DWORD room = cb / sizeof(DWORD);
  DWORD count = 0;
  while (const dirent* e = ::readdir(proc)) {
    // Reading stops once the array is full, and lpcbNeeded then reports only the bytes filled.
    if (count == room) break;
    char* end = nullptr;
    const unsigned long id = std::strtoul(e->d_name, &end, 10);
    // Only all-digit names are ids: "1234" is taken, while "self" is skipped. The first-character
    // test rejects a leading sign or space that strtoul would accept.
    if (e->d_name[0] < '0' || e->d_name[0] > '9' || *end != '\0' || id > UINT32_MAX) continue;
    lpidProcess[count++] = static_cast<DWORD>(id);
  }
  ::closedir(proc);
  *lpcbNeeded = count * static_cast<DWORD>(sizeof(DWORD));
  return TRUE;
}
