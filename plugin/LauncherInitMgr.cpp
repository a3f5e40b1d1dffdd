/*
 * Reads the start-up record from the skin entry, unwraps it with the IEncryptedFile Decode and
 * fills the public fields from its JSON, keeping each default the record does not override. The
 * agreement getters then build their links from those fields and from the country code, which
 * SetCountryCode may store from another thread; m_countryLock guards only that code.
 */
#include "plugin/LauncherInitMgr.h"

#include <cstring>
#include <memory>
#include <utility>

#include "duilib/resource.h"
#include "filelog/timber.h"
#include "json/njson_console.h"
#include "pulib/FileUtils.h"

// Only KR and JP get their own language here; AdaptUrl sends every other country, including TW
// when the region has no page of its own, to "en".
const std::map<std::string, std::string> g_countryLanguageMap = {
    {"KR", "ko"},
    {"JP", "ja"},
};

namespace {
// The string value of a member, when the member is present and a string.
void TakeString(const nlohmann::json& object, const char* key, std::string& field) {
  const auto it = object.find(key);
  // A missing or non-string member leaves the field as it was, so {"env": 5} keeps "prod".
  if (it != object.end() && it->is_string()) field = it->get<std::string>();
}
}  // namespace

std::wstring CLauncherInitMgr::GetFilePath() { return GetExeDir() + L"\\resource\\data\\init.dat"; }

bool CLauncherInitMgr::Load() {
  DuiLib::CResourceManager* resources = DuiLib::CResourceManager::GetInstance();
  const LPCTSTR path = resources->GetXmlPath(L"INIT_DAT");
  if (path == nullptr) return false;
  DWORD size = 0;
  std::unique_ptr<BYTE[]> bytes;
  // An entry that yields no bytes counts as missing.
  if (!resources->GetResource(path, nullptr, size, bytes) || !bytes || size == 0) return false;

  std::string text;
  PULIB::CByteBuffer plain;
  if (Decode(bytes.get(), size, plain)) {
    const auto* chars = reinterpret_cast<const char*>(plain.Data());
    // The text ends at the first zero byte of the unwrapped data and never reads past its Size.
    text.assign(chars, strnlen(chars, plain.Size()));
  }
  if (text.empty()) return false;
  return parse(text);
}

bool CLauncherInitMgr::parse(const std::string& text) {
  TIMBER_TRACE_SCOPE();
  const nlohmann::json value = json_from_str(text);
  // Only a null result is refused: an array or a number returns true with every string field
  // untouched, and parseLanguageList then logs it.
  if (value.is_null()) {
    LOGE("init.dat data is null.");
    return false;
  }
  if (value.is_object()) {
    TakeString(value, "channel_name", channel_name);
    TakeString(value, "env", env);
    TakeString(value, "region", region);
    TakeString(value, "app_name", app_name);
    TakeString(value, "local", local);
    TakeString(value, "user_agreement", user_agreement);
    TakeString(value, "privacy_agreement", privacy_agreement);
  }
  parseLanguageList(value);
  return true;
}

void CLauncherInitMgr::parseLanguageList(const nlohmann::json& value) {
  const auto list = value.is_object() ? value.find("language_list") : value.end();
  if (!value.is_object() || list == value.end() || !list->is_array()) {
    LOGE("language_list is invalid.");
    return;
  }
  // Members come in ascending key order; an element that is no object, or a name that is no string, is
  // skipped. A second load replaces the list.
  decltype(language_list) languages;
  for (const auto& element : *list) {
    if (!element.is_object()) continue;
    for (const auto& member : element.items())
      if (member.value().is_string()) languages.emplace_back(member.key(), member.value().get<std::string>());
  }
  language_list = std::move(languages);
}

// The code is copied under the lock so that FindRegion runs unlocked. A region FindRegion knows
// but with no agreementLocale, or no country yet, keeps the URL as it is, while an unknown region
// still gets a locale. Example: "terms" with JP gives "terms?locale=ja", and "terms?a=1" with DE
// gives "terms?a=1&locale=en".
std::string CLauncherInitMgr::AdaptUrl(const std::string& url, const char* Region::*taiwanUrl) {
  std::string country;
  {
    std::lock_guard<std::mutex> lock(m_countryLock);
    country = m_countryCode;
  }
  const Region* known = FindRegion(region);
  if ((known && !known->agreementLocale) || country.empty()) return url;
  if (known && known->*taiwanUrl && country == "TW") return known->*taiwanUrl;
  const auto it = g_countryLanguageMap.find(country);
  const std::string language = it != g_countryLanguageMap.end() ? it->second : "en";
  return url + (url.find('?') == std::string::npos ? "?locale=" : "&locale=") + language;
}

std::string CLauncherInitMgr::GetTermsUrl() { return AdaptUrl(user_agreement, &Region::taiwanTermsUrl); }

std::string CLauncherInitMgr::GetPrivacyUrl() {
  return AdaptUrl(privacy_agreement, &Region::taiwanPrivacyUrl);
}

void CLauncherInitMgr::SetCountryCode(const std::string& code) {
  if (code.empty()) return;
  std::lock_guard<std::mutex> lock(m_countryLock);
  m_countryCode = code;
}
