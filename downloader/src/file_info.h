// The file-information request: one body-less request for the size, range support, Content-MD5 and a
// pending redirect of the file.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

namespace DOWNLOADER {
struct FileInfo {
  bool accept_ranges = true;
  int64_t file_size = -1;  // -1: unknown
  std::string content_md5;
  std::string redirect_url;
};

// Owner of the easy handle of the file-information requests of one run.
class ScopedCurl {
 public:
  ScopedCurl() : handle_(curl_easy_init()) {}
  virtual ~ScopedCurl() {
    if (handle_ != nullptr) {
      curl_easy_reset(handle_);
      curl_easy_cleanup(handle_);
    }
  }
  ScopedCurl(const ScopedCurl&) = delete;
  ScopedCurl& operator=(const ScopedCurl&) = delete;
  CURL* get() const { return handle_; }

 private:
  CURL* handle_;
};

// Reads one response header line into the record. A status line starts a new response, so that only the
// final response of a redirect chain describes the file. Returns false for a line that is not a header.
void parseFileInfoHeader(const char* data, size_t length, FileInfo& info);
}  // namespace DOWNLOADER
