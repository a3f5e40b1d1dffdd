/*
 * Pins down the string helpers: splitting, trimming, replacing, printf-style formatting with a
 * fixed output cap, conversions among UTF-8, UTF-16 and wide text, and 64-bit integer parsing.
 * Most tests are tables of input and expected output, and each streams the UTF-8 text to name a
 * failing row. The UTF-16 test adapts its expected lengths to the size of wchar_t.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "pulib/StringUtils.h"

namespace {
using Pieces = std::vector<std::wstring>;

// SplitString appends rather than clearing, so every run starts from a "kept" entry that must stay
// first. A trailing separator yields a final empty piece, and empty input yields one empty piece.
// With trim on, U+3000 and tab are stripped as well.
TEST(StringUtils, SplitString) {
  const struct {
    std::wstring text;
    wchar_t separator;
    bool trim;
    Pieces pieces;
  } cases[] = {
      {L"a_b_", L'_', false, {L"a", L"b", L""}},
      {L"", L'_', false, {L""}},
      {L"_", L'_', false, {L"", L""}},
      {L" a , b ,c", L',', false, {L" a ", L" b ", L"c"}},
      {L" a , b ,c", L',', true, {L"a", L"b", L"c"}},
      {L"\u3000x\u3000|\t", L'|', true, {L"x", L""}},
  };
  for (const auto& c : cases) {
    Pieces out{L"kept"};
    SplitString(c.text, c.separator, c.trim, out);
    Pieces expected{L"kept"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(out, expected) << WideToUtf8(c.text);
  }
  // The two-argument form returns a new vector and trims: " 1 ; 2;" gives "1", "2" and an empty
  // last piece.
  EXPECT_EQ(SplitString(L" 1 ; 2;", L';'), (Pieces{L"1", L"2", L""}));
}

TEST(StringUtils, TrimAndReplace) {
  // Blanks, tabs, carriage returns and newlines go at both ends, the inner space stays, and
  // all-blank text becomes empty.
  EXPECT_EQ(TrimString(L" \t x y \r\n"), L"x y");
  EXPECT_EQ(TrimString(L" \t\n "), L"");
  const struct {
    std::wstring text, pattern, replacement, result;
  } cases[] = {
      {L"aaa", L"a", L"aa", L"aaaaaa"}, {L"C:/a/b/", L"/", L"\\", L"C:\\a\\b\\"},
      {L"xyxx", L"x", L"", L"y"},       {L"abcabc", L"bc", L"BC", L"aBCaBC"},
      {L"abc", L"", L"z", L"abc"},      {L"abc", L"abcd", L"z", L"abc"},
  };
  // Inserted text is not searched again, so replacing "a" with "aa" in "aaa" stops at six a's. An
  // empty pattern, or one longer than the text, leaves the text unchanged.
  for (auto c : cases)
    EXPECT_EQ(ReplaceAll(c.text, c.pattern, c.replacement), c.result) << WideToUtf8(c.result);
}

// "%05.1f" of 2.375 rounds to 2.4 and pads it to width five, giving "002.4".
TEST(StringUtils, FormatCutsLongOutputAt4095Characters) {
  // No halfway value: the C runtimes round those differently.
  EXPECT_EQ(FormatString("%s-%d-%05.1f", "a", 7, 2.375), "a-7-002.4");
  const std::string longText(5000, 'n');
  // Output stops at 4095 characters: "<" plus 4094 n's is 4095, so the closing ">" never fits.
  EXPECT_EQ(FormatString("<%s>", longText.c_str()), "<" + std::string(4094, 'n'));
  EXPECT_EQ(FormatWString(L"%s\\ZVX\\%s", L"C:\\Users\\me", L"\u4e2d"), L"C:\\Users\\me\\ZVX\\\u4e2d");
  const std::wstring longWide(5000, L'w');
  // Here 2 + 4093 = 4095 again, so the cap counts wide characters.
  EXPECT_EQ(FormatWString(L"%d%s", 12, longWide.c_str()), L"12" + std::wstring(4093, L'w'));
}

// Decoding stops at the first zero even inside a longer string and turns an invalid byte into
// U+FFFD. Encoding also stops at a zero and writes a fixed three-byte replacement for a lone
// surrogate.
TEST(StringUtils, Utf8AndWide) {
  EXPECT_EQ(Utf8ToWide("h\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80"), L"h\u00e9 \u4e2d \U0001F600");
  EXPECT_EQ(Utf8ToWide(""), L"");
  EXPECT_EQ(Utf8ToWide(std::string("ab\0cd", 5)), L"ab") << "stops at the first zero";
  EXPECT_EQ(Utf8ToWide("a\xff"), L"a\uFFFD");
  EXPECT_EQ(WideToUtf8(L"h\u00e9 \U0001F600"), "h\xc3\xa9 \xf0\x9f\x98\x80");
  EXPECT_EQ(WideToUtf8(std::wstring(L"x\0y", 3)), "x");
  EXPECT_EQ(WideToUtf8(L""), "");
  EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xef\xbf\xbd") << "a lone surrogate";
}

// The installer's UTF-16 and wide text: one character beyond U+FFFF is two UTF-16 units, and one wide
// character where wide text is UTF-32.
TEST(StringUtils, Utf16AndWide) {
  // 😀 is one wide character with a 32-bit wchar_t and a surrogate pair with a 16-bit one, so the
  // row expects 1 or 2.
  const bool wideIsUtf16 = sizeof(wchar_t) == sizeof(char16_t);
  const struct {
    std::u16string utf16;
    std::wstring wide;
    size_t wideLength;
  } cases[] = {
      {u"", L"", 0},
      {u"abc é中", L"abc é中", 6},
      {u"😀", L"😀", wideIsUtf16 ? 2u : 1u},
      {u"x𐐷y􏿿", L"x𐐷y􏿿", wideIsUtf16 ? 6u : 4u},
  };
  // Each row is converted both ways and through UTF-8, so all three conversions must agree.
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16ToWide(c.utf16), c.wide) << WideToUtf8(c.wide);
    EXPECT_EQ(Utf16ToWide(c.utf16).size(), c.wideLength) << WideToUtf8(c.wide);
    EXPECT_EQ(WideToUtf16(c.wide), c.utf16) << WideToUtf8(c.wide);
    EXPECT_EQ(Utf8ToWide(WideToUtf8(c.wide)), c.wide);
  }
  EXPECT_EQ(Utf16ToWide(std::u16string(u"ab\0cd", 5)), L"ab") << "stops at the first zero";
  EXPECT_EQ(WideToUtf16(std::wstring(L"ab\0cd", 5)), u"ab");

  // A lone surrogate stays as it is where wide text is UTF-16 and becomes U+FFFD elsewhere.
  const std::u16string lone{u'a', static_cast<char16_t>(0xD83D), u'b', static_cast<char16_t>(0xDE00)};
  // 0xD83D is followed by 'b' rather than a low surrogate, and 0xDE00 has no high surrogate before
  // it, so neither forms a pair.
  const std::wstring wideLone = Utf16ToWide(lone);
  const std::wstring kept{L'a', static_cast<wchar_t>(0xD83D), L'b', static_cast<wchar_t>(0xDE00)};
  EXPECT_EQ(wideLone, wideIsUtf16 ? kept : std::wstring(L"a\uFFFDb\uFFFD"));
  EXPECT_EQ(WideToUtf16(wideLone), wideIsUtf16 ? lone : std::u16string(u"a\uFFFDb\uFFFD"));
}

// Leading blanks and a sign are accepted and trailing text is ignored, so "  -42xyz" gives -42. On
// failure, including one past INT64_MAX, the result is false, the value keeps its prior -3, and
// error holds the exception text.
TEST(StringUtils, ParseInt64) {
  const struct {
    std::wstring text;
    bool ok;
    int64_t value;
    std::string error;
  } cases[] = {
      {L"5000000000", true, 5000000000, ""},
      {L"  -42xyz", true, -42, ""},
      {L"+7", true, 7, ""},
      {L"9223372036854775807", true, INT64_MAX, ""},
      {L"-9223372036854775808", true, INT64_MIN, ""},
      {L"abc", false, -3, "invalid stoll argument"},
      {L"", false, -3, "invalid stoll argument"},
      {L"9223372036854775808", false, -3, "stoll argument out of range"},
  };
  for (const auto& c : cases) {
    int64_t value = -3;
    std::string error;
    EXPECT_EQ(ParseInt64(c.text, value, error), c.ok) << WideToUtf8(c.text);
    EXPECT_EQ(value, c.value) << WideToUtf8(c.text);
    EXPECT_EQ(error, c.error) << WideToUtf8(c.text);
  }
}
}  // namespace
