// The temporary file that the slices write into, with positioned writes under one lock.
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
  void close();
  bool isOpen();
  int64_t size();
  // Writes n bytes at offset; returns the bytes written.
  int64_t write(int64_t offset, const char* data, int64_t n);
  bool rename(DownloaderContext* context, const std::string& newPath);
  Result hash(DownloaderContext* context, std::string& out);
  Result md5(DownloaderContext* context, std::string& out);
  std::string path() const { return path_; }

 private:
  int64_t position_ = 0;
  const std::string path_;
  FILE* file_ = nullptr;
  std::recursive_mutex lock_;
};
}  // namespace DOWNLOADER
