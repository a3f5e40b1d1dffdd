// Stand-ins for platform and helper pieces that other parts of the tree are still building; each goes away
// when its piece lands.
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

namespace interim {
std::wstring CommonDesktopDir();                               // the common desktop folder
std::vector<std::wstring> ListFolder(const std::wstring& dir);  // entry names of a folder, "" on failure
std::wstring UserDataDir(const std::wstring& name);             // "%s\ZVX\%s" under the user profile
[[noreturn]] void ExitProcessNow(unsigned code);                // ends the process at once
HINSTANCE ModuleOf(const void* address);                       // the module holding an address
template <typename... Args>
void Discard(const Args&...) {}
}  // namespace interim

// Logging of the plug-in's own code.
#define APP_LOGI(...) interim::Discard(__VA_ARGS__)
#define APP_LOGE(...) interim::Discard(__VA_ARGS__)
