/*
 * Tests process creation and control through the Windows calls. It covers command-line splitting,
 * and ShellExecuteExW with parameters, a working folder and failure codes. It also covers sharing
 * rules on the image file, waits, termination, exit codes, enumeration by image path,
 * GetModuleFileNameW with and without the ZVX_EXE_PATH override, and URL handling. The ProcessTest
 * fixture starts copies of the separate child program placed as .exe files under the test root and
 * keeps every process handle it gets. In TearDown it ends them all and checks that no process is
 * left running from the root.
 */
#include "win32/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <vector>

#include "temp_root.h"
#include "win32/codec.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/root.h"

// posix_spawn takes the environment to pass to the spawned child.
extern char** environ;

namespace {
namespace fs = std::filesystem;
using Args = std::vector<std::wstring>;

TEST(CommandLine, SplitsByTheWindowsRules) {
  // Each case pairs a raw command line with the exact arguments it must split into. A blank line
  // yields no arguments, not one empty argument.
  struct Case {
    const wchar_t* line;
    Args args;
  } cases[] = {
      {L"", {}},
      {L"  \t ", {}},
      {L"a b\tc", {L"a", L"b", L"c"}},
      {L"  a   b  ", {L"a", L"b"}},
      {L"\"a b\" c", {L"a b", L"c"}},
      {L"a\"b c\"d", {L"ab cd"}},
      {LR"(a\\b\c)", {LR"(a\\b\c)"}},        // backslashes not before a quote stay
      {LR"(a\"b)", {L"a\"b"}},               // one backslash escapes the quote
      {LR"(a\\\"b)", {LR"(a\"b)"}},          // 2n+1: n backslashes and a literal quote
      {LR"(a\\"b c")", {LR"(a\b c)"}},       // 2n: n backslashes, the quote toggles
      {LR"("a""b" c)", {L"a\"b", L"c"}},     // "" inside quotes is a literal quote
      {LR"("" x "")", {L"", L"x", L""}},     // empty arguments
      {LR"("D:\" x)", {L"D:\" x"}},          // a folder's trailing backslash escapes the closing quote
      {LR"("open ended)", {L"open ended"}},  // a missing closing quote ends at the end
      {L"--silent=1  --source=downloader  --install_path=\"C:\\Program Files\\Game\" --updater_hwnd=123",
       {L"--silent=1", L"--source=downloader", L"--install_path=C:\\Program Files\\Game",
        L"--updater_hwnd=123"}},
  };
  for (const auto& k : cases) EXPECT_EQ(win32::SplitCommandLine(k.line), k.args) << win32::WideToUtf8(k.line);
}

// Starts copies of the test child program placed as .exe files under the test's root; whatever a test leaves
// running is ended, and no process may run from the root afterwards.
class ProcessTest : public zvxtest::RootTest {
 protected:
  // Clears both environment overrides so that one test's setting does not leak into the next.
  // Tests that need them set them after this.
  void SetUp() override {
    ::unsetenv("ZVX_EXE_PATH");
    ::unsetenv("ZVX_OPEN_URLS");
  }

  // Terminates every kept handle with code 1, even for processes that already exited, then waits
  // up to 10 s and closes it. Only after that can ProcessesUnderRoot be expected to be empty.
  void TearDown() override {
    for (HANDLE h : handles_) {
      TerminateProcess(h, 1);
      EXPECT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
      CloseHandle(h);
    }
    EXPECT_EQ(ProcessesUnderRoot(), std::vector<DWORD>());
  }

  // Copies the child program to a Windows path under the root.
  void PlaceChild(const std::wstring& windowsPath) { zvxtest::PlaceFile(ZVX_PROCESS_CHILD, windowsPath); }

  // Starts file with the Open verb. SEE_MASK_NOCLOSEPROCESS asks for the process handle, which is
  // queued for TearDown. A failure is recorded but hProcess is still returned, possibly null, so
  // callers assert on it.
  HANDLE Start(const std::wstring& file, const std::wstring& parameters, const wchar_t* directory = nullptr) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"Open";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = directory;
    info.nShow = SW_SHOWNORMAL;
    EXPECT_TRUE(ShellExecuteExW(&info)) << GetLastError();
    // In the ShellExecute convention, hInstApp above 32 means success; 32 and below are SE_ERR
    // codes.
    EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
    if (info.hProcess != nullptr) handles_.push_back(info.hProcess);
    return info.hProcess;
  }

