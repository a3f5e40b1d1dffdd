// The package list "launcherpack.json" (plain JSON): the latest version's package URL, digest, size, version
// and update strategy. The content host sends { "latest_version": {...} }; the switch server wraps it as
// { "code": 0, "data": { "latest_version": {...} } }.
#pragma once

#include <cstdint>
#include <string>

#include "pulib/EncryptedFile.h"
#include "pulib/Singleton.h"

class CLauncherPackMgr : public PULIB::IEncryptedFile, public PULIB::CSingleSingleton<CLauncherPackMgr> {
 public:
  std::wstring GetFilePath() override { return m_filePath; }

  // Reads the list at the path and parses it; failures are logged at error level.
  bool Init(const std::wstring& path, bool fromSwitchServer);
  // Takes the fields that the latest version supplies with the right type; the others keep their values.
  // False (logged) for text that is not JSON, a list without a latest version, or one that is no object.
  bool parse(const std::string& text, bool fromSwitchServer);

  std::string download_url;
  std::string version;
  int64_t version_code = -1;
  int64_t pack_size = 0;
  std::string pack_md5;
  int32_t update_strategy = 1;

 protected:
  // The one instance comes from GetInstance.
  CLauncherPackMgr() = default;
  friend class PULIB::CSingleSingleton<CLauncherPackMgr>;

 private:
  std::wstring m_filePath;
};
