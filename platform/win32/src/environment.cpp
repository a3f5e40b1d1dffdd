/*
 * Serves the Win32 environment and standard-folder calls from the host process environment.
 * GetEnvironmentVariableW looks names up in environ, ignoring case. The two folder calls map an ID
 * through a fixed table to a Windows path. Every environment read here holds EnvLock, and every
 * reader except EnvironmentValue first runs EnsureDefaults so that USERPROFILE and SystemDrive
 * exist. Per-user folders are suffixes joined to UserProfileDir, which prefers a drive-path
 * USERPROFILE and otherwise builds the profile from the machine record's user name. The folder
 * calls create the folder on the host through HostPath before answering, unless
 * KF_FLAG_DONT_VERIFY is given.
 */
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "system_internal.h"
#include "win32/codec.h"
#include "win32/errors.h"
#include "win32/root.h"
#include "win32/shell.h"

// The host C library's environment block, scanned directly by FindVariable for the
// case-insensitive match.
extern char** environ;

// Known-folder IDs that kKnownFolders matches with IsEqualGUID; they are only compared, never
// interpreted.
const KNOWNFOLDERID FOLDERID_Windows = {
    0xF38BF404, 0x1D43, 0x42F2, {0x93, 0x05, 0x67, 0xDE, 0x0B, 0x28, 0xFC, 0x23}};
const KNOWNFOLDERID FOLDERID_ProgramFiles = {
    0x905E63B6, 0xC1BF, 0x494E, {0xB2, 0x9C, 0x65, 0xB7, 0x32, 0xD3, 0xD2, 0x1A}};
const KNOWNFOLDERID FOLDERID_ProgramFilesX86 = {
    0x7C5A40EF, 0xA0FB, 0x4BFC, {0x87, 0x4A, 0xC0, 0xF2, 0xE0, 0xB9, 0xFA, 0x8E}};
const KNOWNFOLDERID FOLDERID_ProgramData = {
    0x62AB5D82, 0xFDC1, 0x4DC3, {0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97}};
const KNOWNFOLDERID FOLDERID_UserProfiles = {
    0x0762D272, 0xC50A, 0x4BB0, {0xA3, 0x82, 0x69, 0x7D, 0xCD, 0x72, 0x9B, 0x80}};
const KNOWNFOLDERID FOLDERID_Public = {
    0xDFDF76A2, 0xC82A, 0x4D63, {0x90, 0x6A, 0x56, 0x44, 0xAC, 0x45, 0x73, 0x85}};
const KNOWNFOLDERID FOLDERID_Profile = {
    0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}};
const KNOWNFOLDERID FOLDERID_Desktop = {
    0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};
const KNOWNFOLDERID FOLDERID_Documents = {
    0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};
const KNOWNFOLDERID FOLDERID_Downloads = {
    0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}};
const KNOWNFOLDERID FOLDERID_Pictures = {
    0x33E28130, 0x4E1E, 0x4676, {0x83, 0x5A, 0x98, 0x39, 0x5C, 0x3B, 0xC3, 0xBB}};
const KNOWNFOLDERID FOLDERID_Music = {
    0x4BD8D571, 0x6D19, 0x48D3, {0xBE, 0x97, 0x42, 0x22, 0x20, 0x08, 0x0E, 0x43}};
const KNOWNFOLDERID FOLDERID_Videos = {
    0x18989B1D, 0x99B5, 0x455B, {0x84, 0x1C, 0xAB, 0x7C, 0x74, 0xE4, 0xDD, 0xFC}};
