/*
 * Implements the public Downloader API over a DownloaderContext and the EntryHandler that performs
 * a run. The setters write context fields. Plain fields are refused while running() reports an
 * active handler, and atomic ones change at any time. start validates its input and waits for any
 * previous run to end. It then writes the URL, path and callbacks and publishes a new
 * EntryHandler. stop, pause, resume and the state queries reach the handler through atomic_load,
 * because start and the destructor replace it while other threads call in. The file also holds
 * Event and the result-name table.
 */
#include "downloader/downloader.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "context.h"
#include "entry_handler.h"

namespace DOWNLOADER {
namespace {
// Each index equals its Result value for 0..33, so entries must stay in enum order. 35 and 37 have
// no entry.
const char* const kResultNames[] = {
    "SUCCESSED",
    "UNKNOWN_ERROR",
    "INVALID_URL",
    "INVALID_INDEX_FORMAT",
    "INVALID_TARGET_FILE_PATH",
    "INVALID_THREAD_NUM",
    "INVALID_HASH_POLICY",
    "INVALID_SLICE_POLICY",
    "INVALID_NETWORK_CONN_TIMEOUT",
    "INVALID_NETWORK_READ_TIMEOUT",
    "INVALID_FETCH_FILE_INFO_RETRY_TIMES",
    "ALREADY_DOWNLOADING",
    "CANCELED",
    "RENAME_TMP_FILE_FAILED",
    "OPEN_INDEX_FILE_FAILED",
    "TMP_FILE_EXPIRED",
    "INIT_CURL_FAILED",
    "INIT_CURL_MULTI_FAILED",
    "SET_CURL_OPTION_FAILED",
    "ADD_CURL_HANDLE_FAILED",
    "CREATE_TARGET_FILE_FAILED",
    "CREATE_TMP_FILE_FAILED",
    "OPEN_TMP_FILE_FAILED",
    "URL_DIFFERENT",
    "TMP_FILE_SIZE_ERROR",
    "TMP_FILE_CANNOT_RW",
    "FLUSH_TMP_FILE_FAILED",
    "UPDATE_INDEX_FILE_FAILED",
    "SLICE_DOWNLOAD_FAILED",
    "HASH_VERIFY_NOT_PASS",
    "CALCULATE_HASH_FAILED",
    "FETCH_FILE_INFO_FAILED",
    "UNSURE_DOWNLOAD_COMPLETED",
    "REDIRECT_URL_DIFFERENT",
};

// A refusal still arrives the way a run's result does: the callback runs on another thread and the
// future holds the same code.
std::shared_future<Result> refuse(Result code, ResultCallback onResult) {
  return std::async(std::launch::async,
                    [code, onResult = std::move(onResult)] {
                      if (onResult) onResult(code);
                      return code;
                    })
      .share();
}
}  // namespace

const char* GetResultString(int code) {
  // Out-of-table codes such as -1, 35 or 37 give "UNKNOWN_ERROR".
  if (code < 0 || code >= static_cast<int>(sizeof(kResultNames) / sizeof(kResultNames[0])))
    return "UNKNOWN_ERROR";
  return kResultNames[code];
}

// Event

struct Event::State {
  // The flag is guarded by the mutex. changed is notified only by set, so unset wakes no one.
  bool flag = false;
  std::mutex mutex;
  std::condition_variable changed;
};

Event::Event(bool initiallySet) : state_(new State) { state_->flag = initiallySet; }
// Event cannot be copied, so state_ is deleted exactly once.
Event::~Event() { delete state_; }

void Event::set() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->flag = true;
  // Every waiter wakes and sees the flag true under the lock.
  state_->changed.notify_all();
}

void Event::unset() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->flag = false;
}

bool Event::isSetted() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->flag;
}

bool Event::wait(int ms) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  // No waiting for zero or negative ms; the current flag is returned.
  if (ms <= 0) return state_->flag;
  // The predicate absorbs spurious wake-ups. wait(500) with set called after 100 ms returns true
  // at about 100 ms; with no set, it returns false after 500 ms.
  state_->changed.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms),
                             [this] { return state_->flag; });
  return state_->flag;
}

std::string DownloaderContext::caFile() const { return ca_path_; }

// Downloader

namespace {
std::shared_ptr<EntryHandler> handlerOf(const DownloaderContext& context) {
  // atomic_load pairs with the atomic_store calls in start and the destructor, so a concurrent
  // replacement is never torn.
  return std::atomic_load(&context.entry_handler_);
}

// A run is active from its start until it has read its last option (just before its result callback).
bool running(const DownloaderContext& context) {
  // No handler means no run has started, or the handler was cleared.
  const std::shared_ptr<EntryHandler> handler = handlerOf(context);
  return handler && handler->active();
}
}  // namespace

Downloader::Downloader() : context_(new DownloaderContext) {}

