#include "vkn/common/utils/redact.h"

#include "json/njson_parse.h"

namespace vkn {
namespace {
bool IsSecretKey(const std::string& key) {
  return key == "key" || key == "access_key_secret" || key == "security_token";
}

void Mask(nlohmann::json& value) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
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
  if (!njson::Accept(text)) return text;
  try {
    return RedactJson(nlohmann::json::parse(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception&) {
    return text;
  }
}
}  // namespace vkn
