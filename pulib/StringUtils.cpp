/*
 * Implements the string helpers: splitting with optional trimming, trimming by a fixed white-space
 * table that ignores the locale, in-place replacement, a base-10 parse that turns std::stoll
 * exceptions into an error text, printf into 4096-unit stack buffers, and text conversion.
 * SplitString calls TrimString, which rests on IsSpace. The UTF-8 conversions forward to native,
 * while the UTF-16 ones pick by the width of wchar_t between a unit-for-unit copy and joining or
 * splitting surrogate pairs.
 */
#include "pulib/StringUtils.h"

#include <windows.h>

#include <cstdarg>
#include <stdexcept>

#include "native/native.h"

namespace {
constexpr size_t kFormatBuffer = 4096;

// White space by the Unicode classes (no-break spaces excepted), whatever the locale is.
bool IsSpace(wchar_t c) {
  switch (static_cast<char32_t>(c)) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // The rest is U+2000 to U+200A without U+2007, the no-break one: U+2003 counts as space,
      // U+2007 does not.
      return (c >= 0x2000 && c <= 0x200A && c != 0x2007);
  }
}

constexpr char32_t kReplacement = 0xFFFD;
bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
}  // namespace

void SplitString(const std::wstring& text, wchar_t separator, bool trim, std::vector<std::wstring>& out) {
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    // No further separator means the last piece runs to the end; "a,,b" with ',' gives "a", "",
    // "b".
    std::wstring piece = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    out.push_back(trim ? TrimString(piece) : std::move(piece));
    if (end == std::wstring::npos) break;
    // A trailing separator leaves start equal to the size, so the next pass takes substr(size),
    // the final empty piece.
    start = end + 1;
  }
}

std::vector<std::wstring> SplitString(const std::wstring& text, wchar_t separator) {
  std::vector<std::wstring> pieces;
  SplitString(text, separator, true, pieces);
  return pieces;
}

std::wstring TrimString(const std::wstring& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  // An all-blank text ends with begin equal to end and gives an empty string.
  return text.substr(begin, end - begin);
}

std::wstring& ReplaceAll(std::wstring& text, const std::wstring& pattern, const std::wstring& replacement) {
  if (pattern.empty()) return text;
  // The next search starts behind the inserted text, so it is never rescanned: "a" to "aa" in "aa"
  // gives "aaa", then "aaaa", then stops.
  for (size_t pos = text.find(pattern); pos != std::wstring::npos;
       pos = text.find(pattern, pos + replacement.size())) {
    text.replace(pos, pattern.size(), replacement);
  }
  return text;
}

bool ParseInt64(const std::wstring& text, int64_t& value, std::string& error) {
  try {
    // No end position is asked for, so trailing characters are ignored: "12abc" gives 12.
    value = std::stoll(text, nullptr, 10);
    return true;
  } catch (const std::invalid_argument&) {
    error = "invalid stoll argument";
  } catch (const std::out_of_range&) {
    error = "stoll argument out of range";
  }
  return false;
}

std::string FormatString(const char* format, ...) {
  char buffer[kFormatBuffer];
  va_list args;
  va_start(args, format);
  // With _TRUNCATE, output is cut to 4095 units and still zero-terminated, so the buffer converts
  // to a string even when it overflows.
  _vsnprintf_s(buffer, kFormatBuffer, _TRUNCATE, format, args);
  va_end(args);
  return buffer;
}

std::wstring FormatWString(const wchar_t* format, ...) {
  wchar_t buffer[kFormatBuffer];
  va_list args;
  va_start(args, format);
  _vsnwprintf_s(buffer, kFormatBuffer, _TRUNCATE, format, args);
  va_end(args);
  return buffer;
}

std::wstring Utf8ToWide(const std::string& text) { return native::Utf8ToWide(text); }

std::string WideToUtf8(const std::wstring& text) { return native::WideToUtf8(text); }

std::wstring Utf16ToWide(std::u16string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  // Stops at the first zero unit even when the view is longer.
  for (size_t i = 0; i < text.size() && text[i] != u'\0'; ++i) {
    const char32_t c = text[i];
    if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
      wide += static_cast<wchar_t>(c);  // wide text is UTF-16 already: pairs stay as they are
    } else if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // A pair joins to one value: 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      wide += static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      wide += static_cast<wchar_t>(IsHighSurrogate(c) || IsLowSurrogate(c) ? kReplacement : c);
    }
  }
  return wide;
}

std::u16string WideToUtf16(std::wstring_view text) {
  std::u16string utf16;
  utf16.reserve(text.size());
  for (size_t i = 0; i < text.size() && text[i] != L'\0'; ++i) {
    const auto c = static_cast<char32_t>(text[i]);
    if constexpr (sizeof(wchar_t) == sizeof(char16_t)) {
      utf16 += static_cast<char16_t>(c);
    } else if (c > 0x10FFFF || IsHighSurrogate(c) || IsLowSurrogate(c)) {
      utf16 += static_cast<char16_t>(kReplacement);
    } else if (c >= 0x10000) {
      // This is the inverse of the join: 0x1F600 - 0x10000 = 0xF600 splits into 0xD800 + 0x3D and
      // 0xDC00 + 0x200.
      utf16 += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      utf16 += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      utf16 += static_cast<char16_t>(c);
    }
  }
  return utf16;
}
