// JSON model helpers, logging form: errors become error records of the logging facade. The helpers are
// local to each source file that includes this header.
// Text nested deeper than njson::kMaxDepth (json/njson_parse.h) counts as text that is not JSON, so every
// value they parse may be copied and dumped on any thread.
#pragma once

#ifdef NJSON_CONSOLE_FORM
#error "a source file uses one form of the JSON model helpers"
#endif
#define NJSON_LOGGING_FORM

#include <string>

#include "filelog/timber.h"
#include "json/njson_detail.h"

namespace {
namespace njson_log {
// Error records carry fixed line numbers, one per catch site, so log readers can tell them apart.
inline const char* LineOf(njson_detail::Site site) {
  switch (site) {
    case njson_detail::Site::kFromStr:
      return "193";
    case njson_detail::Site::kToJson:
      return "606";
    case njson_detail::Site::kToJsonStr:
      return "260";
    case njson_detail::Site::kFromJsonStr:
      return "288";
    case njson_detail::Site::kFromJsonStrOther:
      return "292";
    case njson_detail::Site::kFromJsonStrOuter:
      return "299";
  }
  return "";
}

// Reports at priority 5 with this header's name and the name of the operation (from its signature).
inline auto Reporter(const char* signature) {
  return [signature](njson_detail::Site site, const char* text) {
    timber::log(timber::Forest::Instance(),
                timber::makeLeaf(timber::kError, "", timber::fileBaseName(__FILE__),
                                 timber::functionName(signature), LineOf(site)),
                "%s", text != nullptr ? text : "...");
  };
}
}  // namespace njson_log

// Parses the text into out (replacing its content). False for text that is not JSON (no record) or after
// an error (recorded).
inline bool json_from_str(const std::string& text, nlohmann::json& out) {
  return njson_detail::FromStr(text, out, njson_log::Reporter(__PRETTY_FUNCTION__));
}

// to_json of the model into out.
template <typename Model>
bool model_to_json(nlohmann::json& out, const Model& model) {
  return njson_detail::ToJson(out, model, njson_log::Reporter(__PRETTY_FUNCTION__));
}

// The model as compact JSON text (keys in byte order, UTF-8).
template <typename Model>
bool model_to_jsonstr(std::string& out, const Model& model) {
  return njson_detail::ToJsonStr(out, model, njson_log::Reporter(__PRETTY_FUNCTION__));
}

// Fills the model with from_json. False for text that is not JSON; true after an error while filling.
template <typename Model>
bool model_from_jsonstr(const std::string& text, Model& model) {
  return njson_detail::FromJsonStr(text, model, njson_log::Reporter(__PRETTY_FUNCTION__));
}
}  // namespace
