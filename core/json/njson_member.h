// Optional members of a JSON object: a member that is missing or null leaves the field as it was.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>

namespace njson {
// True when the number fits the integer type T: an integer within T's range, or a finite floating value
// that lies within it once truncated toward zero. False for any other value.
template <typename T>
bool FitsInteger(const nlohmann::json& value) {
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>, "an integer type");
  using Limits = std::numeric_limits<T>;
  if (value.is_number_unsigned()) return value.get<uint64_t>() <= static_cast<uint64_t>(Limits::max());
  if (value.is_number_integer()) {
    const int64_t number = value.get<int64_t>();
    if (number < 0) return std::is_signed_v<T> && number >= static_cast<int64_t>(Limits::min());
    return static_cast<uint64_t>(number) <= static_cast<uint64_t>(Limits::max());
  }
  if (value.is_number_float()) {
    // 2^digits is one past T's largest value and exact as a double; a signed T reaches down to its negative.
    const double whole = std::trunc(value.get<double>());
    const double bound = std::ldexp(1.0, Limits::digits);
    return whole < bound && whole >= (std::is_signed_v<T> ? -bound : 0.0);
  }
  return false;
}

// The value as a T, as nlohmann-json converts it, except that a number that does not fit an integer T
// throws nlohmann::json::type_error, as a value of another type does (a floating value that fits is
// truncated toward zero).
template <typename T>
T Get(const nlohmann::json& value) {
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
    if (value.is_number() && !FitsInteger<T>(value))
      throw nlohmann::json::type_error::create(
          302, "number " + value.dump() + " does not fit the field's integer type", &value);
  }
  return value.get<T>();
}

// The member's value; null when j is not an object or the member is missing or null.
inline const nlohmann::json* Present(const nlohmann::json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  const auto found = j.find(key);
  return found == j.end() || found->is_null() ? nullptr : &*found;
}

// Replaces field with the member's value (Get) when it is present. A value of another type, or a number
// that does not fit an integer field, throws nlohmann::json::type_error and leaves field as it was.
template <typename T>
void TakeIfPresent(const nlohmann::json& j, const char* key, T& field) {
  if (const nlohmann::json* value = Present(j, key)) field = Get<T>(*value);
}
}  // namespace njson
