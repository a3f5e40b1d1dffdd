#include "win32/root.h"

#include <gtest/gtest.h>

#include "temp_root.h"
#include "win32/codec.h"
#include "win32/errors.h"
#include "win32/files.h"

namespace {
using zvxtest::RootTest;

TEST_F(RootTest, DrivePathsMapIntoTheRootAndBack) {
  const std::string c = root_.driveC();
  struct Case {
    const wchar_t* windows;
    std::string host;
  } cases[] = {
      {L"C:\\", c},
      {L"c:\\Users\\me\\file.txt", c + "/Users/me/file.txt"},
      {L"C:/a/./b/../c", c + "/a/c"},
      {L"\\\\?\\C:\\long\\name", c + "/long/name"},
      {L"C:\\dir\\name. . ", c + "/dir/name"},
      {L"Z:\\usr\\bin", "/usr/bin"},
      {L"D:\\x", root_.path() + "/drive_d/x"},
      // Administrative shares of this machine are its drives.
      {L"\\\\localhost\\C$\\Users", c + "/Users"},
      {L"\\\\127.0.0.1\\d$", root_.path() + "/drive_d"},
      {L"\\\\?\\UNC\\LOCALHOST\\C$\\Users", c + "/Users"},
  };
  for (const auto& k : cases) {
    std::string host;
    EXPECT_EQ(win32::ToHostPath(k.windows, host), static_cast<DWORD>(ERROR_SUCCESS))
        << win32::WideToUtf8(k.windows);
    EXPECT_EQ(host, k.host) << win32::WideToUtf8(k.windows);
  }
  // WindowsPath goes the other way: a host path inside driveC comes back under C:, any other host
  // path comes back under Z:, and "/" alone becomes "Z:\".
  EXPECT_EQ(win32::WindowsPath(c + "/Users/me"), L"C:\\Users\\me");
  EXPECT_EQ(win32::WindowsPath("/usr/bin"), L"Z:\\usr\\bin");
  EXPECT_EQ(win32::WindowsPath("/"), L"Z:\\");
}

TEST_F(RootTest, PathsThatLeaveTheirDriveOrAreMalformedAreRefused) {
  struct Case {
    std::wstring windows;
    DWORD error;
  } cases[] = {
      {L"C:\\..", ERROR_INVALID_NAME},
      {L"C:\\a\\..\\..\\etc", ERROR_INVALID_NAME},
      {L"Z:\\..\\x", ERROR_INVALID_NAME},
      {L"\\\\server\\share\\x", ERROR_BAD_NETPATH},
      {L"\\\\?\\UNC\\server\\share", ERROR_BAD_NETPATH},
      {L"\\\\localhost\\share\\x", ERROR_BAD_NETPATH},
      {L"\\\\otherhost\\C$\\x", ERROR_BAD_NETPATH},
      {L"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\x", ERROR_PATH_NOT_FOUND},
      {L"\\??\\C:\\x", ERROR_INVALID_NAME},
      {std::wstring(L"C:\\a\0b", 6), ERROR_INVALID_NAME},
      {L"C:\\a<b", ERROR_INVALID_NAME},
      {L"C:\\a\\b:c", ERROR_INVALID_NAME},
      {L"", ERROR_INVALID_NAME},
  };
  // A ".." above the drive root is refused even on Z:. UNC paths other than this machine's
  // administrative shares give ERROR_BAD_NETPATH. An embedded NUL, '<', a colon after the drive or
  // an empty string is an invalid name.
  for (const auto& k : cases) {
    // Seeding the output with "unchanged" proves that a refusal clears it rather than leaving
    // stale text.
    std::string host = "unchanged";
    EXPECT_EQ(win32::ToHostPath(k.windows, host), k.error) << win32::WideToUtf8(k.windows);
    EXPECT_TRUE(host.empty());
    // HostPath reports the same code through the last error, so it is cleared first to show that
    // HostPath set it.
    SetLastError(0);
    EXPECT_EQ(win32::HostPath(k.windows), "");
    EXPECT_EQ(GetLastError(), k.error);
  }
}

// Windows takes a path of MAX_PATH (260) UTF-16 units or more only behind "\\?\" (the program declares no
// long-path awareness), whatever the call.
TEST_F(RootTest, PathsOfMaxPathUnitsOrMoreNeedTheNamespacePrefix) {
  // path(n) is exactly n units long: the three of "C:\" plus n - 3 letters. path(259) is the
  // longest accepted and path(260) is refused.
  const auto path = [](size_t units) { return L"C:\\" + std::wstring(units - 3, L'a'); };
  // The emoji is a surrogate pair, so the limit counts UTF-16 units, not characters. 259 units
  // pass and the extra "x" makes 260.
  const std::wstring astral = L"C:\\" + std::wstring(254, L'a') + L"\U0001F600";  // 258 characters, 259 units
  struct Case {
    std::wstring windows;
    DWORD error;
  } cases[] = {
      {path(259), ERROR_SUCCESS},
      {path(260), ERROR_FILENAME_EXCED_RANGE},
      {L"\\\\?\\" + path(300), ERROR_SUCCESS},
      {L"\\\\.\\" + path(300), ERROR_SUCCESS},
      {std::wstring(L"\\") + std::wstring(258, L'b'), ERROR_FILENAME_EXCED_RANGE},  // C: in front
      {std::wstring(L"\\") + std::wstring(256, L'b'), ERROR_SUCCESS},
      {L"\\\\localhost\\C$\\" + std::wstring(250, L'c'), ERROR_FILENAME_EXCED_RANGE},
      {astral, ERROR_SUCCESS},
      {astral + L"x", ERROR_FILENAME_EXCED_RANGE},
  };
  // A rooted path without a drive counts the implied "C:": "\" plus 258 letters is 261 units and
  // fails, while 256 letters give 259. The localhost share form fails at 265 units even though it
  // maps to C:.
  for (const auto& k : cases) {
    std::string host;
    EXPECT_EQ(win32::ToHostPath(k.windows, host), k.error) << k.windows.size();
    // ExceedsMaxPath must give the same verdict as ToHostPath on every case, so the two checks
    // cannot drift apart.
    EXPECT_EQ(win32::ExceedsMaxPath(k.windows), k.error != ERROR_SUCCESS) << k.windows.size();
  }
  // A file call, a folder call and a search alike; the same entry is reached behind the prefix.
  const std::wstring deep = L"C:\\" + std::wstring(200, L'd') + L"\\" + std::wstring(100, L'e');
  // The first 203 units are "C:\" plus the 200 d's, short enough to create directly. The full path
  // is 3 + 200 + 1 + 100 = 304 units.
  EXPECT_FALSE(CreateDirectoryW(deep.substr(0, 203).c_str(), nullptr) == FALSE);
  EXPECT_EQ(CreateDirectoryW(deep.c_str(), nullptr), FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  ASSERT_NE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr), FALSE);
  // Without the prefix the entry cannot be reached even though it exists.
  EXPECT_EQ(GetFileAttributesW(deep.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW((L"\\\\?\\" + deep).c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  WIN32_FIND_DATAW found;
  // The pattern is 3 + 200 + 1 + 40 + 1 = 245 units, under the limit, and matches the long
  // subfolder. Adding 100 '?' pushes it past 260, and the search is then refused.
  const std::wstring search = deep.substr(0, 203) + L"\\" + std::wstring(40, L'e') + L"*";
  ASSERT_LT(search.size(), 260u);
  const HANDLE find = FindFirstFileW(search.c_str(), &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  FindClose(find);
  EXPECT_EQ(FindFirstFileW((search + std::wstring(100, L'?')).c_str(), &found), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST_F(RootTest, ExistingEntriesAreMatchedCaseInsensitively) {
  zvxtest::WriteHostFile(root_.driveC() + "/Program Files/Game/Launcher.exe", "x");
  // Each component is matched against existing entries without regard to case, and the result
  // carries the spelling on disk.
  EXPECT_EQ(win32::HostPath(L"C:\\PROGRAM FILES\\game\\launcher.EXE"),
            root_.driveC() + "/Program Files/Game/Launcher.exe");
  // A missing tail keeps its spelling under the resolved folder.
  EXPECT_EQ(win32::HostPath(L"c:\\program files\\NEW\\x"), root_.driveC() + "/Program Files/NEW/x");
}

// Round trips must be lossless, including a character outside the BMP. Each invalid UTF-8 byte or
// truncated sequence byte becomes one U+FFFD.
TEST(Codec, ConvertsBetweenUtf8Utf16AndWideReplacingBadInput) {
  const std::wstring wide = L"A\u00e9\u4e2d\U0001F600";
  EXPECT_EQ(win32::Utf8ToWide(win32::WideToUtf8(wide)), wide);
  EXPECT_EQ(win32::Utf16ToWide(win32::WideToUtf16(wide)), wide);
  EXPECT_EQ(win32::WideToUtf16(L"\U0001F600").size(), 2u);
  // The literal is split in two so that the "b" is not read as part of the \xff escape.
  EXPECT_EQ(win32::Utf8ToWide("a\xff"
                              "b\xe4\xb8"),
            L"a\uFFFDb\uFFFD\uFFFD");
  // An overlong two-byte form is not decoded to its ASCII value; each byte is replaced.
  EXPECT_EQ(win32::Utf8ToWide("\xc0\xaf"), L"\uFFFD\uFFFD");  // overlong '/'
  // A lone high surrogate becomes a single replacement, and the letters around it survive.
  EXPECT_EQ(win32::Utf16ToWide(u"x\xD800y"), L"x\uFFFDy");
  EXPECT_TRUE(win32::EqualsNoCase(L"Game.LNK", L"game.lnk"));
  EXPECT_TRUE(win32::EqualsNoCase(L"\u00c9T\u00c9 \u0416", L"\u00e9t\u00e9 \u0436"));  // not only ASCII
}

TEST(Codec, MultiByteToWideCharFollowsTheWindowsSizingRules) {
  // With length -1 the count includes the terminator: two characters plus the terminator give 3.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xc3\xa9", -1, nullptr, 0), 3);  // with terminator
  wchar_t buf[8] = {};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xc3\xa9", -1, buf, 8), 3);
  EXPECT_EQ(std::wstring(buf), L"h\u00e9");
  SetLastError(0);
  // With an explicit length no terminator is counted. Three units don't fit in 2, so the call
  // returns 0 and sets ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, buf, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char out[8] = {};
  // The return is the number of bytes written, 2 here. The output is not terminated, because the
  // input length excludes the terminator.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00e9", 1, out, 8, nullptr, nullptr), 2);
  EXPECT_EQ(std::string(out, 2), "\xc3\xa9");
}
}  // namespace
