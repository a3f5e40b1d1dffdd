// JSON text from outside (files, answers) is JSON here only when its arrays and objects nest no deeper than
// kMaxDepth. Copying, comparing, dumping and walking a value recurse once per level, so every value parsed
// through these operations is safe to handle that way on a thread with Windows' default stack (1 MiB).
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

namespace njson {
// Far above any document of the system (theirs nest a few levels).
constexpr int kMaxDepth = 256;

// The offset of the first "[" or "{" that opens a level beyond kMaxDepth, outside strings; npos when there is
// none. Exact for valid JSON text.
inline size_t TooDeepAt(const std::string& text) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::string::npos;
}

// True for valid JSON text that nests no deeper than kMaxDepth. Throws nothing.
inline bool Accept(const std::string& text) {
  return nlohmann::json::accept(text) && TooDeepAt(text) == std::string::npos;
}

// The value of the text. Text that is not JSON, or nests deeper than kMaxDepth, throws
// nlohmann::json::parse_error.
inline nlohmann::json Parse(const std::string& text) {
  if (const size_t at = TooDeepAt(text); at != std::string::npos)
    throw nlohmann::json::parse_error::create(
        101, at + 1, "nested deeper than " + std::to_string(kMaxDepth) + " levels", nullptr);
  return nlohmann::json::parse(text);
}
}  // namespace njson
