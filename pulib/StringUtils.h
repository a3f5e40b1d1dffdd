// String helpers: splitting, trimming, replacing, printf into strings and UTF-8 / wide conversion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "native/attributes.h"

// Appends the pieces between separators (and after the last one) to out, each trimmed when trim is set. An
// empty text gives one empty piece, a trailing separator a final empty piece.
void SplitString(const std::wstring& text, wchar_t separator, bool trim, std::vector<std::wstring>& out);
// The trimmed pieces.
std::vector<std::wstring> SplitString(const std::wstring& text, wchar_t separator);
// Without leading and trailing white space.
std::wstring TrimString(const std::wstring& text);
// Replaces every occurrence of pattern from left to right; inserted text is not searched again. An empty
// pattern changes nothing. Returns text.
std::wstring& ReplaceAll(std::wstring& text, const std::wstring& pattern, const std::wstring& replacement);

// A base-10 64-bit number as std::stoll reads it (leading white space and a sign, digits up to the first
// other character). On failure error is "invalid stoll argument" or "stoll argument out of range" and value
// is unchanged.
bool ParseInt64(const std::wstring& text, int64_t& value, std::string& error);

// printf into a string of at most 4,095 characters (longer output is cut). In FormatWString %s and %c take
// wide arguments (%hs a narrow one).
std::string FormatString(const char* format, ...) ZVX_PRINTF_FORMAT(1, 2);
std::wstring FormatWString(const wchar_t* format, ...);

// UTF-8 to wide text and back, up to the first zero character; bad input becomes U+FFFD.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

// The installer's UTF-16 text to wide text and back, up to the first zero unit. Wide text is UTF-16 on
// Windows (copied unit for unit) and UTF-32 elsewhere (surrogate pairs joined and split; a lone surrogate, or
// a value beyond U+10FFFF, becomes U+FFFD).
std::wstring Utf16ToWide(std::u16string_view text);
std::u16string WideToUtf16(std::wstring_view text);