  // Ids of the processes whose image lies under this test's root.
  std::vector<DWORD> ProcessesUnderRoot() {
    // 10240 ids is the capacity offered to EnumProcesses. needed reports the bytes filled, so the
    // vector is cut to that many ids.
    std::vector<DWORD> ids(10240), found;
    DWORD needed = 0;
    EXPECT_TRUE(EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &needed));
    ids.resize(needed / sizeof(DWORD));
    // The trailing backslash stops a sibling folder whose name merely begins with the root's name
    // from matching.
    const std::wstring prefix = win32::WindowsPath(root_.path()) + L"\\";
    const std::wstring driveC = L"C:\\";
    for (DWORD id : ids) {
      const std::wstring image = ImageOf(id);
      if (image.rfind(driveC, 0) == 0 || image.rfind(prefix, 0) == 0) found.push_back(id);
    }
    return found;
  }

  // Returns empty when OpenProcess or the query fails. On success, size comes back as the length
  // without the terminator.
  static std::wstring ImageOf(DWORD id) {
    HANDLE h =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE, FALSE, id);
    if (h == nullptr) return {};
    wchar_t path[MAX_PATH];
    DWORD size = MAX_PATH;
    const bool ok = QueryFullProcessImageNameW(h, 0, path, &size);
    CloseHandle(h);
    return ok ? std::wstring(path, size) : std::wstring();
  }

  // Holds the handles from Start and those a test pushes itself. TearDown ends and closes each
  // one.
  std::vector<HANDLE> handles_;
};

TEST_F(ProcessTest, StartsAProgramWithItsParametersAndWorkingFolderAndReadsItsExitCode) {
  PlaceChild(L"C:\\Downloads\\Game Setup.exe");
  fs::create_directories(root_.driveC() + "/Work Dir");
  ::setenv("ZVX_EXE_PATH", "C:\\Installer\\parent.exe", 1);  // the parent's own, not inherited as the child's
  const int inheritable =
      ::open(root_.path().c_str(), O_RDONLY);  // like a mutex's lock file: not for the child
  ASSERT_GE(inheritable, 0);

  // The child splits these parameters by the Windows rules. Double spaces separate nothing extra,
  // the quoted install path loses its quotes, and \" inside quotes becomes a literal quote, which
  // gives [a "q" b].
  HANDLE h = Start(L"C:\\Downloads\\Game Setup.exe",
                   L"report 3 --silent=1  --source=downloader  --install_path=\"C:\\Program Files\\Game\" "
                   L"--updater_hwnd=123 \"a \\\"q\\\" b\"",
                   L"C:\\Work Dir");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(h, &code));
  EXPECT_EQ(code, 3u);
  // "descriptors 0" shows the open descriptor was not passed down. The second line is the path the
  // child was started as, not the parent's ZVX_EXE_PATH.
  EXPECT_EQ(
      zvxtest::ReadHostFile(root_.driveC() + "/Work Dir/report.txt"),
      "C:\\Work Dir\n"
      "C:\\Downloads\\Game Setup.exe\n"
      "descriptors 0\n"
      "[--silent=1]\n[--source=downloader]\n[--install_path=C:\\Program Files\\Game]\n[--updater_hwnd=123]\n"
      "[a \"q\" b]\n");
  ::close(inheritable);
}

