// Logging form: errors become error records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deep_nesting.h"
#include "json/njson.h"
#include "json/njson_parse.h"
#include "test_models.h"

namespace {
using njson_test::Broken;
using njson_test::Odd;
using njson_test::Ordered;
using njson_test::Record;

// The Recorder collects messages only through format, storing each one with its Leaf. isLoggable
// lets every priority through. Both log overloads return true and store nothing.
class Recorder : public timber::Tree {
 public:
  struct Entry {
    timber::Leaf leaf;
    std::string message;
  };
  std::vector<Entry> entries;
  bool isLoggable(int, const std::string&) override { return true; }
  bool log(int, const std::string&, const std::wstring&) override { return true; }
  bool log(int, const std::string&, const std::string&) override { return true; }
  void destroy() override {}
  std::wstring formatWide(const std::wstring& m, const timber::Leaf&) override { return m; }
  // This is the only place entries grows, so every test reads its records from here.
  std::string format(const std::string& m, const timber::Leaf& leaf) override {
    entries.push_back({leaf, m});
    return m;
  }
};

class NjsonLogTest : public ::testing::Test {
 protected:
  // Each test gets a freshly planted recorder. TearDown uproots all trees so that no later test
  // writes into this one.
  void SetUp() override { timber::plant(recorder_, "recorder"); }
  void TearDown() override { timber::Forest::Instance().uprootAll(); }

  // Checks for exactly one record at error priority, coming from njson.h. Its function name must
  // carry the {anonymous}:: prefix, and its line and message must match the given text exactly.
  void ExpectOneRecord(const std::string& function, const std::string& line, const std::string& message) {
    ASSERT_EQ(recorder_->entries.size(), 1u);
    const auto& e = recorder_->entries[0];
    EXPECT_EQ(e.leaf.priority_, timber::kError);
    EXPECT_EQ(e.leaf.file_, "njson.h");
    EXPECT_EQ(e.leaf.function_, "{anonymous}::" + function);
    EXPECT_EQ(e.leaf.line_, line);
    EXPECT_EQ(e.message, message);
  }
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

// Parse failures are answered with false and leave no record, whether the text is malformed or
// nested past kMaxDepth.
TEST_F(NjsonLogTest, TextThatIsNotJsonGivesFalseWithoutARecord) {
  nlohmann::json value = 5;
  for (const char* text : {"", "{\"a\":", "{'a':1}", "[1,]"})
    EXPECT_FALSE(json_from_str(text, value)) << text;
  Record record;
  EXPECT_FALSE(model_from_jsonstr("{\"name\":", record));
  // Nor is text nested deeper than the limit.
  const std::string deep = "{\"name\":\"n\",\"x\":" + zvxtest::NestedArrays(njson::kMaxDepth + 1) + "}";
  EXPECT_FALSE(json_from_str(deep, value));
  EXPECT_FALSE(model_from_jsonstr(deep, record));
  EXPECT_TRUE(recorder_->entries.empty());
  // The name is still "unset", which shows that a failed parse never reaches from_json.
  EXPECT_EQ(record.name, "unset");

  // Whitespace around the value is accepted.
  ASSERT_TRUE(json_from_str(" {\"k\": [1, 2]} ", value));
  EXPECT_EQ(value, nlohmann::json::parse("{\"k\":[1,2]}"));
}

// Ordered::to_json inserts the keys as b, a, n, but the text comes out as a, b, n, with no spaces.
// Multibyte UTF-8 is written as raw bytes rather than escaped.
TEST_F(NjsonLogTest, WrittenTextIsCompactWithSortedKeys) {
  std::string text;
  ASSERT_TRUE(model_to_jsonstr(text, Ordered{"\xe4\xb8\xad", "1", 3}));
  EXPECT_EQ(text, "{\"a\":\"1\",\"b\":\"\xe4\xb8\xad\",\"n\":3}");
  nlohmann::json value;
  ASSERT_TRUE(model_to_json(value, Ordered{}));
  EXPECT_EQ(value.dump(), "{\"a\":\"1\",\"b\":\"2\",\"n\":3}");
  EXPECT_TRUE(recorder_->entries.empty());
}

TEST_F(NjsonLogTest, InvalidUtf8IsAnErrorRecord) {
  std::string text = "untouched";
  // On failure the output string keeps its earlier contents, so it is only assigned after a
  // successful dump.
  EXPECT_FALSE(model_to_jsonstr(text, Ordered{"\xff", "1", 3}));
  EXPECT_EQ(text, "untouched");
  ExpectOneRecord("model_to_jsonstr", "260",
                  "[json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF");
}

TEST_F(NjsonLogTest, AFailingToJsonIsAnErrorRecord) {
  nlohmann::json value;
  EXPECT_FALSE(model_to_json(value, Broken{}));
  ExpectOneRecord("model_to_json", "606", "cannot write");
}

TEST_F(NjsonLogTest, AWrongTypeWhileFillingIsRecordedAndAnsweredTrue) {
  Record record;
  // The call answers true even though from_json threw. The one error record carries the library's
  // message without a trailing newline.
  EXPECT_TRUE(model_from_jsonstr("{\"name\":\"n\",\"x\":\"text\"}", record));
  EXPECT_EQ(record.name, "n") << "fields filled before the error stay";
  EXPECT_EQ(record.x, -1);
  ExpectOneRecord("model_from_jsonstr", "288",
                  "[json.exception.type_error.302] type must be number, but is string");
}

TEST_F(NjsonLogTest, AnExceptionOfAnotherKindIsRecordedAsDots) {
  Odd odd;
  // An exception that is not a std::exception has no message, so the record reads "...".
  EXPECT_TRUE(model_from_jsonstr("{}", odd));
  ExpectOneRecord("model_from_jsonstr", "292", "...");
}
}  // namespace
