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

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

std::wstring FoldCase(std::wstring_view text) {
  std::wstring folded(text);
  if (!folded.empty()) CharLowerBuffW(folded.data(), static_cast<DWORD>(folded.size()));
  return folded;
}

std::filesystem::path FilePath(std::wstring_view windowsPath) { return std::filesystem::path(windowsPath); }

void AtExitProcess(std::function<void()> /*hook*/) {}

void* SystemFunction(const wchar_t* module, const char* name) {
  const HMODULE library = LoadLibraryW(module);
  return library == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(library, name));
}

bool ProcessEnding() {
  using ShutdownInProgress = BOOLEAN(WINAPI*)();
  static const auto query = reinterpret_cast<ShutdownInProgress>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlDllShutdownInProgress")));
  return query != nullptr && query() != FALSE;
}

std::chrono::steady_clock::time_point SteadyNow() { return std::chrono::steady_clock::now(); }

int AddClockListener(std::function<void()>) { return 0; }

void RemoveClockListener(int) {}
}  // namespace native
