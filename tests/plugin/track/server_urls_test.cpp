#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "plugin/LauncherInitMgr.h"
#include "plugin/track/ServerUrls.h"

namespace {
TEST(ServerUrls, TableHasItsCountsAndDistinctHttpsBaseUrls) {
  // The prod row holds 2, 4 and 3 URLs and every other cell holds one, for 15 in all.
  const size_t counts[3][3] = {{1, 1, 1}, {1, 1, 1}, {2, 4, 3}};
  std::set<std::string> seen;
  for (size_t row = 0; row < 3; ++row) {
    for (size_t column = 0; column < 3; ++column) {
      const std::vector<std::string>& cell = g_serverUrlTable[row][column];
      ASSERT_EQ(cell.size(), counts[row][column]) << row << "," << column;
      for (const std::string& url : cell) {
#ifndef ZVX_LOOPBACK_SERVERS  // loopback cells without a port given all point at port 0
        EXPECT_TRUE(seen.insert(url).second) << "in two cells: " << url;
#endif
        ASSERT_EQ(url.rfind("https://", 0), 0u) << url;
        const std::string authority = url.substr(8);
        EXPECT_EQ(authority.find('/'), std::string::npos) << url;  // no path, no trailing "/"
        const std::string host = authority.substr(0, authority.find(':'));
        EXPECT_FALSE(host.empty()) << url;
#ifdef ZVX_LOOPBACK_SERVERS
        EXPECT_EQ(host, "127.0.0.1") << url;
#else
        EXPECT_EQ(authority.find(':'), std::string::npos) << url;
#endif
      }
    }
  }
#ifndef ZVX_LOOPBACK_SERVERS
  EXPECT_EQ(seen.size(), 15u);
#endif
}

class SelectServerUrlsTest : public ::testing::Test {
 protected:
  void SetUp() override { GetServerUrlList().clear(); }
  // The singleton's defaults are restored because other tests read its env and region.
  void TearDown() override {
    GetServerUrlList().clear();
    CLauncherInitMgr::GetInstance().env = "prod";
    CLauncherInitMgr::GetInstance().region = "quenmoor";
  }
  static bool Select(const std::string& env, const std::string& region) {
    CLauncherInitMgr::GetInstance().env = env;
    CLauncherInitMgr::GetInstance().region = region;
    return SelectServerUrls();
  }
};

// Matching ignores case ("PROD", "Uat"). A region that is empty or unknown, such as "tw", falls to
// column 0.
TEST_F(SelectServerUrlsTest, EnvironmentAndRegionPickTheirCell) {
  struct Case {
    const char* env;
    const char* region;
    size_t row, column;
  } cases[] = {
      {"prod", "cn", 2, 0},    {"prod", "global", 2, 1},  {"prod", "quenmoor", 2, 2}, {"prod", "", 2, 0},
      {"prod", "tw", 2, 0},    {"PROD", "Global", 2, 1},  {"Uat", "QUENMOOR", 1, 2},  {"dev", "cn", 0, 0},
      {"dev", "global", 0, 1}, {"dev", "quenmoor", 0, 2}, {"uat", "cn", 1, 0},        {"uat", "global", 1, 1},
  };
  for (const Case& c : cases) {
    // A stale list proves that the cell replaces the list rather than being appended to it.
    GetServerUrlList() = {"https://stale.example"};
    EXPECT_TRUE(Select(c.env, c.region)) << c.env << "/" << c.region;
    EXPECT_EQ(GetServerUrlList(), g_serverUrlTable[c.row][c.column]) << c.env << "/" << c.region;
  }
}

// An environment must match exactly, so "prod " with its trailing space is unknown. In these cases
// the result follows whether the list is non-empty: false when it was empty, true when it already
// held a cell, which it keeps.
TEST_F(SelectServerUrlsTest, UnknownEnvironmentLeavesTheListAsItWas) {
  for (const char* env : {"", "staging", "prod "}) {
    GetServerUrlList().clear();
    EXPECT_FALSE(Select(env, "cn")) << env;
    EXPECT_TRUE(GetServerUrlList().empty()) << env;

    GetServerUrlList() = g_serverUrlTable[0][1];
    EXPECT_TRUE(Select(env, "cn")) << env;
    EXPECT_EQ(GetServerUrlList(), g_serverUrlTable[0][1]) << env;
  }
}
}  // namespace
