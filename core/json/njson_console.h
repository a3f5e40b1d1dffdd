// JSON model helpers, console form: errors are written to the standard error stream. The helpers are local
// to each source file that includes this header.
// Text nested deeper than njson::kMaxDepth (json/njson_parse.h) counts as text that is not JSON, so every
// value they parse may be copied and dumped on any thread.
#pragma once

#ifdef NJSON_LOGGING_FORM
#error "a source file uses one form of the JSON model helpers"
#endif
#define NJSON_CONSOLE_FORM

#include <iostream>
#include <string>

#include "json/njson_detail.h"

namespace {
namespace njson_console {
// The error's text and a line end; an exception that is not a standard exception is not reported.
inline void Report(njson_detail::Site, const char* text) {
  if (text != nullptr) std::cerr << text << std::endl;
}
}  // namespace njson_console

// The parsed value; a null value for text that is not JSON and after an error.
inline nlohmann::json json_from_str(const std::string& text) {
  nlohmann::json value;
  if (!njson_detail::FromStr(text, value, njson_console::Report)) return nullptr;
  return value;
}

template <typename Model>
bool model_to_json(nlohmann::json& out, const Model& model) {
  return njson_detail::ToJson(out, model, njson_console::Report);
}

template <typename Model>
bool model_to_jsonstr(std::string& out, const Model& model) {
  return njson_detail::ToJsonStr(out, model, njson_console::Report);
}

// Fills the model with from_json. False for text that is not JSON; true after an error while filling.
template <typename Model>
bool model_from_jsonstr(const std::string& text, Model& model) {
  return njson_detail::FromJsonStr(text, model, njson_console::Report);
}
}  // namespace