TEST_F(ProcessTest, FailedStartsReportTheWindowsErrors) {
  PlaceChild(L"C:\\Apps\\child.exe");
  zvxtest::WriteHostFile(root_.driveC() + "/Apps/notes.txt", "text");
  zvxtest::WriteHostFile(root_.driveC() + "/Apps/broken.exe", "MZ but not a program");
  // Each row gives the expected Windows error and ShellExecute code. A missing folder in the file
  // path still reports file not found, and a missing working folder reports ERROR_DIRECTORY with
  // SE_ERR_PNF. An unknown verb has no association, a text file is access denied, and an MZ file
  // that is not a program is a bad format.
  struct Case {
    const wchar_t* verb;
    const wchar_t* file;
    const wchar_t* directory;
    DWORD error;
    INT_PTR shellError;
  } cases[] = {
      {L"open", L"C:\\Apps\\missing.exe", nullptr, ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
      {L"open", L"C:\\NoFolder\\child.exe", nullptr, ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
      {L"open", L"", nullptr, ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
      {L"open", L"C:\\Apps\\child.exe", L"C:\\NoFolder", ERROR_DIRECTORY, SE_ERR_PNF},
      {L"edit", L"C:\\Apps\\child.exe", nullptr, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
      {L"open", L"C:\\Apps\\notes.txt", nullptr, ERROR_ACCESS_DENIED, SE_ERR_ACCESSDENIED},
      {L"open", L"C:\\Apps\\broken.exe", nullptr, ERROR_BAD_EXE_FORMAT, ERROR_BAD_FORMAT},
  };
  for (const auto& k : cases) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = k.verb;
    info.lpFile = k.file;
    info.lpParameters = L"sleep 5000";
    info.lpDirectory = k.directory;
    // Seeded with INVALID_HANDLE_VALUE so that the null check below proves the failing call wrote
    // hProcess.
    info.hProcess = INVALID_HANDLE_VALUE;
    // Cleared so the expected error can only come from this call.
    SetLastError(0);
    EXPECT_FALSE(ShellExecuteExW(&info)) << win32::WideToUtf8(k.file);
    EXPECT_EQ(GetLastError(), k.error) << win32::WideToUtf8(k.file);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(info.hInstApp), k.shellError) << win32::WideToUtf8(k.file);
    EXPECT_EQ(info.hProcess, nullptr);
  }
}

TEST_F(ProcessTest, TheImageOpensAsWindowsOpensItToRunIt) {
  // Windows opens the program to read and run it, sharing reading and deleting: a handle that only reads and
  // shares reading (as an installer holds the package it checked) lets it start; one that writes, or does not
  // share reading, does not.
  PlaceChild(L"C:\\Apps\\child.exe");
  const struct {
    const char* what;
    DWORD access;
    DWORD share;
    bool starts;
  } cases[] = {
      {"held to read, sharing reading only", GENERIC_READ, FILE_SHARE_READ, true},
      {"held to read, sharing everything", GENERIC_READ,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
      {"open for writing", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
      {"held to read, sharing nothing", GENERIC_READ, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HANDLE held = CreateFileW(L"C:\\Apps\\child.exe", c.access, c.share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = L"C:\\Apps\\child.exe";
    info.lpParameters = L"report 7";
    info.lpDirectory = L"C:\\Apps";
    SetLastError(0);
    // The held handle is closed right after the attempt, so a started child runs without it and
    // the next case starts from an unheld file.
    EXPECT_EQ(ShellExecuteExW(&info) != FALSE, c.starts);
    CloseHandle(held);
    if (c.starts) {
      ASSERT_NE(info.hProcess, nullptr);
      handles_.push_back(info.hProcess);
      EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
      DWORD code = 0;
      EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
      EXPECT_EQ(code, 7u);
    } else {
      // A refused start reports the sharing violation both as the last error and as SE_ERR_SHARE.
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
      EXPECT_EQ(reinterpret_cast<INT_PTR>(info.hInstApp), SE_ERR_SHARE);
      EXPECT_EQ(info.hProcess, nullptr);
    }
  }
}

TEST_F(ProcessTest, WaitTimesOutOnARunningChildAndTerminateEndsItWithTheGivenCode) {
  PlaceChild(L"C:\\Apps\\child.exe");
  HANDLE h = Start(L"C:\\Apps\\child.exe", L"sleep 20000");
  ASSERT_NE(h, nullptr);

  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForSingleObject(h, 150), WAIT_TIMEOUT);
  // 140 rather than 150 leaves room for clock granularity while still showing the wait did not
  // return early.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(140));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(h, &code));
  EXPECT_EQ(code, STILL_ACTIVE);

  EXPECT_TRUE(TerminateProcess(h, 77));
  EXPECT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(h, &code));
  EXPECT_EQ(code, 77u);
  SetLastError(0);
  EXPECT_FALSE(TerminateProcess(h, 5));  // already ended
  // Terminating an ended process fails with access denied, and its handle stays signaled.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
}

TEST_F(ProcessTest, EnumeratedProcessesAreFoundByTheirWindowsImagePath) {
  PlaceChild(L"C:\\Launcher\\1.0\\ZVX.exe");
  HANDLE started = Start(L"C:\\Launcher\\1.0\\ZVX.exe", L"sleep 20000");
  ASSERT_NE(started, nullptr);

  std::vector<DWORD> ids(10240);
  DWORD needed = 0;
  ASSERT_TRUE(EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &needed));
  ids.resize(needed / sizeof(DWORD));
  // The test process itself must appear among the ids.
  EXPECT_NE(std::find(ids.begin(), ids.end(), GetCurrentProcessId()), ids.end());
  std::vector<DWORD> matches;
  for (DWORD id : ids)
    if (ImageOf(id) == L"C:\\Launcher\\1.0\\ZVX.exe") matches.push_back(id);
  // The match must be unique: exactly one process with this Windows image path.
  ASSERT_EQ(matches.size(), 1u);

  // A handle opened by id is the same process: ending it through one handle ends it for the other.
  HANDLE opened = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, matches[0]);
  ASSERT_NE(opened, nullptr);
  wchar_t small[8];
  // 8 characters cannot hold the image path, so the query fails with ERROR_INSUFFICIENT_BUFFER.
  DWORD size = 8;
  SetLastError(0);
  EXPECT_FALSE(QueryFullProcessImageNameW(opened, 0, small, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_FAILED);  // opened without SYNCHRONIZE
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(TerminateProcess(opened, 5));
  EXPECT_TRUE(CloseHandle(opened));
  // The handle from the start sees the exit caused through the other handle, with its code of 5.
  EXPECT_EQ(WaitForSingleObject(started, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(started, &code));
  EXPECT_EQ(code, 5u);
  EXPECT_FALSE(zvxtest::HostExists("/proc/" + std::to_string(matches[0])));  // reaped, no zombie

  // Id 0 and a very large id are both refused as invalid parameters.
  for (DWORD bad : {0u, 0x7FFFFFF0u}) {
    SetLastError(0);
    EXPECT_EQ(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, bad), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST_F(ProcessTest, AProcessStartedElsewhereIsWatchedAndEndedById) {
  PlaceChild(L"C:\\Apps\\other.exe");
  const std::string host = win32::HostPath(L"C:\\Apps\\other.exe");
  char* argv[] = {const_cast<char*>(host.c_str()), const_cast<char*>("sleep"), const_cast<char*>("20000"),
                  nullptr};
  pid_t pid = 0;
  // The host spawns this process directly, not through ShellExecute, so handles_ does not hold it
  // and the test ends and reaps it itself.
  ASSERT_EQ(::posix_spawn(&pid, host.c_str(), nullptr, nullptr, argv, environ), 0);

  HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE,
                         static_cast<DWORD>(pid));
  ASSERT_NE(h, nullptr);
  // A process spawned by the host is still reported under its Windows path.
  EXPECT_EQ(ImageOf(static_cast<DWORD>(pid)), L"C:\\Apps\\other.exe");
  EXPECT_EQ(WaitForSingleObject(h, 50), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(h, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_TRUE(TerminateProcess(h, 9));
  EXPECT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(h, &code));
  EXPECT_EQ(code, 9u);
  EXPECT_TRUE(CloseHandle(h));
  int status = 0;
  // The host still sees the child as its own. waitpid reaps it and reports death by a signal,
  // whatever exit code 9 the Windows side shows.
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
}

TEST_F(ProcessTest, ExitProcessRunsTheHooksLastFirstThenEndsWithoutStaticDestructors) {
  PlaceChild(L"C:\\Apps\\child.exe");
  HANDLE h = Start(L"C:\\Apps\\child.exe", L"exit 9 C:\\hooks.txt");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(h, &code));
  EXPECT_EQ(code, 9u);
  // The hooks ran in reverse order of registration. The static Trace destructor did not run, since
  // no "static" line appears.
  EXPECT_EQ(zvxtest::ReadHostFile(root_.driveC() + "/hooks.txt"), "second\nfirst\n");
}

// Keeps only the n characters the call reports, so a failure that returns 0 gives an empty string.
std::wstring ModuleName(HMODULE module) {
  wchar_t buffer[4096];
  const DWORD n = GetModuleFileNameW(module, buffer, 4096);
  return std::wstring(buffer, n);
}

TEST_F(ProcessTest, ModuleFileNamesComeFromTheHostOrFromTheOverride) {
  char host[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", host, sizeof host);
  ASSERT_GT(n, 0);
  const std::wstring real = win32::WindowsPath(std::string(host, static_cast<size_t>(n)));
  // The host executable is shown on the Z: drive.
  EXPECT_EQ(real.rfind(L"Z:\\", 0), 0u);
  EXPECT_EQ(ModuleName(nullptr), real);
  // The module holding one of this program's functions is the program itself, and it gets the same
  // name.
  const HMODULE program = win32::ModuleOf(reinterpret_cast<const void*>(&ModuleName));
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(ModuleName(program), real);

  // std::get_terminate lives in the C++ runtime library, a separate module with its own host path.
  const HMODULE runtime = win32::ModuleOf(reinterpret_cast<const void*>(&std::get_terminate));
  ASSERT_NE(runtime, nullptr);
  EXPECT_NE(runtime, program);
  const std::wstring library = ModuleName(runtime);
  EXPECT_EQ(library.rfind(L"Z:\\", 0), 0u) << win32::WideToUtf8(library);
  EXPECT_NE(library.find(L"libstdc++.so"), std::wstring::npos) << win32::WideToUtf8(library);
  SetLastError(0);
  wchar_t buffer[MAX_PATH];
  // An address 16 bytes into a module is not a module handle, so the lookup fails with
  // ERROR_MOD_NOT_FOUND.
  EXPECT_EQ(
      GetModuleFileNameW(reinterpret_cast<HMODULE>(reinterpret_cast<char*>(runtime) + 16), buffer, MAX_PATH),
      0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  ::setenv("ZVX_EXE_PATH", "C:\\Setup\\installer.exe", 1);
  // Once set, the override names both the null module and the program's own handle.
  EXPECT_EQ(ModuleName(nullptr), L"C:\\Setup\\installer.exe");
  EXPECT_EQ(ModuleName(program), L"C:\\Setup\\installer.exe");
  // Truncation keeps nSize - 1 characters and the terminator.
  struct Case {
    DWORD size;
    DWORD result;
    std::wstring text;
    DWORD error;
  } cases[] = {
      {23, 22, L"C:\\Setup\\installer.exe", 0},
      {22, 22, L"C:\\Setup\\installer.ex", ERROR_INSUFFICIENT_BUFFER},
      {5, 5, L"C:\\S", ERROR_INSUFFICIENT_BUFFER},
      {1, 1, L"", ERROR_INSUFFICIENT_BUFFER},
  };
  for (const auto& k : cases) {
    // The override path has 22 characters. Size 23 fits it, returns 22 and sets no error. Smaller
    // sizes return the size itself and set ERROR_INSUFFICIENT_BUFFER, and size 1 leaves only the
    // terminator. The '#' fill shows where the terminator landed.
    std::wstring out(32, L'#');
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(nullptr, out.data(), k.size), k.result) << k.size;
    EXPECT_EQ(std::wstring(out.c_str()), k.text) << k.size;
    EXPECT_EQ(GetLastError(), k.error) << k.size;
  }
}

TEST_F(ProcessTest, UrlsAreRecordedAndNotOpenedUnlessAsked) {
  // The URL is appended to opened-urls.log under the root instead of being opened. The call still
  // reports a value above 32.
  EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", "https://example.invalid/terms?lang=en",
                                                    nullptr, nullptr, SW_SHOWNORMAL)),
            32);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  // A scheme in upper case still counts as a URL. The newline is logged as %0A, so one call cannot
  // add a second log line.
  info.lpFile = L"HTTP://example.invalid/a b\n<forged line>";
  EXPECT_TRUE(ShellExecuteExW(&info));
  // No process is started for a URL, so hProcess stays null.
  EXPECT_EQ(info.hProcess, nullptr);
  EXPECT_EQ(zvxtest::ReadHostFile(root_.path() + "/opened-urls.log"),
            "https://example.invalid/terms?lang=en\n"
            "HTTP://example.invalid/a b%0A<forged line>\n");
  // The fallback browsers of Windows are not programs here.
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteA(nullptr, "open", "msedge.exe", "https://example.invalid/",
                                                    nullptr, SW_SHOWNORMAL)),
            SE_ERR_FNF);
}
}  // namespace
