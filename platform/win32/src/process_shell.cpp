// Starting programs and opening URLs the way the shell does, without a shell.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "file_sharing.h"
#include "process_internal.h"
#include "win32/codec.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/root.h"

extern char** environ;

namespace win32 {
namespace {
constexpr char kExePathVariable[] = "ZVX_EXE_PATH";

// Shell status values are returned in HINSTANCE form, as the shell does.
HINSTANCE ShellResult(INT_PTR value) { return reinterpret_cast<HINSTANCE>(value); }

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Only these two schemes, in any letter case, count as URLs; anything else is treated as a path.
bool IsWebUrl(std::wstring_view file) {
  return StartsWithNoCase(file, L"http://") || StartsWithNoCase(file, L"https://");
}

// The caller's environment; with exePath, ZVX_EXE_PATH set to it.
std::vector<std::string> ChildEnvironment(const std::string* exePath) {
  std::vector<std::string> env;
  const size_t nameLength = std::strlen(kExePathVariable);
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    // The existing variable is dropped only when it is replaced. The '=' test keeps names that
    // merely start with it, such as ZVX_EXE_PATHX.
    if (exePath && std::strncmp(*e, kExePathVariable, nameLength) == 0 && (*e)[nameLength] == '=') continue;
    env.emplace_back(*e);
  }
  if (exePath) env.push_back(std::string(kExePathVariable) + "=" + *exePath);
  return env;
}

// Windows runs any .exe; a downloaded one may lack the execute bits here, so they follow the read bits.
void MakeRunnable(const std::string& hostPath, const std::wstring& windowsPath) {
  struct stat st;
  if (windowsPath.size() < 4 ||
      !EqualsNoCase(std::wstring_view(windowsPath).substr(windowsPath.size() - 4), L".exe"))
    return;
  // Nothing changes when stat fails, the file is not regular, or the owner may already execute it.
  if (::stat(hostPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IXUSR)) return;
  ::chmod(hostPath.c_str(), (st.st_mode & 07777) | ((st.st_mode & 0444) >> 2));
}

// The last error and the shell's error value of a failed start.
struct Failure {
  DWORD error;
  INT_PTR shellError;
};

// Maps a posix_spawn errno value to a last error and a shell error value; any value not listed
// counts as access denied.
Failure FailureOf(int spawnError) {
  switch (spawnError) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return {ERROR_FILE_NOT_FOUND, SE_ERR_FNF};
    case ENOEXEC:
      return {ERROR_BAD_EXE_FORMAT, ERROR_BAD_FORMAT};
    case ENOMEM:
    case EAGAIN:
      return {ERROR_NOT_ENOUGH_MEMORY, SE_ERR_OOM};
    default:
      return {ERROR_ACCESS_DENIED, SE_ERR_ACCESSDENIED};
  }
}

