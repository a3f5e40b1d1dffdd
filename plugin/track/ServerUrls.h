// The SDK server's API base URLs per environment and region, built before the first export runs and never
// changed, and the process-wide list that start-up picks from them for telemetry.
//
// A build with ZVX_LOOPBACK_SERVERS compiles a loopback table instead, for end-to-end tests: every URL is
// "https://127.0.0.1:<port>", the port the starting test gives its slot "sdk.<env>.<region>.<i>"
// (plugin/LoopbackPorts.h), in the same counts as production.
#pragma once

#include <array>
#include <string>
#include <vector>

// Rows: the environments of g_sdkEnvNames; columns: the region codes of g_sdkRegionCodes. Each cell is an
// ordered list of HTTPS base URLs (scheme and host, no path, no trailing "/"); its first URL is the one used.
// No URL occurs in two cells.
using ServerUrlTable = std::array<std::array<std::vector<std::string>, 3>, 3>;
extern const ServerUrlTable g_serverUrlTable;

// "dev", "uat", "prod": rows 0, 1, 2.
extern const std::array<std::string, 3> g_sdkEnvNames;
// The regions' codes (plugin/HostLists.h; every other region takes the code of "cn"): columns 0, 1, 2.
extern const std::array<int, 3> g_sdkRegionCodes;

// The selected URLs; empty until SelectServerUrls fills it. Written and read on the script's thread.
std::vector<std::string>& GetServerUrlList();

// Replaces the list with the cell of the start-up data's environment and region (both lower-cased); an
// environment other than "dev", "uat" and "prod" leaves the list unchanged. True when the list then holds
// at least one URL.
bool SelectServerUrls();
