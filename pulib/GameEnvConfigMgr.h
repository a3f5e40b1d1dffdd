// The game environment given to NsInit (environment id, game id, channel name), written as the
// game-environment file "<folder>\<game id>_conf.dat": an enciphered container around
// {"channel_name":...,"env_id":...,"game_id":...}.
#pragma once

#include <cstdint>
#include <string>

#include "pulib/EncryptedFile.h"
#include "pulib/Singleton.h"

class CGameEnvConfigMgr : public PULIB::IEncryptedFile, public PULIB::CSingleSingleton<CGameEnvConfigMgr> {
 public:
  virtual ~CGameEnvConfigMgr() = default;

  std::wstring GetFilePath() override { return m_filePath; }

  // False, storing nothing, when any value is empty; otherwise stores them and answers setGameId.
  bool Init(const std::wstring& envId, const std::wstring& gameId, const std::wstring& channelName);
  // False for an empty text or one without a number (logged; game_id unchanged).
  bool setGameId(const std::wstring& gameId);
  // Writes the file at the path (the folder must exist), enciphered when asked.
  bool writeFile(const std::wstring& path, bool encipher);

  std::string env_id;
  int64_t game_id = 0;
  std::string channel_name;

 protected:
  // The one instance comes from GetInstance.
  CGameEnvConfigMgr() = default;
  friend class PULIB::CSingleSingleton<CGameEnvConfigMgr>;

 private:
  std::wstring m_filePath;
};
