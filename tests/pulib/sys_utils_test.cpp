/*
 * Exercises the system helpers inside the test root: the registry wrapper's reads, writes and
 * deletes; text case and parent folders; file counting and whole-file writes; URL opening;
 * starting, finding and killing processes; the OS version name; and the Program Files folder.
 * Tests that start processes keep the handles in ProcessUtilsTest, so TearDown ends and reaps them
 * even after a failed assertion. Child behaviour is picked by a ChildMode name: the parent sets
 * the child variable before RunProgram and clears it after, and the started copy of this binary
 * runs that mode. Registry and machine state are rewritten for each case, so every row sets all
 * the values it depends on.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "platform/win32/child_mode.h"
#include "pulib/SysUtils.h"
#include "temp_root.h"

namespace {
namespace fs = std::filesystem;

// In a copy of this test binary started under the root: ends every process of its own image, then reports
// that it still lives through its exit code.
const zvxtest::ChildMode kKillOwnName("kill-own-name", [](const std::vector<std::string>&) {
  // This is the Windows path of this very process, so the name and folder passed on match both
  // itself and any sibling started from the same file.
  const std::wstring image = PULIB::GetProcessImagePath(GetCurrentProcessId());
  const size_t slash = image.rfind(L'\\');
  PULIB::KillProcess(image.substr(slash + 1), image.substr(0, slash));
  // 7 can only be returned if KillProcess left this process alive, and the test reads it as proof
  // that the caller is spared.
  return 7;
});
// Keeps a sibling alive long enough to be seen and killed; the test expects it to end well before
// its 20 seconds.
const zvxtest::ChildMode kSleep("sleep", [](const std::vector<std::string>&) {
  ::sleep(20);
  return 0;
});

using SysUtilsTest = zvxtest::RootTest;

// The lengths include empty text, 64 and 65 units, and 700 non-ASCII units, so a read must cope
// with any size. read and type start with other values, which proves both are overwritten.
TEST_F(SysUtilsTest, RegistryStringsRoundTripAtAnyLength) {
  PULIB::CRegistry registry;
  registry.SetRootKey(HKEY_CURRENT_USER);
  const std::wstring key = L"SOFTWARE\\Microsoft\\corvane\\Test";
  for (const std::wstring& text : {std::wstring(), std::wstring(L"zh_CN"), std::wstring(64, L'x'),
                                   std::wstring(65, L'y'), std::wstring(700, L'\x4e2d')}) {
    // ASSERT stops the loop after a failed write, since the read would otherwise check stale data.
    ASSERT_EQ(registry.WriteString(key, L"lang", text, REG_SZ, KEY_WOW64_64KEY), ERROR_SUCCESS);
    std::wstring read = L"old";
    DWORD type = 99;
    EXPECT_EQ(registry.ReadString(key, L"lang", read, type, KEY_READ | KEY_WOW64_64KEY), ERROR_SUCCESS);
    EXPECT_EQ(read, text);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  }
}

// The raw API stores data that may lack a terminator or carry extra ones. ReadString drops only
// one trailing zero unit, so "a\0b\0\0" reads back as "a\0b\0".
TEST_F(SysUtilsTest, RegistryTextDropsOnlyAZeroTerminator) {
  // Values written by other programs, with or without the terminator in their data.
  const struct {
    const char* what;
    DWORD type;
    std::wstring data;  // exactly the units stored
    std::wstring read;
  } cases[] = {
      {"terminated", REG_SZ, std::wstring(L"de\0", 3), L"de"},
      {"unterminated", REG_SZ, L"de", L"de"},
      {"one unterminated character", REG_SZ, L"x", L"x"},
      {"only the terminator", REG_SZ, std::wstring(1, L'\0'), L""},
      {"no data", REG_SZ, L"", L""},
      {"unterminated expandable", REG_EXPAND_SZ, L"%TEMP%", L"%TEMP%"},
      {"a multi-string with its two terminators", REG_MULTI_SZ, std::wstring(L"a\0b\0\0", 5),
       std::wstring(L"a\0b\0", 4)},
      {"an unterminated value longer than the first buffer", REG_SZ, std::wstring(200, L'z'),
       std::wstring(200, L'z')},
  };
  const std::wstring key = L"SOFTWARE\\Microsoft\\corvane\\Raw";
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  PULIB::CRegistry registry;
  registry.SetRootKey(HKEY_CURRENT_USER);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The byte count is units times sizeof(WCHAR), so a terminator is stored only where the row's
    // data holds one.
    ASSERT_EQ(RegSetValueExW(h, L"lang", 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                             static_cast<DWORD>(c.data.size() * sizeof(WCHAR))),
              ERROR_SUCCESS);
    std::wstring text = L"old";
    DWORD type = 0;
    EXPECT_EQ(registry.ReadString(key, L"lang", text, type, KEY_READ | KEY_WOW64_64KEY), ERROR_SUCCESS);
    EXPECT_EQ(text, c.read);
    EXPECT_EQ(type, c.type);
  }
  RegCloseKey(h);
}

TEST_F(SysUtilsTest, RegistryReadsLeaveTheirOutputsAloneOnOtherTypesAndMissingValues) {
  PULIB::CRegistry registry;  // HKEY_LOCAL_MACHINE
  const std::wstring key = L"SOFTWARE\\Vendor";
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  const DWORD number = 0x01020304;
  ASSERT_EQ(RegSetValueExW(h, L"count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
            ERROR_SUCCESS);
  // 4 * sizeof(WCHAR) stores "abc" with its terminator.
  ASSERT_EQ(RegSetValueExW(h, L"text", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"abc"), 4 * sizeof(WCHAR)),
            ERROR_SUCCESS);
  RegCloseKey(h);

  std::wstring text = L"unchanged";
  DWORD type = 99;
  // A DWORD value still gives ERROR_SUCCESS, but the text is untouched and the type is 0, so
  // callers must check the type.
  EXPECT_EQ(registry.ReadString(key, L"count", text, type, KEY_READ | KEY_WOW64_64KEY), ERROR_SUCCESS);
  EXPECT_EQ(text, L"unchanged");
  EXPECT_EQ(type, 0u);
  type = 99;
  EXPECT_EQ(registry.ReadString(key, L"missing", text, type, KEY_READ | KEY_WOW64_64KEY),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(text, L"unchanged");
  EXPECT_EQ(type, 0u);  // set once the subkey is open
  type = 99;
  // When the key itself is missing the type is never written, unlike a missing value in an
  // existing key.
  EXPECT_EQ(registry.ReadString(L"SOFTWARE\\Nobody", L"text", text, type, KEY_READ), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(type, 99u);

  DWORD value = 5;
  EXPECT_EQ(registry.ReadDword(key, L"count", value, KEY_WOW64_64KEY), ERROR_SUCCESS);
  EXPECT_EQ(value, number);
  value = 5;
  // ReadDword likewise succeeds on a string value but leaves the number at 5.
  EXPECT_EQ(registry.ReadDword(key, L"text", value, KEY_WOW64_64KEY), ERROR_SUCCESS);
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(registry.ReadDword(key, L"missing", value, KEY_WOW64_64KEY), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(value, 5u);
}

// Delete with false removes a value, and a second delete reports ERROR_FILE_NOT_FOUND. With true
// it removes a subkey but refuses with ERROR_ACCESS_DENIED while that subkey has its own subkey,
// so a tree is removed leaf first: C, then B.
TEST_F(SysUtilsTest, RegistryDeletesValuesAndKeysWithoutSubkeys) {
  PULIB::CRegistry registry;
  registry.SetRootKey(HKEY_CURRENT_USER);
  const std::wstring run = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  ASSERT_EQ(registry.WriteString(run, L"ZVX_ch", L"C:\\ZVX\\ZVX.exe", REG_SZ, KEY_WOW64_64KEY),
            ERROR_SUCCESS);
  EXPECT_EQ(registry.Delete(run, L"ZVX_ch", false, KEY_WOW64_64KEY), ERROR_SUCCESS);
  EXPECT_EQ(registry.Delete(run, L"ZVX_ch", false, KEY_WOW64_64KEY), ERROR_FILE_NOT_FOUND);

  ASSERT_EQ(registry.WriteString(L"Software\\A\\B\\C", L"v", L"1", REG_SZ, KEY_WOW64_64KEY), ERROR_SUCCESS);
  EXPECT_EQ(registry.Delete(L"Software\\A", L"B", true, KEY_WOW64_64KEY), ERROR_ACCESS_DENIED);
  EXPECT_EQ(registry.Delete(L"Software\\A\\B", L"C", true, KEY_WOW64_64KEY), ERROR_SUCCESS);
  EXPECT_EQ(registry.Delete(L"Software\\A", L"B", true, KEY_WOW64_64KEY), ERROR_SUCCESS);
  std::wstring text;
  DWORD type = 0;
  // The read confirms that B went together with its value.
  EXPECT_EQ(registry.ReadString(L"Software\\A\\B", L"v", text, type, KEY_READ), ERROR_FILE_NOT_FOUND);
}

TEST(SysUtils, TextCaseAndParentFolders) {
  EXPECT_EQ(PULIB::ToLower(std::string("ZVX_Setup-1.EXE")), "zvx_setup-1.exe");
  EXPECT_EQ(PULIB::ToLower(std::wstring(L"C:\\PROGRAM Files\\\x00C4\x0416.EXE")),
            L"c:\\program files\\\x00C4\x0416.exe");  // only A to Z change

  // GetParentDir keeps a trailing backslash and turns forward slashes into backslashes. It steps
  // over one trailing separator, so a folder's parent lies above it, and it returns empty text
  // when there is no separator.
  struct Case {
    const wchar_t* path;
    const wchar_t* parent;
  } cases[] = {
      {L"C:\\Games\\ZVX\\launcherpack.json", L"C:\\Games\\ZVX\\"},
      {L"C:\\Games\\ZVX\\", L"C:\\Games\\"},
      {L"C:/Games/ZVX/temp/", L"C:\\Games\\ZVX\\"},
      {L"C:\\file.txt", L"C:\\"},
      {L"file.txt", L""},
      {L"", L""},
  };
  for (const auto& k : cases) EXPECT_EQ(PULIB::GetParentDir(k.path), k.parent) << win32::WideToUtf8(k.path);
}

// When set, ZVX_EXE_PATH supplies the executable path; unset, the name is this test binary's own,
// with no folder part.
TEST_F(SysUtilsTest, ExeFileNameIsTheLastComponentOfTheExecutablePath) {
  ::setenv("ZVX_EXE_PATH", "C:\\Downloads\\Game_Setup_x7k2 (1).exe", 1);
  EXPECT_EQ(PULIB::GetExeFileName(), L"Game_Setup_x7k2 (1).exe");
  ::unsetenv("ZVX_EXE_PATH");
  const std::wstring own = PULIB::GetExeFileName();
  EXPECT_EQ(own.find(L'\\'), std::wstring::npos);
  // rfind with position 0 checks only that the name starts with "pulib_tests".
  EXPECT_EQ(own.rfind(L"pulib_tests", 0), 0u);
}

// Links are not followed: the link out of Game, the cycle back to Game and the file link are not
// counted. Game therefore holds a.bin, b.bin, c.bin and d.bin, four files, and data holds three.
// An empty folder, a file, a missing path and empty input all give 0.
TEST_F(SysUtilsTest, FilesAreCountedWithoutFollowingLinks) {
  const std::string c = root_.driveC();
  for (const char* f : {"/Game/a.bin", "/Game/data/b.bin", "/Game/data/deep/c.bin", "/Game/data/deep/d.bin",
                        "/Outside/x.bin", "/Outside/y.bin"})
    zvxtest::WriteHostFile(c + f, "x");
  fs::create_directories(c + "/Game/empty");
  fs::create_directories(c + "/Empty");
  fs::create_directory_symlink(c + "/Outside", c + "/Game/data/out");     // a link out of the folder
  fs::create_directory_symlink(c + "/Game", c + "/Game/data/deep/loop");  // a cycle
  fs::create_symlink(c + "/Outside/x.bin", c + "/Game/x-link.bin");

  EXPECT_EQ(PULIB::CountFilesInFolder(L"C:\\Game"), 4u);
  // Lower case and forward slashes with a trailing slash reach the same folder.
  EXPECT_EQ(PULIB::CountFilesInFolder(L"c:/game/"), 4u);
  EXPECT_EQ(PULIB::CountFilesInFolder(L"C:\\Game\\data"), 3u);
  EXPECT_EQ(PULIB::CountFilesInFolder(L"C:\\Empty"), 0u);
  EXPECT_EQ(PULIB::CountFilesInFolder(L"C:\\Game\\a.bin"), 0u);
  EXPECT_EQ(PULIB::CountFilesInFolder(L"C:\\Missing"), 0u);
  EXPECT_EQ(PULIB::CountFilesInFolder(L""), 0u);

  EXPECT_TRUE(PULIB::IsDirectory(L"C:\\Game\\data"));
  EXPECT_FALSE(PULIB::IsDirectory(L"C:\\Game\\a.bin"));
  EXPECT_FALSE(PULIB::IsDirectory(L"C:\\Missing"));
  EXPECT_FALSE(PULIB::IsDirectory(L""));
}

// Missing folders are created, and an existing file's whole content is replaced, even by empty
// data.
TEST_F(SysUtilsTest, FilesAreWrittenWholeWithTheirFoldersAndReplacedInOneStep) {
  const std::wstring file = L"C:\\Users\\u\\ZVX\\ch\\temp\\launcherpack.json";
  const std::string first = "{\"latest_version\":{}}";
  ASSERT_TRUE(PULIB::WriteFileCreatingDirs(file, first.data(), first.size()));
  const std::string host = root_.driveC() + "/Users/u/ZVX/ch/temp";
  EXPECT_EQ(zvxtest::ReadHostFile(host + "/launcherpack.json"), first);

  const std::string second = "{}";
  ASSERT_TRUE(PULIB::WriteFileCreatingDirs(file, second.data(), second.size()));
  EXPECT_EQ(zvxtest::ReadHostFile(host + "/launcherpack.json"), second);
  EXPECT_TRUE(PULIB::WriteFileCreatingDirs(file, "", 0));
  EXPECT_EQ(zvxtest::ReadHostFile(host + "/launcherpack.json"), "");

  // A folder in the way: nothing replaces it and no temporary file stays behind.
  fs::create_directories(host + "/busy");
  zvxtest::WriteHostFile(host + "/busy/keep.txt", "keep");
  // The target is the busy folder itself, so the write must fail and leave the folder's contents
  // alone.
  EXPECT_FALSE(PULIB::WriteFileCreatingDirs(L"C:\\Users\\u\\ZVX\\ch\\temp\\busy", "x", 1));
  EXPECT_EQ(zvxtest::ReadHostFile(host + "/busy/keep.txt"), "keep");
  EXPECT_FALSE(PULIB::WriteFileCreatingDirs(L"", "x", 1));

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(host)) names.push_back(e.path().filename().string());
  // Sorting makes the comparison independent of directory order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"busy", "launcherpack.json"}));
}

TEST_F(SysUtilsTest, UrlsAreOpenedThroughTheShell) {
  ::unsetenv("ZVX_OPEN_URLS");
  // With ZVX_OPEN_URLS unset, the test expects the URL as a single line in opened-urls.log under
  // the root.
  EXPECT_TRUE(PULIB::OpenUrl("https://agreements.example.invalid/privacy?locale=ko"));
  EXPECT_EQ(zvxtest::ReadHostFile(root_.path() + "/opened-urls.log"),
            "https://agreements.example.invalid/privacy?locale=ko\n");
}

// Copies of a test program started under the root, ended and reaped afterwards.
class ProcessUtilsTest : public zvxtest::RootTest {
 protected:
  // Each started process is terminated with code 1 and waited on for up to 10 s before its handle
  // is closed.
  void TearDown() override {
    for (HANDLE h : handles_) {
      TerminateProcess(h, 1);
      EXPECT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
      CloseHandle(h);
    }
  }

  // Starts the file with the "Open" verb and records the handle for TearDown. On failure it
  // streams the shell error and returns null, so callers ASSERT before using the handle.
  HANDLE Run(const std::wstring& file, const std::wstring& parameters) {
    int error = 0;
    HANDLE h = PULIB::RunProgram(file, parameters.c_str(), nullptr, true, L"Open", &error);
    EXPECT_NE(h, nullptr) << error;
    if (h != nullptr) handles_.push_back(h);
    return h;
  }

  static DWORD ExitCode(HANDLE h) {
    DWORD code = 0;
    // If the call fails, code stays 0.
    GetExitCodeProcess(h, &code);
    return code;
  }

  std::vector<HANDLE> handles_;
};

// The running check ignores letter case, takes an empty folder as any folder, and accepts forward
// slashes, doubled separators and a trailing backslash. A parent folder, a name without ".exe" or
// a tail of the name does not match.
TEST_F(ProcessUtilsTest, TheRunningCheckIgnoresCaseAndOneTrailingBackslashButTheKillDoesNot) {
  zvxtest::PlaceFile(ZVX_PROCESS_CHILD, L"C:\\Games\\ZVX\\ZVX Launcher.exe");
  HANDLE h = Run(L"C:\\Games\\ZVX\\ZVX Launcher.exe", L"sleep 20000");
  ASSERT_NE(h, nullptr);

  struct Case {
    const wchar_t* name;
    const wchar_t* folder;
    bool running;
  } checks[] = {
      {L"ZVX Launcher.exe", L"", true},
      {L"zvx launcher.EXE", L"c:\\games\\zvx\\", true},
      {L"ZVX Launcher.exe", L"C:/Games//ZVX", true},
      {L"ZVX Launcher.exe", L"C:\\Games", false},
      {L"ZVX Launcher", L"", false},
      {L"X Launcher.exe", L"",
       false},  // a tail of the name; unique to this test, as other tests run in parallel
  };
  for (const auto& k : checks)
    EXPECT_EQ(PULIB::IsProcessRunning(k.name, k.folder), k.running)
        << win32::WideToUtf8(k.name) << " in " << win32::WideToUtf8(k.folder);

  for (const auto& [name, folder] :
       {std::pair{L"zvx launcher.EXE", L"c:\\games\\zvx\\"},
        std::pair{L"ZVX Launcher.exe", L"C:\\Games\\ZVX\\"},
        std::pair{L"ZVX Launcher.exe", L"C:\\games\\zvx"}, std::pair{L"ZVX Launcher.exe", L"C:\\Games"}}) {
    // KillProcess reports true for each of these four spellings, yet the process survives them
    // all.
    EXPECT_TRUE(PULIB::KillProcess(name, folder));
    // A 100 ms wait is enough to see that the process is still alive.
    EXPECT_EQ(WaitForSingleObject(h, 100), WAIT_TIMEOUT) << win32::WideToUtf8(folder);
  }
  EXPECT_TRUE(PULIB::KillProcess(L"ZVX Launcher.exe", L"C:/Games//ZVX"));
  EXPECT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
  // A process ended by KillProcess reports 0, unlike the 1 that TearDown uses.
  EXPECT_EQ(ExitCode(h), 0u);
  EXPECT_FALSE(PULIB::IsProcessRunning(L"ZVX Launcher.exe", L""));
}

// Both children start from the same placed copy of this binary, and each takes its mode from the
// child variable. The variable is cleared before the ASSERTs, so a failure cannot leave it set for
// later tests.
TEST_F(ProcessUtilsTest, TheKillEndsOtherProcessesOfItsOwnImageButNeverItself) {
  char self[4096];
  // readlink does not terminate its output, so one byte is kept free for the zero added after it.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  zvxtest::PlaceFile(self, L"C:\\Setup\\installer.exe");

  ::setenv(zvxtest::kChildVariable, "sleep", 1);
  HANDLE sibling = Run(L"C:\\Setup\\installer.exe", L"");
  ::setenv(zvxtest::kChildVariable, "kill-own-name", 1);
  HANDLE killer = Run(L"C:\\Setup\\installer.exe", L"");
  ::unsetenv(zvxtest::kChildVariable);
  ASSERT_NE(sibling, nullptr);
  ASSERT_NE(killer, nullptr);

  EXPECT_EQ(WaitForSingleObject(killer, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCode(killer), 7u);                                // it lived on after the kill
  EXPECT_EQ(WaitForSingleObject(sibling, 10000), WAIT_OBJECT_0);  // ended long before its 20 s
}

TEST_F(ProcessUtilsTest, ProgramsStartWithTheirParametersAndFailuresCarryTheShellError) {
  zvxtest::PlaceFile(ZVX_PROCESS_CHILD, L"C:\\Games\\child.exe");
  fs::create_directories(root_.driveC() + "/Work");
  int error = 0;
  HANDLE h = PULIB::RunProgram(L"C:\\Games\\child.exe", L"report 4 --silent=1 \"a b\"", L"C:\\Work", false,
                               L"Open", &error);
  ASSERT_NE(h, nullptr);
  handles_.push_back(h);
  EXPECT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCode(h), 4u);
  const std::string report = zvxtest::ReadHostFile(root_.driveC() + "/Work/report.txt");
  EXPECT_NE(report.find("[--silent=1]\n[a b]\n"), std::string::npos) << report;
  // The own image path starts with "Z:\\", and process id 0 gives empty text.
  EXPECT_EQ(PULIB::GetProcessImagePath(GetCurrentProcessId()).rfind(L"Z:\\", 0), 0u);
  EXPECT_EQ(PULIB::GetProcessImagePath(0), L"");

  error = 0;
  // A missing file gives null with SE_ERR_FNF in error, and a null error pointer is accepted as
  // well.
  EXPECT_EQ(PULIB::RunProgram(L"C:\\Games\\missing.exe", nullptr, nullptr, true, L"Open", &error), nullptr);
  EXPECT_EQ(error, SE_ERR_FNF);
  EXPECT_EQ(PULIB::RunProgram(L"C:\\Games\\missing.exe", nullptr, nullptr, true, L"Open", nullptr), nullptr);
}
}  // namespace

namespace {
// Each row rewrites the machine file and sets or removes CurrentBuild. The name follows os_major
// and os_minor, not kernel32_version. For 10.0, builds 22000 and 22631 give "11", while 19045 or
// no build gives "10"; 5.1 gives "1" and 6.0 gives "-1".
TEST_F(SysUtilsTest, OsVersionNamesFollowTheSystemVersionAndTheBuild) {
  struct Case {
    const char* machine;
    const wchar_t* build;  // HKLM CurrentBuild, null for none
    const char* name;
  } cases[] = {
      {R"({"kernel32_version": "10.0.22631.1", "os_major": 10, "os_minor": 0})", L"22631", "11"},
      {R"({"kernel32_version": "10.0.22000.1", "os_major": 10, "os_minor": 0})", L"22000", "11"},
      {R"({"kernel32_version": "10.0.19045.1", "os_major": 10, "os_minor": 0})", L"19045", "10"},
      {R"({"kernel32_version": "10.0.22000.1", "os_major": 10, "os_minor": 0})", nullptr, "10"},
      {R"({"kernel32_version": "6.1.7601.0", "os_major": 6, "os_minor": 1})", L"7601", "7"},
      {R"({"kernel32_version": "6.2.9200.0", "os_major": 6, "os_minor": 2})", L"9200", "8"},
      {R"({"kernel32_version": "6.3.9600.0", "os_major": 6, "os_minor": 3})", L"9600", "8.1"},
      {R"({"kernel32_version": "5.1.2600.0", "os_major": 5, "os_minor": 1})", nullptr, "1"},
      {R"({"kernel32_version": "6.0.6002.0", "os_major": 6, "os_minor": 0})", nullptr, "-1"},
      // wine playing Windows 7: its kernel32.dll keeps a Windows 10 file version
      {R"({"kernel32_version": "10.0.18362.1", "os_major": 6, "os_minor": 1})", L"7601", "7"},
  };
  PULIB::CRegistry registry;
  const std::wstring key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  for (const auto& k : cases) {
    ASSERT_TRUE(win32::UpdateMachineFile(k.machine));
    // The result is ignored because the value may not exist yet.
    registry.Delete(key, L"CurrentBuild", false, KEY_WOW64_64KEY);
    if (k.build != nullptr) {
      ASSERT_EQ(registry.WriteString(key, L"CurrentBuild", k.build, REG_SZ, 0), 0);
    }
    EXPECT_EQ(PULIB::GetOsVersionName(), k.name) << k.machine;
  }
}

TEST_F(SysUtilsTest, ProgramFilesComesFromTheRegistryElseTheSystemDrive) {
  // This first check runs on the root's initial registry, before any value is changed.
  EXPECT_EQ(PULIB::GetProgramFilesDir(), L"C:\\Program Files");  // as a new machine has it
  const wchar_t kKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  const struct {
    const char* machine;
    const wchar_t* w6432;         // "ProgramW6432Dir", null: none
    const wchar_t* programFiles;  // "ProgramFilesDir", null: none
    const char* systemDrive;      // null: unset (the stand-in then sets "C:", as Windows has it)
    const wchar_t* expected;
  } cases[] = {
      {"64-bit", L"D:\\Program Files", L"D:\\Program Files (x86)", "D:", L"D:\\Program Files"},
      {"32-bit", nullptr, L"E:\\Programme", "E:", L"E:\\Programme"},
      {"32-bit, the value empty", nullptr, L"", nullptr, L"C:"},
      {"no value", nullptr, nullptr, nullptr, L"C:"},
      {"no value, the system drive missing", nullptr, nullptr, "Q:", L""},
  };
  // ProgramW6432Dir wins over ProgramFilesDir, and ProgramFilesDir is used when it stands alone.
  // An empty or missing value falls back to the system drive alone, "C:" even with SystemDrive
  // unset, and a drive missing from the root gives empty text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine);
    PULIB::CRegistry registry;
    for (const auto& [name, value] :
         {std::pair<const wchar_t*, const wchar_t*>{L"ProgramW6432Dir", c.w6432},
          std::pair<const wchar_t*, const wchar_t*>{L"ProgramFilesDir", c.programFiles}}) {
      // Both values are deleted before every row, so a previous row's value cannot be read.
      registry.Delete(kKey, name, false, 0);
      if (value != nullptr) {
        ASSERT_EQ(registry.WriteString(kKey, name, value, REG_SZ, 0), 0);
      }
    }
    if (c.systemDrive != nullptr)
      ::setenv("SystemDrive", c.systemDrive, 1);
    else
      ::unsetenv("SystemDrive");
    EXPECT_EQ(PULIB::GetProgramFilesDir(), c.expected);
  }
  ::unsetenv("SystemDrive");
}

TEST(SysUtils, GuidsAreUpperCaseWithoutBraces) {
  // Two calls are compared, so a fixed value would fail; the pattern demands 8-4-4-4-12 upper-case
  // hex digits with no braces.
  const std::string a = PULIB::NewGuidString(), b = PULIB::NewGuidString();
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
      << a;
  EXPECT_NE(a, b);
}
}  // namespace
