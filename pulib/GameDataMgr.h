// The installed games of "gameinfo.dat" (an enciphered container around { "gameInfos_": [ ... ] }), written
// by the launcher; here read, and cut down to the games an uninstall could not remove.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pulib/EncryptedFile.h"
#include "pulib/Singleton.h"

struct GameInfo {
  int64_t gameId = 0;
  std::string envId;
  int64_t appId = 0;
  std::string exeName;
  std::string installPath;
  int64_t versionCode = 0;
  std::string version;
  std::string linkName;
};

class CGameDataMgr : public PULIB::IEncryptedFile, public PULIB::CSingleSingleton<CGameDataMgr> {
 public:
  std::wstring GetFilePath() override { return m_filePath; }

  // Reads the file at the path and replaces the game list from it. True when the file was read and not
  // empty, whatever its JSON held; invalid or mistyped JSON (a number that does not fit its 64-bit field
  // included) leaves the list as it was.
  bool init(const std::wstring& path);
  std::vector<GameInfo> GetGameInfos() const { return m_gameInfos; }
  // Rewrites the file of the last init with only the entries of "gameInfos_" whose position is set in keep;
  // every other key and field stays as it was. False, and the file untouched, when it cannot be read or is
  // no JSON (text nested deeper than njson::kMaxDepth included), its list does not have keep's length, or
  // the write fails.
  bool KeepGames(const std::vector<bool>& keep);

 protected:
  // The one instance comes from GetInstance.
  CGameDataMgr() = default;
  friend class PULIB::CSingleSingleton<CGameDataMgr>;

 private:
  std::vector<GameInfo> m_gameInfos;
  std::wstring m_filePath;
};
