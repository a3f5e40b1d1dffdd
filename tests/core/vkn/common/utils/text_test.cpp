/*
 * Tests the vkn text helpers: URL encoding with a keep set, and replacement that never rescans
 * what it inserts. It also covers joining a code with text, UTC time formatting, MD5 hex digests
 * and GUID formatting. The last test covers masking of secret JSON members, including text nested
 * too deeply to be masked.
 */
#include "vkn/common/utils/text.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

#include "vkn/common/utils/redact.h"

namespace {
// Letters, digits, "-", ".", "_", "~" and the keep set pass through unchanged. Every other byte,
// NUL and high bytes included, becomes % followed by two upper-case hex digits.
TEST(VknText, UrlEncodeKeepsUnreservedBytesAndTheKeepSet) {
  struct Case {
    std::string text, keep, encoded;
  } cases[] = {
      {"a b+c~", "", "a%20b%2Bc~"}, {"\n", "", "%0A"},
      {"a/b", "/", "a/b"},          {"a/b", "", "a%2Fb"},
      {"Az09-._~", "", "Az09-._~"}, {"\xC3\xA9", "", "%C3%A9"},
      {"k=v&x", "", "k%3Dv%26x"},   {std::string("\0\xFF", 2), "", "%00%FF"},
  };
  for (const auto& c : cases) EXPECT_EQ(vkn::UrlEncode(c.text, c.keep), c.encoded) << c.text;
}

// The search resumes after the inserted text, so replacing "a" with "aa" in "aa" gives "aaaa" and
// stops. An empty pattern changes nothing.
TEST(VknText, ReplaceAllNeverSearchesInsertedText) {
  struct Case {
    std::string text, from, to, result;
  } cases[] = {
      {"x\\ny", "\\n", " ", "x y"}, {"aa", "a", "aa", "aaaa"}, {"abcabc", "bc", "", "aa"},
      {"none", "z", "y", "none"},   {"abc", "", "x", "abc"},
  };
  for (auto& c : cases) {
    vkn::ReplaceAll(c.text, c.from, c.to);
    EXPECT_EQ(c.text, c.result);
  }
}

TEST(VknText, CodeTextUtcTimeDigestAndGuid) {
  EXPECT_EQ(vkn::JoinCodeText(404, "http error"), "404#http error");
  const struct {
    int64_t when;
    const char* text;
  } kTimes[] = {
      {1709622489, "2024-03-05 07:08:09"}, {951868799, "2000-02-29 23:59:59"},  {0, "1970-01-01 00:00:00"},
      {-1, "1969-12-31 23:59:59"},         {4107542400, "2100-03-01 00:00:00"},
  };
  // The cases include a negative second count and one past the 32-bit signed range.
  for (const auto& c : kTimes) EXPECT_EQ(vkn::sls::FormatUtcTime(c.when), c.text) << c.when;
  EXPECT_TRUE(std::regex_match(vkn::sls::FormatUtcTime(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));

  EXPECT_EQ(vkn::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(vkn::Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // Binary input with NUL and 0xFF still gives 32 hex characters.
  EXPECT_EQ(vkn::Md5Hex(std::string("\0\xFF", 2)).size(), 32u);

  const GUID guid{0x0A1B2C3D, 0xABCD, 0xEF01, {0xAB, 0xCD, 0x01, 0x23, 0x45, 0x67, 0x89, 0xEF}};
  EXPECT_EQ(vkn::FormatGuid(guid), "0A1B2C3D-ABCD-ef01-ABCD-0123456789EF");
}

// The members key, access_key_secret and security_token become "***" at any depth, and the output
// keys come out sorted. Text that is not JSON comes back unchanged, and a null member stays null.
TEST(VknText, RedactionMasksSecretMembersAtAnyDepth) {
  EXPECT_EQ(vkn::RedactJsonText(
                R"({"app_id":7,"key":"k1","inner":[{"access_key_secret":"s","security_token":"t"}]})"),
            R"({"app_id":7,"inner":[{"access_key_secret":"***","security_token":"***"}],"key":"***"})");
  EXPECT_EQ(vkn::RedactJsonText("not json, key=k1"), "not json, key=k1");
  EXPECT_EQ(vkn::RedactJsonText(R"({"key":null})"), R"({"key":null})");
  // JSON too deep to be masked shows nothing of itself, its secrets included.
  const std::string deep = R"({"key":"k1","deep":)" + std::string(300, '[') + std::string(300, ']') + "}";
  const std::string shown = vkn::RedactJsonText(deep);
  EXPECT_EQ(shown.find("k1"), std::string::npos) << shown;
  EXPECT_LT(shown.size(), 100u);
}
}  // namespace
