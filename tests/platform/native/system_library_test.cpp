// A system library looked up by name comes from the system folder, never from beside the program: a copy of
// this test program runs in a folder that also holds a planted shcore.dll, and reports which file answered.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "native/native.h"
#include "temp_root.h"

namespace {
// Set for the copy: the file it writes the path of the module that holds shcore.dll's function into.
constexpr char kReportVariable[] = "ZVX_PLANTED_REPORT";

std::wstring ModulePath(HMODULE module) {
  std::wstring path(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path;
}

std::wstring SystemFolder() {
  wchar_t folder[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
  return std::wstring(folder, length < MAX_PATH ? length : 0);
}

// The folder of a file, spelled in full (no doubled separators, no "." or "..").
std::wstring FolderOf(const std::wstring& path) {
  const std::wstring folder = path.substr(0, path.find_last_of(L"\\/"));
  std::wstring full(32768, L'\0');
  full.resize(::GetFullPathNameW(folder.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
  return full;
}

// Run only in the copy beside the planted library.
TEST(SystemLibrary, PlantedChild) {
  const char* report = std::getenv(kReportVariable);
  if (report == nullptr) GTEST_SKIP() << "the copy that another case runs beside a planted library";
  void* function = native::SystemFunction(L"shcore.dll", "GetProcessDpiAwareness");
  HMODULE module = nullptr;
  std::wstring path = L"(none)";
  if (function != nullptr && ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                                      GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                                  static_cast<LPCWSTR>(function), &module))
    path = ModulePath(module);
  zvxtest::WriteHostFile(report, native::WideToUtf8(path));
}

TEST(SystemLibrary, ALibraryPlantedBesideTheProgramIsNotLoaded) {
  zvxtest::TempRoot root;
  const std::wstring folder = root.windowsPath(L"C:\\Setup");
  const std::wstring program = folder + L"\\setup.exe";
  const std::wstring report = folder + L"\\report.txt";
  zvxtest::PlaceFile(native::WideToUtf8(ModulePath(nullptr)), program);
  zvxtest::PlaceFile(ZVX_PLANTED_LIBRARY, folder + L"\\shcore.dll");

  zvxtest::SetEnv(kReportVariable, native::WideToUtf8(report).c_str());
  std::wstring command = L"\"" + program + L"\" --gtest_filter=SystemLibrary.PlantedChild";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        folder.c_str(), &startup, &process);
  zvxtest::SetEnv(kReportVariable, nullptr);
  ASSERT_TRUE(started) << ::GetLastError();
  ASSERT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
  DWORD exitCode = 1;
  ::GetExitCodeProcess(process.hProcess, &exitCode);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  EXPECT_EQ(exitCode, 0u);

  const std::wstring answered = native::Utf8ToWide(zvxtest::ReadHostFile(native::WideToUtf8(report)));
  ASSERT_FALSE(answered.empty()) << "the copy wrote no report";
  EXPECT_FALSE(native::EqualsNoCase(FolderOf(answered), FolderOf(folder + L"\\shcore.dll")))
      << native::WideToUtf8(answered);
  // Where the system has shcore.dll (8.1 and later, and wine), it is the system folder's.
  if (answered != L"(none)") {
    EXPECT_TRUE(native::EqualsNoCase(FolderOf(answered), SystemFolder())) << native::WideToUtf8(answered);
  }
}
}  // namespace
