// The gid with the game id and the sub-channel name, written as "gid.dat" into the install folder: an
// enciphered container around {"game_id":...,"gid":...,"sub_channel_name":...}. Without a gid from the
// script, the gid comes from the installer's own file name.
#pragma once

#include <cstdint>
#include <string>

#include "pulib/EncryptedFile.h"
#include "pulib/Singleton.h"

class CGidMgr : public PULIB::IEncryptedFile, public PULIB::CSingleSingleton<CGidMgr> {
 public:
  virtual ~CGidMgr() = default;

  std::wstring GetFilePath() override { return m_filePath; }

  void Init(int64_t versionCode, const std::wstring& gid, const std::wstring& gameId,
            const std::wstring& subChannelName);
  // The last "_"-separated token of the installer's file name (without extension, "(n)" copy marks and
  // what follows a blank); empty for a version number, "setup", "A", "snapshot" or the version code.
  static std::wstring GetGidFromInstallerName(int64_t versionCode);
  // Writes the file at the path (the folder must exist), enciphered when asked.
  bool WriteFile(const std::wstring& path, bool encipher);

  std::string gid;
  int64_t game_id = 0;
  std::string sub_channel_name;

 protected:
  // The one instance comes from GetInstance.
  CGidMgr() = default;
  friend class PULIB::CSingleSingleton<CGidMgr>;

 private:
  std::wstring m_filePath;
};
