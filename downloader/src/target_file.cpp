/*
 * Wraps one unbuffered stream on the temporary file, with every operation under a recursive mutex
 * so that rename can call close while holding it. create and open set the stream up, and write
 * keeps position_ to skip seeks between consecutive writes. size, hash and md5 may move the
 * stream, but they put it back at position_ afterwards. A failed write sets position_ to -1, which
 * makes the next write seek.
 */
#include "target_file.h"

#include "context.h"
#include "digests.h"
#include "file_utils.h"

namespace DOWNLOADER {
FILE* TargetFile::openStream() {
  // "rb+" opens an existing file for reading and writing without truncating it, so create must
  // make the file first.
  FILE* file = openFile(path_, "rb+");
  // Unbuffered: no written byte waits in the stream where a later failure could lose it unseen.
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

bool TargetFile::create(int64_t size) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (file_ != nullptr) return false;
  // A negative size makes an empty file.
  if (size < 0) size = 0;
  if (!createFileWithSize(path_, size)) return false;
  file_ = openStream();
  if (file_ == nullptr) return false;
  position_ = 0;
  seekFile(file_, 0, SEEK_SET);
  return true;
}

bool TargetFile::open() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (file_ != nullptr) return false;
  file_ = openStream();
  // A fresh stream starts at offset 0, matching position_.
  position_ = 0;
  return file_ != nullptr;
}

bool TargetFile::close() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // A second close returns true.
  if (file_ == nullptr) return true;
  const bool flushed = std::fflush(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return flushed && closed;
}

bool TargetFile::isOpen() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return file_ != nullptr;
}

int64_t TargetFile::size() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (file_ == nullptr) return fileSize(path_);
  const int64_t length = fileSize(file_);
  // Reading the length through the stream may move it, so it is put back at the kept position.
  if (position_ >= 0) seekFile(file_, position_, SEEK_SET);
  return length;
}

int64_t TargetFile::write(int64_t offset, const char* data, int64_t n) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  if (file_ == nullptr || data == nullptr || n <= 0 || offset < 0) return 0;
  // Example: a write of 100 bytes at 0 followed by one at 100 needs no seek; a following write at
  // 500 seeks first.
  if (offset != position_) {
    if (seekFile(file_, offset, SEEK_SET) != 0) return 0;
    position_ = offset;
  }
  const size_t written = std::fwrite(data, 1, static_cast<size_t>(n), file_);
  if (written != static_cast<size_t>(n) || std::fflush(file_) != 0) {
    // The error flag is cleared so the stream can be used again.
    std::clearerr(file_);
    position_ = -1;  // the stream's position is not known any more: the next write seeks
    return 0;
  }
  position_ += n;
  return n;
}

bool TargetFile::sync() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return file_ != nullptr && syncFile(file_);
}

int TargetFile::duplicateDescriptor() {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  return DOWNLOADER::duplicateDescriptor(file_);
}

void TargetFile::restorePosition() {
  if (file_ != nullptr && position_ >= 0 && seekFile(file_, position_, SEEK_SET) != 0) position_ = -1;
}

bool TargetFile::rename(DownloaderContext*, const std::string& newPath) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  // The lock is recursive, so close can take it again here.
  if (!close()) return false;
  return moveFile(path_, newPath);
}

Result TargetFile::hash(DownloaderContext* context, std::string& out) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const HashType type = context != nullptr ? context->hash_type_ : HASH_MD5;
  Result result =
      file_ != nullptr ? digestFile(type, file_, context, out) : digestFile(type, path_, context, out);
  restorePosition();
  return result;
}

Result TargetFile::md5(DownloaderContext* context, std::string& out) {
  std::lock_guard<std::recursive_mutex> lock(lock_);
  Result result = file_ != nullptr ? md5File(file_, context, out) : md5File(path_, context, out);
  restorePosition();
  return result;
}
}  // namespace DOWNLOADER
