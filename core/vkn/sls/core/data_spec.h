// vkn::sls::DataSpec: what every upload carries (topic, source, the common block of per-log fields, the
// tags block of log-group tags and two switches), with its JSON form. Readers take a key only when it is
// present and not null; a value of the wrong type throws nlohmann::json::type_error.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace vkn {
namespace sls {
struct CommonVO {
  std::string media_src;
  std::string os;
  std::string app_id;
  std::string open_id;
  std::string role_id;
  std::string server_id;
  std::string gm_openid;
  std::string env_id;
  std::string sdk_version;
  std::string net_type;
  std::string cpu_mode;
  std::string android_id;
  std::string drm_id;
};

struct TagsVO {
  std::string app_version;
  std::string channel_id = "self-corvane-1";
  std::string cpu_core_number;
  std::string cpu_max_freq;
  std::string density_dpi;
  std::string device_brand;
  std::string device_abi;
  std::string device_carrier;
  std::string device_memory;
  std::string device_model;
  std::string device_name;
  std::string device_type;
  std::string game_id;
  std::string google_aid;
  std::string idfa;
  std::string idfv;
  std::string imei;
  std::string imsi;
  std::string language = "en";
  std::string logger_sdk_version;
  std::string mac_address;
  std::string os_name;
  std::string os_type = "pc";
  std::string os_version = "10";
  std::string package_name;
  std::string real_package_name;
  std::string real_idfa;
  std::string log_session_id;
};

struct DataSpec {
  std::string topic = "zek";
  std::string source;
  CommonVO common;
  TagsVO tags;
  int32_t enable_log_report = 1;
  int32_t enable_debug = 0;
};

void to_json(nlohmann::json& j, const CommonVO& common);
void from_json(const nlohmann::json& j, CommonVO& common);
void to_json(nlohmann::json& j, const TagsVO& tags);
void from_json(const nlohmann::json& j, TagsVO& tags);
// A present common or tags block replaces the whole block, starting from that block's defaults.
void to_json(nlohmann::json& j, const DataSpec& spec);
void from_json(const nlohmann::json& j, DataSpec& spec);
}  // namespace sls
}  // namespace vkn
