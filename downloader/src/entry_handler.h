// One start of a Downloader: the run on a thread of its own, its two drivers over the multi-transfer engine,
// pause, resume and stop, and the delivery of the result.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "context.h"
#include "file_info.h"

namespace DOWNLOADER {
class SliceManager;
class Slice;
class ProgressHandler;
class SpeedHandler;

// Marks the current thread as one of a run's threads (the run and its reporters) while it lives.
class RunThreadMark {
 public:
  explicit RunThreadMark(const DownloaderContext* context);
  ~RunThreadMark();
  RunThreadMark(const RunThreadMark&) = delete;
  RunThreadMark& operator=(const RunThreadMark&) = delete;

 private:
  const DownloaderContext* previous_;
};

class EntryHandler {
 public:
  EntryHandler();
  // Waits for the run to return, then releases what it still holds.
  virtual ~EntryHandler();
  EntryHandler(const EntryHandler&) = delete;
  EntryHandler& operator=(const EntryHandler&) = delete;

  // Marks the run active at once (so that a stop right after start is not lost) and launches it.
  std::shared_future<Result> start(DownloaderContext* context);
  void stop();
  void pause(const bool& flag);
  void resume();
  int state() const { return state_.load(); }
  // From start until the run has read its last option: setters that the run reads are refused meanwhile.
  bool active() const { return active_.load(); }
  int64_t lastDownloadedSize() const;
  int64_t originFileSize() const;
  // Has the run divide the changed speed limit over its transfers at its next turn; false without a plan.
  bool applyMaxDownloadSpeed();
  // Waits until the run has returned.
  void waitForRun() const;
  // True on the run's thread and on its reporters' threads.
  static bool onRunThreadOf(const DownloaderContext* context);

  // The file-information request (code 0 on success) and its retry loop with resolver rotation.
  int fetchFileInfo(const std::string& url, FileInfo& info);
  Result fetchFileInfoWithRetry(FileInfo& info);
  static size_t fileInfoHeaderCallback(char* data, size_t size, size_t count, FileInfo* info);
  static size_t discardBodyCallback(char* data, size_t size, size_t count, void* unused);

  // For a DownloaderContext without a run (tests of the request alone).
  void attach(DownloaderContext* context) { context_ = context; }

 private:
  Result run();
  Result runSliceDownload();
  Result runStreamDownload();
  // Drives the engine until no transfer runs (or stop); failed slices stay failed for this run.
  void driveSlices(const std::shared_ptr<SliceManager>& plan, bool& engineFailed);
  // Starts one slice with the given shares of the cache and of the speed limit.
  Result startSlice(const std::shared_ptr<Slice>& slice, int64_t cacheShare, int speedShare);
  void readFinishedTransfers(const std::shared_ptr<SliceManager>& plan);
  bool stopRequested() const;
  void setPlan(std::shared_ptr<SliceManager> plan);
  std::shared_ptr<SliceManager> plan() const;
  void startReporters(const std::shared_ptr<SliceManager>& plan);
  void releaseReporters();
  void wakeEngine();
  // Creates the multi-transfer engine; a failure is logged to failureSink.
  bool openEngine(const OutputCallback& failureSink);
  void closeEngine();
  // One turn of the engine: saves the plan now and then, performs, and polls while transfers run.
  CURLMcode pumpEngine(SliceManager& plan, std::chrono::steady_clock::time_point& lastSave, int& running);
  static int fileInfoProgressCallback(void* handler, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  std::shared_future<Result> future_;
  DownloaderContext* context_ = nullptr;
  mutable std::mutex planMutex_;  // guards plan_, read by other threads
  std::shared_ptr<SliceManager> plan_;
  std::shared_ptr<ProgressHandler> progress_;
  std::shared_ptr<SpeedHandler> speed_;
  std::mutex multiMutex_;  // guards multi_ against a wake-up from another thread
  CURLM* multi_ = nullptr;
  std::shared_ptr<ScopedCurl> fileInfoCurl_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> paused_{false};
  std::atomic<int> state_{STATE_IDLE};
  std::atomic<bool> active_{false};
  std::atomic<bool> limitChanged_{false};  // the speed limit changed: the run divides it anew
  int running_ = 0;
};
}  // namespace DOWNLOADER
