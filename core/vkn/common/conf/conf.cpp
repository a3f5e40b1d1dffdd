/*
 * Holds the process's telemetry configuration. getInstance hands out one shared record. Apply
 * derives the signing key and the language number from what callers set, fills the device fields
 * once, and logs the record. to_json exports a subset of the fields that leaves out every key, and
 * the free helpers serve Apply and InitDeviceInfo.
 */
#include "vkn/common/conf/conf.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "json/njson.h"
#include "vkn/common/conf/sign_keys.h"
#include "vkn/common/utils/device.h"
#include "vkn/common/utils/text.h"

namespace vkn {
namespace {
// Casting each char to unsigned char keeps std::tolower defined for bytes above 0x7F.
std::string AsciiLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The tolm_env_id test is a prefix test: "prod-eu" counts, "preprod" does not. sdk_env must equal
// "prod" exactly.
bool IsProduction(const Conf& conf) { return conf.tolm_env_id.find("prod") == 0 || conf.sdk_env == "prod"; }
}  // namespace

std::shared_ptr<Conf> Conf::getInstance() {
  // A function-local static is built once even under concurrent first calls, so every caller
  // shares this one record.
  static const std::shared_ptr<Conf> instance = std::make_shared<Conf>();
  return instance;
}

Conf::Conf()
    : log_level("verbose"),
      channel_id("self-corvane-1"),
      os_version("0"),
      dev_sign_key(kDevSignKey),
      prod_sign_key(kProdSignKey) {}

void Conf::Apply() {
  // call_once keeps later Apply calls from probing the device again or replacing log_session_id.
  std::call_once(device_info_once_, [this] { InitDeviceInfo(); });
  active_key = IsProduction(*this) ? prod_sign_key : dev_sign_key;
  // GetLangType leaves number alone for an unknown lang, so lang_type falls back to 2, which is
  // the table's "ar"; "en" gives 4.
  int number = 2;
  GetLangType(lang, number);
  lang_type = number;
  nlohmann::json j;
  model_to_json(j, *this);
  // The replace handler makes dump substitute invalid UTF-8 in field text instead of throwing.
  LOGV("common conf = %s", j.dump(4, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

void Conf::InitDeviceInfo() {
  os_version = GetOsVersion();
  device_model = "win";
  cpu_abi = "x86";
  mac_address = GetMacAddress();
  os_type = "win";
  // A false result (no GUID) leaves log_session_id as it was.
  MakeLogSessionId(log_session_id);
}

void to_json(nlohmann::json& j, const Conf& conf) {
  j["tolm_env_id"] = conf.tolm_env_id;
  j["sdk_region"] = conf.sdk_region;
  j["sdk_env"] = conf.sdk_env;
  j["lang"] = conf.lang;
  j["lang_type"] = conf.lang_type;
  j["app_version"] = conf.app_version;
  j["app_id"] = conf.app_id;
  j["game_id"] = conf.game_id;
  j["channel_id"] = conf.channel_id;
  j["logic_package_name"] = conf.logic_package_name;
  j["package_name"] = conf.package_name;
  j["device_model"] = conf.device_model;
  j["idfa"] = conf.idfa;
  j["log_session_id"] = conf.log_session_id;
  j["third_lang"] = conf.third_lang;
  j["use_alilog_bizlog"] = conf.use_alilog_bizlog;
  j["use_quenmoor_domain"] = conf.use_quenmoor_domain;
}

bool MakeLogSessionId(std::string& out) {
  GUID guid{};
  if (FAILED(CoCreateGuid(&guid))) return false;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  constexpr ULONGLONG kTicksTo1970 = 116444736000000000ULL;
  // FILETIME counts 100-nanosecond ticks. Subtracting kTicksTo1970 and dividing by 10000 gives
  // milliseconds.
  const ULONGLONG ms = (ticks - kTicksTo1970) / 10000;
  out = Md5Hex(FormatGuid(guid) + "-" + std::to_string(ms));
  return true;
}

const std::vector<std::string>& GetLangTable() {
  static const std::vector<std::string> table = {"zh_CN", "zh_TW", "ar", "de", "en", "es", "fr",
                                                 "hi",    "id",    "it", "ja", "ko", "ms", "pl",
                                                 "pt_BR", "ru",    "th", "tr", "vi", "tl"};
  return table;
}

bool GetLangType(const std::string& lang, int& number) {
  const std::string wanted = AsciiLower(lang);
  const auto& table = GetLangTable();
  for (size_t i = 0; i < table.size(); ++i) {
    // Both sides are lowered, so "ZH_cn" matches index 0; the first match wins.
    if (AsciiLower(table[i]) == wanted) {
      number = static_cast<int>(i);
      return true;
    }
  }
  return false;
}
}  // namespace vkn
