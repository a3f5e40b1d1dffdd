// The running process: its identifiers, its modules' paths and its end.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "win32/codec.h"
#include "win32/errors.h"
#include "win32/process.h"
#include "win32/root.h"

namespace win32 {
namespace {
struct ExitHooks {
  std::mutex lock;
  std::vector<std::function<void()>> hooks;
};

ExitHooks& Hooks() {
  static ExitHooks* hooks = new ExitHooks;  // never destroyed: ExitProcess may run during static destruction
  return *hooks;
}

std::atomic<pid_t> g_exitingThread{0};

// The executable's Windows path: ZVX_EXE_PATH when set, else the host's image path; "" with the last error.
std::wstring ExecutablePath() {
  if (const char* forced = std::getenv("ZVX_EXE_PATH"); forced && *forced) return Utf8ToWide(forced);
  std::string target(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", target.data(), target.size());
  if (n <= 0 || static_cast<size_t>(n) >= target.size()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return {};
  }
  target.resize(static_cast<size_t>(n));
  return WindowsPath(target);
}

// The Windows path of the module whose base is `module`; "" with the last error for anything else.
std::wstring ModulePath(HMODULE module) {
  Dl_info info{};
  link_map* map = nullptr;
  if (::dladdr1(module, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
      info.dli_fbase != module || map == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return {};
  }
  if (map->l_name == nullptr || map->l_name[0] == '\0') return ExecutablePath();  // the program itself
  std::string path = map->l_name;
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) != nullptr) path = std::string(cwd) + "/" + path;
  }
  return WindowsPath(path);
}
}  // namespace

void AddExitProcessHook(std::function<void()> hook) {
  auto& h = Hooks();
  std::lock_guard<std::mutex> guard(h.lock);
  h.hooks.push_back(std::move(hook));
}

HMODULE ModuleOf(const void* address) {
  Dl_info info{};
  if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fbase == nullptr) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}
}  // namespace win32

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::gettid()); }

BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
  if (phModule == nullptr || (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phModule = win32::ModuleOf(lpModuleName);
  if (*phModule != nullptr) return TRUE;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return FALSE;
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  if (lpFilename == nullptr && nSize != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::wstring path = hModule == nullptr ? win32::ExecutablePath() : win32::ModulePath(hModule);
  if (path.empty()) return 0;
  if (nSize == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() >= nSize) {
    path.copy(lpFilename, nSize - 1);
    lpFilename[nSize - 1] = L'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  path.copy(lpFilename, path.size());
  lpFilename[path.size()] = L'\0';
  return static_cast<DWORD>(path.size());
}

void ExitProcess(UINT uExitCode) {
  const pid_t self = ::gettid();
  pid_t none = 0;
  if (!win32::g_exitingThread.compare_exchange_strong(none, self)) {
    if (none == self) ::_exit(static_cast<int>(uExitCode));  // called again from a hook
    for (;;) ::pause();                                      // another thread is ending the process
  }
  std::vector<std::function<void()>> hooks;
  {
    auto& h = win32::Hooks();
    std::lock_guard<std::mutex> guard(h.lock);
    hooks.swap(h.hooks);
  }
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
    try {
      (*it)();
    } catch (...) {
      // a failing hook does not keep the process alive
    }
  }
  std::fflush(nullptr);
  ::_exit(static_cast<int>(uExitCode));  // only the low 8 bits reach a parent here
}
