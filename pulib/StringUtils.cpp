#include "pulib/StringUtils.h"

#include <locale.h>
#include <wctype.h>

#include <cstdarg>
#include <stdexcept>

#include "win32/codec.h"
#include "win32/printf.h"

namespace {
constexpr size_t kFormatBuffer = 4096;

// White space by the Unicode classes, whatever the host locale is.
bool IsSpace(wchar_t c) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) return iswspace(static_cast<wint_t>(c)) != 0;
  return iswspace_l(static_cast<wint_t>(c), utf8) != 0;
}
}  // namespace

void SplitString(const std::wstring& text, wchar_t separator, bool trim, std::vector<std::wstring>& out) {
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    std::wstring piece = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    out.push_back(trim ? TrimString(piece) : std::move(piece));
    if (end == std::wstring::npos) break;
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
  return text.substr(begin, end - begin);
}

std::wstring& ReplaceAll(std::wstring& text, const std::wstring& pattern, const std::wstring& replacement) {
  if (pattern.empty()) return text;
  for (size_t pos = text.find(pattern); pos != std::wstring::npos;
       pos = text.find(pattern, pos + replacement.size())) {
    text.replace(pos, pattern.size(), replacement);
  }
  return text;
}

bool ParseInt64(const std::wstring& text, int64_t& value, std::string& error) {
  try {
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

std::wstring Utf8ToWide(const std::string& text) {
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (needed <= 1) return L"";
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  if (MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), needed) != needed) return L"";
  wide.resize(static_cast<size_t>(needed) - 1);
  return wide;
}

std::string WideToUtf8(const std::wstring& text) {
  const int needed = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 1) return "";
  std::string narrow(static_cast<size_t>(needed), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow.data(), needed, nullptr, nullptr) != needed)
    return "";
  narrow.resize(static_cast<size_t>(needed) - 1);
  return narrow;
}
