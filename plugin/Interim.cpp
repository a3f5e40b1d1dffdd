#include "plugin/Interim.h"

#include <cstdlib>

#include "win32/codec.h"

namespace interim {
std::wstring CommonDesktopDir() { return L"C:\\Users\\Public\\Desktop"; }

std::wstring UserDataDir(const std::wstring& name) {
  if (name.empty()) return L"";
  const char* profile = std::getenv("USERPROFILE");
  const char* user = std::getenv("USER");
  const std::wstring base = profile != nullptr
                                ? win32::Utf8ToWide(profile)
                                : L"C:\\Users\\" + win32::Utf8ToWide(user != nullptr ? user : "user");
  return base + L"\\ZVX\\" + name;
}
}  // namespace interim
