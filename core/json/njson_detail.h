// The operations shared by both forms of the JSON model helpers; each form supplies where errors go.
#pragma once

#include <exception>
#include <nlohmann/json.hpp>
#include <string>

#include "json/njson_parse.h"

namespace njson_detail {
// Where an error was caught.
enum class Site {
  kFromStr,
  kToJson,
  kToJsonStr,
  kFromJsonStr,       // a standard exception while parsing or filling the model
  kFromJsonStrOther,  // any other exception there (no text)
  kFromJsonStrOuter,  // a standard exception while reporting one of those
};

// report(Site, const char* text); text is null for an exception that is not a standard exception. Text
// nested deeper than njson::kMaxDepth counts as text that is not JSON.
template <typename Report>
bool FromStr(const std::string& text, nlohmann::json& out, Report&& report) {
  try {
    if (!njson::Accept(text)) return false;
    out = nlohmann::json::parse(text);
    return true;
  } catch (const std::exception& e) {
    report(Site::kFromStr, e.what());
    return false;
  }
}

template <typename Model, typename Report>
bool ToJson(nlohmann::json& out, const Model& model, Report&& report) {
  try {
    nlohmann::adl_serializer<Model>::to_json(out, model);
    return true;
  } catch (const std::exception& e) {
    report(Site::kToJson, e.what());
    return false;
  }
}

// Compact text, non-ASCII characters as UTF-8; invalid UTF-8 is an error.
template <typename Model, typename Report>
bool ToJsonStr(std::string& out, const Model& model, Report&& report) {
  try {
    nlohmann::json value;
    nlohmann::adl_serializer<Model>::to_json(value, model);
    out = value.dump();
    return true;
  } catch (const std::exception& e) {
    report(Site::kToJsonStr, e.what());
    return false;
  }
}

// False only for text that is not JSON (or a failed report). An error while filling the model is reported
// and answered with true: the model keeps the fields filled before it.
template <typename Model, typename Report>
bool FromJsonStr(const std::string& text, Model& model, Report&& report) {
  try {
    if (!njson::Accept(text)) return false;
    try {
      const nlohmann::json value = nlohmann::json::parse(text);
      value.get_to(model);
    } catch (const std::exception& e) {
      report(Site::kFromJsonStr, e.what());
    } catch (...) {
      report(Site::kFromJsonStrOther, nullptr);
    }
    return true;
  } catch (const std::exception& e) {
    report(Site::kFromJsonStrOuter, e.what());
    return false;
  }
}
}  // namespace njson_detail
