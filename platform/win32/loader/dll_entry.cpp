// The loader's part for a library built here: when the shared object is loaded, its entry routine gets
// DLL_PROCESS_ATTACH with the module's handle, after the library's static initialisers ran, as on Windows.
#include "win32/windows.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

namespace {
__attribute__((constructor)) void OnLoad() {
  DllMain(win32::ModuleOf(reinterpret_cast<const void*>(&OnLoad)), DLL_PROCESS_ATTACH, nullptr);
}
}  // namespace
