/*
 * Builds events and converts their four base fields to and from JSON. toJson goes through
 * model_to_json, and fromJson goes through from_json, which fills only the keys that are present.
 */
#include "TrackLib/INAction.h"

#include <utility>

#include "json/njson.h"
#include "json/njson_member.h"

namespace VKS_TRACK_DELEGATE {
INAction::INAction(std::string eventName, std::string action)
    : eventName(std::move(eventName)), action(std::move(action)) {}

nlohmann::json INAction::toJson() const {
  nlohmann::json value;
  model_to_json(value, *this);
  return value;
}

// Always true; a type error escapes instead of returning false.
bool INAction::fromJson(const nlohmann::json& value) {
  from_json(value, *this);
  return true;
}

void to_json(nlohmann::json& j, const INAction& event) {
  j["action"] = event.action;
  j["extend"] = event.extend;
  j["result"] = event.result;
  j["reason"] = event.reason;
}

void from_json(const nlohmann::json& j, INAction& event) {
  njson::TakeIfPresent(j, "action", event.action);
  njson::TakeIfPresent(j, "extend", event.extend);
  njson::TakeIfPresent(j, "result", event.result);
  njson::TakeIfPresent(j, "reason", event.reason);
}
}  // namespace VKS_TRACK_DELEGATE
