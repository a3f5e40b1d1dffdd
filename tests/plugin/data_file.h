// A data file at a Windows path, read and written the way the managers do.
#pragma once

#include <string>
#include <utility>

#include "pulib/EncryptedFile.h"

namespace zvxtest {
class DataFile : public PULIB::IEncryptedFile {
 public:
  explicit DataFile(std::wstring path) : path_(std::move(path)) {}
  std::wstring GetFilePath() override { return path_; }

 private:
  std::wstring path_;
};
}  // namespace zvxtest
