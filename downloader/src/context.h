// The options, callbacks, paths and state of one Downloader, reached by every part of a running download
// through a plain pointer.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "downloader/downloader.h"

namespace DOWNLOADER {
class EntryHandler;

struct DownloaderContext {
  bool redirected_url_check_enabled_ = true;
  bool content_md5_enabled_ = false;
  int thread_num_ = 1;
  int disk_cache_size_ = 0x1400000;
  std::atomic<int> max_download_speed_{-1};  // changed by callers while a run reads it
  std::atomic<int> current_download_speed_{0};
  int tmp_file_expired_time_ = -1;
  int fetch_file_info_retry_times_ = 1;
  int network_connection_timeout_ = 8000;
  SlicePolicy slice_policy_ = AUTO_SLICE;
  int64_t slice_policy_value_ = 0;
  HashVerifyPolicy hash_verify_policy_ = ALWAYS_VERIFY;
  HashType hash_type_ = HASH_MD5;
  std::string hash_value_;
  ResultCallback result_callback_;
  ProgressCallback progress_callback_;
  SpeedCallback speed_callback_;
  OutputCallback verbose_output_;
  OutputCallback error_output_;
  Event finished_event_{true};
  Event* stop_event_ = nullptr;
  std::string url_;
  std::string target_file_path_;
  std::string ca_path_;
  std::vector<std::string> doh_url_list_;
  std::string current_doh_url_;
  std::multimap<std::string, std::string> http_headers_{{"User-Agent", "ZVX/1.0 (Windows; en-us)"}};
  std::shared_ptr<EntryHandler> entry_handler_;

  // The stop Event of the caller is set.
  bool stopEventSet() const { return stop_event_ != nullptr && stop_event_->isSetted(); }
};
}  // namespace DOWNLOADER
