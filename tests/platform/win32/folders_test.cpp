/*
 * Tests the Win32 folder, search, attribute, shell-delete and free-space calls against host
 * folders under a test root, where root_.driveC() is the host folder that "C:" resolves to and
 * root_.path() + "/drive_d" is the one for "D:". Each test first seeds host files, folders and
 * symlinks through the zvxtest helpers and ::symlink. It then runs a table of Win32 calls,
 * clearing the last error before each, and checks both the return value and GetLastError, often
 * followed by the host state. Find and DeleteSilently wrap the search loop and the shell delete
 * that several tests share. After each test body, TearDown asserts that no host entry name holds a
 * backslash.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_root.h"
#include "win32/codec.h"
#include "win32/errors.h"
#include "win32/files.h"

namespace {
namespace fs = std::filesystem;

// Every test here also checks that nothing it did left a host name holding a backslash.
class FolderApi : public zvxtest::RootTest {
 protected:
  // Runs after each test body, so any call that left a host entry with a backslash in its name
  // fails the test that made it.
  void TearDown() override {
    EXPECT_EQ(zvxtest::NamesWithBackslash(root_.path()), std::vector<std::string>{});
  }
  // Callers pass a host-side suffix with a leading '/', such as "/Games/Launcher", which is
  // appended as is.
  std::string C(const std::string& rest) const { return root_.driveC() + rest; }
  void Link(const std::string& target, const std::string& at) const {
    // An ASSERT inside a void helper returns only from Link, not from the test; the message names
    // the link path.
    ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
  }
  // Every entry under the root, as sorted relative paths.
  std::vector<std::string> Tree() const {
    // recursive_directory_iterator does not follow symlinks by default and gives no fixed order,
    // so links are listed as entries and sorting makes two snapshots comparable.
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_.path()))
      out.push_back(fs::relative(e.path(), root_.path()).string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// The names a search reports, in order; empty with the error when it finds nothing.
std::vector<std::string> Find(const std::wstring& pattern, DWORD* error = nullptr) {
  // Example: Find(L"C:\\dir\\*.zzz", &e) returns {} with e == ERROR_FILE_NOT_FOUND, while a hit
  // returns the names with e == ERROR_SUCCESS.
  std::vector<std::string> names;
  WIN32_FIND_DATAW data;
  // Cleared so that a failing FindFirstFileW is the only source of the code read below.
  SetLastError(0);
  HANDLE h = FindFirstFileW(pattern.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) {
    if (error != nullptr) *error = GetLastError();
    return names;
  }
  // A do-while is used because FindFirstFileW already filled data with the first match.
  do names.push_back(win32::WideToUtf8(data.cFileName));
  while (FindNextFileW(h, &data));
  // A search that ran to its end must leave ERROR_NO_MORE_FILES, not some other failure.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(h));
  if (error != nullptr) *error = ERROR_SUCCESS;
  return names;
}

// SHFileOperationW reads pFrom as NUL-separated names ended by a double NUL. For example,
// "C:\\a|C:\\b" becomes "C:\\a\0C:\\b" and then gains two trailing NULs. The flags keep the
// operation from waiting on any dialog. The int result is compared with Win32 error codes by the
// tests.
int DeleteSilently(const std::wstring& paths) {  // paths separated by '|'
  std::wstring list = paths;
  std::replace(list.begin(), list.end(), L'|', L'\0');
  list.append(2, L'\0');
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = list.c_str();
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
  return SHFileOperationW(&op);
}

// The rows run in order and depend on each other. "C:\\games" fails only because the "C:\\Games"
// row already made that folder, and names match without regard to case. The trailing-backslash row
// for Launcher needs Games to exist.
TEST_F(FolderApi, CreateDirectoryTellsExistingFromMissingParent) {
  zvxtest::WriteHostFile(C("/file.txt"), "x");
  struct Case {
    const wchar_t* path;
    BOOL ok;
    DWORD error;
  } cases[] = {
      {L"C:", FALSE, ERROR_ACCESS_DENIED},  // the drive itself, as a folder chain starts
      {L"C:\\", FALSE, ERROR_ACCESS_DENIED},
      {L"C:\\Games", TRUE, 0},
      {L"C:\\games", FALSE, ERROR_ALREADY_EXISTS},
      {L"C:\\Games\\Launcher\\", TRUE, 0},
      {L"C:\\file.txt", FALSE, ERROR_ALREADY_EXISTS},
      {L"C:\\a\\b", FALSE, ERROR_PATH_NOT_FOUND},
      {L"C:\\file.txt\\b", FALSE, ERROR_PATH_NOT_FOUND},
      {L"D:\\", FALSE, ERROR_PATH_NOT_FOUND},  // no drive D
      {L"D:\\Games", FALSE, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& k : cases) {
    SetLastError(0);
    EXPECT_EQ(CreateDirectoryW(k.path, nullptr), k.ok) << win32::WideToUtf8(k.path);
    EXPECT_EQ(GetLastError(), k.error) << win32::WideToUtf8(k.path);
  }
  // Shows that the trailing-backslash row really made the host folder.
  EXPECT_TRUE(fs::is_directory(C("/Games/Launcher")));
  // Failed creates on a missing drive must not bring its host folder into being.
  EXPECT_FALSE(zvxtest::HostExists(root_.path() + "/drive_d"));
}

TEST_F(FolderApi, RemoveDirectoryRemovesEmptyFoldersAndLinksOnly) {
  // The setup gives one of each kind: a non-empty folder, a file, an empty folder, and a link to a
  // folder outside drive C.
  zvxtest::WriteHostFile(C("/full/x.txt"), "x");
  zvxtest::WriteHostFile(C("/file.txt"), "x");
  zvxtest::WriteHostFile(root_.path() + "/outside/keep.txt", "keep");
  fs::create_directories(C("/empty"));
  Link(root_.path() + "/outside", C("/link"));
  struct Case {
    const wchar_t* path;
    BOOL ok;
    DWORD error;
  } cases[] = {
      {L"C:\\full", FALSE, ERROR_DIR_NOT_EMPTY},
      {L"C:\\none", FALSE, ERROR_FILE_NOT_FOUND},
      {L"C:\\no\\none", FALSE, ERROR_PATH_NOT_FOUND},
      {L"C:\\file.txt", FALSE, ERROR_DIRECTORY},
      {L"C:\\", FALSE, ERROR_ACCESS_DENIED},
      {L"C:\\EMPTY\\", TRUE, 0},
      {L"C:\\link", TRUE, 0},
  };
  // Row "C:\\EMPTY\\" shows that case and a trailing backslash do not matter. The link row removes
  // a link whose target is not empty.
  for (const auto& k : cases) {
    SetLastError(0);
    EXPECT_EQ(RemoveDirectoryW(k.path), k.ok) << win32::WideToUtf8(k.path);
    EXPECT_EQ(GetLastError(), k.error) << win32::WideToUtf8(k.path);
  }
  EXPECT_FALSE(zvxtest::HostExists(C("/empty")));
  // Removing the link deletes only the link; the folder it pointed to keeps its contents.
  EXPECT_FALSE(zvxtest::HostExists(C("/link")));
  EXPECT_EQ(zvxtest::ReadHostFile(root_.path() + "/outside/keep.txt"), "keep");
}

// A plain file reports ARCHIVE alone, and a link reports REPARSE_POINT plus the kind of its
// target. A trailing backslash after a file name gives ERROR_INVALID_NAME rather than not-found.
TEST_F(FolderApi, AttributesTellFilesFoldersAndLinks) {
  zvxtest::WriteHostFile(C("/Data/f.txt"), "12345");
  Link(C("/Data"), C("/dirlink"));
  Link(C("/Data/f.txt"), C("/filelink"));
  const DWORD kMissing = INVALID_FILE_ATTRIBUTES;
  struct Case {
    const wchar_t* path;
    DWORD attributes;
    DWORD error;
  } cases[] = {
      {L"C:\\data\\F.TXT", FILE_ATTRIBUTE_ARCHIVE, 0},
      {L"C:\\Data", FILE_ATTRIBUTE_DIRECTORY, 0},
      {L"C:\\Data\\", FILE_ATTRIBUTE_DIRECTORY, 0},
      {L"C:\\", FILE_ATTRIBUTE_DIRECTORY, 0},
      {L"C:\\dirlink", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, 0},
      {L"C:\\filelink", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT, 0},
      {L"C:\\Data\\none", kMissing, ERROR_FILE_NOT_FOUND},
      {L"C:\\none\\none", kMissing, ERROR_PATH_NOT_FOUND},
      {L"C:\\Data\\f.txt\\", kMissing, ERROR_INVALID_NAME},
      {L"D:\\", kMissing, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& k : cases) {
    SetLastError(0);
    EXPECT_EQ(GetFileAttributesW(k.path), k.attributes) << win32::WideToUtf8(k.path);
    EXPECT_EQ(GetLastError(), k.error) << win32::WideToUtf8(k.path);
    // PathFileExistsW must agree with GetFileAttributesW on every row.
    EXPECT_EQ(PathFileExistsW(k.path), k.attributes != kMissing) << win32::WideToUtf8(k.path);
  }
  // D: exists once its host folder exists.
  fs::create_directories(root_.path() + "/drive_d");
  EXPECT_TRUE(PathFileExistsW(L"D:\\"));

  // 2020-01-01 00:00:00 UTC is 132223104000000000 in 100-ns steps since 1601.
  const timespec times[2] = {{1577836800, 0}, {1577836800, 0}};
  // times[1] is the modification time that ftLastWriteTime must reflect.
  ASSERT_EQ(::utimensat(AT_FDCWD, C("/Data/f.txt").c_str(), times, 0), 0);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(GetFileAttributesExW(L"C:\\Data\\f.txt", GetFileExInfoStandard, &data));
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
  // Five bytes, from the "12345" written above.
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  // FILETIME splits the tick count over two DWORDs, so they are joined as high << 32 | low.
  EXPECT_EQ((static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                data.ftLastWriteTime.dwLowDateTime,
            132223104000000000ULL);
  SetLastError(0);
  EXPECT_FALSE(GetFileAttributesExW(L"C:\\Data\\none", GetFileExInfoStandard, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FolderApi, WildcardsFollowTheWindowsRules) {
  for (const char* name : {"Game.lnk", "Game (1).lnk", "Game (12).lnk", "game (2).LNK", "Game ().lnk",
                           "README", "a.b.c", "Other.lnk.bak", "notes.txt"})
    zvxtest::WriteHostFile(C("/Desktop/") + name, "x");
  fs::create_directories(C("/Desktop/Sub"));
  using Names = std::vector<std::string>;
  // The expected lists also fix the order: "." and ".." first, then names sorted without regard to
  // case.
  const Names all = {".",
                     "..",
                     "a.b.c",
                     "Game ().lnk",
                     "Game (1).lnk",
                     "Game (12).lnk",
                     "game (2).LNK",
                     "Game.lnk",
                     "notes.txt",
                     "Other.lnk.bak",
                     "README",
                     "Sub"};
  struct Case {
    const wchar_t* pattern;
    Names names;
  } cases[] = {
      {L"*", all},
      {L"*.*", all},
      {L"*.lnk", {"Game ().lnk", "Game (1).lnk", "Game (12).lnk", "game (2).LNK", "Game.lnk"}},
      {L"*lnk", {"Game ().lnk", "Game (1).lnk", "Game (12).lnk", "game (2).LNK", "Game.lnk"}},
      {L"Game (?).lnk", {"Game (1).lnk", "game (2).LNK"}},
      {L"GAME.LNK", {"Game.lnk"}},
      {L"*.", {".", "..", "README", "Sub"}},
      {L"README.*", {"README"}},
      {L"a.b.*", {"a.b.c"}},
      {L"??????", {"README", "Sub"}},
      {L"*.bak", {"Other.lnk.bak"}},
      {L"sub", {"Sub"}},
  };
  for (const auto& k : cases) {
    const std::wstring pattern = std::wstring(L"C:\\Desktop\\") + k.pattern;
    EXPECT_EQ(Find(pattern), k.names) << win32::WideToUtf8(k.pattern);
  }

  // A drive's root has no "." and "..".
  EXPECT_EQ(Find(L"C:\\*"), Names{"Desktop"});
  WIN32_FIND_DATAW data;
  // A pattern with no wildcard finds the entry itself, and a plain folder reports DIRECTORY alone.
  HANDLE h = FindFirstFileW(L"C:\\Desktop\\Sub", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(FindClose(h));
  SetLastError(0);
  // A second FindClose on the same handle must fail with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FolderApi, SearchFailuresCarryTheWindowsCodes) {
  zvxtest::WriteHostFile(C("/dir/f.txt"), "x");
  struct Case {
    const wchar_t* pattern;
    DWORD error;
  } cases[] = {
      {L"C:\\dir\\*.zzz", ERROR_FILE_NOT_FOUND}, {L"C:\\dir\\none", ERROR_FILE_NOT_FOUND},
      {L"C:\\dir\\", ERROR_FILE_NOT_FOUND},      {L"C:\\", ERROR_FILE_NOT_FOUND},
      {L"C:\\none\\*", ERROR_PATH_NOT_FOUND},    {L"D:\\*", ERROR_PATH_NOT_FOUND},
      {L"C:\\di?\\*", ERROR_INVALID_NAME},       {L"C:\\*\\f.txt", ERROR_INVALID_NAME},
      {L"C:\\dir\\a|b", ERROR_INVALID_NAME},     {L"C:\\dir\\f.txt\\*", ERROR_DIRECTORY},
      {L"C:\\..\\*", ERROR_INVALID_NAME},
  };
  for (const auto& k : cases) {
    DWORD error = 0;
    EXPECT_EQ(Find(k.pattern, &error), std::vector<std::string>{}) << win32::WideToUtf8(k.pattern);
    EXPECT_EQ(error, k.error) << win32::WideToUtf8(k.pattern);
  }
}

TEST_F(FolderApi, SearchTellsALinkToAFolderFromAFolder) {
  fs::create_directories(C("/Games/real"));
  zvxtest::WriteHostFile(root_.path() + "/outside/keep.txt", "keep");
  Link(root_.path() + "/outside", C("/Games/link"));
  // The dangling link points at a name that never exists, so it is reported as a file with a
  // reparse point.
  Link(C("/Games/real/none"), C("/Games/dangling"));
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(L"C:\\Games\\*", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<std::pair<std::string, DWORD>> seen;
  do seen.emplace_back(win32::WideToUtf8(data.cFileName), data.dwFileAttributes);
  while (FindNextFileW(h, &data));
  FindClose(h);
  const std::vector<std::pair<std::string, DWORD>> expected = {
      {".", FILE_ATTRIBUTE_DIRECTORY},
      {"..", FILE_ATTRIBUTE_DIRECTORY},
      {"dangling", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT},
      {"link", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
      {"real", FILE_ATTRIBUTE_DIRECTORY},
  };
  // The link to a folder is listed with DIRECTORY and REPARSE_POINT and is not descended into.
  EXPECT_EQ(seen, expected);
}

TEST_F(FolderApi, ShellDeleteRemovesTreesButNeverFollowsALink) {
  // The tree holds links to a folder and a file outside it, plus two cycles, one absolute and one
  // relative, which the delete must not follow.
  zvxtest::WriteHostFile(root_.path() + "/outside/keep.txt", "keep");
  zvxtest::WriteHostFile(C("/Game/a.txt"), "a");
  zvxtest::WriteHostFile(C("/Game/sub/deep/c.txt"), "c");
  Link(root_.path() + "/outside", C("/Game/sub/out"));            // a link to a folder outside
  Link(root_.path() + "/outside/keep.txt", C("/Game/keeplink"));  // a link to a file outside
  Link(C("/Game"), C("/Game/sub/deep/loop"));                     // a cycle
  Link("..", C("/Game/sub/up"));                                  // another cycle, relative
  zvxtest::WriteHostFile(C("/lone.txt"), "x");
  Link(root_.path() + "/outside", C("/toplink"));

  // Within the 260-unit zero-filled buffer the callers use.
  wchar_t buffer[260] = {};
  // The lower-case "game" must still match "Game". The zero-filled buffer supplies the double NUL
  // that ends pFrom, since wcscpy writes only one NUL.
  std::wcscpy(buffer, L"C:\\game");
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = buffer;
  op.fFlags = 0x614;
  EXPECT_EQ(SHFileOperationW(&op), 0);
  // fAnyOperationsAborted must stay false when every deletion succeeded.
  EXPECT_FALSE(op.fAnyOperationsAborted);
  EXPECT_FALSE(zvxtest::HostExists(C("/Game")));
  // keep.txt survives even though both "out" and "keeplink" pointed at it.
  EXPECT_EQ(zvxtest::ReadHostFile(root_.path() + "/outside/keep.txt"), "keep");

  EXPECT_EQ(DeleteSilently(L"C:\\lone.txt|C:\\toplink"), 0);  // a link named itself goes, not its target
  EXPECT_FALSE(zvxtest::HostExists(C("/lone.txt")));
  EXPECT_FALSE(zvxtest::HostExists(C("/toplink")));
  EXPECT_EQ(zvxtest::ReadHostFile(root_.path() + "/outside/keep.txt"), "keep");

  zvxtest::WriteHostFile(C("/stay/x.txt"), "x");
  // A single missing name yields ERROR_FILE_NOT_FOUND as the result.
  EXPECT_EQ(DeleteSilently(L"C:\\gone"), ERROR_FILE_NOT_FOUND);
  EXPECT_NE(DeleteSilently(L"C:\\stay|C:\\a<b"), 0);  // a bad path in the list: nothing is deleted
  EXPECT_NE(DeleteSilently(L"C:\\"), 0);              // a drive's root is never emptied
  EXPECT_NE(DeleteSilently(L"Z:\\"), 0);
  EXPECT_TRUE(zvxtest::HostExists(C("/stay/x.txt")));
  SHFILEOPSTRUCTW copy{};
  copy.wFunc = 2;  // only FO_DELETE is there
  // The literal's explicit "\0" and its own terminator together form the double NUL.
  copy.pFrom = L"C:\\stay\0";
  EXPECT_NE(SHFileOperationW(&copy), 0);
  EXPECT_TRUE(zvxtest::HostExists(C("/stay/x.txt")));
}

TEST_F(FolderApi, FreeSpaceComesFromTheNearestExistingFolder) {
  fs::create_directories(root_.driveC());
  struct statvfs vfs;
  ASSERT_EQ(::statvfs(root_.driveC().c_str(), &vfs), 0);
  // The Win32 total must equal exactly the host file system's fragment size times its block count.
  const ULONGLONG total = static_cast<ULONGLONG>(vfs.f_frsize) * vfs.f_blocks;
  // The second path does not exist, yet the call still answers for the folder nearest to it.
  for (const wchar_t* path : {L"C:\\", L"C:\\Program Files\\Not\\Yet"}) {
    ULARGE_INTEGER caller{};
    ULARGE_INTEGER size{};
    ULARGE_INTEGER free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(path, &caller, &size, &free)) << win32::WideToUtf8(path);
    EXPECT_EQ(size.QuadPart, total);
    EXPECT_GT(free.QuadPart, 0u);
    // The amount free to the caller never exceeds the total free, which never exceeds the size.
    EXPECT_LE(caller.QuadPart, free.QuadPart);
    EXPECT_LE(free.QuadPart, size.QuadPart);
  }
  // Asking about a missing path must not create it.
  EXPECT_FALSE(zvxtest::HostExists(C("/Program Files")));
  SetLastError(0);
  // D: has no host folder in this test, so it fails before any output is written.
  EXPECT_FALSE(GetDiskFreeSpaceExW(L"D:\\", nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FolderApi, RefusedPathsChangeNothing) {
  zvxtest::WriteHostFile(C("/ok.txt"), "ok");
  fs::create_directories(C("/dir"));
  // Taken once, so each refused path below must leave the whole tree exactly as it was.
  const std::vector<std::string> before = Tree();
  struct Case {
    const wchar_t* path;
    DWORD error;
  } cases[] = {
      {L"C:\\..\\escape.txt", ERROR_INVALID_NAME},
      {L"C:\\dir\\..\\..\\..\\escape.txt", ERROR_INVALID_NAME},
      {L"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\escape.txt", ERROR_INVALID_NAME},
      {L"C:\\dir\\a<b", ERROR_INVALID_NAME},
      {L"C:\\dir\\a:b\\c", ERROR_INVALID_NAME},  // "a:b" alone names a stream for CreateFileW
      {L"C:\\dir\\a::$DATA", ERROR_INVALID_NAME},
      {L"C:\\dir\\what?", ERROR_INVALID_NAME},
      {L"\\\\server\\share\\x.txt", ERROR_BAD_NETPATH},
  };
  // Each bad path goes through every writing or deleting entry point. All of them must fail with
  // the same code, and the tree is compared after each one.
  for (const auto& k : cases) {
    SCOPED_TRACE(win32::WideToUtf8(k.path));
    SetLastError(0);
    EXPECT_EQ(CreateFileW(k.path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), k.error);
    SetLastError(0);
    EXPECT_FALSE(CreateDirectoryW(k.path, nullptr));
    EXPECT_EQ(GetLastError(), k.error);
    SetLastError(0);
    EXPECT_FALSE(MoveFileExW(L"C:\\ok.txt", k.path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(GetLastError(), k.error);
    SetLastError(0);
    EXPECT_FALSE(DeleteFileW(k.path));
    EXPECT_EQ(GetLastError(), k.error);
    SetLastError(0);
    EXPECT_FALSE(RemoveDirectoryW(k.path));
    EXPECT_EQ(GetLastError(), k.error);
    EXPECT_EQ(GetFileAttributesW(k.path), INVALID_FILE_ATTRIBUTES);
    // The shell delete returns the same code that the other calls leave in GetLastError.
    EXPECT_EQ(DeleteSilently(k.path), static_cast<int>(k.error));
    FILE* f = nullptr;
    // _wfopen_s reports failure with a nonzero result and leaves f null.
    EXPECT_NE(_wfopen_s(&f, k.path, L"wb"), 0);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(_waccess(k.path, 0), -1);
    EXPECT_EQ(Tree(), before);
  }
  EXPECT_FALSE(zvxtest::HostExists(root_.path() + "/escape.txt"));

  // ".." that stays on the drive is fine.
  HANDLE h = CreateFileW(L"C:\\dir\\..\\inside.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(zvxtest::HostExists(C("/inside.txt")));
}
}  // namespace
