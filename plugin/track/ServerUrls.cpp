#include "plugin/track/ServerUrls.h"

#include <algorithm>

#include "plugin/LauncherInitMgr.h"
#include "pulib/SysUtils.h"

namespace {
#ifdef ZVX_LOOPBACK_SERVERS
const std::vector<std::string> kDevCn = {"https://127.0.0.1:47201"};
const std::vector<std::string> kDevGlobal = {"https://127.0.0.1:47202"};
const std::vector<std::string> kDevQuenmoor = {"https://127.0.0.1:47203"};
const std::vector<std::string> kUatCn = {"https://127.0.0.1:47204"};
const std::vector<std::string> kUatGlobal = {"https://127.0.0.1:47205"};
const std::vector<std::string> kUatQuenmoor = {"https://127.0.0.1:47206"};
const std::vector<std::string> kProdCn = {"https://127.0.0.1:47207", "https://127.0.0.1:47208"};
const std::vector<std::string> kProdGlobal = {"https://127.0.0.1:47209", "https://127.0.0.1:47210",
                                              "https://127.0.0.1:47211", "https://127.0.0.1:47212"};
const std::vector<std::string> kProdQuenmoor = {"https://127.0.0.1:47213", "https://127.0.0.1:47214",
                                                "https://127.0.0.1:47215"};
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

int RegionCode(const std::string& region) {
  if (region == "quenmoor") return 3;
  if (region == "global") return 2;
  return 1;
}
}  // namespace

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
  if (row != g_sdkEnvNames.end()) {
    const auto column = std::find(g_sdkRegionCodes.begin(), g_sdkRegionCodes.end(), RegionCode(region));
    list = g_serverUrlTable[row - g_sdkEnvNames.begin()][column - g_sdkRegionCodes.begin()];
  }
  return !list.empty();
}
