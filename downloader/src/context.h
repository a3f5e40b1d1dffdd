// The options, callbacks, paths and state of one Downloader, reached by every part of a running download
// through a plain pointer.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "downloader/downloader.h"

namespace DOWNLOADER {
class EntryHandler;

// A log sink that the caller may replace while a run writes to it; a line already on its way may still
// reach the sink it replaced.
class LogSink {
 public:
  LogSink& operator=(OutputCallback sink) {
    auto next = std::make_shared<const OutputCallback>(std::move(sink));
    std::lock_guard<std::mutex> lock(mutex_);
    sink_.swap(next);
    return *this;
  }
  operator OutputCallback() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sink_ ? *sink_ : OutputCallback();
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const OutputCallback> sink_;
};

// Options that a caller may change while a run reads them are atomic; the others are refused while a run is
// active (Downloader::start and the setters say which).
struct DownloaderContext {
  std::atomic<bool> redirected_url_check_enabled_{true};
  std::atomic<bool> content_md5_enabled_{false};
  int thread_num_ = 1;
  int disk_cache_size_ = 0x1400000;
  std::atomic<int> max_download_speed_{-1};
  std::atomic<int> current_download_speed_{0};
  std::atomic<int> tmp_file_expired_time_{-1};
  std::atomic<int> fetch_file_info_retry_times_{1};
  std::atomic<int> network_connection_timeout_{8000};
  SlicePolicy slice_policy_ = AUTO_SLICE;
  int64_t slice_policy_value_ = 0;
  HashVerifyPolicy hash_verify_policy_ = ALWAYS_VERIFY;
  HashType hash_type_ = HASH_MD5;
  std::string hash_value_;
  ResultCallback result_callback_;
  ProgressCallback progress_callback_;
  SpeedCallback speed_callback_;
  LogSink verbose_output_;
  LogSink error_output_;
  Event finished_event_{true};
  std::atomic<Event*> stop_event_{nullptr};
  std::string url_;
  std::string target_file_path_;
  std::string ca_path_;
  std::vector<std::string> doh_url_list_;
  std::string current_doh_url_;
  std::multimap<std::string, std::string> http_headers_{{"User-Agent", "ZVX/1.0 (Windows; en-us)"}};
  std::shared_ptr<EntryHandler> entry_handler_;  // read and replaced with std::atomic_load / atomic_store

  // The stop Event of the caller is set.
  bool stopEventSet() const {
    Event* event = stop_event_.load();
    return event != nullptr && event->isSetted();
  }
  // The CA file for TLS that the caller set (a host path); empty: the transfer policy decides
  // (restclient/transfer_policy.h: the system's store in production).
  std::string caFile() const;
};
}  // namespace DOWNLOADER
