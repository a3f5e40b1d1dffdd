#include "pulib/BackDoorMgr.h"

#include <nlohmann/json.hpp>

#include "filelog/timber.h"
#include "json/njson_console.h"
#include "json/njson_member.h"
#include "pulib/StringUtils.h"
#include "pulib/ZoneMark.h"

namespace {
// A JSON number as a 32-bit number: integers keep their low 32 bits, floating values are truncated (false
// when they do not fit), booleans count 0 or 1 where allowed. False for any other type.
bool ToInt32(const nlohmann::json& value, bool allowBoolean, int32_t& out) {
  if (value.is_number_integer()) {
    out = static_cast<int32_t>(value.get<int64_t>());
  } else if (value.is_number_float()) {
    if (!njson::FitsInteger<int32_t>(value)) return false;
    out = static_cast<int32_t>(value.get<double>());
  } else if (allowBoolean && value.is_boolean()) {
    out = value.get<bool>() ? 1 : 0;
  } else {
    return false;
  }
  return true;
}
}  // namespace

bool CBackDoorMgr::Load(const std::wstring& path) {
  if (path.empty()) return false;
  m_filePath = path;
  // A file saved from the web (a page can have the browser put one beside the installer) never switches.
  if (const int zone = PULIB::ReadZoneMark(path); PULIB::IsMarkedFromInternet(zone)) {
    LOGW("envConfig.dat ignored: %s was saved from the %s zone (ZoneId=%d)", WideToUtf8(path).c_str(),
         zone == PULIB::kZoneInternet ? "Internet" : "Restricted", zone);
    return false;
  }
  std::string text;
  if (!Read(text, false) || text.empty()) return false;
  return parse(text);
}

bool CBackDoorMgr::parse(const std::string& text) {
  const nlohmann::json value = json_from_str(text);
  if (value.is_null()) return false;
  if (!value.is_object()) return true;

  // Read into locals: a key of the wrong type leaves every field as it was.
  std::string newDomain = domain, newStatus = status;
  int32_t newLauncherOn = launcher_on, newSliceSize = sliceSize, newSliceThreadCount = sliceThreadCount;
  try {
    const struct {
      const char* key;
      bool allowBoolean;
      int32_t& field;
    } numbers[] = {{"launcher_on", false, newLauncherOn},
                   {"sliceSize", true, newSliceSize},
                   {"sliceThreadCount", true, newSliceThreadCount}};
    for (const auto& number : numbers) {
      const auto it = value.find(number.key);
      if (it != value.end() && !ToInt32(*it, number.allowBoolean, number.field)) {
        LOGE("envConfig.dat parse failed: %s is no 32-bit number (%s)", number.key, it->type_name());
        return false;
      }
    }
    if (const auto it = value.find("domain"); it != value.end()) newDomain = it->get<std::string>();
    if (const auto it = value.find("status"); it != value.end()) newStatus = it->get<std::string>();
  } catch (const std::exception& e) {
    LOGE("envConfig.dat parse failed: %s", e.what());
    return false;
  }
  domain = newDomain;
  launcher_on = newLauncherOn;
  status = newStatus;
  sliceSize = newSliceSize;
  sliceThreadCount = newSliceThreadCount;
  return true;
}

std::string CBackDoorMgr::GetListUrl(const std::string& channelName) const {
  return domain + "/api/v2/launcherpack/list?channel_name=" + channelName;
}
