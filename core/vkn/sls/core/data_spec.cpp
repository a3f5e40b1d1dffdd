/*
 * Converts the log data specification to and from JSON. Each of the two blocks is described once
 * by a table of key and member-pointer pairs, and WriteBlock and ReadBlock walk that table in both
 * directions, so each string field of a block needs one table entry. A missing or null member
 * leaves its field alone, while a member of the wrong type throws nlohmann::json::type_error.
 */
#include "vkn/sls/core/data_spec.h"

#include "json/njson_member.h"

namespace vkn {
namespace sls {
namespace {
// A pointer to a std::string member lets one table serve both reading and writing; only string
// fields fit.
template <typename Block>
struct Field {
  const char* key;
  std::string Block::*member;
};

const Field<CommonVO> kCommonFields[] = {
    {"media_src", &CommonVO::media_src},     {"os", &CommonVO::os},
    {"app_id", &CommonVO::app_id},           {"open_id", &CommonVO::open_id},
    {"role_id", &CommonVO::role_id},         {"server_id", &CommonVO::server_id},
    {"gm_openid", &CommonVO::gm_openid},     {"env_id", &CommonVO::env_id},
    {"sdk_version", &CommonVO::sdk_version}, {"net_type", &CommonVO::net_type},
    {"cpu_mode", &CommonVO::cpu_mode},       {"android_id", &CommonVO::android_id},
    {"drm_id", &CommonVO::drm_id},
};

const Field<TagsVO> kTagsFields[] = {
    {"app_version", &TagsVO::app_version},
    {"channel_id", &TagsVO::channel_id},
    {"cpu_core_number", &TagsVO::cpu_core_number},
    {"cpu_max_freq", &TagsVO::cpu_max_freq},
    {"density_dpi", &TagsVO::density_dpi},
    {"device_brand", &TagsVO::device_brand},
    {"device_abi", &TagsVO::device_abi},
    {"device_carrier", &TagsVO::device_carrier},
    {"device_memory", &TagsVO::device_memory},
    {"device_model", &TagsVO::device_model},
    {"device_name", &TagsVO::device_name},
    {"device_type", &TagsVO::device_type},
    {"game_id", &TagsVO::game_id},
    {"google_aid", &TagsVO::google_aid},
    {"idfa", &TagsVO::idfa},
    {"idfv", &TagsVO::idfv},
    {"imei", &TagsVO::imei},
    {"imsi", &TagsVO::imsi},
    {"language", &TagsVO::language},
    {"logger_sdk_version", &TagsVO::logger_sdk_version},
    {"mac_address", &TagsVO::mac_address},
    {"os_name", &TagsVO::os_name},
    {"os_type", &TagsVO::os_type},
    {"os_version", &TagsVO::os_version},
    {"package_name", &TagsVO::package_name},
    {"real_package_name", &TagsVO::real_package_name},
    {"real_idfa", &TagsVO::real_idfa},
    {"log_session_id", &TagsVO::log_session_id},
};

void ReadString(const nlohmann::json& j, const char* key, std::string& field) {
  if (const nlohmann::json* value = njson::Present(j, key)) {
    // The type is checked first, so a number such as 5 throws before field is touched.
    if (!value->is_string())
      throw nlohmann::json::type_error::create(
          302, std::string("type must be string, but is ") + value->type_name(), value);
    field = value->get<std::string>();
  }
}

void ReadInt(const nlohmann::json& j, const char* key, int32_t& field) {
  if (const nlohmann::json* value = njson::Present(j, key)) {
    if (!value->is_number())
      throw nlohmann::json::type_error::create(
          302, std::string("type must be number, but is ") + value->type_name(), value);
    // Get truncates a float that fits (1.9 gives 1) and throws for one outside int32_t, such as
    // 3e9. true is not a number and throws above.
    field = njson::Get<int32_t>(*value);
  }
}

template <typename Block, size_t N>
void WriteBlock(nlohmann::json& j, const Block& block, const Field<Block> (&fields)[N]) {
  // j is reset first, so earlier contents are dropped. nlohmann::json's default object keeps keys
  // sorted, not in table order.
  j = nlohmann::json::object();
  for (const auto& field : fields) j[field.key] = block.*field.member;
}

template <typename Block, size_t N>
void ReadBlock(const nlohmann::json& j, Block& block, const Field<Block> (&fields)[N]) {
  // Fields are assigned one by one, so a bad member part-way through leaves the earlier ones
  // already changed.
  for (const auto& field : fields) ReadString(j, field.key, block.*field.member);
}
}  // namespace

void to_json(nlohmann::json& j, const CommonVO& common) { WriteBlock(j, common, kCommonFields); }
void from_json(const nlohmann::json& j, CommonVO& common) { ReadBlock(j, common, kCommonFields); }
void to_json(nlohmann::json& j, const TagsVO& tags) { WriteBlock(j, tags, kTagsFields); }
void from_json(const nlohmann::json& j, TagsVO& tags) { ReadBlock(j, tags, kTagsFields); }

void to_json(nlohmann::json& j, const DataSpec& spec) {
  j = nlohmann::json::object();
  j["topic"] = spec.topic;
  j["source"] = spec.source;
  j["common"] = spec.common;
  j["tags"] = spec.tags;
  j["enable_log_report"] = spec.enable_log_report;
  j["enable_debug"] = spec.enable_debug;
}

void from_json(const nlohmann::json& j, DataSpec& spec) {
  ReadString(j, "topic", spec.topic);
  ReadString(j, "source", spec.source);
  if (const nlohmann::json* common = njson::Present(j, "common")) {
    // A present block starts from defaults, so its missing members are cleared rather than kept. A
    // non-object such as 5 reads nothing and leaves a default CommonVO without an error.
    spec.common = CommonVO();
    from_json(*common, spec.common);
  }
  if (const nlohmann::json* tags = njson::Present(j, "tags")) {
    spec.tags = TagsVO();
    from_json(*tags, spec.tags);
  }
  // topic, source and the blocks are already set if either flag throws.
  ReadInt(j, "enable_log_report", spec.enable_log_report);
  ReadInt(j, "enable_debug", spec.enable_debug);
}
}  // namespace sls
}  // namespace vkn
