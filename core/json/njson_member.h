// Optional members of a JSON object: a member that is missing or null leaves the field as it was.
#pragma once

#include <nlohmann/json.hpp>

namespace njson {
// The member's value; null when j is not an object or the member is missing or null.
inline const nlohmann::json* Present(const nlohmann::json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  const auto found = j.find(key);
  return found == j.end() || found->is_null() ? nullptr : &*found;
}

// Replaces field with the member's value when it is present. A value of another type throws
// nlohmann::json::type_error and leaves field as it was.
template <typename T>
void TakeIfPresent(const nlohmann::json& j, const char* key, T& field) {
  if (const nlohmann::json* value = Present(j, key)) field = value->get<T>();
}
}  // namespace njson
