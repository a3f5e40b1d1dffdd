// Locale-free text codecs: wide text is wchar_t (UTF-32 here), narrow text is UTF-8, the NSIS stack is
// UTF-16. Bad input becomes U+FFFD; nothing throws.
#pragma once

#include <string>
#include <string_view>

#include "win32/types.h"

namespace win32 {
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);
std::wstring Utf16ToWide(std::u16string_view text);
std::u16string WideToUtf16(std::wstring_view text);
// Lower-cases a wide text for case-insensitive comparison (simple one-to-one case folding).
std::wstring FoldCase(std::wstring_view text);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);
}  // namespace win32

#define CP_ACP 0
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x00000008

// Code page CP_ACP is UTF-8 here. cbMultiByte -1: up to and including the terminator. cchWideChar 0: returns
// the length needed. Too small a buffer: 0 and ERROR_INSUFFICIENT_BUFFER.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar);
// As above, the other way; lpDefaultChar and lpUsedDefaultChar are ignored (must be null for UTF-8).
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar);
