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

namespace {
// A system library by its name, from the system folder only: never from the program's folder, the current
// folder or PATH, where anyone who can write there could plant a library of that name for the elevated
// installer to run. Windows 7 without KB2533623 does not know LOAD_LIBRARY_SEARCH_SYSTEM32 and answers
// ERROR_INVALID_PARAMETER: there the library is loaded by its full path in the system folder.
HMODULE LoadSystemLibrary(const wchar_t* name) {
  HMODULE library = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library != nullptr || GetLastError() != ERROR_INVALID_PARAMETER) return library;
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  std::wstring path(folder, length);
  path += L'\\';
  path += name;
  // With a full path, the library's own imports are looked for in its folder first.
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
}  // namespace

void* SystemFunction(const wchar_t* module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  const HMODULE library = LoadSystemLibrary(module);
  return library == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(library, name));
}

bool RunsOnWine() {
  static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") !=
                           nullptr;  // ntdll is always loaded
  return wine;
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
