/*
 * Translates Windows paths into host paths below a root directory, and host paths back into
 * Windows paths. RootDir picks the root from ZVX_PLATFORM_ROOT, then XDG_DATA_HOME, then the home
 * directory, and creates drive_c on first use. A drive letter maps to the folder
 * root/drive_<letter>, except Z:, which maps to the host's "/". ToHostPath unwraps namespace
 * prefixes and local administrative shares, joins a relative path onto the current directory,
 * checks and normalizes each component, and matches each one case-insensitively against existing
 * entries. WindowsPath reverses the drive mapping.
 */
#include "win32/root.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <vector>

#include "win32/codec.h"
#include "win32/errors.h"

namespace win32 {
namespace {
// Creates each prefix of path in turn, ignoring failures such as an existing directory. For "/a/b"
// it makes "/a" and then "/a/b"; searching from pos + 1 skips the leading slash.
void MakeDirs(const std::string& path, mode_t mode) {
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (!partial.empty()) ::mkdir(partial.c_str(), mode);
  }
}

std::string HomeDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  // Used only when neither HOME nor the password entry gives a home directory.
  return "/tmp";
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The length of the text in UTF-16 units (a character beyond U+FFFF takes two).
size_t Utf16Length(std::wstring_view text) {
  size_t units = 0;
  for (const wchar_t c : text) units += static_cast<uint32_t>(c) > 0xFFFFu ? 2 : 1;
  return units;
}

// "server\share\rest" of an administrative share of this machine ("localhost" or "127.0.0.1", share "X$")
// as the drive path "X:\rest"; false for any other share.
bool AdminShareAsDrive(std::wstring_view path, std::wstring& drivePath) {
  size_t server = 0;
  while (server < path.size() && !IsSeparator(path[server])) ++server;
  if (server == path.size()) return false;
  const std::wstring_view host = path.substr(0, server);
  if (!EqualsNoCase(host, L"localhost") && host != L"127.0.0.1") return false;
  const std::wstring_view rest = path.substr(server + 1);
  size_t share = 0;
  while (share < rest.size() && !IsSeparator(rest[share])) ++share;
  if (share != 2 || rest[1] != L'$' || !iswalpha(static_cast<wint_t>(rest[0])) || rest[0] >= 0x80)
    return false;
  drivePath = std::wstring(1, rest[0]) + L":\\" + std::wstring(rest.substr(std::min(rest.size(), share + 1)));
  return true;
}

// "\\?\" or "\\.\" at the start.
bool IsNamespacePrefix(std::wstring_view path) {
  return path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
         (path[2] == L'?' || path[2] == L'.') && IsSeparator(path[3]);
}

bool IsReservedChar(wchar_t c) {
  return c < 0x20 || c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'|' || c == L'?' || c == L'*';
}

// The spelling of an existing entry of dir that matches name case-insensitively; name itself otherwise.
std::string ResolveCase(const std::string& dir, const std::string& name) {
  struct stat st;
  const std::string exact = (dir == "/" ? "" : dir) + "/" + name;
  // An exact match is tried first, so the directory is scanned only when the name is spelled
  // differently.
  if (::lstat(exact.c_str(), &st) == 0) return name;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return name;
  const std::wstring wanted = Utf8ToWide(name);
  std::string found = name;
  // The first case-insensitive match in readdir order wins.
  while (dirent* e = ::readdir(d)) {
    if (EqualsNoCase(Utf8ToWide(e->d_name), wanted)) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}
}  // namespace

std::string RootDir() {
  std::string root;
  if (const char* r = std::getenv("ZVX_PLATFORM_ROOT"); r && *r) {
    root = r;
  } else if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    root = std::string(x) + "/zvx-setup";
  } else {
    root = HomeDir() + "/.local/share/zvx-setup";
  }
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  struct stat st;
  if (::stat((root + "/drive_c").c_str(), &st) != 0) MakeDirs(root + "/drive_c", 0755);
  return root;
}

std::string RunDir() {
  const std::string run = RootDir() + "/run";
  struct stat st;
  // chmod follows mkdir because the umask can narrow mkdir's mode.
  if (::stat(run.c_str(), &st) != 0) {
    ::mkdir(run.c_str(), 0700);
    ::chmod(run.c_str(), 0700);
  }
  return run;
}

bool ExceedsMaxPath(std::wstring_view path) {
  if (IsNamespacePrefix(path)) return false;
  const bool fromDriveRoot =
      !path.empty() && IsSeparator(path[0]) && (path.size() < 2 || !IsSeparator(path[1]));
  // A path that starts at the drive root counts the two characters of its future drive prefix.
  // ">=" keeps room for the terminator within MAX_PATH.
  return Utf16Length(path) + (fromDriveRoot ? 2 : 0) >= MAX_PATH;
}

