/*
 * Holds the built-in address lists and the region table, and looks regions up by name. With
 * ZVX_LOOPBACK_SERVERS every list is built from LoopbackUrl slots with the same schemes and counts
 * as the production lists. Without it the lists are literals. The table rows point at these lists
 * rather than holding copies. FindRegion and RegionOrDefault only scan the three rows in table
 * order.
 */
#include "plugin/HostLists.h"

#ifdef ZVX_LOOPBACK_SERVERS
#include <initializer_list>

#include "plugin/LoopbackPorts.h"

namespace {
// A region's content hosts with these schemes, slots "static.<region>.<i>".
std::vector<std::string> LoopbackHosts(const char* region, std::initializer_list<const char*> schemes) {
  // The slot index is the count of hosts built so far, so the schemes take slots 0, 1, 2 in order.
  std::vector<std::string> hosts;
  // Example for "cn" with {"https", "http", "https"}: slots "static.cn.0" (https), "static.cn.1"
  // (http) and "static.cn.2" (https).
  for (const char* scheme : schemes)
    hosts.push_back(
        LoopbackUrl(scheme, std::string("static.") + region + "." + std::to_string(hosts.size())));
  return hosts;
}
// One HTTPS country-code slot per region, "country.<region>".
std::string LoopbackCountryHost(const char* region) {
  return LoopbackUrl("https", std::string("country.") + region);
}
}  // namespace

// Scheme order matches the production list below: HTTPS, plain HTTP, HTTPS.
const std::vector<std::string> g_staticHostsCn = LoopbackHosts(kRegionCn, {"https", "http", "https"});
const std::vector<std::string> g_staticHostsGlobal = LoopbackHosts(kRegionGlobal, {"https", "http", "http"});
// Two slots, both HTTPS, like the production list.
const std::vector<std::string> g_staticHostsQuenmoor = LoopbackHosts(kRegionQuenmoor, {"https", "https"});
// Both resolvers take the path "/dns-query" on their own slots "doh.0" and "doh.1".
const std::vector<std::string> g_dohUrlList = {LoopbackUrl("https", "doh.0", "/dns-query"),
                                               LoopbackUrl("https", "doh.1", "/dns-query")};
// The default country service is the "cn" one, which RegionOrDefault also falls back to.
const std::string g_countryHostDefault = LoopbackCountryHost(kRegionCn);
const std::string g_countryHostGlobal = LoopbackCountryHost(kRegionGlobal);
const std::string g_countryHostQuenmoor = LoopbackCountryHost(kRegionQuenmoor);
#else
const std::vector<std::string> g_staticHostsCn = {"https://static.corvane.cn",
                                                  "http://static-backup.corvane.cn", "https://203.0.113.21"};
const std::vector<std::string> g_staticHostsGlobal = {
    "https://static.corvane.com", "http://static-backup.corvane.com", "http://203.0.113.41"};
const std::vector<std::string> g_staticHostsQuenmoor = {"https://static.quenmoor.com",
                                                        "https://static-backup.quenmoor.com"};
const std::vector<std::string> g_dohUrlList = {"https://1.1.1.1/dns-query", "https://8.8.8.8/dns-query"};
const std::string g_countryHostDefault = "https://geo.corvane.cn";
const std::string g_countryHostGlobal = "https://geo.corvane.com";
const std::string g_countryHostQuenmoor = "https://geo.quenmoor.com";
#endif

namespace {
// The agreement pages of the region "quenmoor" for users in Taiwan.
constexpr char kTaiwanPrivacyUrl[] = "https://tw-agreement.qxjgames.com/privacy";
constexpr char kTaiwanTermsUrl[] = "https://tw-agreement.qxjgames.com/termofservice.html";
}  // namespace

// Only the "quenmoor" row has Taiwan agreement pages; the other rows leave both null. The SDK
// codes 1, 2 and 3 follow the row order.
const std::array<Region, 3> g_regions = {{
    {kRegionCn, &g_staticHostsCn, 1, "corvane_official", &g_countryHostDefault, false, nullptr, nullptr},
    {kRegionGlobal, &g_staticHostsGlobal, 2, "corvane_global", &g_countryHostGlobal, true, nullptr, nullptr},
    {kRegionQuenmoor, &g_staticHostsQuenmoor, 3, "quenmoor", &g_countryHostQuenmoor, true, kTaiwanTermsUrl,
     kTaiwanPrivacyUrl},
}};

// Linear scan with an exact, case-sensitive comparison, so "CN" finds nothing.
const Region* FindRegion(const std::string& name) {
  for (const Region& region : g_regions)
    if (name == region.name) return &region;
  return nullptr;
}

const Region& RegionOrDefault(const std::string& name) {
  const Region* region = FindRegion(name);
  // g_regions.front() is the "cn" row, so an empty or unknown name selects its hosts, SDK code and
  // country service.
  return region ? *region : g_regions.front();
}
