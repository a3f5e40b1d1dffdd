#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "TrackLib/EventReportDelegate.h"
#include "TrackLib/TrackManager.h"
#include "plugin/HostLists.h"
#include "plugin/LauncherInitMgr.h"
#include "plugin/track/ServerUrls.h"
#include "temp_root.h"
#include "vkn/common/conf/conf.h"

namespace {
struct Url {
  std::string scheme, host, path;
};

// Splits "scheme://host[:port][path]"; an entry with anything else fails the test.
Url Split(const std::string& url) {
  Url out;
  const size_t scheme = url.find("://");
  EXPECT_NE(scheme, std::string::npos) << url;
  // EXPECT_NE only records the failure and carries on, so this return keeps the substr calls below
  // from running with npos.
  if (scheme == std::string::npos) return out;
  out.scheme = url.substr(0, scheme);
  const size_t pathStart = url.find('/', scheme + 3);
  const std::string authority = url.substr(scheme + 3, pathStart - (scheme + 3));
  out.host = authority.substr(0, authority.find(':'));
  if (pathStart != std::string::npos) out.path = url.substr(pathStart);
  return out;
}

// inet_pton returns 1 only for a dotted-decimal IPv4 literal, so host names give false.
bool IsIpv4(const std::string& host) {
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

TEST(HostLists, EachRegionHasItsSchemesInOrderAndPlainBaseUrls) {
  // One row per region, giving the expected scheme and IPv4-ness of each entry by position, so
  // both count and order are checked.
  struct Expected {
    const std::vector<std::string>* list;
    std::vector<std::string> schemes;
    std::vector<bool> ipv4;
  } regions[] = {
      {&g_staticHostsCn, {"https", "http", "https"}, {false, false, true}},
      {&g_staticHostsGlobal, {"https", "http", "http"}, {false, false, true}},
      {&g_staticHostsQuenmoor, {"https", "https"}, {false, false}},
  };
  for (const auto& region : regions) {
    ASSERT_EQ(region.list->size(), region.schemes.size());
    for (size_t i = 0; i < region.list->size(); ++i) {
      const std::string& entry = (*region.list)[i];
      const Url url = Split(entry);
      EXPECT_EQ(url.scheme, region.schemes[i]) << entry;
      EXPECT_EQ(url.path, "") << entry;  // no path, no trailing "/"
      EXPECT_FALSE(url.host.empty()) << entry;
#ifdef ZVX_LOOPBACK_SERVERS
      EXPECT_EQ(url.host, "127.0.0.1") << entry;
#else
      EXPECT_EQ(IsIpv4(url.host), region.ipv4[i]) << entry;
#endif
    }
  }

  ASSERT_EQ(g_dohUrlList.size(), 2u);
  for (const std::string& entry : g_dohUrlList) {
    const Url url = Split(entry);
    EXPECT_EQ(url.scheme, "https") << entry;
    EXPECT_TRUE(IsIpv4(url.host)) << entry;
    EXPECT_EQ(url.path, "/dns-query") << entry;
  }
}

TEST(Regions, NamesAreComparedExactlyAndOtherRegionsTakeTheDefaults) {
  const struct {
    const char* name;
    const Region* region;
  } cases[] = {
      {"cn", &g_regions[0]}, {"global", &g_regions[1]}, {"quenmoor", &g_regions[2]},
      {"CN", nullptr},       {"Global", nullptr},       {"quenmoor ", nullptr},
      {"", nullptr},         {"tw", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindRegion(c.name), c.region) << c.name;
    // Any name without an exact match, including case or trailing-space variants and the empty
    // string, must give the very object FindRegion("cn") returns.
    EXPECT_EQ(&RegionOrDefault(c.name), c.region ? c.region : FindRegion("cn")) << c.name;
  }
}

TEST(Regions, NoTwoRegionsShareAServer) {
  std::set<const std::vector<std::string>*> hostLists;
  std::set<std::string> hosts, countryHosts, words;
  std::set<int> codes;
  // Sets drop repeats, so each set's size equalling the region count below proves host lists,
  // country hosts, SDK region words and codes are all distinct per region.
  for (const Region& region : g_regions) {
    hostLists.insert(region.staticHosts);
#ifndef ZVX_LOOPBACK_SERVERS  // loopback hosts without a port given all point at port 0
    // insert's second is false on a repeat, and the message names the shared host.
    for (const std::string& host : *region.staticHosts) EXPECT_TRUE(hosts.insert(host).second) << host;
    countryHosts.insert(*region.countryHost);
#endif
    words.insert(region.sdkRegion);
    codes.insert(region.sdkRegionCode);
    EXPECT_NE(std::find(g_sdkRegionCodes.begin(), g_sdkRegionCodes.end(), region.sdkRegionCode),
              g_sdkRegionCodes.end())
        << region.name;
  }
  EXPECT_EQ(hostLists.size(), g_regions.size());
#ifndef ZVX_LOOPBACK_SERVERS
  EXPECT_EQ(countryHosts.size(), g_regions.size());
#endif
  EXPECT_EQ(words.size(), g_regions.size());
  EXPECT_EQ(codes.size(), g_regions.size());
}

// Telemetry keeps its own names of the regions (it does not build on the plug-in): they must agree.
TEST(Regions, TelemetryNamesEveryRegionAsTheLauncherHeaderDoes) {
  zvxtest::TempRoot root;
  for (const Region& region : g_regions) {
    VKS_TRACK_DELEGATE::CommonEventExtraHeader header;
    header.sdk_region = region.name;
    // initConf fills the shared Conf singleton, so each pass reads back what the header just
    // passed produced.
    VKS_TRACK_DELEGATE::TrackManager::initConf(header);
    const auto conf = vkn::Conf::getInstance();
    EXPECT_EQ(conf->sdk_region, region.sdkRegion) << region.name;
    EXPECT_EQ(conf->brand_flag, std::string(region.name) == "quenmoor" ? 1 : 0) << region.name;
  }
}

TEST(HostLists, CountriesMapToTheirLanguages) {
  EXPECT_EQ(g_countryLanguageMap, (std::map<std::string, std::string>{{"JP", "ja"}, {"KR", "ko"}}));
}
}  // namespace
