// The temporary file that the slices write into, with positioned writes under one lock. The stream is
// unbuffered: a write that returns has reached the file, or failed as a whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "downloader/downloader.h"

namespace DOWNLOADER {
class TargetFile {
 public:
  explicit TargetFile(const std::string& path) : path_(path) {}
  virtual ~TargetFile() { close(); }
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  bool create(int64_t size);  // makes the file exactly size bytes and opens it; false when already open
  bool open();                // opens an existing file for reading and writing
  // Closes the file; false when its last data could not be written.
  bool close();
  bool isOpen();
  int64_t size();
  // Writes n bytes at offset: n when every byte reached the file, else 0 (bytes that may have reached it
  // are not counted).
  int64_t write(int64_t offset, const char* data, int64_t n);
  // Hands the written data to the disk; false when that fails or the file is not open.
  bool sync();
  // A second descriptor of the open file, for a sync apart from the writes (syncAndCloseDescriptor); -1
  // when the file is not open.
  int duplicateDescriptor();
  // Closes the file and moves it onto newPath; false when the close or the move fails.
  bool rename(DownloaderContext* context, const std::string& newPath);
  Result hash(DownloaderContext* context, std::string& out);
  Result md5(DownloaderContext* context, std::string& out);
  std::string path() const { return path_; }

 private:
  FILE* openStream();
  // Puts the stream back at the kept position after a digest read it.
  void restorePosition();

  int64_t position_ = 0;  // -1: unknown after a failed write
  const std::string path_;
  FILE* file_ = nullptr;
  std::recursive_mutex lock_;
};
}  // namespace DOWNLOADER
