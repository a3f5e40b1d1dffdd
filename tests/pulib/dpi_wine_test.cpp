// Windows 7 has neither shcore.dll's per-monitor DPI calls nor GetDpiForWindow: there the system DPI
// (GetDeviceCaps(LOGPIXELSX)) sizes the windows and lays out their content and message boxes alike. Wine has
// every call whatever Windows it plays, so a copy of this program hides them from run-time lookups first:
// their names in its copy of the modules' export tables are changed, and GetProcAddress misses them as it
// does on Windows 7.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "duilib/manager.h"
#include "pulib/DisplayUtils.h"

namespace {
constexpr char kChildVariable[] = "ZVX_DPI_CHILD";

// Changes the last letter of an export's name to the one before it (the table stays in order), so that a
// lookup by name no longer finds the export in this process.
bool HideExport(const wchar_t* module, const char* name) {
  const HMODULE handle = ::LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (handle == nullptr) return false;
  auto* base = reinterpret_cast<BYTE*>(handle);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    char* entry = reinterpret_cast<char*>(base + names[i]);
    if (std::strcmp(entry, name) != 0) continue;
    const size_t length = std::strlen(entry);
    DWORD old = 0;
    if (!::VirtualProtect(entry, length, PAGE_READWRITE, &old)) return false;
    --entry[length - 1];
    ::VirtualProtect(entry, length, old, &old);
    return ::GetProcAddress(handle, name) == nullptr;
  }
  return false;
}

// The child: the screen's DPI, the content's and the window size's, on one line.
int Child(const std::string& mode) {
  if (mode == "windows7") {
    for (const auto& [module, name] :
         {std::pair<const wchar_t*, const char*>{L"shcore.dll", "GetDpiForMonitor"},
          {L"shcore.dll", "GetProcessDpiAwareness"},
          {L"user32.dll", "GetDpiForWindow"}})
      if (!HideExport(module, name)) {
        std::printf("cannot hide %s\n", name);
        return 2;
      }
  }
  const HWND window = ::CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 100, 100, 200, 100, nullptr,
                                        nullptr, nullptr, nullptr);
  const HDC screen = ::GetDC(nullptr);
  const int system = ::GetDeviceCaps(screen, LOGPIXELSX);
  ::ReleaseDC(nullptr, screen);
  std::printf("%d %d %d\n", system, DuiLib::CDPI::GetMainMonitorDPI(),
              static_cast<int>(GetWindowDpiScale(window) * 96.0f + 0.5f));
  if (window != nullptr) ::DestroyWindow(window);
  return 0;
}

[[maybe_unused]] const bool g_child = [] {
  if (const char* mode = std::getenv(kChildVariable)) {
    const int code = Child(mode);
    std::fflush(stdout);
    std::_Exit(code);
  }
  return false;
}();

// This program again with the mode given; its output.
std::string RunChild(const char* mode) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, &inherit, 0)) return "no pipe";
  ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  ::SetEnvironmentVariableA(kChildVariable, mode);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  startup.hStdError = write;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" + std::wstring(self) + L"\"";
  const BOOL started =
      ::CreateProcessW(self, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  ::SetEnvironmentVariableA(kChildVariable, nullptr);
  ::CloseHandle(write);
  std::string output;
  if (started) {
    char buffer[256];
    DWORD got = 0;
    while (::ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
    ::WaitForSingleObject(process.hProcess, 10000);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
  }
  ::CloseHandle(read);
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return started ? output : "not started";
}

TEST(Windows7Dpi, WithoutThePerMonitorCallsTheSystemDpiSizesTheWindowAndItsContent) {
  // 125 %: the system DPI of the processes started from now on (this program has a prefix of its own).
  const DWORD dpi = 120;
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &dpi,
                              sizeof dpi),
            ERROR_SUCCESS);
  EXPECT_EQ(RunChild("windows7"), "120 120 120");
  EXPECT_EQ(RunChild("windows10"), "120 120 120");
}
}  // namespace
