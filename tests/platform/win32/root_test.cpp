#include "win32/root.h"

#include <gtest/gtest.h>

#include "temp_root.h"
#include "win32/codec.h"
#include "win32/errors.h"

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
  };
  for (const auto& k : cases) {
    std::string host;
    EXPECT_EQ(win32::ToHostPath(k.windows, host), static_cast<DWORD>(ERROR_SUCCESS))
        << win32::WideToUtf8(k.windows);
    EXPECT_EQ(host, k.host) << win32::WideToUtf8(k.windows);
  }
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
      {std::wstring(L"C:\\a\0b", 6), ERROR_INVALID_NAME},
      {L"C:\\a<b", ERROR_INVALID_NAME},
      {L"C:\\a\\b:c", ERROR_INVALID_NAME},
      {L"", ERROR_INVALID_NAME},
  };
  for (const auto& k : cases) {
    std::string host = "unchanged";
    EXPECT_EQ(win32::ToHostPath(k.windows, host), k.error) << win32::WideToUtf8(k.windows);
    EXPECT_TRUE(host.empty());
    SetLastError(0);
    EXPECT_EQ(win32::HostPath(k.windows), "");
    EXPECT_EQ(GetLastError(), k.error);
  }
}

TEST_F(RootTest, ExistingEntriesAreMatchedCaseInsensitively) {
  zvxtest::WriteHostFile(root_.driveC() + "/Program Files/Game/Launcher.exe", "x");
  EXPECT_EQ(win32::HostPath(L"C:\\PROGRAM FILES\\game\\launcher.EXE"),
            root_.driveC() + "/Program Files/Game/Launcher.exe");
  // A missing tail keeps its spelling under the resolved folder.
  EXPECT_EQ(win32::HostPath(L"c:\\program files\\NEW\\x"), root_.driveC() + "/Program Files/NEW/x");
}

TEST(Codec, ConvertsBetweenUtf8Utf16AndWideReplacingBadInput) {
  const std::wstring wide = L"A\u00e9\u4e2d\U0001F600";
  EXPECT_EQ(win32::Utf8ToWide(win32::WideToUtf8(wide)), wide);
  EXPECT_EQ(win32::Utf16ToWide(win32::WideToUtf16(wide)), wide);
  EXPECT_EQ(win32::WideToUtf16(L"\U0001F600").size(), 2u);
  EXPECT_EQ(win32::Utf8ToWide("a\xff"
                              "b\xe4\xb8"),
            L"a\uFFFDb\uFFFD\uFFFD");
  EXPECT_EQ(win32::Utf8ToWide("\xc0\xaf"), L"\uFFFD\uFFFD");  // overlong '/'
  EXPECT_EQ(win32::Utf16ToWide(u"x\xD800y"), L"x\uFFFDy");
  EXPECT_TRUE(win32::EqualsNoCase(L"Game.LNK", L"game.lnk"));
  EXPECT_TRUE(win32::EqualsNoCase(L"\u00c9T\u00c9 \u0416", L"\u00e9t\u00e9 \u0436"));  // not only ASCII
}

TEST(Codec, MultiByteToWideCharFollowsTheWindowsSizingRules) {
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xc3\xa9", -1, nullptr, 0), 3);  // with terminator
  wchar_t buf[8] = {};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "h\xc3\xa9", -1, buf, 8), 3);
  EXPECT_EQ(std::wstring(buf), L"h\u00e9");
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, buf, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  char out[8] = {};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00e9", 1, out, 8, nullptr, nullptr), 2);
  EXPECT_EQ(std::string(out, 2), "\xc3\xa9");
}
}  // namespace
