// A data file at a Windows path (gid.dat, gameinfo.dat ...), read and written the way the managers do, and
// as JSON.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "pulib/EncryptedFile.h"

namespace zvxtest {
class DataFile : public PULIB::IEncryptedFile {
 public:
  explicit DataFile(std::wstring path) : path_(std::move(path)) {}
  std::wstring GetFilePath() override { return path_; }
  // Enciphered JSON: written whole; read back as null when it cannot be read.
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
