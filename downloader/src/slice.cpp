/*
 * Transfers one byte range of the file: start builds an easy handle that asks for the bytes after
 * those already held, either as a range or as a resume offset, and adds it to the multi handle.
 * The header callback records each response's status and Content-Range, and the write callback
 * checks the response once before its first body byte, paces it under the speed limit and passes
 * it to writeData. writeData buffers it in the cache or writes it to the target file at begin_ +
 * capacity_. The engine then reports the result through transferDone and calls close, which
 * releases the handle and flushes the cache; capacity_ and cached_ are shared with other threads
 * through atomics and lock_.
 */
#include "slice.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "context.h"
#include "file_utils.h"
#include "slice_manager.h"
#include "target_file.h"
#include "transfer_options.h"

namespace DOWNLOADER {
namespace {
// "bytes A-B/T" (T may be "*"); false when malformed.
bool parseContentRange(const std::string& text, int64_t& first, int64_t& last, int64_t& total) {
  long long a = 0, b = 0;
  char rest[32] = {0};
  // All three fields must parse; e.g. "bytes 0-99/1000" gives first 0, last 99, total 1000, and at
  // most 31 characters of the total are read.
  if (std::sscanf(text.c_str(), "bytes %lld-%lld/%31s", &a, &b, rest) != 3) return false;
  first = a;
  last = b;
  // A total of "*" means the server does not state the size: -1.
  if (rest[0] == '*' && rest[1] == 0) {
    total = -1;
    return true;
  }
  char* end = nullptr;
  const long long t = std::strtoll(rest, &end, 10);
  // The total must be digits only: "1000x" or a negative value is rejected.
  if (end == rest || *end != 0 || t < 0) return false;
  total = t;
  return true;
}
}  // namespace

// restoredSize_ keeps the byte count the slice started with, while capacity_ grows as bytes reach
// the file from begin_ on.
Slice::Slice(int number, int64_t begin, int64_t end, int64_t capacity,
             const std::shared_ptr<SliceManager>& manager)
    : number_(number),
      begin_(begin),
      end_(end),
      capacity_(capacity),
      restoredSize_(capacity),
      manager_(manager) {}

Slice::~Slice() {
  // No multi handle is passed, so the easy handle is cleaned up without being removed from an
  // engine.
  releaseHandle(nullptr);
  freeCache();
}

int64_t Slice::lastByte() const {
  // An end_ of -1 marks an open-ended slice whose last byte follows from the file size, e.g. 999
  // for a 1000-byte file.
  if (end_ != -1) return end_;
  const std::shared_ptr<SliceManager> manager = manager_.lock();
  const int64_t size = manager ? manager->originFileSize() : -1;
  return size >= 0 ? size - 1 : -1;
}

Result Slice::start(CURLM* multi, int64_t cacheSize, int maxSpeed, const std::string& caPath) {
  // A restarted slice first drops its old transfer and flushes its old cache.
  if (handle_ != nullptr || cache_) close(multi);
  state_ = SLICE_DOWNLOADING;
  const std::shared_ptr<SliceManager> manager = manager_.lock();
  if (!manager) {
    state_ = SLICE_FAILED;
    return INIT_CURL_FAILED;
  }
  DownloaderContext* context = manager->context();
  {
    std::lock_guard<std::mutex> lock(lock_);
    cacheSize_ = cacheSize > 0 ? cacheSize : 0;
    if (cacheSize_ > 0) {
      // A failed allocation leaves cacheSize_ at 0, so writes go straight to the file instead of
      // failing.
      cache_.reset(new (std::nothrow) char[static_cast<size_t>(cacheSize_)]);
      if (!cache_) cacheSize_ = 0;
    }
  }
  handle_ = curl_easy_init();
  if (handle_ == nullptr) {
    outputLog(context->error_output_, "[downloader] curl_easy_init failed.");
    freeCache();
    state_ = SLICE_FAILED;
    return INIT_CURL_FAILED;
  }
  // Asks only for the bytes not yet written: e.g. begin 1000 with 300 bytes held starts at 1300.
  requestStart_ = begin_ + capacity_.load();
  tokens_ = 0;
  accruedLimit_ = 0;
  refilled_ = std::chrono::steady_clock::now();
  heldBack_ = false;
  status_ = 0;
  contentRange_.clear();
  responseChecked_ = false;
  responseOk_ = false;
  completed_ = false;

  const std::string redirect = manager->redirectUrl();
  // A redirect target known to the manager takes the place of the configured URL.
  const std::string& url = redirect.empty() ? context->url_ : redirect;
  curl_easy_setopt(handle_, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(handle_, CURLOPT_DEBUGFUNCTION, &Slice::debugCallback);
  curl_easy_setopt(handle_, CURLOPT_DEBUGDATA, this);
  curl_easy_setopt(handle_, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
  // Only this result and the range option below are checked; the other options' results are
  // ignored.
  CURLcode code = applySecureTransport(handle_, caPath, url);
  // The transfer is aborted after 30 seconds below 30 bytes per second.
  curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, 30L);
  curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, 30L);
  // Progress must be enabled for the transfer-info callback to be called.
  curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(context->network_connection_timeout_));
  curl_easy_setopt(handle_, CURLOPT_BUFFERSIZE, 102400L);
  // Compressed bodies only for a whole file of unknown size: ranges count the file's own bytes.
  if (requestStart_ == 0 && end_ == -1 && manager->originFileSize() < 0)
    curl_easy_setopt(handle_, CURLOPT_ACCEPT_ENCODING, "");
  if (!context->current_doh_url_.empty()) {
    outputLog(context->error_output_, "[downloader] use doh domain: %s",
              redactUrl(context->current_doh_url_).c_str());
    curl_easy_setopt(handle_, CURLOPT_DOH_URL, context->current_doh_url_.c_str());
  }
  // The limit is kept by pacing the writes (takeTokens); the library's own limit lets bursts of megabytes
  // through. Under a limit the receive buffer stays small, so that the network carries the limited rate too.
  maxSpeed_ = maxSpeed > 0 ? maxSpeed : 0;
  // The receive buffer is only shrunk for a limit present at start; a limit set later through
  // setMaxSpeed paces the writes but keeps the buffer.
  if (maxSpeed > 0) {
    curl_easy_setopt(handle_, CURLOPT_SOCKOPTFUNCTION, &Slice::socketOptionCallback);
    curl_easy_setopt(handle_, CURLOPT_SOCKOPTDATA, this);
  }
  curl_easy_setopt(handle_, CURLOPT_FORBID_REUSE, 0L);
  curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &Slice::writeCallback);
  curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, &Slice::headerCallback);
  curl_easy_setopt(handle_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &Slice::progressCallback);
  curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, this);
  // Lets the engine get this slice back from the easy handle through CURLINFO_PRIVATE.
  curl_easy_setopt(handle_, CURLOPT_PRIVATE, this);
  if (!context->http_headers_.empty()) {
    headers_ = buildHeaderList(context);
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers_);
  }

  // An open-ended slice resumes from an offset; a bounded one asks for an explicit range such as
  // "1300-1999".
  if (code == CURLE_OK && end_ == -1) {
    outputLog(context->verbose_output_, "[downloader] CURLOPT_RESUME_FROM_LARGE: %lld.",
              static_cast<long long>(requestStart_));
    code = curl_easy_setopt(handle_, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(requestStart_));
    if (code != CURLE_OK)
      outputLog(context->error_output_, "[downloader] CURLOPT_RESUME_FROM_LARGE failed: %ld.",
                static_cast<long>(code));
  } else if (code == CURLE_OK) {
    char range[64];
    std::snprintf(range, sizeof range, "%lld-%lld", static_cast<long long>(requestStart_),
                  static_cast<long long>(end_));
    code = curl_easy_setopt(handle_, CURLOPT_RANGE, range);
    outputLog(context->verbose_output_, "[downloader] CURLOPT_RANGE: %s.", range);
    if (code != CURLE_OK)
      outputLog(context->error_output_, "[downloader] CURLOPT_RANGE failed: %ld(%s).",
                static_cast<long>(code), curl_easy_strerror(code));
  }
  // Any failure frees the handle, its header list and the cache before the slice is marked failed.
  if (code != CURLE_OK) {
    releaseHandle(nullptr);
    freeCache();
    state_ = SLICE_FAILED;
    return SET_CURL_OPTION_FAILED;
  }
  const CURLMcode added = curl_multi_add_handle(multi, handle_);
  if (added != CURLM_OK) {
    outputLog(context->error_output_, "[downloader] curl_multi_add_handle failed: %ld.",
              static_cast<long>(added));
    releaseHandle(nullptr);
    freeCache();
    state_ = SLICE_FAILED;
    return ADD_CURL_HANDLE_FAILED;
  }
  // Set only once the engine holds the handle.
  active_ = true;
  return SUCCESSED;
}

