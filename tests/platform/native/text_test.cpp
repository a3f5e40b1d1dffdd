/*
 * Checks the native text helpers against fixed cases. UTF-8 and wide strings convert both ways,
 * including characters beyond the basic plane. Names are compared without regard to case, both
 * through EqualsNoCase and by comparing FoldCase results.
 */
#include <gtest/gtest.h>

#include <string>

#include "native/native.h"

namespace {
TEST(NativeText, Utf8AndWideWithCharactersBeyondTheBasicPlane) {
  const struct {
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"", L""},
      {"plain", L"plain"},
      {"h\xc3\xa9 \xe4\xb8\xad", L"h\u00e9 \u4e2d"},
      {"\xf0\x9f\x98\x80 x \xf4\x8f\xbf\xbf", L"\U0001F600 x \U0010FFFF"},
  };
  // Each case is checked in both directions, so a conversion that only works one way still fails;
  // the UTF-8 text is streamed as the failure message.
  for (const auto& c : cases) {
    EXPECT_EQ(native::Utf8ToWide(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(native::WideToUtf8(c.wide), c.utf8) << c.utf8;
  }
  // An invalid byte becomes one replacement character, and the bytes after it still convert.
  EXPECT_EQ(native::Utf8ToWide("a\xff"
                               "b"),
            L"a\uFFFDb")
      << "bad input";
  // The explicit length puts an embedded zero inside the string; conversion stops there rather
  // than at the length.
  EXPECT_EQ(native::Utf8ToWide(std::string("ab\0cd", 5)), L"ab") << "stops at the first zero";
  EXPECT_EQ(native::WideToUtf8(std::wstring(L"ab\0cd", 5)), "ab");
}

TEST(NativeText, CaseInsensitiveNames) {
  const struct {
    std::wstring a;
    std::wstring b;
    bool equal;
  } cases[] = {
      {L"Installer", L"INSTALLER", true},
      {L"C:\\Users\\\u00d6mer", L"c:\\users\\\u00f6mer", true},
      {L"\u0391\u0392\u0393", L"\u03b1\u03b2\u03b3", true},
      {L"\u0416\u0443\u043a", L"\u0436\u0423\u041a", true},
      {L"x\U0001F600", L"X\U0001F600", true},
      {L"Image", L"Images", false},
      {L"\U0001F600", L"\U0001F601", false},
  };
  // The direct comparison and the comparison of folded forms must both give the expected answer,
  // so the two functions stay consistent with each other.
  for (const auto& c : cases) {
    const std::string shown = native::WideToUtf8(c.a + L" / " + c.b);
    EXPECT_EQ(native::EqualsNoCase(c.a, c.b), c.equal) << shown;
    EXPECT_EQ(native::FoldCase(c.a) == native::FoldCase(c.b), c.equal) << shown;
  }
  // A character beyond the basic plane comes out whole.
  EXPECT_EQ(native::FoldCase(L"A\U0001F600B"), L"a\U0001F600b");
}
}  // namespace
