// The package-list switch: an optional plain "envConfig.dat" (one JSON object) in the folder of the
// installer's executable, placed there by hand. With "launcher_on" 1 and a "domain", the package list comes
// from that server.
#pragma once

#include <cstdint>
#include <string>

#include "pulib/EncryptedFile.h"
#include "pulib/Singleton.h"

class CBackDoorMgr : public PULIB::IEncryptedFile, public PULIB::CSingleSingleton<CBackDoorMgr> {
 public:
  std::wstring GetFilePath() override { return m_filePath; }

  // False for an empty path, a file that is missing, empty or unusable, and a file marked as saved from the
  // Internet or the Restricted zone (PULIB::IsMarkedFromInternet; logged with the path and the zone);
  // otherwise parses it.
  bool Load(const std::wstring& path);
  // Fills the fields from the text. False for text that is not JSON, and for a key of the wrong JSON type
  // (logged; then no field changes). True for any other value, also one that is no object.
  bool parse(const std::string& text);
  // Whether the switch server is on: a domain and launcher_on 1.
  bool IsOn() const { return !domain.empty() && launcher_on == 1; }
  // "<domain>/api/v2/launcherpack/list?channel_name=<channel name>".
  std::string GetListUrl(const std::string& channelName) const;

  std::string domain;
  int32_t launcher_on = 0;
  std::string status;
  int32_t sliceSize = 0;
  int32_t sliceThreadCount = -1;

 protected:
  // The one instance comes from GetInstance.
  CBackDoorMgr() = default;
  friend class PULIB::CSingleSingleton<CBackDoorMgr>;

 private:
  std::wstring m_filePath;
};
