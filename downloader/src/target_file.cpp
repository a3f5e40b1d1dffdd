#include "target_file.h"

#include "context.h"
#include "digests.h"
#include "file_utils.h"

namespace DOWNLOADER {
bool TargetFile::create(int64_t size) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (file_ != nullptr) return false;
  if (size < 0) size = 0;
  if (!createFileWithSize(path_, size)) return false;
  file_ = openFile(path_, "rb+");
  if (file_ == nullptr) return false;
  position_ = 0;
  seekFile(file_, 0, SEEK_SET);
  return true;
}

bool TargetFile::open() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (file_ != nullptr) return false;
  file_ = openFile(path_, "rb+");
  position_ = 0;
  return file_ != nullptr;
}

void TargetFile::close() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (file_ == nullptr) return;
  std::fflush(file_);
  closeFile(file_);
  file_ = nullptr;
}

bool TargetFile::isOpen() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return file_ != nullptr;
}

int64_t TargetFile::size() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (file_ == nullptr) return fileSize(path_);
  const int64_t length = fileSize(file_);
  seekFile(file_, position_, SEEK_SET);
  return length;
}

int64_t TargetFile::write(int64_t offset, const char* data, int64_t n) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (file_ == nullptr || data == nullptr || n <= 0 || offset < 0) return 0;
  if (offset != position_) {
    if (seekFile(file_, offset, SEEK_SET) != 0) return 0;
    position_ = offset;
  }
  const size_t written = std::fwrite(data, 1, static_cast<size_t>(n), file_);
  std::fflush(file_);
  position_ += static_cast<int64_t>(written);
  return static_cast<int64_t>(written);
}

bool TargetFile::rename(DownloaderContext*, const std::string& newPath) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  close();
  return moveFile(path_, newPath);
}

Result TargetFile::hash(DownloaderContext* context, std::string& out) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const HashType type = context != nullptr ? context->hash_type_ : HASH_MD5;
  Result result =
      file_ != nullptr ? digestFile(type, file_, context, out) : digestFile(type, path_, context, out);
  if (file_ != nullptr) seekFile(file_, position_, SEEK_SET);
  return result;
}

Result TargetFile::md5(DownloaderContext* context, std::string& out) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  Result result = file_ != nullptr ? md5File(file_, context, out) : md5File(path_, context, out);
  if (file_ != nullptr) seekFile(file_, position_, SEEK_SET);
  return result;
}
}  // namespace DOWNLOADER
