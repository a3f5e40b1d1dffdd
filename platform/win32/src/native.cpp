// The stand-in's form of the helpers of our own: its codecs, its path mapping and its ExitProcess hooks.
#include "native/native.h"

#include <tuple>

#include "win32/clock.h"
#include "win32/codec.h"
#include "win32/display.h"
#include "win32/process.h"
#include "win32/root.h"
#include "win32/system.h"

namespace native {
std::wstring Utf8ToWide(std::string_view text) { return win32::Utf8ToWide(text.substr(0, text.find('\0'))); }

std::string WideToUtf8(std::wstring_view text) { return win32::WideToUtf8(text.substr(0, text.find(L'\0'))); }

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) { return win32::EqualsNoCase(a, b); }

std::wstring FoldCase(std::wstring_view text) { return win32::FoldCase(text); }

std::filesystem::path FilePath(std::wstring_view windowsPath) {
  return std::filesystem::path(win32::HostPath(windowsPath));
}

void AtExitProcess(std::function<void()> hook) { win32::AddExitProcessHook(std::move(hook)); }

void* SystemFunction(const wchar_t* module, const char* name) {
  // Each function with the first Windows version that has it: the machine record's version decides, so a
  // machine playing Windows 7 has no per-monitor DPI calls (nor shcore.dll at all).
  struct Entry {
    const wchar_t* module;
    const char* name;
    void* function;
    DWORD major, minor, build;
  };
  static const Entry kFunctions[] = {
      {L"user32.dll", "GetDpiForWindow", reinterpret_cast<void*>(&GetDpiForWindow), 10, 0, 14393},
      {L"shcore.dll", "GetDpiForMonitor", reinterpret_cast<void*>(&GetDpiForMonitor), 6, 3, 9600},
      {L"shcore.dll", "GetProcessDpiAwareness", reinterpret_cast<void*>(&GetProcessDpiAwareness), 6, 3, 9600},
      {L"ntdll.dll", "RtlGetVersion", reinterpret_cast<void*>(&RtlGetVersion), 5, 0, 0},
  };
  if (module == nullptr || name == nullptr) return nullptr;
  const auto machine = win32::Machine();
  const auto version = std::make_tuple(machine->osMajor, machine->osMinor, machine->osBuild);
  for (const Entry& entry : kFunctions)
    if (win32::EqualsNoCase(entry.module, module) && std::string_view(entry.name) == name)
      return version >= std::make_tuple(entry.major, entry.minor, entry.build) ? entry.function : nullptr;
  return nullptr;
}

// The stand-in plays Windows.
bool RunsOnWine() { return false; }

// ExitProcess here ends the process without unload work; a normal exit runs it with the threads alive.
bool ProcessEnding() { return false; }

std::chrono::steady_clock::time_point SteadyNow() { return win32::SteadyNow(); }

int AddClockListener(std::function<void()> listener) { return win32::AddClockListener(std::move(listener)); }

void RemoveClockListener(int id) { win32::RemoveClockListener(id); }
}  // namespace native
