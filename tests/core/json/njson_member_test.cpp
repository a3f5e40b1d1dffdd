// Optional members: only a present, non-null member replaces the field; a value of another type throws and
// leaves it alone.
#include "json/njson_member.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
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

// An integer field takes a number only when it fits: a floating value is truncated toward zero first; one
// that does not fit (too large, or an integer too long for 64 bits, which is read as floating) throws as a
// value of another type does and leaves the field alone.
TEST(NjsonMember, ANumberThatDoesNotFitTheFieldIsOfTheWrongType) {
  constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
  constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
  constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
  const struct {
    const char* number;
    std::optional<int64_t> as64;  // nullopt: refused
    std::optional<int32_t> as32;
  } cases[] = {
      {"1e300", std::nullopt, std::nullopt},
      {"-1e300", std::nullopt, std::nullopt},
      {"1234567890123456789012345", std::nullopt, std::nullopt},
      {"-1234567890123456789012345", std::nullopt, std::nullopt},
      {"18446744073709551615", std::nullopt, std::nullopt},
      {"9223372036854775808", std::nullopt, std::nullopt},
      {"9223372036854775807", kMax64, std::nullopt},
      {"-9223372036854775808", kMin64, std::nullopt},
      {"9.2233720368547758e18", std::nullopt, std::nullopt},  // 2^63
      {"-9.2233720368547758e18", kMin64, std::nullopt},
      {"1e18", 1000000000000000000, std::nullopt},
      {"2147483648", 2147483648, std::nullopt},
      {"2147483647", kMax32, kMax32},
      {"2147483647.9", kMax32, kMax32},
      {"2147483648.0", 2147483648, std::nullopt},
      {"-2147483648.9", kMin32, kMin32},
      {"-2147483649", -2147483649, std::nullopt},
      {"-7.9", -7, -7},
      {"0.5", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    const nlohmann::json j = nlohmann::json::parse(std::string("{\"n\":") + c.number + "}");
    int64_t wide = -1;
    int32_t narrow = -1;
    if (c.as64) {
      EXPECT_NO_THROW(njson::TakeIfPresent(j, "n", wide));
    } else {
      EXPECT_THROW(njson::TakeIfPresent(j, "n", wide), nlohmann::json::type_error);
    }
    if (c.as32) {
      EXPECT_NO_THROW(njson::TakeIfPresent(j, "n", narrow));
    } else {
      EXPECT_THROW(njson::TakeIfPresent(j, "n", narrow), nlohmann::json::type_error);
    }
    EXPECT_EQ(wide, c.as64.value_or(-1));
    EXPECT_EQ(narrow, c.as32.value_or(-1));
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
