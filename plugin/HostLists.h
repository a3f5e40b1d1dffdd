// Built-in address lists, built before the first export runs and never changed: the static content hosts of
// each region (the first is the region's policy URL base; the download switches hosts by attempt number),
// the DNS-over-HTTPS resolvers handed to the downloader, and the UI language of a country.
//
// A build with ZVX_LOOPBACK_SERVERS compiles loopback lists instead, for end-to-end tests: every server is
// on 127.0.0.1 at a fixed port (content hosts 47101-47103 "cn", 47111-47113 "global", 47121-47122
// "quenmoor"; resolvers 47131 and 47132), with the same schemes and shapes as the production lists.
#pragma once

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
// second brand's global one. Loopback build: 47141-47143.
extern const std::string g_countryHostDefault;
extern const std::string g_countryHostGlobal;
extern const std::string g_countryHostQuenmoor;
// The country-to-language map lives with the start-up data (plugin/LauncherInitMgr.h).
