/*
 * Holds the environment id, game id and channel name, and writes them as a three-key JSON object
 * through IEncryptedFile::Write. Init fills the fields that writeFile serialises.
 */
#include "pulib/GameEnvConfigMgr.h"

#include <windows.h>

#include <nlohmann/json.hpp>

#include "filelog/timber.h"
#include "pulib/StringUtils.h"

bool CGameEnvConfigMgr::Init(const std::wstring& envId, const std::wstring& gameId,
                             const std::wstring& channelName) {
  if (envId.empty() || gameId.empty() || channelName.empty()) return false;
  env_id = WideToUtf8(envId);
  channel_name = WideToUtf8(channelName);
  // The two strings stay stored even when the game id then fails to parse.
  return setGameId(gameId);
}

bool CGameEnvConfigMgr::setGameId(const std::wstring& gameId) {
  if (gameId.empty()) return false;
  std::string error;
  if (ParseInt64(gameId, game_id, error)) return true;
  LOGE("setGameId fail,e:%s", error.c_str());
  return false;
}

bool CGameEnvConfigMgr::writeFile(const std::wstring& path, bool encipher) {
  if (path.empty()) return false;
  m_filePath = path;
  std::string text;
  try {
    const nlohmann::json value = {{"channel_name", channel_name}, {"env_id", env_id}, {"game_id", game_id}};
    text = value.dump();
  } catch (const std::exception& e) {
    LOGE("save {game_id}_conf.dat failed %s", e.what());
    return false;
  }
  return Write(text, encipher);
}
