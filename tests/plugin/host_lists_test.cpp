#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/HostLists.h"
#include "plugin/LauncherInitMgr.h"

namespace {
struct Url {
  std::string scheme, host, path;
};

// Splits "scheme://host[:port][path]"; an entry with anything else fails the test.
Url Split(const std::string& url) {
  Url out;
  const size_t scheme = url.find("://");
  EXPECT_NE(scheme, std::string::npos) << url;
  if (scheme == std::string::npos) return out;
  out.scheme = url.substr(0, scheme);
  const size_t pathStart = url.find('/', scheme + 3);
  const std::string authority = url.substr(scheme + 3, pathStart - (scheme + 3));
  out.host = authority.substr(0, authority.find(':'));
  if (pathStart != std::string::npos) out.path = url.substr(pathStart);
  return out;
}

bool IsIpv4(const std::string& host) {
  in_addr address{};
  return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

TEST(HostLists, EachRegionHasItsSchemesInOrderAndPlainBaseUrls) {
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

TEST(HostLists, CountriesMapToTheirLanguages) {
  EXPECT_EQ(g_countryLanguageMap, (std::map<std::string, std::string>{{"JP", "ja"}, {"KR", "ko"}}));
}
}  // namespace
