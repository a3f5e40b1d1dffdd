/*
 * Masks secret members of JSON for logging. Mask walks objects and arrays recursively, and
 * RedactJsonText checks that the text is JSON and shallow enough before parsing and masking it.
 */
#include "vkn/common/utils/redact.h"

#include <string>

#include "json/njson_parse.h"

namespace vkn {
namespace {
bool IsSecretKey(const std::string& key) {
  return key == "key" || key == "access_key_secret" || key == "security_token";
}

void Mask(nlohmann::json& value) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      // A non-null secret is replaced whole, so {"key":{"a":1}} becomes {"key":"***"}; a null one
      // stays null.
      if (IsSecretKey(it.key()) && !it.value().is_null())
        it.value() = "***";
      else
        Mask(it.value());
    }
  } else if (value.is_array()) {
    for (auto& item : value) Mask(item);
  }
}
}  // namespace

nlohmann::json RedactJson(nlohmann::json value) {
  Mask(value);
  return value;
}

std::string RedactJsonText(const std::string& text) {
  if (!nlohmann::json::accept(text)) return text;
  // Too deep to be masked: nothing of it is shown, so no secret inside it is either.
  if (njson::TooDeepAt(text) != std::string::npos)
    return "(JSON nested deeper than " + std::to_string(njson::kMaxDepth) + " levels, not shown)";
  // The depth check above bounds Mask's recursion, and dump's replace handler avoids a throw on
  // invalid UTF-8.
  try {
    return RedactJson(nlohmann::json::parse(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception&) {
    return text;
  }
}
}  // namespace vkn
