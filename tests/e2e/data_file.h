// An enciphered data file of the installer (gid.dat, gameinfo.dat ...), read and written as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "pulib/EncryptedFile.h"

namespace zvxtest {
// A data file, deciphered.
class DataFile : public PULIB::IEncryptedFile {
 public:
  explicit DataFile(std::wstring path) : path_(std::move(path)) {}
  std::wstring GetFilePath() override { return path_; }
  bool Save(const nlohmann::json& j) { return Write(j.dump(), true); }
  nlohmann::json Json() {
    std::string text;
    if (!Read(text, true)) return nullptr;
    return nlohmann::json::parse(text, nullptr, false);
  }

 private:
  std::wstring path_;
};
}  // namespace zvxtest