const KNOWNFOLDERID FOLDERID_RoamingAppData = {
    0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
const KNOWNFOLDERID FOLDERID_LocalAppData = {
    0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
const KNOWNFOLDERID FOLDERID_LocalAppDataLow = {
    0xA520A1A4, 0x1780, 0x4FF6, {0xBD, 0x18, 0x16, 0x73, 0x43, 0xC5, 0xAF, 0x16}};

namespace win32 {
namespace {
// A function-local static, so the mutex exists before any first use. It also covers the setenv
// calls of EnsureDefaults, because setenv may change environ while another thread scans it.
std::mutex& EnvLock() {
  static std::mutex lock;
  return lock;
}

// The value of a variable, name matched case-insensitively (an exact match first). Caller holds EnvLock.
std::optional<std::string> FindVariable(const std::string& name) {
  // The exact spelling wins first through getenv. Otherwise the scan returns the first entry, in
  // environ order, whose name matches once both are converted to wide strings.
  if (const char* exact = std::getenv(name.c_str())) return std::string(exact);
  const std::wstring wanted = Utf8ToWide(name);
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    const size_t eq = entry.find('=');
    // Entries with no '=' or with an empty name are skipped, never matched.
    if (eq == std::string_view::npos || eq == 0) continue;
    if (EqualsNoCase(Utf8ToWide(entry.substr(0, eq)), wanted)) return std::string(entry.substr(eq + 1));
  }
  return std::nullopt;
}

// Only an absolute drive path passes: a letter, a colon and a separator. "C:\Users\x" passes but
// "C:" or "C:Users" do not, so such a USERPROFILE falls back to the machine record.
bool IsDrivePath(std::string_view value) {
  return value.size() >= 3 && std::isalpha(static_cast<unsigned char>(value[0])) && value[1] == ':' &&
         (value[2] == '\\' || value[2] == '/');
}

// Built from the machine record alone, ignoring the environment, and always on drive C:.
std::wstring ProfileFromRecord() { return L"C:\\Users\\" + Machine()->userName; }

// The values Windows always has, set when missing. Caller holds EnvLock.
void EnsureDefaults() {
  // setenv's overwrite flag 0 and the case-insensitive check together leave a variable set under
  // any case, such as "userprofile", untouched.
  if (!FindVariable("USERPROFILE")) ::setenv("USERPROFILE", WideToUtf8(ProfileFromRecord()).c_str(), 0);
  if (!FindVariable("SystemDrive")) ::setenv("SystemDrive", "C:", 0);
}

struct SpecialFolder {
  int csidl;
  bool perUser;  // below the user profile folder, else below C:
  const wchar_t* path;
};

// Searched linearly by SHGetSpecialFolderPathW. perUser paths are suffixes appended to
// UserProfileDir, so CSIDL_PROFILE's empty suffix yields the profile itself; the other paths are
// complete. Both desktop IDs share one folder.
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

struct KnownFolder {
  const KNOWNFOLDERID* id;
  bool perUser;  // below the user profile folder, else below C:
  const wchar_t* path;
};

// Searched linearly by SHGetKnownFolderPath with the same perUser rule as kFolders.
const KnownFolder kKnownFolders[] = {
    {&FOLDERID_Windows, false, L"C:\\Windows"},
    {&FOLDERID_ProgramFiles, false, L"C:\\Program Files"},
    {&FOLDERID_ProgramFilesX86, false, L"C:\\Program Files (x86)"},
    {&FOLDERID_ProgramData, false, L"C:\\ProgramData"},
    {&FOLDERID_UserProfiles, false, L"C:\\Users"},
    {&FOLDERID_Public, false, L"C:\\Users\\Public"},
    {&FOLDERID_Profile, true, L""},
    {&FOLDERID_Desktop, true, L"\\Desktop"},
    {&FOLDERID_Documents, true, L"\\Documents"},
    {&FOLDERID_Downloads, true, L"\\Downloads"},
    {&FOLDERID_Pictures, true, L"\\Pictures"},
    {&FOLDERID_Music, true, L"\\Music"},
    {&FOLDERID_Videos, true, L"\\Videos"},
    {&FOLDERID_RoamingAppData, true, L"\\AppData\\Roaming"},
    {&FOLDERID_LocalAppData, true, L"\\AppData\\Local"},
    {&FOLDERID_LocalAppDataLow, true, L"\\AppData\\LocalLow"},
};

// Makes a standard folder of the machine when it is missing; false when it cannot be made.
bool EnsureFolder(const std::wstring& path) {
  // An empty host path means HostPath could not map it. create_directories returns false for a
  // folder that already exists, so is_directory accepts that case; a file in the way fails both.
  // The error code is dropped.
  const std::string host = HostPath(path);
  std::error_code ec;
  return !host.empty() &&
         (std::filesystem::create_directories(host, ec) || std::filesystem::is_directory(host, ec));
}

// "C:\Users\<user>": USERPROFILE when it holds a drive path, else from the machine record's user name.
std::wstring UserProfileDir() {
  std::lock_guard<std::mutex> guard(EnvLock());
  // Runs EnsureDefaults first, so with no USERPROFILE set the value found is the one just built
  // from the record.
  EnsureDefaults();
  const std::optional<std::string> value = FindVariable("USERPROFILE");
  if (value && IsDrivePath(*value)) {
    // Trailing separators are dropped but never below three characters. "C:\Users\name\" becomes
    // "C:\Users\name", while "C:\" stays whole; the per-user suffixes add their own leading
    // backslash.
    std::wstring profile = Utf8ToWide(*value);
    while (profile.size() > 3 && (profile.back() == L'\\' || profile.back() == L'/')) profile.pop_back();
    return profile;
  }
  return ProfileFromRecord();
}
}  // namespace

// Exact-case getenv only, with no defaults added, unlike GetEnvironmentVariableW.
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
    // The defaults and the lookup run under the lock; the UTF-16 conversion and the copy work on
    // the local value after the lock is released.
    value = win32::FindVariable(win32::WideToUtf8(lpName));
  }
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const std::wstring wide = win32::Utf8ToWide(*value);
  const DWORD length = static_cast<DWORD>(wide.size());
  // With no buffer or one too small, the answer is the size needed including the terminator: value
  // "abc" with nSize 3 returns 4. On success the answer excludes the terminator: 3 with nSize 4.
  if (lpBuffer == nullptr || nSize <= length) return length + 1;
  wide.copy(lpBuffer, length);
  lpBuffer[length] = L'\0';
  // An empty value returns 0 just as a failure does, so the last error is cleared to tell the two
  // apart.
  if (length == 0) SetLastError(ERROR_SUCCESS);
  return length;
}

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR lpszPath, int csidl, BOOL) {
  if (lpszPath == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Emptied first, so every failure leaves an empty string behind.
  lpszPath[0] = L'\0';
  // CSIDL_FLAG_CREATE is stripped for the lookup; the folder is created whether or not it was
  // asked for.
  const int wanted = csidl & ~CSIDL_FLAG_CREATE;
  for (const win32::SpecialFolder& f : win32::kFolders) {
    if (f.csidl != wanted) continue;
    const std::wstring path = f.perUser ? win32::UserProfileDir() + f.path : std::wstring(f.path);
    // The caller's buffer is taken to hold MAX_PATH characters, so a path that leaves no room for
    // the terminator fails.
    if (path.size() >= MAX_PATH) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return FALSE;
    }
    // The machine's standard folders always exist: made on first demand.
    if (!win32::EnsureFolder(path)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return FALSE;
    }
    path.copy(lpszPath, path.size());
    lpszPath[path.size()] = L'\0';
    return TRUE;
  }
  // The ID is not in kFolders.
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD dwFlags, HANDLE, PWSTR* ppszPath) {
  if (ppszPath == nullptr) return E_INVALIDARG;
  *ppszPath = nullptr;
  for (const win32::KnownFolder& f : win32::kKnownFolders) {
    if (!IsEqualGUID(*f.id, rfid)) continue;
    // Without KF_FLAG_DONT_VERIFY the folder is created or checked; with it the path is answered
    // even if the folder is absent.
    const std::wstring path = f.perUser ? win32::UserProfileDir() + f.path : std::wstring(f.path);
    if ((dwFlags & KF_FLAG_DONT_VERIFY) == 0 && !win32::EnsureFolder(path))
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    // The caller owns this buffer and frees it with CoTaskMemFree; *ppszPath stays null on every
    // failure.
    auto* text = static_cast<PWSTR>(CoTaskMemAlloc((path.size() + 1) * sizeof(WCHAR)));
    if (text == nullptr) return E_OUTOFMEMORY;
    path.copy(text, path.size());
    text[path.size()] = L'\0';
    *ppszPath = text;
    return S_OK;
  }
  // The ID is not in kKnownFolders.
  return E_INVALIDARG;
}
