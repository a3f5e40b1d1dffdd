#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "system_internal.h"
#include "win32/codec.h"
#include "win32/errors.h"
#include "win32/root.h"

extern char** environ;

namespace win32 {
namespace {
std::mutex& EnvLock() {
  static std::mutex lock;
  return lock;
}

// The value of a variable, name matched case-insensitively (an exact match first). Caller holds EnvLock.
std::optional<std::string> FindVariable(const std::string& name) {
  if (const char* exact = std::getenv(name.c_str())) return std::string(exact);
  const std::wstring wanted = Utf8ToWide(name);
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    if (EqualsNoCase(Utf8ToWide(entry.substr(0, eq)), wanted)) return std::string(entry.substr(eq + 1));
  }
  return std::nullopt;
}

bool IsDrivePath(std::string_view value) {
  return value.size() >= 3 && std::isalpha(static_cast<unsigned char>(value[0])) && value[1] == ':' &&
         (value[2] == '\\' || value[2] == '/');
}

std::wstring ProfileFromRecord() { return L"C:\\Users\\" + Machine()->userName; }

// The values Windows always has, set when missing. Caller holds EnvLock.
void EnsureDefaults() {
  if (!FindVariable("USERPROFILE")) ::setenv("USERPROFILE", WideToUtf8(ProfileFromRecord()).c_str(), 0);
  if (!FindVariable("SystemDrive")) ::setenv("SystemDrive", "C:", 0);
}

struct SpecialFolder {
  int csidl;
  bool perUser;  // below the user profile folder, else below C:
  const wchar_t* path;
};

const SpecialFolder kFolders[] = {
    {CSIDL_DESKTOP, true, L"\\Desktop"},
    {CSIDL_DESKTOPDIRECTORY, true, L"\\Desktop"},
    {CSIDL_PERSONAL, true, L"\\Documents"},
    {CSIDL_APPDATA, true, L"\\AppData\\Roaming"},
    {CSIDL_LOCAL_APPDATA, true, L"\\AppData\\Local"},
    {CSIDL_PROFILE, true, L""},
    {CSIDL_COMMON_DESKTOPDIRECTORY, false, L"C:\\Users\\Public\\Desktop"},
    {CSIDL_COMMON_DOCUMENTS, false, L"C:\\Users\\Public\\Documents"},
    {CSIDL_COMMON_APPDATA, false, L"C:\\ProgramData"},
    {CSIDL_WINDOWS, false, L"C:\\Windows"},
    {CSIDL_SYSTEM, false, L"C:\\Windows\\System32"},
    {CSIDL_PROGRAM_FILES, false, L"C:\\Program Files"},
    {CSIDL_PROGRAM_FILESX86, false, L"C:\\Program Files (x86)"},
};

// "C:\Users\<user>": USERPROFILE when it holds a drive path, else from the machine record's user name.
std::wstring UserProfileDir() {
  std::lock_guard<std::mutex> guard(EnvLock());
  EnsureDefaults();
  const std::optional<std::string> value = FindVariable("USERPROFILE");
  if (value && IsDrivePath(*value)) {
    std::wstring profile = Utf8ToWide(*value);
    while (profile.size() > 3 && (profile.back() == L'\\' || profile.back() == L'/')) profile.pop_back();
    return profile;
  }
  return ProfileFromRecord();
}
}  // namespace

std::optional<std::string> EnvironmentValue(const char* name) {
  std::lock_guard<std::mutex> guard(EnvLock());
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}
}  // namespace win32

DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
  if (lpName == nullptr || *lpName == L'\0') {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  std::optional<std::string> value;
  {
    std::lock_guard<std::mutex> guard(win32::EnvLock());
    win32::EnsureDefaults();
    value = win32::FindVariable(win32::WideToUtf8(lpName));
  }
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const std::wstring wide = win32::Utf8ToWide(*value);
  const DWORD length = static_cast<DWORD>(wide.size());
  if (lpBuffer == nullptr || nSize <= length) return length + 1;
  wide.copy(lpBuffer, length);
  lpBuffer[length] = L'\0';
  if (length == 0) SetLastError(ERROR_SUCCESS);
  return length;
}

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR lpszPath, int csidl, BOOL) {
  if (lpszPath == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  lpszPath[0] = L'\0';
  const int wanted = csidl & ~CSIDL_FLAG_CREATE;
  for (const win32::SpecialFolder& f : win32::kFolders) {
    if (f.csidl != wanted) continue;
    const std::wstring path = f.perUser ? win32::UserProfileDir() + f.path : std::wstring(f.path);
    if (path.size() >= MAX_PATH) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return FALSE;
    }
    // The machine's standard folders always exist: made on first demand.
    const std::string host = win32::HostPath(path);
    std::error_code ec;
    if (host.empty() ||
        (!std::filesystem::create_directories(host, ec) && !std::filesystem::is_directory(host, ec))) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return FALSE;
    }
    path.copy(lpszPath, path.size());
    lpszPath[path.size()] = L'\0';
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}
