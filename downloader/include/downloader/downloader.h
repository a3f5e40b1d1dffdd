// The segmented, resumable HTTP(S) file downloader. One Downloader per download job: set options, start
// with a URL (UTF-8), a target path (a Windows path in UTF-8) and callbacks; the result arrives through the
// returned future and the result callback. Callbacks arrive on the downloader's own threads.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "native/attributes.h"

#define DOWNLOADER_API ZVX_VISIBLE

namespace DOWNLOADER {

enum Result : int {
  SUCCESSED = 0,
  UNKNOWN_ERROR = 1,
  INVALID_URL = 2,
  INVALID_INDEX_FORMAT = 3,
  INVALID_TARGET_FILE_PATH = 4,
  INVALID_THREAD_NUM = 5,
  INVALID_HASH_POLICY = 6,
  INVALID_SLICE_POLICY = 7,
  INVALID_NETWORK_CONN_TIMEOUT = 8,
  INVALID_NETWORK_READ_TIMEOUT = 9,
  INVALID_FETCH_FILE_INFO_RETRY_TIMES = 10,
  ALREADY_DOWNLOADING = 11,
  CANCELED = 12,
  RENAME_TMP_FILE_FAILED = 13,
  OPEN_INDEX_FILE_FAILED = 14,
  TMP_FILE_EXPIRED = 15,
  INIT_CURL_FAILED = 16,
  INIT_CURL_MULTI_FAILED = 17,
  SET_CURL_OPTION_FAILED = 18,
  ADD_CURL_HANDLE_FAILED = 19,
  CREATE_TARGET_FILE_FAILED = 20,
  CREATE_TMP_FILE_FAILED = 21,
  OPEN_TMP_FILE_FAILED = 22,
  URL_DIFFERENT = 23,
  TMP_FILE_SIZE_ERROR = 24,
  TMP_FILE_CANNOT_RW = 25,
  FLUSH_TMP_FILE_FAILED = 26,
  UPDATE_INDEX_FILE_FAILED = 27,
  SLICE_DOWNLOAD_FAILED = 28,
  HASH_VERIFY_NOT_PASS = 29,
  CALCULATE_HASH_FAILED = 30,
  FETCH_FILE_INFO_FAILED = 31,
  UNSURE_DOWNLOAD_COMPLETED = 32,
  REDIRECT_URL_DIFFERENT = 33,
  RESOLVE_HOST_FAILED = 35,
  CREATE_EMPTY_FILE_FAILED = 37,
};

// The result's name for 0..33, "UNKNOWN_ERROR" for any other value.
DOWNLOADER_API const char* GetResultString(int code);

enum DownloadState : int { STATE_IDLE = 0, STATE_DOWNLOADING = 1, STATE_PAUSED = 2 };

// AUTO_SLICE: one slice up to 15 MiB, else slices of 10 MiB. FIXED_SLICE_SIZE: the value is the slice size.
// FIXED_SLICE_COUNT: the value is the number of slices. SINGLE_STREAM: one open-ended transfer, no size
// asked.
enum SlicePolicy : int { AUTO_SLICE = 0, FIXED_SLICE_SIZE = 1, FIXED_SLICE_COUNT = 2, SINGLE_STREAM = 3 };

// Any other value: the expected hash is never compared.
enum HashVerifyPolicy : int { ALWAYS_VERIFY = 0, VERIFY_IF_SIZE_UNKNOWN = 1 };

enum HashType : int { HASH_MD5 = 0, HASH_CRC32 = 1, HASH_SHA1 = 2, HASH_SHA256 = 3 };

// A manual-reset flag that threads can wait on.
class DOWNLOADER_API Event {
 public:
  explicit Event(bool initiallySet = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();  // sets the flag and wakes every waiter
  void unset();
  bool isSetted();
  // Waits until the flag is set or ms milliseconds have passed; returns the flag. ms <= 0 returns at once.
  bool wait(int ms);

 private:
  struct State;
  State* state_;
};

struct DownloaderContext;

using ResultCallback = std::function<void(Result)>;
using ProgressCallback = std::function<void(int64_t total, int64_t downloaded)>;
using SpeedCallback = std::function<void(int64_t bytesPerSecond)>;
using OutputCallback = std::function<void(const std::string&)>;

class DOWNLOADER_API Downloader {
 public:
  Downloader();
  // Stops a run that is still alive and waits for it to end (not from one of its own callbacks).
  ~Downloader();
  Downloader(const Downloader&) = delete;
  Downloader& operator=(const Downloader&) = delete;

