#include "plugin/HostLists.h"

#ifdef ZVX_LOOPBACK_SERVERS
const std::vector<std::string> g_staticHostsCn = {"https://127.0.0.1:47101", "http://127.0.0.1:47102",
                                                  "https://127.0.0.1:47103"};
const std::vector<std::string> g_staticHostsGlobal = {"https://127.0.0.1:47111", "http://127.0.0.1:47112",
                                                      "http://127.0.0.1:47113"};
const std::vector<std::string> g_staticHostsQuenmoor = {"https://127.0.0.1:47121", "https://127.0.0.1:47122"};
const std::vector<std::string> g_dohUrlList = {"https://127.0.0.1:47131/dns-query",
                                               "https://127.0.0.1:47132/dns-query"};
const std::string g_countryHostDefault = "https://127.0.0.1:47141";
const std::string g_countryHostGlobal = "https://127.0.0.1:47142";
const std::string g_countryHostQuenmoor = "https://127.0.0.1:47143";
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
