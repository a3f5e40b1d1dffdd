// Optional members: only a present, non-null member replaces the field; a value of another type throws and
// leaves it alone.
#include "json/njson_member.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {
TEST(NjsonMember, OnlyAPresentValueReplacesTheField) {
  const struct {
    const char* text;
    bool present;
    int64_t number;  // the field after TakeIfPresent, starting at -1
    bool throws;
  } cases[] = {
      {R"({"n":5000000000})", true, 5000000000, false},
      {R"({"n":0})", true, 0, false},
      {R"({"n":7.9})", true, 7, false},
      {R"({"n":null})", false, -1, false},
      {R"({"m":1})", false, -1, false},
      {R"({})", false, -1, false},
      {R"([{"n":1}])", false, -1, false},
      {R"("n")", false, -1, false},
      {R"(null)", false, -1, false},
      {R"({"n":"5"})", true, -1, true},
      {R"({"n":[5]})", true, -1, true},
      {R"({"n":{"n":5}})", true, -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const nlohmann::json j = nlohmann::json::parse(c.text);
    const nlohmann::json* value = njson::Present(j, "n");
    EXPECT_EQ(value != nullptr, c.present);
    if (value != nullptr) {
      EXPECT_EQ(value, &j.at("n"));  // the member itself, not a copy
    }
    int64_t number = -1;
    if (c.throws) {
      EXPECT_THROW(njson::TakeIfPresent(j, "n", number), nlohmann::json::type_error);
    } else {
      EXPECT_NO_THROW(njson::TakeIfPresent(j, "n", number));
    }
    EXPECT_EQ(number, c.number);
  }
}

TEST(NjsonMember, TextFieldsKeepTheirValueUnlessTheMemberIsText) {
  std::string text = "kept";
  njson::TakeIfPresent(nlohmann::json::parse(R"({"t":null})"), "t", text);
  EXPECT_EQ(text, "kept");
  EXPECT_THROW(njson::TakeIfPresent(nlohmann::json::parse(R"({"t":5})"), "t", text),
               nlohmann::json::type_error);
  EXPECT_EQ(text, "kept");
  njson::TakeIfPresent(nlohmann::json::parse(R"({"t":"\u4e2d"})"), "t", text);
  EXPECT_EQ(text, "\xe4\xb8\xad");
  njson::TakeIfPresent(nlohmann::json::parse(R"({"t":""})"), "t", text);
  EXPECT_EQ(text, "");
}
}  // namespace
