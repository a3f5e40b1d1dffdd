/*
 * Reads the plain-JSON package list and copies the latest version's fields into public members.
 * FindLatestVersion locates the "latest_version" object in either the bare form or the
 * switch-server envelope. parse then takes each field only when its JSON type matches, so a
 * missing or mistyped key keeps its earlier value, such as a version_code of -1.
 */
#include "pulib/LauncherPackMgr.h"

#include <nlohmann/json.hpp>
#include <type_traits>

#include "filelog/timber.h"
#include "json/njson_console.h"

namespace {
// The latest-version object of the list; null when there is none to take. An envelope counts only for a
// list from the switch server whose "code" is the integer 0.
const nlohmann::json* FindLatestVersion(const nlohmann::json& value, bool fromSwitchServer, bool& envelope) {
  envelope = false;
  if (!value.is_object()) return nullptr;
  if (fromSwitchServer) {
    const auto code = value.find("code");
    const auto data = value.find("data");
    // A switch-server reply whose code is not the integer 0, or that has no non-null data, falls
    // through to a top-level "latest_version" lookup.
    if (code != value.end() && code->is_number_integer() && code->get<int64_t>() == 0 &&
        data != value.end() && !data->is_null()) {
      envelope = true;
      // envelope stays true here, so parse reports success without changing any field.
      if (!data->is_object()) return nullptr;
      const auto latest = data->find("latest_version");
      return latest == data->end() ? nullptr : &*latest;
    }
  }
  const auto latest = value.find("latest_version");
  return latest == value.end() ? nullptr : &*latest;
}
}  // namespace

bool CLauncherPackMgr::Init(const std::wstring& path, bool fromSwitchServer) {
  TIMBER_TRACE_SCOPE();
  if (path.empty()) {
    LOGE("path is empty.");
    return false;
  }
  m_filePath = path;
  std::string text;
  // The list is read as plain text, matching its unenciphered JSON form.
  if (!Read(text, false) || text.empty()) {
    LOGE("load file failed.");
    return false;
  }
  return parse(text, fromSwitchServer);
}

bool CLauncherPackMgr::parse(const std::string& text, bool fromSwitchServer) {
  LOGE("jsonData is [%s].", text.c_str());
  const nlohmann::json value = json_from_str(text);
  if (value.is_null()) {
    LOGE("jsonstr is null.");
    return false;
  }
  bool envelope = false;
  const nlohmann::json* latest = FindLatestVersion(value, fromSwitchServer, envelope);
  if (latest == nullptr) {
    if (envelope) return true;  // an envelope without a latest version changes nothing
    LOGE("parse failed.");
    return false;
  }
  if (!latest->is_object()) {
    LOGE("parse failed.");
    return false;
  }
  const auto takeString = [latest](const char* key, std::string& field) {
    const auto it = latest->find(key);
    if (it != latest->end() && it->is_string()) field = it->get<std::string>();
  };
  const auto takeInteger = [latest](const char* key, auto& field) {
    const auto it = latest->find(key);
    if (it != latest->end() && it->is_number_integer())
      field = static_cast<std::remove_reference_t<decltype(field)>>(it->get<int64_t>());
  };
  takeString("download_url", download_url);
  takeString("pack_md5", pack_md5);
  takeInteger("pack_size", pack_size);
  takeString("version", version);
  takeInteger("version_code", version_code);
  takeInteger("update_strategy", update_strategy);
  return true;
}
