// One byte range of the file, transferred by its own easy handle on the run's multi-transfer engine and
// written into the temporary file at its own offset through a small write cache.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "downloader/downloader.h"

namespace DOWNLOADER {
class SliceManager;

enum SliceState : int { SLICE_IDLE = 0, SLICE_ASSIGNED = 1, SLICE_DOWNLOADING = 2, SLICE_FAILED = 3 };

class Slice {
 public:
  Slice(int number, int64_t begin, int64_t end, int64_t capacity,
        const std::shared_ptr<SliceManager>& manager);
  // Releases the handle and the cache without writing the cache.
  virtual ~Slice();
  Slice(const Slice&) = delete;
  Slice& operator=(const Slice&) = delete;

  Result start(CURLM* multi, int64_t cacheSize, int maxSpeed, const std::string& caPath);
  static size_t writeCallback(char* data, size_t size, size_t count, void* slice);
  static size_t headerCallback(char* data, size_t size, size_t count, void* slice);
  static int progressCallback(void* slice, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                              curl_off_t ulnow);
  static int debugCallback(CURL* handle, curl_infotype type, char* text, size_t size, void* slice);
  static int socketOptionCallback(void* slice, curl_socket_t socket, curlsocktype purpose);

  bool writeData(const char* data, size_t n);
  bool flush();
  // Releases the transfer and writes the cache; false when the cache could not be written.
  bool close(CURLM* multi);
  void freeCache();
  // The engine reports the end of this slice's transfer.
  void transferDone(CURLcode code);

  bool isFinished() const;
  int64_t downloadedSize();
  bool setMaxSpeed(int bytesPerSecond);

  SliceState state() const { return state_.load(); }
  void markAssigned() { state_ = SLICE_ASSIGNED; }
  int number() const { return number_; }
  int64_t begin() const { return begin_; }
  int64_t end() const { return end_; }
  int64_t capacity() const { return capacity_.load(); }
  int64_t cachedSize() const { return cached_.load(); }
  int64_t restoredSize() const { return restoredSize_; }
  int64_t maxSpeed() const { return maxSpeed_.load(); }
  int64_t transferTotal() const { return transferTotal_.load(); }
  // A transfer is attached to the engine.
  bool active() const { return active_.load(); }
  // Resumes a transfer held back by the speed limit when its time has come; returns the milliseconds until
  // it is due, or -1 when it is not held back.
  long resumeIfDue(std::chrono::steady_clock::time_point now);
  CURL* handle() const { return handle_; }

 private:
  // The last byte this slice may hold; -1 when the file's size is unknown.
  int64_t lastByte() const;
  // Checks the response before its first body byte is taken.
  bool acceptResponse();
  void releaseHandle(CURLM* multi);
  int64_t writeToFile(const char* data, int64_t n);
  // Paces the transfer to its max speed: false when the data must wait (the transfer pauses).
  bool takeTokens(size_t n);

  const int number_;
  const int64_t begin_;
  const int64_t end_;
  std::atomic<int64_t> capacity_;
  const int64_t restoredSize_;
  CURL* handle_ = nullptr;
  std::atomic<int64_t> maxSpeed_{0};
  int64_t cacheSize_ = 0;
  std::atomic<int64_t> cached_{0};
  std::unique_ptr<char[]> cache_;
  std::atomic<SliceState> state_{SLICE_IDLE};
  std::atomic<int64_t> transferTotal_{0};
  std::weak_ptr<SliceManager> manager_;
  std::mutex lock_;
  curl_slist* headers_ = nullptr;
  std::atomic<bool> active_{false};
  // The response being received.
  int64_t requestStart_ = 0;
  long status_ = 0;
  std::string contentRange_;
  bool responseChecked_ = false;
  bool responseOk_ = false;
  std::atomic<bool> completed_{false};
  // Pacing under a speed limit (the transfer's own thread only).
  double tokens_ = 0;
  int64_t accruedLimit_ = 0;  // the limit of the last write
  std::chrono::steady_clock::time_point refilled_;
  std::chrono::steady_clock::time_point heldSince_;
  double heldDeficit_ = 0;  // bytes owed when the transfer was held back
  bool heldBack_ = false;
};
}  // namespace DOWNLOADER
