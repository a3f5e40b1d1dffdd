/*
 * Converts text between UTF-8, UTF-16 and wide strings that hold one code point per wchar_t, and
 * folds case for comparisons. Every conversion turns ill-formed input (bad UTF-8, unpaired
 * surrogates, values past U+10FFFF) into U+FFFD instead of failing. MultiByteToWideChar and
 * WideCharToMultiByte treat UTF-8 and CP_ACP alike, convert the whole input into a temporary
 * string, and leave the Windows buffer-sizing rules to CopyOut.
 */
#include "win32/codec.h"

#include <locale.h>

#include <clocale>
#include <cwctype>

#include "win32/errors.h"

namespace win32 {
namespace {
constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Decodes one UTF-8 sequence at text[i]; advances i; bad input gives U+FFFD and consumes one byte.
char32_t DecodeUtf8(std::string_view text, size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  // Lead bytes C0 and C1 could only start overlong two-byte forms, so starting at C2 rejects them
  // without a later check.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    ++i;
    return kReplacement;
  }
  // A sequence cut off by the end of the text yields one replacement, and decoding resumes at the
  // next byte.
  if (i + len > text.size()) {
    ++i;
    return kReplacement;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Worked case: E0 80 80 decodes to 0, below 0x800, so it is overlong and becomes U+FFFD; F4 90
  // 80 80 decodes to 0x110000 and is caught by the range test below.
  const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || IsSurrogate(cp)) {
    ++i;
    return kReplacement;
  }
  i += len;
  return cp;
}

void EncodeUtf8(char32_t cp, std::string& out) {
  // Out-of-range values and lone surrogates are written as U+FFFD, so the output is always
  // well-formed UTF-8.
  if (cp > 0x10FFFF || IsSurrogate(cp)) cp = kReplacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char32_t Sanitize(wchar_t w) {
  const auto cp = static_cast<char32_t>(w);
  return (cp > 0x10FFFF || IsSurrogate(cp)) ? kReplacement : cp;
}
}  // namespace

std::wstring Utf8ToWide(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) out += static_cast<wchar_t>(DecodeUtf8(text, i));
  return out;
}

std::string WideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t w : text) EncodeUtf8(Sanitize(w), out);
  return out;
}

std::wstring Utf16ToWide(std::u16string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out += static_cast<wchar_t>(kReplacement);
    } else {
      out += static_cast<wchar_t>(u);
    }
  }
  return out;
}

std::u16string WideToUtf16(std::wstring_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (wchar_t w : text) {
    const char32_t cp = Sanitize(w);
    // Code points above the BMP split into a surrogate pair, the reverse of Utf16ToWide: 0x1F600
    // becomes D83D DE00.
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

namespace {
// A fixed UTF-8 locale, so that folding does not depend on the process's locale settings.
locale_t FoldLocale() {
  static const locale_t loc = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    // If C.UTF-8 cannot be created, the plain C locale is used instead; the result is made once
    // and kept for the process.
    return l ? l : ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return loc;
}
}  // namespace

std::wstring FoldCase(std::wstring_view text) {
  std::wstring out(text);
  for (auto& c : out) {
    if (c < 0x80) {
      if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
    } else {
      c = static_cast<wchar_t>(::towlower_l(static_cast<wint_t>(c), FoldLocale()));
    }
  }
  return out;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
  // FoldCase maps each character to exactly one character, so texts of different lengths can never
  // fold equal and the size test only saves work.
  return a.size() == b.size() && FoldCase(a) == FoldCase(b);
}
}  // namespace win32

namespace {
// Copies a converted text into a caller's buffer with the Windows sizing rules.
template <typename Out, typename Str>
int CopyOut(const Str& converted, Out* buffer, int capacity) {
  const int needed = static_cast<int>(converted.size());
  // A capacity of zero is a size query: the needed count is returned and nothing is written, even
  // with a null buffer.
  if (capacity == 0) return needed;
  // A buffer that is too small gets nothing copied, not a truncated prefix.
  if (buffer == nullptr || capacity < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (int i = 0; i < needed; ++i) buffer[i] = static_cast<Out>(converted[i]);
  return needed;
}
}  // namespace

int MultiByteToWideChar(UINT CodePage, DWORD, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar) {
  if ((CodePage != CP_UTF8 && CodePage != CP_ACP) || lpMultiByteStr == nullptr || cbMultiByte == 0 ||
      cbMultiByte < -1 || cchWideChar < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminating null is counted and converted too, so the returned count includes it.
  std::string_view in =
      cbMultiByte == -1 ? std::string_view(lpMultiByteStr, std::char_traits<char>::length(lpMultiByteStr) + 1)
                        : std::string_view(lpMultiByteStr, static_cast<size_t>(cbMultiByte));
  return CopyOut(win32::Utf8ToWide(in), lpWideCharStr, cchWideChar);
}

int WideCharToMultiByte(UINT CodePage, DWORD, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR, BOOL*) {
  if ((CodePage != CP_UTF8 && CodePage != CP_ACP) || lpWideCharStr == nullptr || cchWideChar == 0 ||
      cchWideChar < -1 || cbMultiByte < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::wstring_view in =
      cchWideChar == -1
          ? std::wstring_view(lpWideCharStr, std::char_traits<wchar_t>::length(lpWideCharStr) + 1)
          : std::wstring_view(lpWideCharStr, static_cast<size_t>(cchWideChar));
  return CopyOut(win32::WideToUtf8(in), lpMultiByteStr, cbMultiByte);
}
