/*
 * Builds and removes a private root per test and maps the test's drive C paths into it. On Windows
 * this is a uniquely named temp folder with drive_c and a redirected USERPROFILE; elsewhere it is
 * an mkdtemp folder named by ZVX_PLATFORM_ROOT. The file-scope current points at the root made
 * last, so OnC can map paths without one. The destructor restores the saved variable, removes any
 * wine host links and then deletes the tree. The remaining helpers handle host files, folder
 * links, zone marks and the path and handle hooks.
 */
#include "temp_root.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "native/native.h"

#ifdef _WIN32
#include <thread>
#else
#include "win32/clock.h"
#include "win32/files.h"
#include "win32/system.h"
#endif

namespace fs = std::filesystem;

namespace zvxtest {
namespace {
// Cleared only by its own root's destructor, so after a nested root ends it is null even while an
// outer root lives.
const TempRoot* current = nullptr;  // the root made last, while it lives
#ifdef _WIN32
void RemoveHostLinks();
#endif
}  // namespace

#ifdef _WIN32
TempRoot::TempRoot() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  // GetTempPathW returns the length without the terminator; a value over MAX_PATH means the buffer
  // was too small.
  if (length == 0 || length > MAX_PATH) throw std::runtime_error("GetTempPathW failed");
  static std::atomic<unsigned> counter{0};
  std::wstring dir;
  // Names combine process id, tick count and a counter, so each retry differs even within one
  // tick. Only name collisions retry, at most 101 attempts.
  for (int attempt = 0;; ++attempt) {
    dir = std::wstring(temp, length) + L"zvx-root-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
          std::to_wstring(::GetTickCount()) + L"-" + std::to_wstring(counter++);
    if (::CreateDirectoryW(dir.c_str(), nullptr)) break;
    if (::GetLastError() != ERROR_ALREADY_EXISTS || attempt == 100)
      throw std::runtime_error("CreateDirectoryW failed");
  }
  driveCWindows_ = dir + L"\\drive_c";
  if (!::CreateDirectoryW(driveCWindows_.c_str(), nullptr))
    throw std::runtime_error("CreateDirectoryW failed");
  // Stored with forward slashes so driveC() can append "/drive_c".
  path_ = fs::path(dir).generic_u8string();
  // The user's profile folder is on the root's drive C too, as the stand-in has it.
  if (const char* profile = std::getenv("USERPROFILE")) {
    // hadPrevious_ tells an unset variable from an empty one, so the destructor can restore
    // either.
    previous_ = profile;
    hadPrevious_ = true;
  }
  const char* user = std::getenv("USERNAME");
  const std::wstring profile =
      driveCWindows_ + L"\\Users\\" + native::Utf8ToWide(user != nullptr && *user != '\0' ? user : "user");
  fs::create_directories(fs::path(profile));
  SetEnv("USERPROFILE", native::WideToUtf8(profile).c_str());
  current = this;
}

TempRoot::~TempRoot() {
  if (current == this) current = nullptr;
  SetEnv("USERPROFILE", hadPrevious_ ? previous_.c_str() : nullptr);
  // Must run before remove_all, which would follow the links and empty their targets.
  RemoveHostLinks();
  std::error_code ec;
  fs::remove_all(fs::u8path(path_), ec);
}

std::wstring TempRoot::windowsPath(std::wstring_view pathOnC) const {
  // With driveCWindows_ "C:\T\zvx-root-7-9-0\drive_c", "c:\data\f" becomes
  // "C:\T\zvx-root-7-9-0\drive_c\data\f". A path already starting with that folder, compared
  // case-insensitively, is returned unchanged rather than doubled.
  if (pathOnC.size() < 2 || (pathOnC[0] != L'C' && pathOnC[0] != L'c') || pathOnC[1] != L':' ||
      native::EqualsNoCase(pathOnC.substr(0, driveCWindows_.size()), driveCWindows_))
    return std::wstring(pathOnC);
  return driveCWindows_ + std::wstring(pathOnC.substr(2));
}
#else
TempRoot::TempRoot() {
  std::string pattern = (fs::temp_directory_path() / "zvx-root-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, hence the writable buffer.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  if (const char* prev = std::getenv("ZVX_PLATFORM_ROOT")) {
    previous_ = prev;
    hadPrevious_ = true;
  }
  ::setenv("ZVX_PLATFORM_ROOT", path_.c_str(), 1);
  current = this;
}

