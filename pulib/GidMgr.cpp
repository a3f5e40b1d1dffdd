/*
 * Collects the gid, game id and sub-channel name and writes them as a JSON object through
 * IEncryptedFile::Write. When no gid is given, it is taken from the running installer's file name.
 */
#include "pulib/GidMgr.h"

#include <windows.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <vector>

#include "filelog/timber.h"
#include "pulib/StringUtils.h"
#include "pulib/SysUtils.h"

void CGidMgr::Init(int64_t versionCode, const std::wstring& gidText, const std::wstring& gameId,
                   const std::wstring& subChannelName) {
  sub_channel_name = WideToUtf8(subChannelName);
  if (!gameId.empty()) {
    std::string error;
    // A failed parse is ignored, and game_id keeps its previous value.
    ParseInt64(gameId, game_id, error);
  }
  gid = WideToUtf8(gidText.empty() ? GetGidFromInstallerName(versionCode) : gidText);
}

std::wstring CGidMgr::GetGidFromInstallerName(int64_t versionCode) {
  std::wstring name = PULIB::GetExeFileName();
  const size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos) name.erase(dot);

  std::vector<std::wstring> tokens;
  SplitString(name, L'_', true, tokens);
  if (tokens.size() < 2) return std::wstring();

  std::wstring token = tokens.back();
  // Example: "Game_abc123 (1).exe" loses ".exe" and splits into "Game" and "abc123 (1)". Cutting
  // at the last blank leaves "abc123".
  if (const size_t blank = token.rfind(L' '); blank != std::wstring::npos) token.erase(blank);
  if (const size_t paren = token.rfind(L'('); paren != std::wstring::npos) token.erase(paren);

  static const std::wregex kVersion(L"^(0|[1-9]\\d*)\\.(0|[1-9]\\d*)\\.(0|[1-9]\\d*)(\\.([0-9])+)?$",
                                    std::regex::ECMAScript);
  if (std::regex_match(token, kVersion) || token == L"setup" || token == L"A" || token == L"snapshot" ||
      token == std::to_wstring(static_cast<int32_t>(versionCode)))
    return std::wstring();
  return token;
}

bool CGidMgr::WriteFile(const std::wstring& path, bool encipher) {
  if (path.empty()) return false;
  m_filePath = path;
  std::string text;
  try {
    const nlohmann::json value = {{"game_id", game_id}, {"gid", gid}, {"sub_channel_name", sub_channel_name}};
    text = value.dump();
  } catch (const std::exception& e) {
    LOGE("save gid failed %s", e.what());
    return false;
  }
  return Write(text, encipher);
}
