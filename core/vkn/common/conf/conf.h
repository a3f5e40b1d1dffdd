// vkn::Conf: the one telemetry configuration record of the process. The tracking manager fills it on its
// starting thread and then calls Apply; readers on other threads come later and take no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vkn {
// The SDK server's path of the log-service credential request.
constexpr const char* kSdkSlsTokenPath = "/api/sdk/sls/token";

class Conf {
 public:
  // The process-wide record, created on the first call.
  static std::shared_ptr<Conf> getInstance();

  Conf();

  // Chooses the signing key, works out the language number, collects the device information (once per
  // process) and logs the record (without its keys).
  void Apply();
  // os_version, device_model, cpu_abi, mac_address, os_type and log_session_id.
  void InitDeviceInfo();

  std::string user_agent;
  std::string log_level;
  std::string tolm_env_id;
  std::string sdk_env;
  std::string sdk_region;
  std::string lang;
  std::string gm_openid;
  std::string logic_package_name;
  std::string package_name;
  int32_t lang_type = 0;
  std::string gid;
  std::string app_id;
  std::string game_id;
  std::string app_version;
  std::string channel_id;
  std::string log_session_id;
  std::string device_model;
  std::string density_dpi;
  std::string idfa;
  std::string os_version;
  std::string os_type;
  std::string cpu_abi;
  std::string mac_address;
  std::string sdk_version;
  std::string third_lang;
  int32_t use_alilog_bizlog = 1;
  int32_t use_quenmoor_domain = 0;
  int32_t brand_flag = 0;
  std::string sdk_host;
  std::vector<std::string> sdk_hosts;
  std::string dev_sign_key;
  std::string prod_sign_key;
  std::string active_key;

 private:
  std::once_flag device_info_once_;  // the device information is collected by the first Apply only
};

// The 17 JSON keys of the record (the signing keys are not among them).
void to_json(nlohmann::json& j, const Conf& conf);

// The log session id: MD5 text of a new GUID and the time in milliseconds; false when no GUID can be made.
bool MakeLogSessionId(std::string& out);
// The 20 language codes; a code's position is its language number.
const std::vector<std::string>& GetLangTable();
// The language number of lang (ASCII case-insensitive); false (number untouched) when it is not in the table.
bool GetLangType(const std::string& lang, int& number);
}  // namespace vkn