// Percent-encodes control characters so that one URL stays one line and one argument.
std::wstring CleanUrl(std::wstring_view url) {
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring out;
  for (wchar_t c : url) {
    // A newline (0x0A) becomes "%0A". Characters from 0x80 up pass unchanged.
    if (c < 0x20 || c == 0x7F) {
      out += L'%';
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// Records the URL in <root>/opened-urls.log and, with ZVX_OPEN_URLS=1, hands it to xdg-open.
Failure OpenUrl(std::wstring_view url) {
  const std::string text = WideToUtf8(CleanUrl(url));
  const std::string line = text + "\n";
  bool logged = false;
  const int fd =
      ::open((RootDir() + "/opened-urls.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    // Counted as logged only when the whole line was written.
    logged = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
  }
  const char* open = std::getenv("ZVX_OPEN_URLS");
  // Unless opening is turned on, the result reflects only whether the URL was logged.
  if (open == nullptr || std::strcmp(open, "1") != 0)
    return logged ? Failure{ERROR_SUCCESS, 0} : Failure{ERROR_ACCESS_DENIED, SE_ERR_ACCESSDENIED};
  detail::SpawnRequest request;
  request.file = "xdg-open";
  request.searchPath = true;
  request.argv = {"xdg-open", text};
  request.env = ChildEnvironment(nullptr);
  std::shared_ptr<detail::ProcessState> process;
  // Success means only that xdg-open started. The process state is dropped here, and its waiter
  // thread still reaps it.
  if (detail::StartProcess(request, process) != 0) return {ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC};
  return {ERROR_SUCCESS, 0};
}

bool IsOpenVerb(LPCWSTR verb) { return verb == nullptr || *verb == L'\0' || EqualsNoCase(verb, L"open"); }

Failure Execute(SHELLEXECUTEINFOW& info) {
  if (!IsOpenVerb(info.lpVerb)) return {ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC};
  if (info.lpFile == nullptr || *info.lpFile == L'\0') return {ERROR_FILE_NOT_FOUND, SE_ERR_FNF};
  const std::wstring file = info.lpFile;
  // URLs are recognised before any path conversion, so they never reach the file checks.
  if (IsWebUrl(file)) return OpenUrl(file);

  std::string hostFile;
  struct stat st;
  if (ToHostPath(file, hostFile) != ERROR_SUCCESS || ::stat(hostFile.c_str(), &st) != 0)
    return {ERROR_FILE_NOT_FOUND, SE_ERR_FNF};
  detail::SpawnRequest request;
  // A working folder, when given, must convert and be an existing directory.
  if (info.lpDirectory != nullptr && *info.lpDirectory != L'\0') {
    if (ToHostPath(info.lpDirectory, request.workDir) != ERROR_SUCCESS ||
        ::stat(request.workDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return {ERROR_DIRECTORY, SE_ERR_PNF};
  }
  MakeRunnable(hostFile, file);
  request.file = hostFile;
  // argv[0] is the host path of the image.
  request.argv.push_back(hostFile);
  for (const auto& arg : SplitCommandLine(info.lpParameters ? info.lpParameters : L""))
    request.argv.push_back(WideToUtf8(arg));
  // The child's ExecutablePath reads this variable, so it sees its own Windows path instead of the
  // host one.
  const std::string exePath = WideToUtf8(WindowsPath(hostFile));  // the child's own executable path
  request.env = ChildEnvironment(&exePath);

  // Windows opens the image to read and run it, sharing reading and deleting: a file that another handle
  // writes, or keeps from being read, does not start; one held sharing reading (only) does.
  const int image = ::open(hostFile.c_str(), O_RDONLY | O_CLOEXEC);
  // When the image cannot be opened, the sharing check is skipped and the start itself reports the
  // failure.
  if (image >= 0 &&
      files::ClaimSharing(image, true, false, false, FILE_SHARE_READ | FILE_SHARE_DELETE) != ERROR_SUCCESS) {
    ::close(image);
    return {ERROR_SHARING_VIOLATION, SE_ERR_SHARE};
  }
  std::shared_ptr<detail::ProcessState> process;
  const int rc = detail::StartProcess(request, process);
  // The image stays open until after the spawn, so the sharing claim covers the whole start.
  if (image >= 0) ::close(image);
  if (rc != 0) return FailureOf(rc);
  if (info.fMask & SEE_MASK_NOCLOSEPROCESS)
    info.hProcess = detail::NewProcessHandle(process, PROCESS_ALL_ACCESS);
  return {ERROR_SUCCESS, 0};
}
}  // namespace

// Splits a line into arguments. 2n backslashes and a quote give n backslashes and toggle quoting;
// 2n+1 give n backslashes and a literal quote. A doubled quote inside quotes is one quote. Thus
// a\\\"b gives a\"b, and "" gives one empty argument.
std::vector<std::wstring> SplitCommandLine(std::wstring_view line) {
  std::vector<std::wstring> args;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
    if (i >= line.size()) break;
    std::wstring arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != L' ' && line[i] != L'\t'))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == L'\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == L'"') {
        arg.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1) {
          arg += L'"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          arg += L'"';
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else if (backslashes > 0) {
        // Backslashes not followed by a quote are kept as they are.
        arg.append(backslashes, L'\\');
      } else {
        arg += line[i++];
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}
}  // namespace win32

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo) {
  // A size other than this structure's fails before any field is read.
  if (pExecInfo == nullptr || pExecInfo->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Cleared first, so any failure leaves no process handle behind.
  pExecInfo->hProcess = nullptr;
  const win32::Failure result = win32::Execute(*pExecInfo);
  if (result.error != ERROR_SUCCESS) {
    pExecInfo->hInstApp = win32::ShellResult(result.shellError);
    SetLastError(result.error);
    return FALSE;
  }
  // Any value above 32 means success in the shell's convention.
  pExecInfo->hInstApp = win32::ShellResult(42);
  return TRUE;
}

HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory,
                        INT nShowCmd) {
  // Narrow strings are taken as UTF-8. Null stays null below, so an absent verb or directory keeps
  // its meaning.
  const auto wide = [](LPCSTR text) { return text ? win32::Utf8ToWide(text) : std::wstring(); };
  const std::wstring verb = wide(lpOperation), file = wide(lpFile), parameters = wide(lpParameters),
                     directory = wide(lpDirectory);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.hwnd = hwnd;
  info.lpVerb = lpOperation ? verb.c_str() : nullptr;
  info.lpFile = lpFile ? file.c_str() : nullptr;
  info.lpParameters = lpParameters ? parameters.c_str() : nullptr;
  info.lpDirectory = lpDirectory ? directory.c_str() : nullptr;
  info.nShow = nShowCmd;
  ShellExecuteExW(&info);
  // Success or failure is seen only through hInstApp: above 32 on success, otherwise the shell
  // error value.
  return info.hInstApp;
}
