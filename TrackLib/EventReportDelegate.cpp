/*
 * Converts the launcher and common event headers to and from JSON, and sends events through the
 * launcher delegate. sendEvent serializes the event and writes the launcher header's keys over
 * that same object with MergeEventHeader. It then hands the compact text to the manager given to
 * setTrackManager. updateHeader reads new header values from JSON, and each later send merges
 * whatever values the header holds at that moment. A header key replaces any event key of the same
 * name.
 */
#include "TrackLib/EventReportDelegate.h"

#include <exception>
#include <iostream>
#include <utility>

#include "filelog/timber.h"
#include "json/njson.h"
#include "json/njson_member.h"

namespace VKS_TRACK_DELEGATE {
// Uses keyed assignment, so the keys already in j, such as the event's own, stay and only these
// seven are set or replaced.
void to_json(nlohmann::json& j, const LauncherEventHeader& h) {
  j["channel_name"] = h.channel_name;
  j["app_version"] = h.app_version;
  j["app_version_code"] = h.app_version_code;
  j["app_phase"] = h.app_phase;
  j["sdk_region"] = h.sdk_region;
  j["gid"] = h.gid;
  j["corvane_id"] = h.corvane_id;
}

void to_json(nlohmann::json& j, const CommonEventExtraHeader& h) {
  j["sdk_env"] = h.sdk_env;
  j["app_version"] = h.app_version;
  j["use_quenmoor"] = h.use_quenmoor;
  j["user_agent"] = h.user_agent;
  j["sdk_region"] = h.sdk_region;
  j["gid"] = h.gid;
  j["lang"] = h.lang;
  j["channel_id"] = h.channel_id;
  j["sdk_host"] = h.sdk_host;
  j["sdk_hosts"] = h.sdk_hosts;
  j["persistentRootPath"] = h.persistentRootPath;
  j["idfa"] = h.idfa;
}

nlohmann::json LauncherEventHeader::toJson() const {
  nlohmann::json value;
  model_to_json(value, *this);
  return value;
}

// Always returns true. An absent key keeps its field, so {"gid":"7"} changes only gid and leaves
// app_version at its last value, which starts as "-1".
bool LauncherEventHeader::fromJson(const nlohmann::json& j) {
  njson::TakeIfPresent(j, "channel_name", channel_name);
  njson::TakeIfPresent(j, "app_version", app_version);
  njson::TakeIfPresent(j, "app_version_code", app_version_code);
  njson::TakeIfPresent(j, "app_phase", app_phase);
  njson::TakeIfPresent(j, "sdk_region", sdk_region);
  njson::TakeIfPresent(j, "gid", gid);
  njson::TakeIfPresent(j, "corvane_id", corvane_id);
  return true;
}

nlohmann::json CommonEventExtraHeader::toJson() const {
  nlohmann::json value;
  model_to_json(value, *this);
  return value;
}

// Works as a partial update like the launcher header, and also always returns true; only a type
// error from TakeIfPresent ends it early.
bool CommonEventExtraHeader::fromJson(const nlohmann::json& j) {
  njson::TakeIfPresent(j, "sdk_env", sdk_env);
  njson::TakeIfPresent(j, "app_version", app_version);
  njson::TakeIfPresent(j, "use_quenmoor", use_quenmoor);
  njson::TakeIfPresent(j, "user_agent", user_agent);
  njson::TakeIfPresent(j, "sdk_region", sdk_region);
  njson::TakeIfPresent(j, "gid", gid);
  njson::TakeIfPresent(j, "lang", lang);
  njson::TakeIfPresent(j, "channel_id", channel_id);
  njson::TakeIfPresent(j, "sdk_host", sdk_host);
  njson::TakeIfPresent(j, "sdk_hosts", sdk_hosts);
  njson::TakeIfPresent(j, "persistentRootPath", persistentRootPath);
  njson::TakeIfPresent(j, "idfa", idfa);
  return true;
}

bool MergeEventHeader(nlohmann::json& value, const LauncherEventHeader& header) {
  try {
    to_json(value, header);
    return true;
  } catch (const std::exception& error) {
    std::cout << error.what() << std::endl;
    return false;
  }
}

void IEventReportDelegate::setTrackManager(std::shared_ptr<ITrackManager> manager) {
  manager_ = std::move(manager);
}

bool LauncherEventReportDelegate::sendEvent(std::shared_ptr<INAction> event) {
  if (!event) return false;
  nlohmann::json value = event->toJson();
  // The merge writes into the local JSON copy, so the event object itself is left unchanged.
  if (!MergeEventHeader(value, header_)) {
    LOGE("merge launcher header to action failed,event:%s", event->eventName.c_str());
    return false;
  }
  if (!manager_) return true;
  // dump(-1) gives one compact line. error_handler_t::replace puts U+FFFD in place of invalid
  // UTF-8 instead of throwing, so bad bytes in a field cannot make the send throw.
  return manager_->report(event->eventName,
                          value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// A type error thrown by fromJson is not caught here; it reaches the caller instead of becoming
// false.
bool LauncherEventReportDelegate::updateHeader(nlohmann::json value) { return header_.fromJson(value); }
}  // namespace VKS_TRACK_DELEGATE