DWORD ToHostPath(std::wstring_view path, std::string& hostPath) {
  hostPath.clear();
  if (path.empty() || path.find(L'\0') != std::wstring_view::npos) return ERROR_INVALID_NAME;

  if (ExceedsMaxPath(path)) return ERROR_FILENAME_EXCED_RANGE;
  // A share is reached only when it is an administrative share of this machine ("\\localhost\C$").
  std::wstring shareDrive;
  if (IsNamespacePrefix(path)) {
    path.remove_prefix(4);
    if (path.size() >= 4 && EqualsNoCase(path.substr(0, 3), L"UNC") && IsSeparator(path[3])) {
      if (!AdminShareAsDrive(path.substr(4), shareDrive)) return ERROR_BAD_NETPATH;
      path = shareDrive;
    } else if (path.size() < 2 || path[1] != L':') {
      return ERROR_PATH_NOT_FOUND;  // a device or volume name: the stand-in has none
    }
  } else if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    if (!AdminShareAsDrive(path.substr(2), shareDrive)) return ERROR_BAD_NETPATH;
    path = shareDrive;
  }

  std::string base;  // host folder of the drive's root
  std::wstring_view rest;
  // Only ASCII drive letters qualify; for example "d:\\x" maps to root/drive_d.
  if (path.size() >= 2 && path[1] == L':' && iswalpha(static_cast<wint_t>(path[0])) && path[0] < 0x80) {
    const wchar_t drive = static_cast<wchar_t>(towlower(static_cast<wint_t>(path[0])));
    base = drive == L'z' ? std::string("/") : RootDir() + "/drive_" + static_cast<char>(drive);
    rest = path.substr(2);
  } else if (IsSeparator(path[0])) {
    base = RootDir() + "/drive_c";
    rest = path;
  } else {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return ERROR_PATH_NOT_FOUND;
    const std::wstring windowsCwd = WindowsPath(cwd);
    std::wstring joined = windowsCwd + L"\\" + std::wstring(path);
    return ToHostPath(joined, hostPath);
  }

  std::vector<std::wstring> parts;
  size_t i = 0;
  // "<=" also processes the text after the last separator; empty and "." parts are skipped.
  while (i <= rest.size()) {
    size_t j = i;
    while (j < rest.size() && !IsSeparator(rest[j])) ++j;
    std::wstring part(rest.substr(i, j - i));
    i = j + 1;
    if (part.empty() || part == L".") continue;
    if (part == L"..") {
      // A ".." that would climb above the drive root is an error rather than being clamped.
      if (parts.empty()) return ERROR_INVALID_NAME;
      parts.pop_back();
      continue;
    }
    for (wchar_t c : part)
      if (IsReservedChar(c)) return ERROR_INVALID_NAME;
    // Windows drops trailing dots and blanks of a name.
    while (!part.empty() && (part.back() == L'.' || part.back() == L' ')) part.pop_back();
    // A part made only of dots and blanks, such as "...", trims to nothing and is refused.
    if (part.empty()) return ERROR_INVALID_NAME;
    parts.push_back(std::move(part));
  }

  std::string out = base;
  for (const auto& part : parts) {
    // The case is matched against the folder built so far, so each part must exist for its real
    // spelling to be found.
    const std::string name = ResolveCase(out, WideToUtf8(part));
    if (out != "/") out += '/';
    out += name;
  }
  hostPath = std::move(out);
  return ERROR_SUCCESS;
}

// Returns an empty string on failure, with the reason put in the last error.
std::string HostPath(std::wstring_view windowsPath) {
  std::string host;
  const DWORD err = ToHostPath(windowsPath, host);
  if (err != ERROR_SUCCESS) {
    SetLastError(err);
    return {};
  }
  return host;
}

std::wstring WindowsPath(std::string_view hostPath) {
  const std::string root = RootDir();
  const std::string prefix = root + "/drive_";
  std::string_view p = hostPath;
  std::wstring out;
  if (p.size() >= prefix.size() + 1 && p.substr(0, prefix.size()) == prefix &&
      (p.size() == prefix.size() + 1 || p[prefix.size() + 1] == '/')) {
    out = static_cast<wchar_t>(towupper(static_cast<wint_t>(p[prefix.size()])));
    out += L":";
    p.remove_prefix(prefix.size() + 1);
  } else {
    out = L"Z:";
  }
  const std::wstring tail = Utf8ToWide(p);
  for (wchar_t c : tail) out += (c == L'/') ? L'\\' : c;
  // A bare drive such as "C:" gets its root separator.
  if (out.size() == 2) out += L'\\';
  // Collapse doubled separators from the host form.
  std::wstring collapsed;
  for (wchar_t c : out)
    if (!(c == L'\\' && !collapsed.empty() && collapsed.back() == L'\\')) collapsed += c;
  return collapsed;
}
}  // namespace win32