bool Slice::acceptResponse() {
  const std::shared_ptr<SliceManager> manager = manager_.lock();
  if (!manager) return false;
  // The status seen by the header callback is preferred; the library's value is only asked for
  // when none was parsed.
  long status = status_;
  if (status == 0) curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
  const int64_t size = manager->originFileSize();
  const int64_t last = lastByte();
  bool ok = false;
  if (status == 200) {
    // The whole file: only for a request of the whole file from its first byte.
    ok = requestStart_ == 0 && (end_ == -1 || (size > 0 && end_ == size - 1));
  } else if (status == 206) {
    // E.g. asked for 1300-1999 of a 2000-byte file, "bytes 1300-1999/2000" is accepted, while
    // "bytes 0-1999/2000" or a total of 3000 is refused; any unknown side (last byte, size or
    // total) is not compared.
    int64_t first = 0, lastInRange = 0, total = 0;
    ok = parseContentRange(contentRange_, first, lastInRange, total) && first == requestStart_ &&
         (last < 0 || lastInRange == last) && (size < 0 || total < 0 || total == size);
  }
  // A range answered with anything else than that range: the server's ranges cannot be trusted.
  if (!ok && (status == 200 || status == 206)) manager->noteRangesIgnored();
  if (!ok)
    outputLog(manager->context()->error_output_,
              "[downloader] Slice[%d] refused response: HTTP %ld, Content-Range: %s, requested from %lld.",
              number_, status, contentRange_.empty() ? "none" : contentRange_.c_str(),
              static_cast<long long>(requestStart_));
  return ok;
}

