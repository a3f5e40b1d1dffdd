// Language texts as the windows use them. Every window text is a language key of the toolkit's text table; a
// text that is no key stands for itself. A text is never used as a printf format: the only placeholder filled
// into it is "%s", and every other "%" shows as written.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The text-table text of a key.
std::wstring GetLangText(const std::wstring& key);
// The text with each "%s", from left to right, replaced by the next value; "%s" beyond the values and every
// other "%" stay as they are. Inserted values are not searched again.
std::wstring FillLangText(const std::wstring& text, const std::vector<std::wstring>& values);
// FillLangText of the key's text.
std::wstring FormatLangText(const std::wstring& key, const std::vector<std::wstring>& values);

// Loads the language file of the code (the skin's resource list maps "en" to "lang/en.js") into the text
// table; later files replace the texts of the keys they hold. False when the skin has no file for the code.
bool LoadLanguageTexts(const std::wstring& code);

// The UI language code ("zh_CN", "hi" ...) as the application chose it. The application names where the
// code comes from; without a source it is empty.
void SetUiLanguageSource(std::function<std::string()> source);
std::string GetUiLanguage();
