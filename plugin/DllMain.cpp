// The library entry: the loader notifies it when the library is loaded into a process.
#include <cstdio>
#include <exception>

#include "plugin/LauncherApp.h"
#include "win32/process.h"

namespace {
constexpr DWORD kProcessAttach = 1;

// Process attach creates the application object (which starts the worker pool) and gives it the module
// handle. Nothing else happens at load: no file, registry or log access.
BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
  if (reason == kProcessAttach) {
    try {
      CLauncherApp::GetInstance().SetModule(module);
    } catch (const std::exception& e) {
      // No log exists yet; the next call to the application object tries again.
      std::fprintf(stderr, "zvxsetup: start failed: %s\n", e.what());
    }
  }
  return TRUE;
}

__attribute__((constructor)) void OnLoad() {
  DllMain(win32::ModuleOf(reinterpret_cast<const void*>(&OnLoad)), kProcessAttach, nullptr);
}
}  // namespace
