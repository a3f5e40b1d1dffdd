// Log texts without secrets: the values of secret JSON members ("key", "access_key_secret",
// "security_token", at any depth) are replaced by "***".
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vkn {
// The value with every secret member masked. Recurses once per level: for values whose depth is bounded, as
// those parsed through json/njson_parse.h are.
nlohmann::json RedactJson(nlohmann::json value);
// A JSON text with every secret member masked (compact); a text that is not JSON comes back unchanged. JSON
// that nests deeper than njson::kMaxDepth cannot be masked: a short note that says so stands for it.
std::string RedactJsonText(const std::string& text);
}  // namespace vkn