size_t Slice::writeCallback(char* data, size_t size, size_t count, void* user) {
  Slice* slice = static_cast<Slice*>(user);
  const size_t n = size * count;
  // Checked once per response; a new status line clears the flag so the next response is checked
  // again.
  if (!slice->responseChecked_) {
    slice->responseChecked_ = true;
    slice->responseOk_ = slice->acceptResponse();
  }
  // Returning fewer bytes than delivered makes the library abort the transfer with a write error.
  if (!slice->responseOk_) return 0;
  // No tokens are taken for paused data: the library delivers the same bytes again after the pause
  // is lifted.
  if (!slice->takeTokens(n)) return CURL_WRITEFUNC_PAUSE;
  if (!slice->writeData(data, n)) return 0;
  return n;
}

size_t Slice::headerCallback(char* data, size_t size, size_t count, void* user) {
  Slice* slice = static_cast<Slice*>(user);
  const size_t n = size * count;
  // A line that parses as a status line starts a new response and clears what the previous one
  // left.
  const long status = parseStatusLine(std::string(data, n));
  if (status >= 0) {
    slice->status_ = status;
    slice->contentRange_.clear();
    slice->responseChecked_ = false;
    slice->responseOk_ = false;
    return n;
  }
  std::string name, value;
  // Only the last Content-Range header of the response is kept.
  if (splitHeaderLine(data, n, name, value) && name == "content-range") slice->contentRange_ = value;
  return n;
}

int Slice::socketOptionCallback(void* user, curl_socket_t socket, curlsocktype purpose) {
  // Only the connection socket gets the smaller buffer.
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKOPT_OK;
  const int64_t limit = static_cast<Slice*>(user)->maxSpeed_.load();
  if (limit > 0) {
    // A quarter second of the limit, kept between 16 KiB and 1 MiB: 100000 B/s gives 25000, 10000
    // B/s gives 16384 and 8 MB/s gives 1 MiB.
    const int size = static_cast<int>(std::clamp<int64_t>(limit / 4, 16384, 1 << 20));
    // The socket interface of curl's platform (its header brings it in).
    setsockopt(socket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
  }
  return CURL_SOCKOPT_OK;
}

bool Slice::takeTokens(size_t n) {
  const int64_t limit = maxSpeed_.load();
  const auto now = std::chrono::steady_clock::now();
  // Without a limit the bucket is emptied, so a limit set later starts from nothing saved up.
  if (limit <= 0) {
    tokens_ = 0;
    refilled_ = now;
    accruedLimit_ = 0;
    return true;
  }
  // Up to a tenth of a second of rate can be saved up; one chunk may overdraw, the next waits for it.
  // A limit changed since the last write is not known to have held for the whole interval: the lower one
  // counts.
  const int64_t rate = accruedLimit_ > 0 ? std::min(accruedLimit_, limit) : limit;
  accruedLimit_ = limit;
  tokens_ += std::chrono::duration<double>(now - refilled_).count() * static_cast<double>(rate);
  // E.g. at 100000 B/s, 0.05 s adds 5000 tokens and the cap is max(10000, 16384) = 16384.
  tokens_ = std::min(tokens_, std::max(static_cast<double>(limit) / 10, 16384.0));
  refilled_ = now;
  // Any non-negative balance lets a whole chunk through: 5000 tokens and a 16384-byte chunk leave
  // -11384, and a later chunk is held until the debt is paid.
  if (tokens_ >= 0) {
    tokens_ -= static_cast<double>(n);
    return true;
  }
  // Records when and by how much the bucket was short, for resumeIfDue; refilled_ has moved on, so
  // the debt stays in tokens_.
  heldBack_ = true;
  heldSince_ = now;
  heldDeficit_ = -tokens_;
  return false;
}

long Slice::resumeIfDue(std::chrono::steady_clock::time_point now) {
  if (!heldBack_ || handle_ == nullptr) return -1;
  // Due when the bytes owed are paid at the limit of now: a limit raised meanwhile releases it sooner.
  const int64_t limit = maxSpeed_.load();
  // A limit removed while held releases the transfer at once.
  if (limit > 0) {
    // E.g. 6384 bytes owed at 100000 B/s is due 63.84 ms after heldSince_; at least 1 ms is
    // returned while not yet due.
    const auto due =
        heldSince_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(heldDeficit_ / static_cast<double>(limit)));
    if (now < due)
      return std::max(
          1L, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()));
  }
  heldBack_ = false;
  curl_easy_pause(handle_, CURLPAUSE_CONT);  // may hand over the held data at once
  // If the data handed over during the unpause is held back again, 1 ms asks for an early recheck.
  return heldBack_ ? 1 : -1;
}

