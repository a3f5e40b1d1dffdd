// The Windows form of the helpers of our own: the system's UTF-8 conversions, and paths as they are.
#include "native/native.h"

#include <windows.h>

namespace native {
std::wstring Utf8ToWide(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
  return wide;
}

std::string WideToUtf8(std::wstring_view text) {
  text = text.substr(0, text.find(L'\0'));
  if (text.empty()) return std::string();
  const int length = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return std::string();
  std::string narrow(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), needed, nullptr, nullptr);
  return narrow;
}

std::filesystem::path FilePath(std::wstring_view windowsPath) { return std::filesystem::path(windowsPath); }

void AtExitProcess(std::function<void()> /*hook*/) {}
}  // namespace native
