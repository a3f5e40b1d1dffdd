#include "TrackLib/INAction.h"

#include <utility>

#include "json/njson.h"

namespace VKS_TRACK_DELEGATE {
namespace {
// Takes the key's value into field when the key is present and not null.
template <typename T>
void TakeIfSet(const nlohmann::json& j, const char* key, T& field) {
  const auto found = j.find(key);
  if (found != j.end() && !found->is_null()) found->get_to(field);
}
}  // namespace

INAction::INAction(std::string eventName, std::string action)
    : eventName(std::move(eventName)), action(std::move(action)) {}

nlohmann::json INAction::toJson() const {
  nlohmann::json value;
  model_to_json(value, *this);
  return value;
}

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
  TakeIfSet(j, "action", event.action);
  TakeIfSet(j, "extend", event.extend);
  TakeIfSet(j, "result", event.result);
  TakeIfSet(j, "reason", event.reason);
}
}  // namespace VKS_TRACK_DELEGATE
