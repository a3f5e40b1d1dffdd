// The library entry: the loader notifies it when the library is loaded into a process.
#include <windows.h>

#include <exception>

#include "plugin/LauncherApp.h"

// Process attach creates the application object (which starts the worker pool without waiting for it) and
// gives it the module handle. The module pins itself: it is never unloaded while the pool's threads run, so
// nothing ever joins them under the loader's lock. Nothing else happens at load: no file, registry or log
// access, and nothing here waits.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  HMODULE pinned = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&DllMain), &pinned);
  try {
    CLauncherApp::GetInstance().SetModule(module);
  } catch (const std::exception&) {
    // No log exists yet; the next call to the application object tries again.
  }
  return TRUE;
}
