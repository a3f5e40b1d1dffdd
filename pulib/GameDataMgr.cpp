/*
 * Reads the enciphered game list into GameInfo values and rewrites the file to keep only chosen
 * entries. init parses through a GameList that starts as a copy of the current games, so a parse
 * that never reaches the swap leaves them unchanged. KeepGames edits the raw JSON rather than
 * writing GameInfo back, so keys this code does not model survive, and then applies the same
 * selection in memory.
 */
#include "pulib/GameDataMgr.h"

#include <nlohmann/json.hpp>

#include "filelog/timber.h"
#include "json/njson_console.h"
#include "json/njson_member.h"

namespace {
// The list of "gameInfos_", read whole: a value of the wrong type anywhere leaves the model as it was.
struct GameList {
  std::vector<GameInfo> games;
};
}  // namespace

void from_json(const nlohmann::json& j, GameInfo& info) {
  njson::TakeIfPresent(j, "gameId", info.gameId);
  njson::TakeIfPresent(j, "envId", info.envId);
  njson::TakeIfPresent(j, "appId", info.appId);
  njson::TakeIfPresent(j, "exeName", info.exeName);
  njson::TakeIfPresent(j, "installPath", info.installPath);
  njson::TakeIfPresent(j, "versionCode", info.versionCode);
  njson::TakeIfPresent(j, "version", info.version);
  njson::TakeIfPresent(j, "linkName", info.linkName);
}

namespace {
void from_json(const nlohmann::json& j, GameList& list) {
  const nlohmann::json* found = njson::Present(j, "gameInfos_");
  if (found == nullptr) return;
  // The array is converted into a local first, so if a conversion throws, list.games is never
  // touched.
  std::vector<GameInfo> games = found->get<std::vector<GameInfo>>();
  list.games.swap(games);
}
}  // namespace

bool CGameDataMgr::init(const std::wstring& path) {
  TIMBER_TRACE_SCOPE();
  if (path.empty()) return false;
  m_filePath = path;
  std::string text;
  if (!Read(text, true) || text.empty()) return false;
  GameList list{m_gameInfos};
  model_from_jsonstr(text, list);
  m_gameInfos.swap(list.games);
  return true;
}

bool CGameDataMgr::KeepGames(const std::vector<bool>& keep) {
  std::string text;
  if (m_filePath.empty() || !Read(text, true)) return false;
  nlohmann::json root = json_from_str(text);
  if (!root.is_object()) return false;
  const auto it = root.find("gameInfos_");
  if (it == root.end() || !it->is_array() || it->size() != keep.size()) return false;
  nlohmann::json kept = nlohmann::json::array();
  for (size_t i = 0; i < keep.size(); ++i)
    if (keep[i]) kept.push_back((*it)[i]);
  *it = std::move(kept);
  // The file is written before the in-memory list changes, so a failed write leaves both as they
  // were.
  if (!Write(root.dump(), true)) return false;
  std::vector<GameInfo> games;
  // The loop is bounded by both sizes because the list from init may be shorter than the file's
  // array. For example, keep {true,false,true} keeps entries 0 and 2.
  for (size_t i = 0; i < keep.size() && i < m_gameInfos.size(); ++i)
    if (keep[i]) games.push_back(m_gameInfos[i]);
  m_gameInfos.swap(games);
  return true;
}
