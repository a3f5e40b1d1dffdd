// Console form: errors go to the standard error stream.
#include "json/njson_console.h"

#include <gtest/gtest.h>

#include "deep_nesting.h"
#include "json/njson_parse.h"
#include "test_models.h"

namespace {
using njson_test::Broken;
using njson_test::Odd;
using njson_test::Ordered;
using njson_test::Record;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The single-argument json_from_str returns the parsed value, or a null json for empty, truncated
// or too-deeply nested text. It prints nothing to standard error in any of these cases.
TEST(NjsonConsole, JsonFromStrAnswersTheValueOrNull) {
  CaptureStderr();
  EXPECT_TRUE(json_from_str("").is_null());
  EXPECT_TRUE(json_from_str("{\"a\":").is_null());
  EXPECT_TRUE(json_from_str("{\"a\":" + zvxtest::NestedArrays(njson::kMaxDepth + 1) + "}").is_null());
  // Equality holds even though the keys come in a different order, because nlohmann::json compares
  // objects by their contents.
  EXPECT_EQ(json_from_str("{\"b\":1,\"a\":[true]}"), nlohmann::json::parse("{\"a\":[true],\"b\":1}"));
  EXPECT_EQ(GetCapturedStderr(), "");
}

// The readers return true when the text parses, even if from_json then throws, and print the
// exception message. The writers return false and print the message. Text that is not JSON gives
// false and prints nothing.
TEST(NjsonConsole, ErrorsAreWrittenToStandardError) {
  const struct {
    const char* name;
    bool (*run)();
    bool result;
    const char* output;
  } cases[] = {
      {"wrong type",
       [] {
         Record r;
         // from_json assigns name before x throws, so name is already "n" and x keeps its starting
         // -1.
         return model_from_jsonstr("{\"name\":\"n\",\"x\":\"text\"}", r) && r.name == "n" && r.x == -1;
       },
       true, "[json.exception.type_error.302] type must be number, but is string\n"},
      {"missing key",
       [] {
         Record r;
         // at("name") throws before any field is assigned, so the record stays at its defaults.
         return model_from_jsonstr("{\"x\":1}", r) && r.name == "unset";
       },
       true, "[json.exception.out_of_range.403] key 'name' not found\n"},
      {"other exception",
       [] {
         Odd odd;
         // Odd throws an int rather than a std::exception. The call still answers true, and the
         // expected output is empty.
         return model_from_jsonstr("[]", odd);
       },
       true, ""},
      {"not json",
       [] {
         Record r;
         return model_from_jsonstr("{", r);
       },
       false, ""},
      {"invalid UTF-8",
       [] {
         std::string text;
         // 0xC3 starts a two-byte UTF-8 sequence that never finishes, so writing the text fails
         // with type_error 316.
         return model_to_jsonstr(text, Ordered{"ok", "\xc3", 1});
       },
       false, "[json.exception.type_error.316] incomplete UTF-8 string; last byte: 0xC3\n"},
      {"failing to_json",
       [] {
         nlohmann::json value;
         return model_to_json(value, Broken{});
       },
       false, "cannot write\n"},
  };
  for (const auto& c : cases) {
    // Capturing again for each case keeps one case's output from mixing with the next.
    CaptureStderr();
    EXPECT_EQ(c.run(), c.result) << c.name;
    EXPECT_EQ(GetCapturedStderr(), c.output) << c.name;
  }
}
}  // namespace
