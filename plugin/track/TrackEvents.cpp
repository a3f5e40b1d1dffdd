/*
 * Builds the installer's three event kinds and turns them into JSON. Each constructor moves its
 * strings into the fields and hands the event name and action to the INAction base. Each toJson
 * fills an empty JSON value through model_to_json with the event itself. The free to_json
 * overloads write that kind's own keys, named like its fields, and then call the base's to_json on
 * the same object.
 */
#include "plugin/track/TrackEvents.h"

#include <utility>

#include "json/njson.h"

// The event name and action go to the base first, because the base is built before the fields. The
// strings are taken by value and moved into place.
CTrackLauncherInstallBase::CTrackLauncherInstallBase(std::string destAppVersion, int64_t destAppVersionCode,
                                                     std::string source, int32_t packageType,
                                                     std::string eventName, std::string action)
    : INAction(std::move(eventName), std::move(action)),
      dest_app_version(std::move(destAppVersion)),
      dest_app_version_code(destAppVersionCode),
      source(std::move(source)),
      package_type(packageType) {}

// Returns a new JSON value on each call; nothing is kept on the event.
nlohmann::json CTrackLauncherInstallBase::toJson() const {
  nlohmann::json value;
  model_to_json(value, *this);
  return value;
}

CTrackLauncherUpdateBase::CTrackLauncherUpdateBase(std::string destAppVersion, int64_t destAppVersionCode,
                                                   int32_t updateSource, int32_t packageType,
                                                   std::string eventName, std::string action)
    : INAction(std::move(eventName), std::move(action)),
      dest_app_version(std::move(destAppVersion)),
      dest_app_version_code(destAppVersionCode),
      update_source(updateSource),
      package_type(packageType) {}

nlohmann::json CTrackLauncherUpdateBase::toJson() const {
  nlohmann::json value;
  model_to_json(value, *this);
  return value;
}

CTrackLauncherUinstallBase::CTrackLauncherUinstallBase(int64_t delUserInfo, int64_t delGameData,
                                                       std::string eventName, std::string action)
    : INAction(std::move(eventName), std::move(action)),
      del_user_info(delUserInfo),
      del_game_data(delGameData) {}

nlohmann::json CTrackLauncherUinstallBase::toJson() const {
  nlohmann::json value;
  model_to_json(value, *this);
  return value;
}

// Writes dest_app_version as text, the version code as a 64-bit number and package_type as a
// 32-bit number. The INAction to_json then adds the base record's keys to the same object.
void to_json(nlohmann::json& j, const CTrackLauncherInstallBase& event) {
  j["dest_app_version"] = event.dest_app_version;
  j["dest_app_version_code"] = event.dest_app_version_code;
  j["source"] = event.source;
  j["package_type"] = event.package_type;
  VKS_TRACK_DELEGATE::to_json(j, static_cast<const VKS_TRACK_DELEGATE::INAction&>(event));
}

void to_json(nlohmann::json& j, const CTrackLauncherUpdateBase& event) {
  j["dest_app_version"] = event.dest_app_version;
  j["dest_app_version_code"] = event.dest_app_version_code;
  j["update_source"] = event.update_source;
  j["package_type"] = event.package_type;
  VKS_TRACK_DELEGATE::to_json(j, static_cast<const VKS_TRACK_DELEGATE::INAction&>(event));
}

// Uninstall events carry only the two deletion values, with no version or package keys.
void to_json(nlohmann::json& j, const CTrackLauncherUinstallBase& event) {
  j["del_user_info"] = event.del_user_info;
  j["del_game_data"] = event.del_game_data;
  VKS_TRACK_DELEGATE::to_json(j, static_cast<const VKS_TRACK_DELEGATE::INAction&>(event));
}