int Slice::progressCallback(void* user, curl_off_t dltotal, curl_off_t, curl_off_t, curl_off_t) {
  // Keeps the last positive size the library expects for this transfer; returning 0 lets it
  // continue.
  if (dltotal > 0) static_cast<Slice*>(user)->transferTotal_ = dltotal;
  return 0;
}

int Slice::debugCallback(CURL*, curl_infotype type, char* text, size_t size, void* user) {
  // Only informational text lines are logged, not header or data dumps; the text is not
  // zero-terminated, hence the length-bounded format.
  if (type != CURLINFO_TEXT) return 0;
  const std::shared_ptr<SliceManager> manager = static_cast<Slice*>(user)->manager_.lock();
  if (manager)
    outputLog(manager->context()->verbose_output_, "[downloader debug info]:%.*s", static_cast<int>(size),
              text);
  return 0;
}

int64_t Slice::writeToFile(const char* data, int64_t n) {
  const std::shared_ptr<SliceManager> manager = manager_.lock();
  const std::shared_ptr<TargetFile> file = manager ? manager->targetFile() : nullptr;
  if (!file) return 0;
  // The offset is the slice start plus the bytes already in the file, so each write follows the
  // previous one.
  const int64_t written = file->write(begin_ + capacity_.load(), data, n);
  capacity_ += written;
  // A short write still advances capacity_ by what did reach the file, and the manager is told of
  // the failure.
  if (written != n) manager->noteWriteFailed();
  return written;
}

bool Slice::writeData(const char* data, size_t size) {
  // Holding lock_ keeps downloadedSize from reading capacity_ and cached_ while bytes move from
  // the cache to the file.
  std::lock_guard<std::mutex> lock(lock_);
  const int64_t n = static_cast<int64_t>(size);
  if (data == nullptr || n == 0) return true;
  const std::shared_ptr<SliceManager> manager = manager_.lock();
  if (!manager) return false;
  DownloaderContext* context = manager->context();
  if (!manager->targetFile()) {
    outputLog(context->error_output_, "[downloader] no target file.");
    return false;
  }
  const int64_t last = lastByte();
  // Bytes in the cache count as held: e.g. begin 1000, last 1999, 900 written, 50 cached and 100
  // new gives 2050 > 2000, so the chunk is refused.
  if (last >= 0 && begin_ + capacity_.load() + cached_.load() + n > last + 1) {
    outputLog(context->error_output_,
              "[downloader] Slice[%d] received more than its range: %lld bytes past %lld.", number_,
              static_cast<long long>(begin_ + capacity_.load() + cached_.load() + n - last - 1),
              static_cast<long long>(last));
    return false;
  }
  if (!cache_) {
    const int64_t written = writeToFile(data, n);
    if (written == n) return true;
    outputLog(context->error_output_,
              "[downloader] no cache buffer->write new data failed: need_write[%lld],written[%lld]",
              static_cast<long long>(n), static_cast<long long>(written));
    return false;
  }
  if (cacheSize_ - cached_.load() >= n) {
    std::memcpy(cache_.get() + cached_.load(), data, static_cast<size_t>(n));
    cached_ += n;
    return true;
  }
  // The cached bytes come before the new ones and are not yet in capacity_, so they must reach the
  // file before anything else is written at begin_ + capacity_.
  const int64_t pending = cached_.load();
  const int64_t flushed = writeToFile(cache_.get(), pending);
  if (flushed < pending) {
    // The cache keeps what did not reach the file.
    outputLog(context->error_output_, "[downloader] write new data failed: need_write[%lld],written[%lld]",
              static_cast<long long>(pending), static_cast<long long>(flushed));
    return false;
  }
  cached_ = 0;
  // After the flush, a chunk that fits starts a new cache; a larger one is written directly.
  if (cacheSize_ >= n) {
    std::memcpy(cache_.get(), data, static_cast<size_t>(n));
    cached_ = n;
    return true;
  }
  const int64_t written = writeToFile(data, n);
  if (written == n) return true;
  outputLog(context->error_output_, "[downloader] Warning: only write a part of buffer to file: %lld/%lld.",
            static_cast<long long>(written), static_cast<long long>(n));
  return false;
}

