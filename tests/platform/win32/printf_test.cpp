/*
 * Checks the bounded wide and narrow printf functions against the Windows run-time conversions. In
 * a wide format %s takes wide text, while %hs and %S take narrow text read as UTF-8. Size prefixes
 * such as I64 and positional arguments are covered too, along with the truncation rules and return
 * values of the _s variants.
 */
#include "win32/printf.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Formats into 64 wide characters with _TRUNCATE, so longer output would be cut rather than fail.
std::wstring W(const wchar_t* format, ...) {
  wchar_t buffer[64];
  va_list args;
  va_start(args, format);
  _vsnwprintf_s(buffer, 64, _TRUNCATE, format, args);
  va_end(args);
  return buffer;
}

TEST(Printf, WideConversionsFollowTheWindowsRunTime) {
  EXPECT_EQ(W(L"%s\\ZVX\\%s", L"C:\\Users\\me", L"chan"), L"C:\\Users\\me\\ZVX\\chan");
  EXPECT_EQ(W(L"[%ls] [%ws] [%c]", L"wide", L"w\u00e9", L'\u4e2d'), L"[wide] [w\u00e9] [\u4e2d]");
  EXPECT_EQ(W(L"[%hs] [%S] [%C]", "h\xc3\xa9", "n\xe4\xb8\xad", 'x'), L"[h\u00e9] [n\u4e2d] [x]");
  EXPECT_EQ(
      W(L"%I64d %I32u %Id %lld %5.2f %%", -1099511627776LL, 7u, static_cast<ptrdiff_t>(-3), 12LL, 3.14159),
      L"-1099511627776 7 -3 12  3.14 %");
  EXPECT_EQ(W(L"%2$s-%1$s", L"a", L"b"), L"b-a");
}

TEST(Printf, NarrowTextIsUtf8WhateverTheLocale) {
  // 17 is the byte count without the terminator: 3 + 1 + 7 + 1 + 2 + 1 + 2.
  char buffer[64];
  EXPECT_EQ(_snprintf_s(buffer, sizeof buffer, _TRUNCATE, "%s|%ls|%S|%d", "h\xc3\xa9", L"\u4e2d\U0001F600",
                        L"\u00e9", 42),
            17);
  EXPECT_STREQ(buffer, "h\xc3\xa9|\xe4\xb8\xad\xf0\x9f\x98\x80|\xc3\xa9|42");
}

TEST(Printf, BoundedOutputIsCutAndTerminated) {
  char narrow[8];
  // _TRUNCATE keeps 7 characters plus the terminator in 8 bytes and returns -1 to show the output
  // was cut.
  EXPECT_EQ(_snprintf_s(narrow, sizeof narrow, _TRUNCATE, "%s", "0123456789"), -1);
  EXPECT_STREQ(narrow, "0123456");
  EXPECT_EQ(_snprintf_s(narrow, sizeof narrow, 3, "%s", "0123456789"), -1);
  EXPECT_STREQ(narrow, "012");
  // A count of 7 with exactly 7 characters fits, so the full length is returned.
  EXPECT_EQ(_snprintf_s(narrow, sizeof narrow, 7, "%s", "0123456"), 7);
  EXPECT_STREQ(narrow, "0123456");
  EXPECT_EQ(_snprintf_s(narrow, sizeof narrow, 8, "%s", "x"), -1) << "a count beyond the buffer is refused";
  EXPECT_STREQ(narrow, "");

  wchar_t wide[8];
  EXPECT_EQ(_snwprintf_s(wide, 8, _TRUNCATE, L"%s", L"0123456789"), -1);
  EXPECT_EQ(std::wstring(wide), L"0123456");
  EXPECT_EQ(_snwprintf_s(wide, 8, _TRUNCATE, L"%s", L"0123456"), 7);
  EXPECT_EQ(std::wstring(wide), L"0123456");
  // Invalid UTF-8 under %hs fails the whole call and leaves an empty string, not partial output.
  EXPECT_EQ(_snwprintf_s(wide, 8, _TRUNCATE, L"%hs", "\xff\xfe"), -1) << "bad UTF-8 cannot be formatted";
  EXPECT_EQ(std::wstring(wide), L"");
}
}  // namespace
