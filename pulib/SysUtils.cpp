/*
 * Implements the PULIB system helpers over Win32 and std::filesystem. Wide paths go through
 * native::FilePath before std::filesystem sees them, while the registry, shell and file-write
 * steps call Win32 directly. A file write goes to a uniquely named temporary beside the target,
 * which is flushed and then moved over the target; on any failure the temporary is removed. The
 * Program Files and version lookups read fixed HKLM values and fall back in a fixed order.
 */
#include "pulib/SysUtils.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "native/native.h"
#include "pulib/FileUtils.h"

namespace fs = std::filesystem;

namespace PULIB {
namespace {
template <typename Char>
Char LowerAscii(Char c) {
  // Only A to Z change; every other value, non-ASCII letters included, comes back as it was.
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

fs::path HostPathOf(const std::wstring& path) { return native::FilePath(path); }

// A name beside the target that no other writer uses at the same time.
std::wstring TemporaryNameFor(const std::wstring& path) {
  // The counter is static and atomic, so threads in one process get distinct numbers, and the
  // process id keeps processes apart, as in "a.dat.~1234-1.tmp".
  static std::atomic<unsigned> counter{0};
  return path + L".~" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) + L".tmp";
}

bool WriteWhole(HANDLE file, const void* data, size_t size) {
  const auto* bytes = static_cast<const BYTE*>(data);
  while (size > 0) {
    // WriteFile takes a DWORD count, so the data goes in chunks of at most 2^30 bytes, and a short
    // write counts as failure.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 0x40000000u));
    DWORD written = 0;
    if (!WriteFile(file, bytes, chunk, &written, nullptr) || written != chunk) return false;
    bytes += chunk;
    size -= chunk;
  }
  return true;
}
}  // namespace

std::string ToLower(const std::string& text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), LowerAscii<char>);
  return out;
}

std::wstring ToLower(const std::wstring& text) {
  std::wstring out(text);
  std::transform(out.begin(), out.end(), out.begin(), LowerAscii<wchar_t>);
  return out;
}

std::wstring GetExeFileName() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::wstring();
    // A length of size - 1 or more may be cut, so the buffer doubles (260, 520, … 33280); once it
    // holds 32768 units, whatever came back is taken.
    if (length < buffer.size() - 1 || buffer.size() >= 32768) {
      const std::wstring path(buffer.data(), length);
      const size_t slash = path.rfind(L'\\');
      return slash == std::wstring::npos ? std::wstring() : path.substr(slash + 1);
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool IsDirectory(const std::wstring& path) {
  if (path.empty()) return false;
  const fs::path host = HostPathOf(path);
  // An empty host path answers false before the file system is asked.
  if (host.empty() || !fs::exists(host)) return false;
  return fs::is_directory(fs::status(host));
}

bool WriteFileCreatingDirs(const std::wstring& path, const void* data, size_t size) {
  if (path.empty()) return false;
  const std::wstring parent = ::GetParentDir(path);
  // create_directories throws on failure, so a parent that cannot be made ends the call before any
  // file is created.
  if (!parent.empty() && !IsDirectory(parent)) fs::create_directories(HostPathOf(parent));

  const std::wstring temporary = TemporaryNameFor(path);
  // Only reading is shared while the temporary is written, and CREATE_ALWAYS truncates any
  // leftover of the same name.
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Flushing before the move puts the data on disk before the name switches over.
  const bool written = WriteWhole(file, data, size) && FlushFileBuffers(file);
  CloseHandle(file);
  if (written &&
      MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  // Reached after a failed write, flush or move: the temporary goes and the target keeps its old
  // content.
  DeleteFileW(temporary.c_str());
  return false;
}

uint32_t CountFilesInFolder(const std::wstring& path) {
  if (path.empty()) return 0;
  uint32_t count = 0;
  WalkFilesBelow(path, L"*", L"*", [&count](const TreeEntry& file) {
    if (!file.IsLink()) ++count;
  });
  return count;
}

bool OpenUrl(const std::string& url) {
  // ShellExecute reports success with a value above 32; smaller values are error codes.
  const auto opened = [](HINSTANCE result) { return reinterpret_cast<INT_PTR>(result) > 32; };
  if (opened(ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL))) return true;
  if (opened(ShellExecuteA(nullptr, "open", "msedge.exe", url.c_str(), nullptr, SW_SHOWNORMAL))) return true;
  return opened(ShellExecuteA(nullptr, "open", "iexplore.exe", url.c_str(), nullptr, SW_SHOWNORMAL));
}
}  // namespace PULIB

namespace PULIB {
std::wstring GetProgramFilesDir() {
  // 64-bit Windows gives a 32-bit process its own Program Files under "ProgramFilesDir" and the 64-bit one
  // under "ProgramW6432Dir"; 32-bit Windows has only the first, and that is its one Program Files.
  for (const wchar_t* name : {L"ProgramW6432Dir", L"ProgramFilesDir"}) {
    WCHAR folder[MAX_PATH] = {};
    // RegGetValueW takes the buffer size in bytes, not in characters.
    DWORD size = sizeof folder;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", name, RRF_RT_REG_SZ,
                     nullptr, folder, &size) == ERROR_SUCCESS &&
        folder[0] != L'\0')
      return folder;
  }
  WCHAR drive[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(L"SystemDrive", drive, MAX_PATH);
  // Zero means the variable is unset, and a length of MAX_PATH or more means the buffer was too
  // small.
  if (length > 0 && length < MAX_PATH && IsDirectory(drive)) return drive;
  return std::wstring();
}

std::string NewGuidString() {
  GUID guid{};
  if (FAILED(CoCreateGuid(&guid))) return std::string();
  char text[40];
  // The first two bytes of Data4 form the fourth group and the other six the last; 36 characters
  // plus the zero fit in 40.
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

// The system's own version numbers, whatever the program's manifest claims (GetVersionExW answers by the
// manifest, and wine's kernel32.dll carries a Windows 10 file version whatever version it plays).
std::string GetOsVersionName() {
  using GetVersion = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);
  // Looked up once per process; it stays null when ntdll.dll does not export the function.
  static const auto getVersion =
      reinterpret_cast<GetVersion>(native::SystemFunction(L"ntdll.dll", "RtlGetVersion"));
  RTL_OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  // RtlGetVersion answers 0 on success; any other status yields "-1".
  if (getVersion == nullptr || getVersion(&version) != 0) return "-1";
  // Majors above 9 start as their own number; a CurrentBuild of 22000 or more makes it "11", and a
  // missing value keeps the major.
  if (version.dwMajorVersion > 9) {
    std::string name = std::to_string(version.dwMajorVersion);
    char build[MAX_PATH] = {};
    DWORD buildSize = sizeof build;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentBuild",
                     RRF_RT_REG_SZ, nullptr, build, &buildSize) == ERROR_SUCCESS &&
        std::strtol(build, nullptr, 10) >= 22000)
      name = "11";
    return name;
  }
  if (version.dwMajorVersion == 6 && version.dwMinorVersion == 1) return "7";
  if (version.dwMajorVersion == 6 && version.dwMinorVersion == 2) return "8";
  if (version.dwMajorVersion == 6 && version.dwMinorVersion == 3) return "8.1";
  if (version.dwMajorVersion == 5 && version.dwMinorVersion == 1) return "1";
  // Every other major and minor pair, 6.0 among them, answers "-1".
  return "-1";
}
}  // namespace PULIB
