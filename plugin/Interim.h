// Stand-ins for helper and platform pieces that other parts of the tree are still building; each goes away
// when its piece lands.
#pragma once

#include <string>

namespace interim {
std::wstring CommonDesktopDir();                     // the common desktop folder
std::wstring UserDataDir(const std::wstring& name);  // "%s\ZVX\%s" with the user profile folder and the name
}  // namespace interim
