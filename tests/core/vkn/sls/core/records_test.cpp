/*
 * Checks the JSON form of the SLS record DataSpec and the helpers that build and flatten events.
 * Writing a fresh record must give its defaults with keys in byte order. Reading takes only the
 * keys present: a null value counts as absent, and a block that is given is first reset to its
 * defaults. A value of the wrong type makes get_to throw, while model_from_jsonstr only logs it.
 * The event tests pin how CleanText treats escapes, the formats of MakeEvent's id and time, and
 * the field order of EventPairs and LogPairs.
 */
#include <gtest/gtest.h>

#include <regex>

#include "json/njson.h"
#include "log_capture.h"
#include "temp_root.h"
#include "vkn/common/utils/text.h"
#include "vkn/sls/core/data_spec.h"
#include "vkn/sls/core/sls_conf.h"
#include "vkn/sls/core/sls_records.h"

namespace {
using vkn::sls::DataSpec;

// Lists an object's keys in the order the json iterator yields them.
std::vector<std::string> Keys(const nlohmann::json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(SlsDataSpec, FreshRecordWritesItsDefaultsWithKeysInByteOrder) {
  std::string text;
  ASSERT_TRUE(model_to_jsonstr(text, DataSpec()));
  // rfind with position 0 is a starts-with test. The text must open with the common block, whose
  // first two keys are android_id and app_id, each an empty string.
  EXPECT_EQ(text.rfind(R"({"common":{"android_id":"","app_id":"",)", 0), 0u) << text;
  EXPECT_NE(text.find(R"(},"enable_debug":0,"enable_log_report":1,"source":"","tags":{"app_version":"",)"),
            std::string::npos);
  // These 16 characters are the closing of tags, then the topic key with its default, then the
  // final brace, so topic is always written last.
  EXPECT_EQ(text.substr(text.size() - 16), R"(},"topic":"zek"})");

  const nlohmann::json j = nlohmann::json::parse(text);
  EXPECT_EQ(Keys(j), (std::vector<std::string>{"common", "enable_debug", "enable_log_report", "source",
                                               "tags", "topic"}));
  // All 13 common fields default to empty strings.
  EXPECT_EQ(j["common"].size(), 13u);
  for (const auto& value : j["common"]) EXPECT_EQ(value, "");
  // Exactly 4 of the 28 tag fields have defaults that are not empty; they are checked by name
  // below.
  ASSERT_EQ(j["tags"].size(), 28u);
  int nonEmpty = 0;
  for (const auto& value : j["tags"]) nonEmpty += value.get<std::string>().empty() ? 0 : 1;
  EXPECT_EQ(nonEmpty, 4);
  EXPECT_EQ(j["tags"]["channel_id"], "self-corvane-1");
  EXPECT_EQ(j["tags"]["language"], "en");
  EXPECT_EQ(j["tags"]["os_type"], "pc");
  EXPECT_EQ(j["tags"]["os_version"], "10");
  const auto tagKeys = Keys(j["tags"]);
  EXPECT_TRUE(std::is_sorted(tagKeys.begin(), tagKeys.end()));
}

// Puts values into the top level and into both blocks, so each read case can show which fields a
// reading kept, overwrote or reset.
DataSpec Filled() {
  DataSpec spec;
  spec.topic = "t";
  spec.source = "s";
  spec.common.app_id = "12345";
  spec.common.os = "win";
  spec.tags.channel_id = "ch";
  spec.tags.game_id = "g";
  spec.enable_debug = 1;
  return spec;
}

TEST(SlsDataSpec, ReadingTakesPresentKeysAndResetsAGivenBlock) {
  struct Case {
    const char* text;
    std::function<void(DataSpec&)> expect;  // turns Filled() into the expected record
  } cases[] = {
      {"{}", [](DataSpec&) {}},
      {R"({"topic": null, "source": "s2", "enable_log_report": 0})",
       [](DataSpec& s) {
         // topic is not listed among the changes: "topic": null leaves Filled's "t" in place, as
         // an absent key would.
         s.source = "s2";
         s.enable_log_report = 0;
       }},
      {R"({"tags": {"app_version": "1.0"}})",
       [](DataSpec& s) {
         // A present tags object replaces the whole block. Filled's channel_id "ch" and game_id
         // "g" go back to the TagsVO defaults before app_version is taken.
         s.tags = vkn::sls::TagsVO();
         s.tags.app_version = "1.0";
       }},
      {R"({"common": {"gm_openid": "o"}, "tags": null})",
       [](DataSpec& s) {
         // The given common block is reset to the CommonVO defaults plus gm_openid. "tags": null
         // leaves the filled tags untouched.
         s.common = vkn::sls::CommonVO();
         s.common.gm_openid = "o";
       }},
  };
  for (const auto& c : cases) {
    DataSpec read = Filled();
    // get_to reads into the existing record, so any field the text does not name keeps its value
    // from Filled().
    nlohmann::json(nlohmann::json::parse(c.text)).get_to(read);
    DataSpec expected = Filled();
    c.expect(expected);
    // Comparing the two JSON forms checks every written field at once.
    EXPECT_EQ(nlohmann::json(read), nlohmann::json(expected)) << c.text;
  }
}

TEST(SlsDataSpec, AValueOfTheWrongTypeStopsReadingWithATypeError) {
  struct Case {
    const char* text;
    std::string source;  // source after the failed reading
  } cases[] = {
      {R"({"source": "new", "enable_debug": "1"})", "new"},
      {R"({"source": 5})", "s"},
      {R"({"source": "new", "tags": {"language": 7}})", "new"},
      {R"({"source": "new", "enable_log_report": true})", "new"},
  };
  // Fields read before the failing one stay set, because a failure does not roll back. source is
  // taken before enable_debug, tags and enable_log_report, so "new" sticks. In {"source": 5}
  // source itself fails, so Filled's "s" remains.
  for (const auto& c : cases) {
    DataSpec spec = Filled();
    // Each case gives a type the field does not take: a string or a bool where a number goes, or a
    // number for a string tag.
    EXPECT_THROW(nlohmann::json::parse(c.text).get_to(spec), nlohmann::json::type_error) << c.text;
    EXPECT_EQ(spec.source, c.source) << c.text;
  }
  zvxtest::LogCapture capture;
  DataSpec spec = Filled();
  // model_from_jsonstr catches the same type error. It returns true, leaves enable_debug at
  // Filled's 1, and records exactly one captured line under Count(5).
  EXPECT_TRUE(model_from_jsonstr(R"({"enable_debug": "1"})", spec));
  EXPECT_EQ(spec.enable_debug, 1);
  EXPECT_EQ(capture.Count(5), 1u);
}

TEST(SlsRecords, EventsAreCleanedAndHandedOverInTheirPairOrder) {
  struct Case {
    std::string text, cleaned;
  } cases[] = {
      {"a\\tb", "a b"},
      {R"({"k":"one\ntwo"})", R"({"k":"one two"})"},
      {"l1\nl2\tl3", "l1 l2 l3"},
      {"a\\\nb", "a\\ b"},
      {"end\\", "end\\"},
      // An escaped backslash is kept whole, also before an "n" or a "t".
      {R"({"p":"C:\\new"})", R"({"p":"C:\\new"})"},
      {R"({"p":"C:\\temp\\\tab"})", R"({"p":"C:\\temp\\ ab"})"},
      {R"({"p":"\\\\\\n"})", R"({"p":"\\\\\\n"})"},
      {R"({"p":"\\\\\n"})", R"({"p":"\\\\ "})"},
      {R"({"p":"\"q\"\u00e9\n"})", R"({"p":"\"q\"\u00e9 "})"},
  };
  // CleanText turns the escapes \n and \t and raw newlines and tabs into one space each. An
  // escaped backslash pair is copied whole, so in "\\\\\\n" the final n stays a letter. In
  // "\\\\\n" the trailing \n follows two whole pairs and becomes a space.
  for (const auto& c : cases) {
    EXPECT_EQ(vkn::sls::CleanText(c.text), c.cleaned) << c.text;
    // A JSON text stays valid JSON.
    if (nlohmann::json::accept(c.text)) {
      EXPECT_TRUE(nlohmann::json::accept(c.cleaned)) << c.text;
    }
    // Without an escaped backslash the text comes out as by the four plain replacements in turn.
    if (c.text.find("\\\\") == std::string::npos) {
      std::string plain = c.text;
      // Order matters: the two-character escapes are replaced before the raw characters.
      for (const char* from : {"\\n", "\\t", "\n", "\t"}) vkn::ReplaceAll(plain, from, " ");
      EXPECT_EQ(vkn::sls::CleanText(c.text), plain) << c.text;
    }
  }
  // The cleaned text still parses to the path C:\new, so the backslash pair was not split.
  EXPECT_EQ(nlohmann::json::parse(vkn::sls::CleanText(R"({"p":"C:\\new"})"))["p"], "C:\\new");

  // MakeEvent cleans both the event name and the custom content.
  const vkn::sls::SLSEventVO event = vkn::sls::MakeEvent("page\\tshow", "{\"a\":\"x\\ny\"}");
  // The third group must be lowercase hex digits; the other four groups must be uppercase.
  EXPECT_TRUE(std::regex_match(event.seq_id,
                               std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9a-f]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
      << event.seq_id;
  // event_time has the form YYYY-MM-DD hh:mm:ss.
  EXPECT_TRUE(std::regex_match(event.event_time, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  EXPECT_EQ(event.event_name, "page show");
  EXPECT_EQ(event.custom_content, "{\"a\":\"x y\"}");
  // Every event gets a fresh seq_id.
  EXPECT_NE(vkn::sls::MakeEvent("e", "{}").seq_id, event.seq_id);

  vkn::sls::CommonVO common;
  common.app_id = "A";
  common.open_id = "O";
  common.role_id = "R";
  common.server_id = "S";
  common.gm_openid = "G";
  common.env_id = "E";
  common.sdk_version = "V";
  // The input letters map as q to seq_id, t to event_time, n to event_name and c to
  // custom_content. The output puts seq_id first, then five common ids, then the three event
  // fields, and ends with sdk_version. env_id is left out.
  const vkn::sls::KeyValues eventPairs = vkn::sls::EventPairs({"q", "t", "n", "c"}, common);
  EXPECT_EQ(eventPairs, (vkn::sls::KeyValues{{"seq_id", "q"},
                                             {"app_id", "A"},
                                             {"open_id", "O"},
                                             {"role_id", "R"},
                                             {"server_id", "S"},
                                             {"gm_openid", "G"},
                                             {"event_time", "t"},
                                             {"event_name", "n"},
                                             {"custom_content", "c"},
                                             {"sdk_version", "V"}}));
  // LogPairs takes the log level first in its input but writes log_level last. It adds env_id and
  // sdk_version before the event fields.
  const vkn::sls::KeyValues logPairs = vkn::sls::LogPairs({"L", "q", "t", "n", "c"}, common);
  EXPECT_EQ(logPairs, (vkn::sls::KeyValues{{"seq_id", "q"},
                                           {"app_id", "A"},
                                           {"open_id", "O"},
                                           {"role_id", "R"},
                                           {"server_id", "S"},
                                           {"gm_openid", "G"},
                                           {"env_id", "E"},
                                           {"sdk_version", "V"},
                                           {"event_time", "t"},
                                           {"event_name", "n"},
                                           {"custom_content", "c"},
                                           {"log_level", "L"}}));
}
}  // namespace
