// The Win32 headers in the order they need.
// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

#include <vector>

#include "pulib/SysUtils.h"

namespace PULIB {
namespace {
// EnumProcesses fills at most this many ids, so processes beyond 10240 are not seen.
constexpr DWORD kMaxProcesses = 10240;
// One access mask serves both reading the image path and terminating, so KillProcess needs a
// single OpenProcess per id.
constexpr DWORD kProcessAccess = PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE;

bool ListProcesses(std::vector<DWORD>& ids) {
  ids.assign(kMaxProcesses, 0);
  DWORD needed = 0;
  if (!EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &needed)) return false;
  // needed is the number of bytes written, so the vector shrinks to the ids actually returned.
  ids.resize(needed / sizeof(DWORD));
  return true;
}

std::wstring ImagePathOf(HANDLE process) {
  wchar_t path[MAX_PATH];
  DWORD size = MAX_PATH;
  if (!QueryFullProcessImageNameW(process, 0, path, &size)) return std::wstring();
  // On success size holds the character count without the terminator; an image path longer than
  // MAX_PATH fails and gives "", which the callers skip.
  return std::wstring(path, size);
}

// Splits an image path at its last "\" into folder and file name; a folder that is a drive's root keeps
// its "\".
void SplitImagePath(const std::wstring& image, std::wstring& folder, std::wstring& name) {
  const size_t slash = image.rfind(L'\\');
  if (slash == std::wstring::npos) {
    folder.clear();
    name = image;
    return;
  }
  name = image.substr(slash + 1);
  folder = image.substr(0, slash);
  // Example: "C:\app.exe" splits into "C:\" and "app.exe", not "C:".
  if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
}

// "\" and "/" alike, a run of separators counting once.
std::wstring NormalizeSeparators(const std::wstring& path) {
  std::wstring out;
  out.reserve(path.size());
  for (wchar_t c : path) {
    const bool separator = c == L'\\' || c == L'/';
    // Example: "a//b\\c" becomes "a\b\c"; a leading "\\" of a share path also collapses to one
    // "\", but both sides are treated alike.
    if (separator && !out.empty() && out.back() == L'\\') continue;
    out += separator ? L'\\' : c;
  }
  return out;
}

// The comparison is case-sensitive; IsProcessRunning lowers both sides first, KillProcess does
// not.
bool SameFolder(const std::wstring& a, const std::wstring& b) {
  return NormalizeSeparators(a) == NormalizeSeparators(b);
}
}  // namespace

std::wstring GetProcessImagePath(DWORD processId) {
  HANDLE process = OpenProcess(kProcessAccess, FALSE, processId);
  if (process == nullptr) return std::wstring();
  std::wstring path = ImagePathOf(process);
  CloseHandle(process);
  return path;
}

bool IsProcessRunning(const std::wstring& exeName, const std::wstring& folder) {
  std::vector<DWORD> ids;
  if (!ListProcesses(ids)) return false;
  std::wstring wanted = ToLower(folder);
  if (!wanted.empty() && wanted.back() == L'\\') wanted.pop_back();
  const std::wstring name = ToLower(exeName);
  for (DWORD id : ids) {
    // Id 0 is the System Idle Process, which has no image to open.
    if (id == 0) continue;
    const std::wstring image = GetProcessImagePath(id);
    if (image.empty()) continue;
    std::wstring imageFolder, imageName;
    SplitImagePath(ToLower(image), imageFolder, imageName);
    if (imageName != name) continue;
    // An empty folder matches the name in any folder.
    if (wanted.empty() || SameFolder(imageFolder, wanted)) return true;
  }
  return false;
}

bool KillProcess(const std::wstring& exeName, const std::wstring& folder) {
  std::vector<DWORD> ids;
  if (!ListProcesses(ids)) return false;
  const DWORD self = GetCurrentProcessId();
  for (DWORD id : ids) {
    if (id == 0 || id == self) continue;
    HANDLE process = OpenProcess(kProcessAccess, FALSE, id);
    if (process == nullptr) continue;
    const std::wstring image = ImagePathOf(process);
    if (!image.empty()) {
      std::wstring imageFolder, imageName;
      SplitImagePath(image, imageFolder, imageName);
      // Name and folder are compared as given, letter case included; the result of
      // TerminateProcess is not checked, so true means only that listing worked.
      if (imageName == exeName && (folder.empty() || SameFolder(imageFolder, folder)))
        TerminateProcess(process, 0);
    }
    CloseHandle(process);
  }
  return true;
}

HANDLE RunProgram(const std::wstring& file, const wchar_t* parameters, const wchar_t* folder, bool show,
                  const std::wstring& verb, int* error) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = nullptr;
  info.lpVerb = verb.c_str();
  info.lpFile = file.c_str();
  info.lpParameters = parameters;
  info.lpDirectory = folder;
  info.nShow = show ? SW_SHOWNORMAL : SW_HIDE;
  // The returned process handle belongs to the caller, who must close it; it can be null even on
  // success when the shell started no new process.
  if (ShellExecuteExW(&info)) return info.hProcess;
  // On failure hInstApp carries the shell's numeric error value.
  if (error != nullptr) *error = static_cast<int>(reinterpret_cast<INT_PTR>(info.hInstApp));
  return nullptr;
}
}  // namespace PULIB