TempRoot::~TempRoot() {
  if (current == this) current = nullptr;
  if (hadPrevious_)
    ::setenv("ZVX_PLATFORM_ROOT", previous_.c_str(), 1);
  else
    ::unsetenv("ZVX_PLATFORM_ROOT");
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// Paths on drive C are already what the code under test expects here.
std::wstring TempRoot::windowsPath(std::wstring_view pathOnC) const { return std::wstring(pathOnC); }
#endif

bool UnderWine() { return native::RunsOnWine(); }

void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, value != nullptr ? value : "");  // "" removes it
#else
  // Both calls return int; the casts give the conditional a common type.
  value != nullptr ? (void)::setenv(name, value, 1) : (void)::unsetenv(name);
#endif
}

bool SetMachine(const std::string& settings) {
#ifdef _WIN32
  (void)settings;
  return false;
#else
  return win32::UpdateMachineFile(settings);
#endif
}

void PassTime(std::chrono::milliseconds by) {
#ifdef _WIN32
  std::this_thread::sleep_for(by);
#else
  win32::AdvanceClock(by);
#endif
}

std::string OnC(const std::string& pathOnC) {
  // With no live root the path passes through; otherwise it goes through UTF-16 for windowsPath
  // and back.
  return current == nullptr ? pathOnC : native::WideToUtf8(current->windowsPath(native::Utf8ToWide(pathOnC)));
}

void WriteHostFile(const std::string& path, const std::string& content) {
  fs::create_directories(fs::u8path(path).parent_path());
  // Binary mode keeps bytes as given, with no newline translation.
  std::ofstream(fs::u8path(path), std::ios::binary) << content;
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(fs::u8path(path), std::ios::binary);
  std::ostringstream ss;
  // A missing file yields no characters, so the result is empty.
  ss << in.rdbuf();
  return ss.str();
}

bool HostExists(const std::string& path) {
  std::error_code ec;
  // symlink_status counts a dangling link as existing; an error leaves a not-found status, giving
  // false.
  return fs::exists(fs::symlink_status(fs::u8path(path), ec));
}

void PlaceFile(const std::string& hostSource, const std::wstring& windowsPath) {
  const fs::path host = native::FilePath(windowsPath);
  fs::create_directories(host.parent_path());
  // overwrite_existing lets a test place the same file twice.
  fs::copy_file(fs::u8path(hostSource), host, fs::copy_options::overwrite_existing);
}

