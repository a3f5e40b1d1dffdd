// The installer's start-up record: channel, environment, region, application name, default language,
// agreement links and offered languages. It travels in the skin as the enciphered entry "init.dat".
#pragma once

#include <map>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <utility>
#include <vector>

#include "plugin/HostLists.h"
#include "pulib/EncryptedFile.h"
#include "pulib/Singleton.h"

// Country code -> UI language of the agreement pages; any other country reads them in "en".
extern const std::map<std::string, std::string> g_countryLanguageMap;

class CLauncherInitMgr : public PULIB::IEncryptedFile, public PULIB::CSingleSingleton<CLauncherInitMgr> {
 public:
  // The executable's folder and "\resource\data\init.dat" (the record itself comes from the skin).
  std::wstring GetFilePath() override;

  // Reads the skin's "INIT_DAT" entry through the window toolkit, unwraps and parses it. False, with every
  // field at its default, when the entry is missing, refused or empty.
  bool Load();
  // Fills the fields from the record's JSON text; false for text that is not JSON.
  bool parse(const std::string& text);
  // Appends the (code, name) pairs of "language_list".
  void parseLanguageList(const nlohmann::json& value);

  // The agreement links in the language of the user's country (SetCountryCode).
  std::string GetTermsUrl();
  std::string GetPrivacyUrl();
  // Stores a non-empty country code; an empty one changes nothing.
  void SetCountryCode(const std::string& code);

  std::string channel_name;
  std::string env = "prod";
  std::string region = kRegionQuenmoor;
  std::string local;
  std::string user_agreement;
  std::string privacy_agreement;
  std::vector<std::pair<std::string, std::string>> language_list;
  std::string app_name;

 protected:
  CLauncherInitMgr() = default;
  friend class PULIB::CSingleSingleton<CLauncherInitMgr>;

 private:
  // URL in the locale of the user's country, or the region's page for users in Taiwan named by TAIWANURL.
  std::string AdaptUrl(const std::string& url, const char* Region::*taiwanUrl);

  std::mutex m_countryLock;  // the country code is set by a worker while the window reads the links
  std::string m_countryCode;
};
