// The plan of one run: the slices with their progress, the temporary file, the server's size and
// Content-MD5, the resume index beside the target, verification and the final move onto the target.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "downloader/downloader.h"

namespace DOWNLOADER {
class Slice;
class TargetFile;

// The 34-byte tag in front of the index's JSON text.
extern const char kIndexTag[];
// No slice is smaller than this, except the last one and the only one of a smaller file.
constexpr int64_t kMinSliceSize = 64 * 1024;

class SliceManager : public std::enable_shared_from_this<SliceManager> {
 public:
  SliceManager(DownloaderContext* context, const std::string& redirectUrl);
  virtual ~SliceManager();
  SliceManager(const SliceManager&) = delete;
  SliceManager& operator=(const SliceManager&) = delete;

  Result createSlices(bool rangesSupported);
  bool saveIndex();
  Result loadIndex(int64_t fileSize, const std::string& contentMd5);
  std::shared_ptr<Slice> nextIdleSlice(bool reapFinished, CURLM* multi);
  std::shared_ptr<Slice> firstRunningSlice();
  Result verify(bool checkHash, bool quiet);
  // Writes the caches and saves the index; the sync of new bytes and the save after it run apart from the
  // caller (a save still pending is waited for by the next save, finish, discard and the destructor).
  bool flush();
  Result finish(bool verifyHash);
  void dumpSlices();
  // Removes every transfer from the engine and writes the caches; false when a cache could not be written.
  bool closeAll(CURLM* multi);
  // Closes the temporary file and removes it and the index (a run that can never be resumed).
  void discard();

  int unfinishedSliceCount();
  int64_t downloadedSize();
  int64_t totalSize();
  int64_t restoredSize();
  // Divides a speed limit over the running transfers (m / n + m % n each); false without slices.
  bool applyMaxSpeed(int bytesPerSecond);
  std::vector<std::shared_ptr<Slice>> slices() const;
  // Resumes the transfers that the speed limit held back and whose time has come; returns how long the
  // engine may wait for the next one (at most maxWaitMs).
  int resumeHeldBack(int maxWaitMs);

  DownloaderContext* context() const { return context_; }
  std::string redirectUrl() const { return redirect_url_; }
  std::shared_ptr<TargetFile> targetFile() const { return target_file_; }
  int64_t originFileSize() const { return origin_file_size_.load(); }
  void setOriginFileSize(int64_t size) { origin_file_size_ = size; }
  void setContentMd5(const std::string& md5) { content_md5_ = md5; }
  std::string tmpFilePath() const;
  std::string indexFilePath() const { return index_file_path_; }
  // A server answered a ranged request with the whole file or with another range.
  void noteRangesIgnored() { ranges_ignored_ = true; }
  bool rangesIgnored() const { return ranges_ignored_.load(); }
  // A write to the temporary file failed during this run: no file of it may become the target.
  void noteWriteFailed() { write_failed_ = true; }
  bool writeFailed() const { return write_failed_.load(); }

 private:
  void setSlices(std::vector<std::shared_ptr<Slice>> slices);
  // The index document of the plan as it stands, and the bytes on disk it counts.
  std::string indexText(int64_t& onDisk);
  bool writeIndexText(const std::string& text);
  // Waits for the save of flush that may still run; false when it failed.
  bool finishPendingSave();

  const std::string redirect_url_;
  std::atomic<int64_t> origin_file_size_{-1};
  std::string content_md5_;
  std::string index_file_path_;
  mutable std::mutex slices_mutex_;  // the list changes on the run's thread while reporters read it
  std::vector<std::shared_ptr<Slice>> slices_;
  std::shared_ptr<TargetFile> target_file_;
  DownloaderContext* const context_;
  std::atomic<bool> ranges_ignored_{false};
  std::atomic<bool> write_failed_{false};
  std::atomic<int64_t> synced_bytes_{0};  // bytes on disk that the last sync of the temporary file covered
  std::future<bool> pending_save_;
};
}  // namespace DOWNLOADER