  static void GlobalInit();
  static void GlobalUnInit();

  // Options. A run is active from start until just before its result callback (also after stop, while it
  // winds down). While a run is active these are refused with ALREADY_DOWNLOADING and change nothing:
  // setThreadNum, setDiskCacheSize, setSlicePolicy, setHashVerifyPolicy, setDohUrlList, setHttpHeaders,
  // setCAPath (and start). All others may be called from any thread at any time: the run sees the new value
  // at its next use of it.
  Result setThreadNum(int n);                      // n < 1 -> 1; n > 100 rejected
  Result setDiskCacheSize(int bytes);              // negative -> 0 (no cache)
  Result setMaxDownloadSpeed(int bytesPerSecond);  // < 1 -> -1 (unlimited); applied at once to a run
  Result setNetworkConnectionTimeout(int ms);      // < 1 -> 8000; for the requests started afterwards
  Result setFetchFileInfoRetryTimes(int n);        // < 1 -> 1
  Result setTmpFileExpiredTime(int seconds);       // negative: never expires
  Result setSlicePolicy(SlicePolicy policy, int64_t value);
  Result setHashVerifyPolicy(HashVerifyPolicy policy, HashType type, const std::string& expectedHash);
  Result setContentMd5Enabled(bool enabled);  // Content-MD5 as 32 hexadecimal digits or in base64
  Result setRedirectedUrlCheckEnabled(bool enabled);
  Result setDohUrlList(std::vector<std::string> urls);  // an empty list keeps the current one
  Result setHttpHeaders(const std::multimap<std::string, std::string>& headers);
  // The CA file (PEM, a host path) for TLS; when none is set, the system's store (test builds: the file
  // their environment names, restclient/transfer_policy.h).
  Result setCAPath(const std::string& path);
  Result setStopEvent(Event* event);  // caller-owned; must outlive every run
  // A line already on its way may still reach the sink that a new one replaces.
  void setVerboseOutput(OutputCallback output);
  void setErrorOutput(OutputCallback output);

  int threadNum() const;
  int diskCacheSize() const;
  int maxDownloadSpeed() const;
  int networkConnectionTimeout() const;
  int fetchFileInfoRetryTimes() const;
  int tmpFileExpiredTime() const;
  bool contentMd5Enabled() const;
  bool redirectedUrlCheckEnabled() const;
  void slicePolicy(SlicePolicy& policy, int64_t& value) const;
  void hashVerifyPolicy(HashVerifyPolicy& policy, HashType& type, std::string& expectedHash) const;
  std::multimap<std::string, std::string> httpHeaders() const;
  std::string url() const;
  std::string targetFilePath() const;
  Event* stopEvent();
  int currentDownloadSpeed() const;

  // Starts a run. The future's value is the run's result, the same value that onResult receives.
  std::shared_future<Result> start(const std::string& url, const std::string& targetFilePath,
                                   ResultCallback onResult = nullptr, ProgressCallback onProgress = nullptr,
                                   SpeedCallback onSpeed = nullptr);
  void stop();
  void pause(const bool& flag = true);
  void resume();
  DownloadState state() const;
  bool isDownloading() const;
  int64_t getLastDownloadedSize() const;
  int64_t originFileSize() const;

 private:
  std::unique_ptr<DownloaderContext> context_;
};
}  // namespace DOWNLOADER
