// The record of one usage event: its name, the action that happened, a free extension text, a result and a
// reason. Event kinds derive from it, override toJson to add their own keys and keep fromJson; events travel
// as shared pointers to INAction.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace VKS_TRACK_DELEGATE {
class INAction {
 public:
  INAction() = default;
  INAction(std::string eventName, std::string action);
  virtual ~INAction() = default;

  // The event as a JSON object: "action", "extend", "result", "reason" (the name travels beside it). A JSON
  // error in the writer is logged and the value built so far is returned.
  virtual nlohmann::json toJson() const;
  // Each of the four keys that is present and not null replaces its field; the others keep theirs. A value
  // of the wrong JSON type raises the JSON library's type error. Derived fields are not read.
  virtual bool fromJson(const nlohmann::json& value);

  std::string eventName;
  std::string action;
  std::string extend;
  int32_t result = 0;
  std::string reason;
};

// The base keys, set on j with keyed assignment (a null j becomes an object; other keys stay); derived
// writers call it first.
void to_json(nlohmann::json& j, const INAction& event);
void from_json(const nlohmann::json& j, INAction& event);
}  // namespace VKS_TRACK_DELEGATE
