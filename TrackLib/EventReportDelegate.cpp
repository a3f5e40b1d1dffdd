#include "TrackLib/EventReportDelegate.h"

#include <exception>
#include <iostream>
#include <utility>

#include "filelog/timber.h"
#include "json/njson.h"

namespace VKS_TRACK_DELEGATE {
namespace {
template <typename T>
void TakeIfSet(const nlohmann::json& j, const char* key, T& field) {
  const auto found = j.find(key);
  if (found != j.end() && !found->is_null()) found->get_to(field);
}
}  // namespace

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

bool LauncherEventHeader::fromJson(const nlohmann::json& j) {
  TakeIfSet(j, "channel_name", channel_name);
  TakeIfSet(j, "app_version", app_version);
  TakeIfSet(j, "app_version_code", app_version_code);
  TakeIfSet(j, "app_phase", app_phase);
  TakeIfSet(j, "sdk_region", sdk_region);
  TakeIfSet(j, "gid", gid);
  TakeIfSet(j, "corvane_id", corvane_id);
  return true;
}

nlohmann::json CommonEventExtraHeader::toJson() const {
  nlohmann::json value;
  model_to_json(value, *this);
  return value;
}

bool CommonEventExtraHeader::fromJson(const nlohmann::json& j) {
  TakeIfSet(j, "sdk_env", sdk_env);
  TakeIfSet(j, "app_version", app_version);
  TakeIfSet(j, "use_quenmoor", use_quenmoor);
  TakeIfSet(j, "user_agent", user_agent);
  TakeIfSet(j, "sdk_region", sdk_region);
  TakeIfSet(j, "gid", gid);
  TakeIfSet(j, "lang", lang);
  TakeIfSet(j, "channel_id", channel_id);
  TakeIfSet(j, "sdk_host", sdk_host);
  TakeIfSet(j, "sdk_hosts", sdk_hosts);
  TakeIfSet(j, "persistentRootPath", persistentRootPath);
  TakeIfSet(j, "idfa", idfa);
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
  if (!MergeEventHeader(value, header_)) {
    LOGE("merge launcher header to action failed,event:%s", event->eventName.c_str());
    return false;
  }
  if (!manager_) return true;
  return manager_->report(event->eventName,
                          value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

bool LauncherEventReportDelegate::updateHeader(nlohmann::json value) { return header_.fromJson(value); }
}  // namespace VKS_TRACK_DELEGATE
