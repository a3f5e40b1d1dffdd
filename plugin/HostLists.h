// Built-in address lists, built before the first export runs and never changed: the static content hosts of
// each region (the first is the region's policy URL base; the download switches hosts by attempt number),
// the DNS-over-HTTPS resolvers handed to the downloader, and the UI language of a country. The region table
// below is the one place that names the regions and says what each of them selects.
//
// A build with ZVX_LOOPBACK_SERVERS compiles loopback lists instead, for end-to-end tests: every server is
// on 127.0.0.1, at the port the starting test gives its slot (plugin/LoopbackPorts.h: "static.cn.0" to
// "static.quenmoor.1", "doh.0", "doh.1", "country.cn", "country.global", "country.quenmoor"), with the
// same schemes and shapes as the production lists.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

// Base URLs (scheme and host, no path, no trailing "/"): an HTTPS host, a plain-HTTP host, an HTTPS bare
// IPv4 address.
extern const std::vector<std::string> g_staticHostsCn;
// An HTTPS host, a plain-HTTP host, a plain-HTTP bare IPv4 address.
extern const std::vector<std::string> g_staticHostsGlobal;
// Two HTTPS hosts.
extern const std::vector<std::string> g_staticHostsQuenmoor;
// Two resolver endpoints: HTTPS, a bare IPv4 address, the path "/dns-query".
extern const std::vector<std::string> g_dohUrlList;
// The country-code services (HTTPS base URLs, no trailing "/"): the default one, the global one and the
// second brand's global one.
extern const std::string g_countryHostDefault;
extern const std::string g_countryHostGlobal;
extern const std::string g_countryHostQuenmoor;
// The country-to-language map lives with the start-up data (plugin/LauncherInitMgr.h).

// The server regions a start-up record names ("region").
inline constexpr char kRegionCn[] = "cn";
inline constexpr char kRegionGlobal[] = "global";
inline constexpr char kRegionQuenmoor[] = "quenmoor";

// A region and what hangs on it.
struct Region {
  const char* name;
  const std::vector<std::string>* staticHosts;  // its content hosts
  int sdkRegionCode;                            // its column code of the SDK server table (ServerUrls.h)
  const char* sdkRegion;                        // the region word of the launcher's event header
  const std::string* countryHost;               // its country-code service
  bool agreementLocale;                         // the agreement links take the locale of the user's country
  const char* taiwanTermsUrl;                   // the agreement pages for users in Taiwan; null: none
  const char* taiwanPrivacyUrl;
};
// "cn", "global", "quenmoor", in this order.
extern const std::array<Region, 3> g_regions;
// The region of that name (exact comparison); null for any other name. A region of another name has no
// content hosts and no region word.
const Region* FindRegion(const std::string& name);
// The region of that name; "cn" for any other name: its SDK server and country-code service serve every
// region without their own.
const Region& RegionOrDefault(const std::string& name);
