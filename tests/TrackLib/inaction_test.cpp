/*
 * Checks INAction's JSON form with GoogleTest and nlohmann::json: which keys toJson writes, how a
 * derived kind adds its own key through the virtual call, and which keys fromJson reads, skips or
 * rejects.
 */
#include "TrackLib/INAction.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {
using nlohmann::json;
using VKS_TRACK_DELEGATE::INAction;

// An event kind as the installer's events are made: its own key beside the base's.
class SourcedEvent : public INAction {
 public:
  SourcedEvent(std::string source, std::string eventName, std::string action)
      : INAction(std::move(eventName), std::move(action)), source(std::move(source)) {}
  json toJson() const override {
    json j = INAction::toJson();
    j["source"] = source;
    return j;
  }
  std::string source;
};

TEST(INAction, WritesItsFourKeysWithoutTheEventName) {
  EXPECT_EQ(INAction().toJson(), json::parse(R"({"action":"","extend":"","result":0,"reason":""})"));

  INAction event("orrindel_install", "page_install");
  EXPECT_EQ(event.eventName, "orrindel_install");
  event.extend = "{\"k\":1}";
  event.result = -7;
  event.reason = "\xe4\xb8\xad";
  // dump() writes keys in sorted order (action, extend, reason, result) and leaves the UTF-8 bytes
  // of reason unescaped.
  EXPECT_EQ(
      event.toJson().dump(),
      "{\"action\":\"page_install\",\"extend\":\"{\\\"k\\\":1}\",\"reason\":\"\xe4\xb8\xad\",\"result\":-7}");

  // Kinds add their keys through the base pointer they travel as; the base reads only its own.
  const std::shared_ptr<INAction> sourced = std::make_shared<SourcedEvent>("web", "orrindel_install", "x");
  EXPECT_EQ(sourced->toJson(),
            json::parse(R"({"action":"x","extend":"","result":0,"reason":"","source":"web"})"));
  // The base's fromJson reads action and leaves the derived source as it was.
  EXPECT_TRUE(sourced->fromJson(json::parse(R"({"action":"y","source":"other"})")));
  EXPECT_EQ(sourced->action, "y");
  EXPECT_EQ(static_cast<SourcedEvent&>(*sourced).source, "web");
}

TEST(INAction, ReadsOnlyKeysThatArePresentAndNotNull) {
  // Each case starts from the same filled event. A key that is absent or null, or input that is
  // not an object, leaves its field unchanged, and an eventName in the input is ignored.
  struct Case {
    const char* input;
    const char* action;
    const char* extend;
    int32_t result;
    const char* reason;
  } cases[] = {
      {R"({"result":2})", "act", "ext", 2, "why"},
      {R"({"reason":null,"extend":"new"})", "act", "new", 1, "why"},
      {R"({"action":"a","extend":"e","result":-3,"reason":"r","eventName":"n"})", "a", "e", -3, "r"},
      {R"({})", "act", "ext", 1, "why"},
      {R"(null)", "act", "ext", 1, "why"},
      {R"([1,2])", "act", "ext", 1, "why"},
  };
  for (const Case& c : cases) {
    INAction event("name", "act");
    event.extend = "ext";
    event.result = 1;
    event.reason = "why";
    EXPECT_TRUE(event.fromJson(json::parse(c.input))) << c.input;
    EXPECT_EQ(event.eventName, "name") << c.input;
    EXPECT_EQ(event.action, c.action) << c.input;
    EXPECT_EQ(event.extend, c.extend) << c.input;
    EXPECT_EQ(event.result, c.result) << c.input;
    EXPECT_EQ(event.reason, c.reason) << c.input;
  }

  INAction event;
  // A string where the number belongs throws json::type_error instead of returning false.
  EXPECT_THROW(event.fromJson(json::parse(R"({"result":"2"})")), json::type_error);
  // So is a number that does not fit the 32-bit result.
  for (const char* number : {R"({"result":1e300})", R"({"result":4294967296})"})
    EXPECT_THROW(event.fromJson(json::parse(number)), json::type_error) << number;
  // The throwing calls left result at its default of 0.
  EXPECT_EQ(event.result, 0);
}
}  // namespace
