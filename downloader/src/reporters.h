// The progress reporter (about every 100 ms) and the speed reporter (about every 500 ms: the bytes received
// per second over the last two seconds), each on a thread of its own, from the creation by the driver until
// the run releases them.
#pragma once

#include <cstdint>
#include <future>
#include <memory>

namespace DOWNLOADER {
struct DownloaderContext;
class SliceManager;

class ProgressHandler {
 public:
  ProgressHandler(DownloaderContext* context, std::shared_ptr<SliceManager> plan);
  virtual ~ProgressHandler();  // waits for the loop to end
  ProgressHandler(const ProgressHandler&) = delete;
  ProgressHandler& operator=(const ProgressHandler&) = delete;

 private:
  void loop();
  std::future<void> future_;
  DownloaderContext* context_;
  std::shared_ptr<SliceManager> plan_;
};

class SpeedHandler {
 public:
  SpeedHandler(DownloaderContext* context, std::shared_ptr<SliceManager> plan);
  virtual ~SpeedHandler();  // waits for the loop to end
  SpeedHandler(const SpeedHandler&) = delete;
  SpeedHandler& operator=(const SpeedHandler&) = delete;

 private:
  void loop();
  std::future<void> future_;
  int64_t last_speed_ = 0;
  DownloaderContext* context_;
  std::shared_ptr<SliceManager> plan_;
};
}  // namespace DOWNLOADER
