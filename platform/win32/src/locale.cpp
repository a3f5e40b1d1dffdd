/*
 * Maps POSIX locale names such as en_GB.UTF-8 to Windows language ids and chooses the user's UI
 * language. A locale's language is looked up in kLanguages, then its language and territory pair
 * in kTerritories, and a listed pair overrides the language's usual sublanguage.
 * GetUserDefaultUILanguage prefers the machine record's ui_language, then the environment, then
 * English (US).
 */
#include <cctype>
#include <string>

#include "system_internal.h"

namespace win32 {
namespace {
// One entry per accepted language code; several codes may share a primary id, as nb and no do.
struct Language {
  const char* code;
  WORD primary;
  WORD sublanguage;  // the language's usual form when no territory is given
};

const Language kLanguages[] = {
    {"ar", 0x01, 1}, {"bg", 0x02, 1},  {"ca", 0x03, 1}, {"zh", 0x04, 2}, {"cs", 0x05, 1}, {"da", 0x06, 1},
    {"de", 0x07, 1}, {"el", 0x08, 1},  {"en", 0x09, 1}, {"es", 0x0a, 3}, {"fi", 0x0b, 1}, {"fr", 0x0c, 1},
    {"he", 0x0d, 1}, {"hu", 0x0e, 1},  {"is", 0x0f, 1}, {"it", 0x10, 1}, {"ja", 0x11, 1}, {"ko", 0x12, 1},
    {"nl", 0x13, 1}, {"nb", 0x14, 1},  {"no", 0x14, 1}, {"nn", 0x14, 2}, {"pl", 0x15, 1}, {"pt", 0x16, 1},
    {"ro", 0x18, 1}, {"ru", 0x19, 1},  {"hr", 0x1a, 1}, {"sk", 0x1b, 1}, {"sv", 0x1d, 1}, {"th", 0x1e, 1},
    {"tr", 0x1f, 1}, {"ur", 0x20, 1},  {"id", 0x21, 1}, {"uk", 0x22, 1}, {"be", 0x23, 1}, {"sl", 0x24, 1},
    {"et", 0x25, 1}, {"lv", 0x26, 1},  {"lt", 0x27, 1}, {"fa", 0x29, 1}, {"vi", 0x2a, 1}, {"hi", 0x39, 1},
    {"ms", 0x3e, 1}, {"fil", 0x64, 1}, {"tl", 0x64, 1},
};

// A sublanguage for one language and territory pair; pairs not listed fall back to the Language
// entry's sublanguage.
struct Territory {
  const char* code;
  const char* territory;
  WORD sublanguage;
};

const Territory kTerritories[] = {
    {"zh", "CN", 2}, {"zh", "SG", 4}, {"zh", "TW", 1}, {"zh", "HK", 3}, {"zh", "MO", 5}, {"en", "US", 1},
    {"en", "GB", 2}, {"en", "AU", 3}, {"en", "CA", 4}, {"en", "NZ", 5}, {"en", "IE", 6}, {"en", "IN", 0x10},
    {"de", "DE", 1}, {"de", "CH", 2}, {"de", "AT", 3}, {"fr", "FR", 1}, {"fr", "BE", 2}, {"fr", "CA", 3},
    {"fr", "CH", 4}, {"es", "ES", 3}, {"es", "MX", 2}, {"pt", "BR", 1}, {"pt", "PT", 2}, {"nl", "NL", 1},
    {"nl", "BE", 2}, {"it", "IT", 1}, {"it", "CH", 2},
};

constexpr LANGID kEnglishUs = 0x0409;
}  // namespace

// Returns 0 when the language is unknown; an unknown territory of a known language is not an
// error. Example: "en_GB.UTF-8" loses ".UTF-8", splits into "en" and "GB", and matches a pair
// entry, giving MAKELANGID(0x09, 2); "C" matches no language and gives 0.
LANGID LangIdFromLocale(std::string_view locale) {
  // language[_territory][.codeset][@modifier], '-' accepted for '_'.
  locale = locale.substr(0, locale.find_first_of(".@"));
  const size_t sep = locale.find_first_of("_-");
  std::string language(locale.substr(0, sep));
  std::string territory(sep == std::string_view::npos ? std::string_view() : locale.substr(sep + 1));
  // Case is normalised so that "EN-gb" matches the same entries as "en_GB".
  for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : territory) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const Language& lang : kLanguages) {
    if (language != lang.code) continue;
    for (const Territory& t : kTerritories)
      if (language == t.code && territory == t.territory) return MAKELANGID(lang.primary, t.sublanguage);
    return MAKELANGID(lang.primary, lang.sublanguage);
  }
  return 0;
}
}  // namespace win32

LANGID GetUserDefaultUILanguage() {
  // A nonzero ui_language from the machine record always wins over the environment.
  if (const LANGID id = win32::Machine()->uiLanguage) return id;
  // The messages locale as POSIX picks it: LC_ALL, then LC_MESSAGES, then LANG.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::optional<std::string> value = win32::EnvironmentValue(name);
    // Only the first variable that is set and non-empty is used: if it names an unknown language
    // the result is English (US), and later variables are not tried.
    if (!value || value->empty()) continue;
    const LANGID id = win32::LangIdFromLocale(*value);
    return id != 0 ? id : win32::kEnglishUs;
  }
  return win32::kEnglishUs;
}
