// The install window's size text, path root and title rules, and its country-code service.
#include <gtest/gtest.h>

#include "plugin/HostLists.h"
#include "plugin/LauncherApp.h"
#include "plugin/LauncherInitMgr.h"
#include "temp_root.h"
#include "ui/InstallWnd.h"

namespace {
// Checks the install window's static helpers against tables of cases: size text, appending the
// title to a path, a path's root and whether that root exists, and the country-code address chosen
// by region. Each loop streams the failing input, so a failure names its case.
TEST(InstallWnd, FormatSizeBoundariesAreStrict) {
  const struct {
    uint64_t bytes;
    const wchar_t* text;
  } cases[] = {
      {0, L"0.0BYTE"},           {512, L"512.0BYTE"},    {1024, L"1024.0BYTE"},
      {1025, L"1.0KB"},          {1048576, L"1024.0KB"}, {314572800, L"300.0MB"},
      {1073741824, L"1024.0MB"}, {1073741825, L"1.0G"},  {5368709120ULL, L"5.0G"},
  };
  // A unit changes only strictly above 1024 of the smaller one: 1024 stays 1024.0BYTE while 1025
  // becomes 1.0KB, and 1073741824 is 1024.0MB while 1073741825 is 1.0G.
  for (const auto& c : cases) EXPECT_EQ(CInstallWnd::FormatSize(c.bytes), c.text) << c.bytes;
}

TEST(InstallWnd, TitleIsAppendedUnlessItIsTheLastPart) {
  const struct {
    const wchar_t* path;
    const wchar_t* result;
  } cases[] = {
      {L"D:\\Games", L"D:\\Games\\Game Launcher"},
      {L"D:\\Games\\", L"D:\\Games\\Game Launcher"},
      {L"D:\\Games\\Game Launcher", L"D:\\Games\\Game Launcher"},
      {L"D:\\Games\\game launcher", L"D:\\Games\\game launcher\\Game Launcher"},
      {L"D:/Games/Game Launcher", L"D:/Games/Game Launcher"},
      {L"D:\\", L"D:\\Game Launcher"},
      {L"D:", L"D:Game Launcher"},
  };
  // The last part must match the title exactly, case included, or the title is appended. A
  // trailing backslash is not doubled, and a bare "D:" gets no separator.
  for (const auto& c : cases)
    EXPECT_EQ(CInstallWnd::AppendTitle(c.path, L"Game Launcher"), c.result) << c.path;
}

class InstallWndDisk : public zvxtest::RootTest {};

TEST_F(InstallWndDisk, OnlyAnExistingRootWithABackslashCounts) {
  const struct {
    const wchar_t* path;
    const wchar_t* root;
    bool exists;
  } cases[] = {
      {L"C:\\Games\\x", L"C:\\", true},
      {L"C:/Games", L"C:/", false},
      {L"C:", L"C:", false},
      {L"Q:\\Games", L"Q:\\", false},
      {L"Games\\x", L"", false},
      {L"", L"", false},
      {L"\\\\server\\share\\x", L"\\\\server\\share\\", false},
  };
  // Only a root ending in a backslash on an existing drive counts. "C:/", a UNC share and the
  // absent Q: drive all report false.
  for (const auto& c : cases) {
    EXPECT_EQ(CInstallWnd::GetPathRoot(c.path), c.root) << c.path;
    EXPECT_EQ(CInstallWnd::IsDiskExist(c.path), c.exists) << c.path;
  }
}
TEST(InstallWnd, TheCountryCodeServiceIsTheRegions) {
  const struct {
    const char* region;
    const std::string& host;
  } cases[] = {
      {"global", g_countryHostGlobal}, {"quenmoor", g_countryHostQuenmoor}, {"cn", g_countryHostDefault},
      {"", g_countryHostDefault},      {"Global", g_countryHostDefault},    {"eu", g_countryHostDefault},
  };
  // The region lives in a shared singleton, so it is kept here and put back at the end for later
  // tests.
  const std::string kept = CLauncherInitMgr::GetInstance().region;
  for (const auto& c : cases) {
    CLauncherInitMgr::GetInstance().region = c.region;
    // Region names match case-sensitively: "Global" falls to the default host.
    EXPECT_EQ(CLauncherApp::GetInstance().GetCountryCodeUrl(), c.host + "/api/user_country") << c.region;
  }
  CLauncherInitMgr::GetInstance().region = kept;
}
}  // namespace
