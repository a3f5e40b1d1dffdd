/*
 * Implements Windows-shaped folder, profile, exit and module helpers on a POSIX host. Paths are
 * mapped through win32::HostPath, the user profile comes from environment variables, the process
 * ends through _exit, and modules are found through dladdr.
 */
#include "plugin/Interim.h"

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "win32/codec.h"
#include "win32/root.h"

namespace interim {
std::wstring CommonDesktopDir() { return L"C:\\Users\\Public\\Desktop"; }

// Names come in readdir order and include "." and ".." as readdir returns them. A path that does
// not map or cannot be opened gives an empty list.
std::vector<std::wstring> ListFolder(const std::wstring& dir) {
  std::vector<std::wstring> names;
  const std::string host = win32::HostPath(dir);
  if (host.empty()) return names;
  DIR* d = ::opendir(host.c_str());
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d)) names.push_back(win32::Utf8ToWide(e->d_name));
  ::closedir(d);
  return names;
}

std::wstring UserDataDir(const std::wstring& name) {
  // An empty name gives an empty path, which the logger and telemetry setup treat as no work
  // folder.
  if (name.empty()) return L"";
  const char* profile = std::getenv("USERPROFILE");
  const char* user = std::getenv("USER");
  std::wstring base = profile != nullptr ? win32::Utf8ToWide(profile)
                                         : L"C:\\Users\\" + win32::Utf8ToWide(user != nullptr ? user : "user");
  return base + L"\\ZVX\\" + name;
}

void ExitProcessNow(unsigned code) {
  // Flushes every C stream first, because _exit skips atexit handlers, static destructors and
  // buffered output.
  std::fflush(nullptr);
  ::_exit(static_cast<int>(code));
}

HINSTANCE ModuleOf(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0) return nullptr;
  // dli_fbase is the load base of the object holding the address; a failed dladdr gives null.
  return static_cast<HINSTANCE>(info.dli_fbase);
}
}  // namespace interim