bool Slice::flush() {
  std::lock_guard<std::mutex> lock(lock_);
  if (!cache_) return true;
  const int64_t pending = cached_.load();
  // An empty cache needs no file.
  if (pending == 0) return true;
  const std::shared_ptr<SliceManager> manager = manager_.lock();
  if (!manager) return false;
  const int64_t written = writeToFile(cache_.get(), pending);
  if (written == pending) {
    cached_ = 0;
    return true;
  }
  outputLog(manager->context()->error_output_, "[downloader] Slice[%d] flush to disk failed: %lld/%lld",
            number_, static_cast<long long>(written), static_cast<long long>(pending));
  return false;
}

void Slice::releaseHandle(CURLM* multi) {
  if (handle_ == nullptr) return;
  if (multi != nullptr) {
    const CURLMcode code = curl_multi_remove_handle(multi, handle_);
    if (code != CURLM_OK && code != -1) {
      const std::shared_ptr<SliceManager> manager = manager_.lock();
      if (manager)
        outputLog(manager->context()->error_output_, "[downloader] curl_multi_remove_handle failed: %ld.",
                  static_cast<long>(code));
    }
  }
  // The header list is freed only after the handle that refers to it is cleaned up.
  curl_easy_cleanup(handle_);
  handle_ = nullptr;
  curl_slist_free_all(headers_);
  headers_ = nullptr;
  active_ = false;
}

bool Slice::close(CURLM* multi) {
  // The handle is released first so that no callback writes into the cache during the flush.
  releaseHandle(multi);
  // A cache that could not be written stays: the final flush tries it again and reports it.
  if (!flush()) return false;
  freeCache();
  return true;
}

void Slice::freeCache() {
  std::lock_guard<std::mutex> lock(lock_);
  // Unwritten cached bytes are discarded here; close flushes before calling this.
  cache_.reset();
  cacheSize_ = 0;
  cached_ = 0;
}

void Slice::transferDone(CURLcode code) {
  long status = status_;
  if (status == 0 && handle_ != nullptr) curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
  // A response without a body is complete only as an empty whole file.
  const bool bodyOk = responseChecked_ ? responseOk_ : (status == 200 && requestStart_ == 0);
  // A finished transfer counts as complete only with no transfer error, an accepted response and a
  // status of 200 or 206.
  completed_ = code == CURLE_OK && bodyOk && (status == 200 || status == 206);
}

bool Slice::isFinished() const {
  const int64_t last = lastByte();
  // With the last byte unknown, only an open-ended slice whose transfer completed is finished.
  if (last < 0) return end_ == -1 && completed_.load();
  // Cached bytes count: e.g. begin 1000 and last 1999 is finished at 1000 held bytes, even before
  // the cache is flushed.
  return capacity_.load() + cached_.load() == last - begin_ + 1;
}

int64_t Slice::downloadedSize() {
  std::lock_guard<std::mutex> lock(lock_);
  return capacity_.load() + cached_.load();
}

bool Slice::setMaxSpeed(int bytesPerSecond) {
  // A negative limit means none (0); true only when the value changed, and the next write paces by
  // it.
  const int64_t value = bytesPerSecond < 0 ? 0 : bytesPerSecond;
  return maxSpeed_.exchange(value) != value;
}
}  // namespace DOWNLOADER
