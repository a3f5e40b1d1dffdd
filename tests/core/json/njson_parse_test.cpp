// JSON text from outside nests no deeper than njson::kMaxDepth; a value within the limit survives the
// operations that recurse once per level on a thread with Windows' default stack.
#include "json/njson_parse.h"

#include <gtest/gtest.h>

#include <string>

#include "deep_nesting.h"

namespace {
using njson::kMaxDepth;
using zvxtest::NestedArrays;

// Builds depth nested objects, each with key k, around a 0. For example, depth 2 gives
// {"k":{"k":0}}. Each object adds one level.
std::string NestedObjects(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "{\"k\":";
  return text + "0" + std::string(static_cast<size_t>(depth), '}');
}

// Accept and Parse must agree: Accept is true exactly when Parse does not throw parse_error. Depth
// counts only along one path, and brackets inside strings do not count.
TEST(NjsonParse, TextNestedPastTheLimitIsNotJson) {
  const struct {
    const char* what;
    std::string text;
    bool json;
  } cases[] = {
      {"arrays at the limit", NestedArrays(kMaxDepth, "1"), true},
      {"arrays past it", NestedArrays(kMaxDepth + 1, "1"), false},
      {"objects at the limit", NestedObjects(kMaxDepth), true},
      {"objects past it", NestedObjects(kMaxDepth + 1), false},
      {"far past it", "{\"games\":[]," + std::string("\"deep\":") + NestedArrays(20000) + "}", false},
      {"siblings do not add up", "[" + NestedArrays(kMaxDepth - 1) + "," + NestedArrays(kMaxDepth - 1) + "]",
       true},
      {"brackets in a string do not nest", "[\"" + std::string(1000, '[') + std::string(1000, '{') + "\"]",
       true},
      {"nor after an escaped quote", "[\"\\\"" + std::string(1000, '[') + "\"]", true},
      {"an escaped backslash ends no string early", "[\"\\\\\"," + NestedArrays(kMaxDepth) + "]", false},
      {"not json at all", "[1,", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(njson::Accept(c.text), c.json);
    if (c.json) {
      EXPECT_NO_THROW(njson::Parse(c.text));
    } else {
      EXPECT_THROW(njson::Parse(c.text), nlohmann::json::parse_error);
    }
  }
}

// Copying, comparing and dumping each recurse once per level, so all three run inside RunOnStack
// with the default Windows stack size. RunOnStack returning true means the lambda finished. Dump
// equals the text because NestedObjects writes no spaces.
TEST(NjsonParse, AValueAtTheLimitIsCopiedComparedAndDumpedOnAWindowsStack) {
  const std::string text = NestedObjects(kMaxDepth);
  ASSERT_TRUE(njson::Accept(text));
  bool same = false;
  ASSERT_TRUE(zvxtest::RunOnStack(zvxtest::kDefaultWindowsStack, [&] {
    const nlohmann::json value = njson::Parse(text);
    const nlohmann::json copy = value;
    same = copy == value && copy.dump() == text;
  }));
  EXPECT_TRUE(same);
}
}  // namespace