#ifdef _WIN32
namespace {
bool IsFolderLink(const std::wstring& path) {
  // A folder link shows as both a reparse point and a directory; a missing path gives
  // INVALID_FILE_ATTRIBUTES.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Starts a host program under wine; whether it started. Its end is not waitable from there: the caller
// waits for what it does.
bool StartHostProgram(const std::wstring& program, std::wstring commandLine) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // commandLine is taken by value because CreateProcessW may write into its buffer. Both handles
  // are closed at once, so nothing waits.
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
    return false;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

// The links MakeFolderLink made through the host. The run-time's remove_all would follow them (it takes them
// for folders) and empty what they point to, so the root's clean-up removes them by the host's rm first.
std::vector<std::wstring>& HostLinks() {
  static std::vector<std::wstring> links;
  return links;
}

void RemoveHostLinks() {
  for (const std::wstring& link : HostLinks()) {
    // rm runs asynchronously, so the loop below polls until the link vanishes from the Windows
    // view, up to 100 tries of 20 ms.
    StartHostProgram(L"Z:\\bin\\rm", L"/bin/rm -f \"" + link + L"\"");
    std::wstring windows = L"Z:" + link;  // the host's / is drive Z
    for (wchar_t& c : windows)
      if (c == L'/') c = L'\\';
    for (int i = 0; i < 100 && ::GetFileAttributesW(windows.c_str()) != INVALID_FILE_ATTRIBUTES; ++i)
      ::Sleep(20);
  }
  // Emptied so a later root does not try the same links again.
  HostLinks().clear();
}

// The host path wine gives a Windows path; empty outside wine.
std::wstring WineUnixPath(const std::wstring& path) {
  using GetUnixFileName = char*(CDECL*)(LPCWSTR);
  // Looked up at run time; outside wine the export is absent and the result is empty. The returned
  // buffer is released with HeapFree after conversion.
  const auto get = reinterpret_cast<GetUnixFileName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char* unix = get != nullptr ? get(path.c_str()) : nullptr;
  if (unix == nullptr) return std::wstring();
  const std::wstring out = native::Utf8ToWide(unix);
  ::HeapFree(::GetProcessHeap(), 0, unix);
  return out;
}
}  // namespace

bool MakeFolderLink(const std::wstring& target, const std::wstring& link) {
  const DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  // The call's success alone is not trusted; the link must also read back as a folder reparse
  // point.
  if (::CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY | kUnprivileged) &&
      IsFolderLink(link))
    return true;
  // Only wine gets the host fallback.
  if (!UnderWine()) return false;
  const std::wstring unixTarget = WineUnixPath(target);
  const std::wstring unixLink = WineUnixPath(link);
  if (unixTarget.empty() || unixLink.empty()) return false;
  if (!StartHostProgram(L"Z:\\bin\\ln", L"/bin/ln -s \"" + unixTarget + L"\" \"" + unixLink + L"\""))
    return false;
  // Recorded before waiting, so clean-up removes it even if it never appears.
  HostLinks().push_back(unixLink);
  for (int i = 0; i < 100 && !IsFolderLink(link); ++i) ::Sleep(20);
  return IsFolderLink(link);
}
#else
bool MakeFolderLink(const std::wstring& target, const std::wstring& link) {
  // A failure throws, so a return is always true.
  fs::create_directory_symlink(native::FilePath(target), native::FilePath(link));
  return true;
}
#endif

std::vector<std::string> NamesWithBackslash(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(fs::u8path(dir),
                                                  fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Any iteration error ends the walk early with what was found so far.
    if (ec) break;
    if (it->path().filename().u8string().find('\\') != std::string::npos)
      found.push_back(it->path().u8string());
  }
  return found;
}
std::string ZoneMarkText(int zone) {
  return "[ZoneTransfer]\r\nZoneId=" + std::to_string(zone) +
         "\r\nReferrerUrl=http://127.0.0.1/page\r\nHostUrl=http://127.0.0.1/envConfig.dat\r\n";
}

bool WriteZoneMark(const std::wstring& windowsPath, const std::string& text) {
  const std::wstring stream = windowsPath + L":Zone.Identifier";
  const HANDLE file =
      CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // Success also needs every byte written.
  const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size();
  CloseHandle(file);
  return ok;
}
#ifndef _WIN32
ScopedLookupHook::ScopedLookupHook(std::function<void(const std::string& hostPath)> hook) {
  // The destructor sets a null hook, not whatever was set before this scope.
  win32::SetPathLookupHook(std::move(hook));
}

ScopedLookupHook::~ScopedLookupHook() { win32::SetPathLookupHook(nullptr); }

ScopedHandleInformationHook::ScopedHandleInformationHook(
    std::function<void(const std::string& hostPath, std::uint32_t& attributes)> hook) {
  win32::SetHandleInformationHook(std::move(hook));
}

ScopedHandleInformationHook::~ScopedHandleInformationHook() { win32::SetHandleInformationHook(nullptr); }
#endif
}  // namespace zvxtest