Downloader::~Downloader() {
  // The run is stopped and awaited because it keeps a raw pointer to the context that is freed
  // next. Waiting from one of the run's own threads could never end, so that case only stops.
  if (std::shared_ptr<EntryHandler> handler = handlerOf(*context_)) {
    handler->stop();
    if (!EntryHandler::onRunThreadOf(context_.get())) handler->waitForRun();
  }
  std::atomic_store(&context_->entry_handler_, std::shared_ptr<EntryHandler>());
}

void Downloader::GlobalInit() {
  static std::once_flag once;
  // call_once makes curl_global_init run once per process, however often GlobalInit is called.
  // GlobalUnInit has no such guard.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

void Downloader::GlobalUnInit() { curl_global_cleanup(); }

Result Downloader::setThreadNum(int n) {
  if (running(*context_)) return ALREADY_DOWNLOADING;
  // The limit is checked before clamping: 101 is rejected, while 0 or -5 become 1.
  if (n > 100) return INVALID_THREAD_NUM;
  context_->thread_num_ = n < 1 ? 1 : n;
  return SUCCESSED;
}

Result Downloader::setDiskCacheSize(int bytes) {
  if (running(*context_)) return ALREADY_DOWNLOADING;
  context_->disk_cache_size_ = bytes < 0 ? 0 : bytes;
  return SUCCESSED;
}

Result Downloader::setMaxDownloadSpeed(int bytesPerSecond) {
  const int value = bytesPerSecond < 1 ? -1 : bytesPerSecond;
  // exchange returns the old value. When the normalized value is unchanged (0 and -3 both map to
  // -1), the run is not touched.
  if (context_->max_download_speed_.exchange(value) == value) return SUCCESSED;
  if (std::shared_ptr<EntryHandler> handler = handlerOf(*context_))
    if (handler->state() != STATE_IDLE) handler->applyMaxDownloadSpeed();
  return SUCCESSED;
}

Result Downloader::setNetworkConnectionTimeout(int ms) {
  context_->network_connection_timeout_ = ms < 1 ? 8000 : ms;
  return SUCCESSED;
}

Result Downloader::setFetchFileInfoRetryTimes(int n) {
  context_->fetch_file_info_retry_times_ = n < 1 ? 1 : n;
  return SUCCESSED;
}

Result Downloader::setTmpFileExpiredTime(int seconds) {
  // Stored as given; a negative value means the temporary file never expires.
  context_->tmp_file_expired_time_ = seconds;
  return SUCCESSED;
}

Result Downloader::setSlicePolicy(SlicePolicy policy, int64_t value) {
  if (running(*context_)) return ALREADY_DOWNLOADING;
  switch (policy) {
    case AUTO_SLICE:
      // AUTO_SLICE ignores the value and stores 0.
      value = 0;
      break;
    case FIXED_SLICE_SIZE:
      // 0xA00000 is 10485760 bytes, 10 MiB.
      if (value <= 0) value = 0xA00000;
      break;
    case FIXED_SLICE_COUNT:
      if (value <= 0) value = 1;
      break;
    // The value is stored unchanged for SINGLE_STREAM.
    case SINGLE_STREAM:
      break;
    default:
      // An out-of-range policy leaves both context fields untouched.
      return INVALID_SLICE_POLICY;
  }
  context_->slice_policy_ = policy;
  context_->slice_policy_value_ = value;
  return SUCCESSED;
}

Result Downloader::setHashVerifyPolicy(HashVerifyPolicy policy, HashType type,
                                       const std::string& expectedHash) {
  if (running(*context_)) return ALREADY_DOWNLOADING;
  // Policy, type and hash are stored without checks; the run interprets them when it verifies.
  context_->hash_verify_policy_ = policy;
  context_->hash_type_ = type;
  context_->hash_value_ = expectedHash;
  return SUCCESSED;
}

Result Downloader::setContentMd5Enabled(bool enabled) {
  context_->content_md5_enabled_ = enabled;
  return SUCCESSED;
}

Result Downloader::setRedirectedUrlCheckEnabled(bool enabled) {
  context_->redirected_url_check_enabled_ = enabled;
  return SUCCESSED;
}

Result Downloader::setDohUrlList(std::vector<std::string> urls) {
  if (running(*context_)) return ALREADY_DOWNLOADING;
  // An empty list leaves the current list in place.
  if (!urls.empty()) context_->doh_url_list_ = std::move(urls);
  return SUCCESSED;
}

Result Downloader::setHttpHeaders(const std::multimap<std::string, std::string>& headers) {
  if (running(*context_)) return ALREADY_DOWNLOADING;
  context_->http_headers_ = headers;
  return SUCCESSED;
}

Result Downloader::setCAPath(const std::string& path) {
  if (running(*context_)) return ALREADY_DOWNLOADING;
  context_->ca_path_ = path;
  return SUCCESSED;
}

Result Downloader::setStopEvent(Event* event) {
  // Stored atomically because the run reads it at any time. The Event stays owned by the caller.
  context_->stop_event_ = event;
  return SUCCESSED;
}

// LogSink swaps the sink under its mutex, so a run that is writing sees either the old sink or the
// new one.
void Downloader::setVerboseOutput(OutputCallback output) { context_->verbose_output_ = std::move(output); }
void Downloader::setErrorOutput(OutputCallback output) { context_->error_output_ = std::move(output); }

int Downloader::threadNum() const { return context_->thread_num_; }
int Downloader::diskCacheSize() const { return context_->disk_cache_size_; }
int Downloader::maxDownloadSpeed() const { return context_->max_download_speed_.load(); }
int Downloader::networkConnectionTimeout() const { return context_->network_connection_timeout_; }
int Downloader::fetchFileInfoRetryTimes() const { return context_->fetch_file_info_retry_times_; }
int Downloader::tmpFileExpiredTime() const { return context_->tmp_file_expired_time_; }
bool Downloader::contentMd5Enabled() const { return context_->content_md5_enabled_; }
bool Downloader::redirectedUrlCheckEnabled() const { return context_->redirected_url_check_enabled_; }

void Downloader::slicePolicy(SlicePolicy& policy, int64_t& value) const {
  policy = context_->slice_policy_;
  value = context_->slice_policy_value_;
}

void Downloader::hashVerifyPolicy(HashVerifyPolicy& policy, HashType& type, std::string& expectedHash) const {
  policy = context_->hash_verify_policy_;
  type = context_->hash_type_;
  expectedHash = context_->hash_value_;
}

std::multimap<std::string, std::string> Downloader::httpHeaders() const { return context_->http_headers_; }
std::string Downloader::url() const { return context_->url_; }
std::string Downloader::targetFilePath() const { return context_->target_file_path_; }
Event* Downloader::stopEvent() { return context_->stop_event_.load(); }
int Downloader::currentDownloadSpeed() const { return context_->current_download_speed_.load(); }

std::shared_future<Result> Downloader::start(const std::string& url, const std::string& targetFilePath,
                                             ResultCallback onResult, ProgressCallback onProgress,
                                             SpeedCallback onSpeed) {
  // The handler of the last run, if any, kept alive locally while it is checked and awaited.
  std::shared_ptr<EntryHandler> previous = handlerOf(*context_);
  // A start from one of the previous run's own threads could never wait for that run to end.
  if ((previous && previous->state() != STATE_IDLE) || EntryHandler::onRunThreadOf(context_.get()))
    return refuse(ALREADY_DOWNLOADING, std::move(onResult));
  // Input is checked only after the busy check, so a busy downloader answers ALREADY_DOWNLOADING
  // even for an empty URL.
  if (url.empty()) return refuse(INVALID_URL, std::move(onResult));
  if (targetFilePath.empty()) return refuse(INVALID_TARGET_FILE_PATH, std::move(onResult));
  // A stopped run may still be winding down: it must be over before this one takes the context.
  if (previous) previous->waitForRun();
  // From here until the new handler is published, stop, pause and resume do nothing, and state
  // reports STATE_IDLE.
  std::atomic_store(&context_->entry_handler_, std::shared_ptr<EntryHandler>());
  // Releases this function's reference to the finished handler.
  previous.reset();

  // These fields are written while no handler is published, so no run reads them concurrently.
  context_->url_ = url;
  context_->target_file_path_ = targetFilePath;
  context_->result_callback_ = std::move(onResult);
  context_->progress_callback_ = std::move(onProgress);
  context_->speed_callback_ = std::move(onSpeed);
  auto handler = std::make_shared<EntryHandler>();
  // The handler is published before it starts, so stop and state calls during start reach it.
  std::atomic_store(&context_->entry_handler_, handler);
  // The handler gets a raw pointer to the context. The destructor's wait keeps the context alive
  // until the run ends.
  return handler->start(context_.get());
}

void Downloader::stop() {
  // Forwarded whatever the handler's state; with no handler there is nothing to stop.
  if (std::shared_ptr<EntryHandler> handler = handlerOf(*context_)) handler->stop();
}

void Downloader::pause(const bool& flag) {
  if (std::shared_ptr<EntryHandler> handler = handlerOf(*context_)) handler->pause(flag);
}

void Downloader::resume() {
  if (std::shared_ptr<EntryHandler> handler = handlerOf(*context_)) handler->resume();
}

DownloadState Downloader::state() const {
  const std::shared_ptr<EntryHandler> handler = handlerOf(*context_);
  // The handler's state value is cast directly to DownloadState; no handler reads as STATE_IDLE.
  return handler ? static_cast<DownloadState>(handler->state()) : STATE_IDLE;
}

bool Downloader::isDownloading() const { return state() != STATE_IDLE; }

int64_t Downloader::getLastDownloadedSize() const {
  const std::shared_ptr<EntryHandler> handler = handlerOf(*context_);
  // 0 when no run has been started.
  return handler ? handler->lastDownloadedSize() : 0;
}

int64_t Downloader::originFileSize() const {
  const std::shared_ptr<EntryHandler> handler = handlerOf(*context_);
  // -1 when no run has been started.
  return handler ? handler->originFileSize() : -1;
}
}  // namespace DOWNLOADER
