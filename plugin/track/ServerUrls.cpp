/*
 * Holds the SDK server table, three environments by three regions, and copies one cell into the
 * process-wide list for the start-up record's env and region. SelectServerUrls reads
 * CLauncherInitMgr's fields, so its result has meaning only after the record is loaded. With
 * ZVX_LOOPBACK_SERVERS, each cell holds as many loopback URLs as its real counterpart. These are
 * built when the library loads, so the port variable must be set before then.
 */
#include "plugin/track/ServerUrls.h"

#include <algorithm>

#include "plugin/HostLists.h"
#include "plugin/LauncherInitMgr.h"
#include "pulib/SysUtils.h"
#ifdef ZVX_LOOPBACK_SERVERS
#include "plugin/LoopbackPorts.h"
#endif

namespace {
#ifdef ZVX_LOOPBACK_SERVERS
// The cell of ENV and REGION with COUNT URLs, slots "sdk.<env>.<region>.<i>".
std::vector<std::string> LoopbackCell(const char* env, const char* region, int count) {
  std::vector<std::string> cell;
  for (int i = 0; i < count; ++i)
    cell.push_back(LoopbackUrl("https", std::string("sdk.") + env + "." + region + "." + std::to_string(i)));
  return cell;
}
const std::vector<std::string> kDevCn = LoopbackCell("dev", kRegionCn, 1);
const std::vector<std::string> kDevGlobal = LoopbackCell("dev", kRegionGlobal, 1);
const std::vector<std::string> kDevQuenmoor = LoopbackCell("dev", kRegionQuenmoor, 1);
const std::vector<std::string> kUatCn = LoopbackCell("uat", kRegionCn, 1);
const std::vector<std::string> kUatGlobal = LoopbackCell("uat", kRegionGlobal, 1);
const std::vector<std::string> kUatQuenmoor = LoopbackCell("uat", kRegionQuenmoor, 1);
const std::vector<std::string> kProdCn = LoopbackCell("prod", kRegionCn, 2);
const std::vector<std::string> kProdGlobal = LoopbackCell("prod", kRegionGlobal, 4);
const std::vector<std::string> kProdQuenmoor = LoopbackCell("prod", kRegionQuenmoor, 3);
#else
const std::vector<std::string> kDevCn = {"https://sdk-api-dev.corvane.cn"};
const std::vector<std::string> kDevGlobal = {"https://sdk-api-dev.corvane.com"};
const std::vector<std::string> kDevQuenmoor = {"https://sdk-api-dev.quenmoor.com"};
const std::vector<std::string> kUatCn = {"https://sdk-api-uat.corvane.cn"};
const std::vector<std::string> kUatGlobal = {"https://sdk-api-uat.corvane.com"};
const std::vector<std::string> kUatQuenmoor = {"https://sdk-api-uat.quenmoor.com"};
const std::vector<std::string> kProdCn = {"https://sdk-api.corvane.cn", "https://sdk-api-backup.corvane.cn"};
const std::vector<std::string> kProdGlobal = {
    "https://sdk-api.corvane.com", "https://sdk-api-backup.corvane.com", "https://sdk-api-sg.corvane.com",
    "https://sdk-api-us.corvane.com"};
const std::vector<std::string> kProdQuenmoor = {
    "https://sdk-api.quenmoor.com", "https://sdk-api-backup.quenmoor.com", "https://sdk-api-eu.quenmoor.com"};
#endif
}  // namespace

// Rows follow g_sdkEnvNames and columns follow g_sdkRegionCodes, so sdkRegionCode 1, 2 and 3 pick
// the first, second and third cell of a row.
const ServerUrlTable g_serverUrlTable = {{
    {kDevCn, kDevGlobal, kDevQuenmoor},
    {kUatCn, kUatGlobal, kUatQuenmoor},
    {kProdCn, kProdGlobal, kProdQuenmoor},
}};

const std::array<std::string, 3> g_sdkEnvNames = {"dev", "uat", "prod"};
const std::array<int, 3> g_sdkRegionCodes = {1, 2, 3};

std::vector<std::string>& GetServerUrlList() {
  static std::vector<std::string> list;
  return list;
}

bool SelectServerUrls() {
  const CLauncherInitMgr& init = CLauncherInitMgr::GetInstance();
  const std::string region = PULIB::ToLower(init.region);
  const std::string env = PULIB::ToLower(init.env);

  std::vector<std::string>& list = GetServerUrlList();
  const auto row = std::find(g_sdkEnvNames.begin(), g_sdkEnvNames.end(), env);
  // An env other than dev, uat or prod leaves the list as the last call left it, which is empty on
  // the first call. Example: env "Prod" with a region of code 2 picks row 2, column 1, which holds
  // the four prod URLs of the second column.
  if (row != g_sdkEnvNames.end()) {
    const auto column =
        std::find(g_sdkRegionCodes.begin(), g_sdkRegionCodes.end(), RegionOrDefault(region).sdkRegionCode);
    list = g_serverUrlTable[row - g_sdkEnvNames.begin()][column - g_sdkRegionCodes.begin()];
  }
  return !list.empty();
}
