/*
 * Runs one download on a thread of its own and drives libcurl's multi interface down one of two
 * paths. The sliced path fetches the file information, loads or builds a slice plan and keeps up
 * to thread_num_ transfers going. The stream path runs one transfer over the whole file. start
 * launches run, which picks the path, then sets finished_event_, drops the reporters and the plan,
 * and delivers the result. stop, pause, resume and applyMaxDownloadSpeed run on other threads:
 * they set atomics or the finished event and wake the engine, and they reach plan_ and multi_ only
 * under those fields' mutexes.
 */
#include "entry_handler.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "file_utils.h"
#include "reporters.h"
#include "slice.h"
#include "slice_manager.h"

namespace DOWNLOADER {
namespace {
// The context whose run this thread is serving, or null; onRunThreadOf compares against it.
thread_local const DownloaderContext* t_runContext = nullptr;

using Clock = std::chrono::steady_clock;
// pumpEngine flushes the plan at most this often while transfers run.
constexpr auto kSaveInterval = std::chrono::milliseconds(2000);

// Divides a cache size or speed limit evenly. A parts count below 1 returns the whole value, and
// -1 is passed through undivided. For example, share(8000, 3) gives 2666.
int share(int value, int parts) { return value == -1 || parts < 1 ? value : value / parts; }
int64_t share(int64_t value, int parts) { return parts < 1 ? value : value / parts; }
}  // namespace

// Saves the thread's previous mark so that nested marks restore it in reverse order.
RunThreadMark::RunThreadMark(const DownloaderContext* context) : previous_(t_runContext) {
  t_runContext = context;
}
RunThreadMark::~RunThreadMark() { t_runContext = previous_; }

bool EntryHandler::onRunThreadOf(const DownloaderContext* context) {
  return context != nullptr && t_runContext == context;
}

EntryHandler::EntryHandler() = default;

EntryHandler::~EntryHandler() {
  // Waiting on the run's own future from inside the run would never return, so the wait is skipped
  // on that thread.
  if (future_.valid() && !onRunThreadOf(context_)) future_.wait();
  closeEngine();
  setPlan(nullptr);
  speed_.reset();
  progress_.reset();
  fileInfoCurl_.reset();
}

std::shared_future<Result> EntryHandler::start(DownloaderContext* context) {
  context_ = context;
  // Each flag is reset before the thread starts, so that a pause or stop from the previous run
  // cannot carry over. finished_event_ is unset for the same reason, since run sets it on every
  // exit.
  stop_ = false;
  paused_ = false;
  state_ = STATE_DOWNLOADING;
  active_ = true;
  context_->finished_event_.unset();
  future_ = std::async(std::launch::async, [this] {
              RunThreadMark mark(context_);
              return run();
            }).share();
  return future_;
}

void EntryHandler::waitForRun() const {
  if (future_.valid()) future_.wait();
}

Result EntryHandler::run() {
  Result result = UNKNOWN_ERROR;
  try {
    // If either path throws, the error is logged and the result stays UNKNOWN_ERROR.
    result = context_->slice_policy_ == SINGLE_STREAM ? runStreamDownload() : runSliceDownload();
  } catch (const std::exception& e) {
    outputLog(context_->error_output_, "[downloader] Download failed: %s.", e.what());
  }
  // The run is marked finished and its reporters and plan are released before the callback, so a
  // callback that starts a new run does not meet this run's leftovers. An exception thrown by the
  // callback is swallowed so that the future still yields the result.
  context_->finished_event_.set();
  releaseReporters();
  setPlan(nullptr);
  active_ = false;
  if (context_->result_callback_) {
    try {
      context_->result_callback_(result);
    } catch (...) {
    }
  }
  state_ = STATE_IDLE;
  return result;
}

void EntryHandler::stop() {
  // A stop after the run has finished does nothing. Setting finished_event_ ends both drive loops,
  // and the wake-up cuts short a curl_multi_poll that is in progress.
  if (context_ == nullptr || context_->finished_event_.isSetted()) return;
  stop_ = true;
  state_ = STATE_IDLE;
  context_->finished_event_.set();
  wakeEngine();
}

void EntryHandler::pause(const bool&) {
  if (context_ == nullptr || context_->finished_event_.isSetted()) return;
  int expected = STATE_DOWNLOADING;
  // The compare-exchange moves only a downloading run to paused, so a pause while idle or already
  // paused leaves the state alone. driveSlices sees paused_ at its next turn, which the wake-up
  // brings forward.
  if (state_.compare_exchange_strong(expected, STATE_PAUSED)) paused_ = true;
  wakeEngine();
}

void EntryHandler::resume() {
  if (context_ == nullptr || context_->finished_event_.isSetted()) return;
  int expected = STATE_PAUSED;
  // No wake-up is sent here: the paused loop rechecks paused_ every 50 ms.
  if (state_.compare_exchange_strong(expected, STATE_DOWNLOADING)) paused_ = false;
}

bool EntryHandler::stopRequested() const {
  return stop_.load() || (context_ != nullptr && context_->stopEventSet());
}

void EntryHandler::setPlan(std::shared_ptr<SliceManager> plan) {
  std::lock_guard<std::mutex> lock(planMutex_);
  plan_.swap(plan);
}

// Returns a copy of the pointer under the lock, so the caller keeps the plan alive even if
// setPlan(nullptr) runs meanwhile on the run's thread.
std::shared_ptr<SliceManager> EntryHandler::plan() const {
  std::lock_guard<std::mutex> lock(planMutex_);
  return plan_;
}

int64_t EntryHandler::lastDownloadedSize() const {
  const std::shared_ptr<SliceManager> plan = this->plan();
  return plan ? plan->restoredSize() : 0;
}

int64_t EntryHandler::originFileSize() const {
  const std::shared_ptr<SliceManager> plan = this->plan();
  return plan ? plan->totalSize() : -1;
}

bool EntryHandler::applyMaxDownloadSpeed() {
  if (!plan()) return false;
  // Only the run's thread divides the limit: a division here could overwrite a newer one made there with a
  // limit read before this change, and the stale shares would stay until the next transfer ends.
  limitChanged_ = true;
  wakeEngine();
  return true;
}

void EntryHandler::wakeEngine() {
  std::lock_guard<std::mutex> lock(multiMutex_);
  // The lock keeps closeEngine on the run's thread from freeing the handle while it is being
  // woken.
  if (multi_ != nullptr) curl_multi_wakeup(multi_);
}

bool EntryHandler::openEngine(const OutputCallback& failureSink) {
  // The handle is created outside the lock and only published under it.
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) {
    outputLog(failureSink, "[downloader] curl_multi_init failed.");
    return false;
  }
  std::lock_guard<std::mutex> lock(multiMutex_);
  multi_ = multi;
  return true;
}

void EntryHandler::closeEngine() {
  std::lock_guard<std::mutex> lock(multiMutex_);
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  multi_ = nullptr;
}

CURLMcode EntryHandler::pumpEngine(SliceManager& plan, Clock::time_point& lastSave, int& running) {
  // exchange clears the flag as it reads it, so each change is applied once, on the run's thread.
  if (limitChanged_.exchange(false)) plan.applyMaxSpeed(context_->max_download_speed_.load());
  if (Clock::now() - lastSave > kSaveInterval) {
    lastSave = Clock::now();
    plan.flush();
  }
  CURLMcode code = curl_multi_perform(multi_, &running);
  // The poll may last only until the next transfer held back by the speed limit is due.
  const int wait = plan.resumeHeldBack(1000);
  // The poll is skipped when perform failed or nothing runs, so the caller sees the perform code
  // or the end at once.
  if (code == CURLM_OK && running > 0) code = curl_multi_poll(multi_, nullptr, 0, wait, nullptr);
  return code;
}

void EntryHandler::startReporters(const std::shared_ptr<SliceManager>& plan) {
  if (context_->progress_callback_) progress_ = std::make_shared<ProgressHandler>(context_, plan);
  if (context_->speed_callback_) speed_ = std::make_shared<SpeedHandler>(context_, plan);
}

void EntryHandler::releaseReporters() {
  speed_.reset();
  progress_.reset();
}

Result EntryHandler::startSlice(const std::shared_ptr<Slice>& slice, int64_t cacheShare, int speedShare) {
  return slice->start(multi_, cacheShare, speedShare, context_->caFile());
}

void EntryHandler::readFinishedTransfers(const std::shared_ptr<SliceManager>& plan) {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    const CURLcode code = message->data.result;
    Slice* slice = nullptr;
    // The handle's private data is read back as the Slice it belongs to. Handles without one are
    // logged only.
    curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&slice));
    if (code != CURLE_OK)
      outputLog(context_->error_output_, "[downloader] entry handler curl code = %d, %s\n",
                static_cast<int>(code), curl_easy_strerror(code));
    // The range error is recorded on the plan; after the first pass, runSliceDownload reads it to
    // decide whether to fall back to one whole-file transfer.
    if (code == CURLE_RANGE_ERROR) plan->noteRangesIgnored();
    if (slice != nullptr) {
      slice->transferDone(code);
      // The transfer is over: its connection goes back to the engine and its cache to the file.
      slice->close(multi_);
    }
  }
}

void EntryHandler::driveSlices(const std::shared_ptr<SliceManager>& plan, bool& engineFailed) {
  Clock::time_point lastSave = Clock::now();
  int running = 0;
  // An initial perform sets running before the first turn checks it.
  curl_multi_perform(multi_, &running);
  for (;;) {
    if (paused_) {
      // The paused loop waits on finished_event_ in 50 ms steps, so a stop ends it at once and a
      // resume within 50 ms.
      while (paused_ && !context_->stopEventSet() && !context_->finished_event_.isSetted())
        context_->finished_event_.wait(50);
    }
    if (context_->finished_event_.isSetted() || context_->stopEventSet()) return;
    if (plan->writeFailed()) return;  // a full disk fails every transfer alike
    if (pumpEngine(*plan, lastSave, running) != CURLM_OK) {
      engineFailed = true;
      return;
    }
    // At most one new slice starts per turn. Its shares are split over running + 1 transfers: with
    // an 8000-byte cache and 3 running, the new slice gets 2000.
    if (running < context_->thread_num_) {
      readFinishedTransfers(plan);
      if (std::shared_ptr<Slice> slice = plan->nextIdleSlice(true, multi_)) {
        const Result started =
            startSlice(slice, share(static_cast<int64_t>(context_->disk_cache_size_), running + 1),
                       share(context_->max_download_speed_.load(), running + 1));
        if (running == 0) {
          if (started != SUCCESSED) {
            // A failed start with nothing running sets running to 1. This keeps the final check
            // from returning, and the next turn tries the next idle slice. The loop ends once
            // nextIdleSlice has no more to give and perform reports 0.
            running = 1;
            outputLog(context_->error_output_, "[downloader] Start slice downloading failed: %s.",
                      GetResultString(started));
          } else {
            curl_multi_perform(multi_, &running);
            // A transfer may end within that very call: the loop goes on to read it and start the next.
            running = std::max(running, 1);
          }
        } else if (started == SUCCESSED) {
          ++running;
        }
      }
      // Keep the whole limit divided over the transfers that still run.
      plan->applyMaxSpeed(context_->max_download_speed_.load());
    }
    // A paused run with no transfers stays in the loop to wait for resume or stop.
    if (running == 0 && !paused_) return;
  }
}

Result EntryHandler::runSliceDownload() {
  outputLog(context_->verbose_output_, "[downloader] URL: %s.", redactUrl(context_->url_).c_str());
  outputLog(context_->verbose_output_, "[downloader] Thread number: %d.", context_->thread_num_);
  outputLog(context_->verbose_output_, "[downloader] Disk Cache Size: %ld.",
            static_cast<long>(context_->disk_cache_size_));
  outputLog(context_->verbose_output_, "[downloader] Target file path: %s.",
            context_->target_file_path_.c_str());

  FileInfo info;
  const Result fetched = fetchFileInfoWithRetry(info);
  if (fetched != SUCCESSED) return fetched;
  // Only a reported size of exactly 0 short-cuts to an empty file. An unknown size (-1) goes on to
  // planning.
  if (info.file_size == 0) {
    outputLog(context_->error_output_, "[downloader] File size is 0.");
    return createFileWithSize(context_->target_file_path_, 0) ? SUCCESSED : CREATE_EMPTY_FILE_FAILED;
  }
  outputLog(context_->verbose_output_, "[downloader] Content MD5: %s.", info.content_md5.c_str());
  outputLog(context_->verbose_output_, "[downloader] Redirect URL: %s.",
            redactUrl(info.redirect_url).c_str());

  auto plan = std::make_shared<SliceManager>(context_, info.redirect_url);
  setPlan(plan);
  auto planAfresh = [&]() {
    plan->setOriginFileSize(info.file_size);
    plan->setContentMd5(info.content_md5);
    return plan->createSlices(info.accept_ranges);
  };
  // Without ranges a saved plan cannot be resumed: the file starts over.
  Result planned = info.accept_ranges ? plan->loadIndex(info.file_size, info.content_md5) : TMP_FILE_EXPIRED;
  // Any failure to load the saved index, such as one for another size or MD5, falls back to a new
  // plan.
  if (planned != SUCCESSED) planned = planAfresh();
  if (planned != SUCCESSED) {
    setPlan(nullptr);
    return planned;
  }

  // A plan that already verifies as complete is finished without opening the engine. Any result
  // other than success or a hash mismatch keeps the loaded plan and downloads what is missing.
  const Result complete = plan->verify(true, true);
  if (complete == SUCCESSED) {
    outputLog(context_->error_output_, "[downloader] All of slices been downloaded.");
    const Result finished = plan->finish(false);
    setPlan(nullptr);
    return finished;
  }
  if (complete == HASH_VERIFY_NOT_PASS) {
    // A complete file that does not match would fail the same way on every run: it starts over.
    outputLog(context_->error_output_, "[downloader] Downloaded file does not match, downloading it again.");
    planned = planAfresh();
    if (planned != SUCCESSED) {
      setPlan(nullptr);
      return planned;
    }
  }

  if (!openEngine(context_->verbose_output_)) {
    setPlan(nullptr);
    return INIT_CURL_MULTI_FAILED;
  }

  for (int pass = 0;; ++pass) {
    // Shares are divided over the transfers that will actually start. With thread_num_ 8, 3
    // unfinished slices and 12000 bytes of cache, each slice gets 4000.
    const int n = std::min(context_->thread_num_, plan->unfinishedSliceCount());
    const int64_t cacheShare = share(static_cast<int64_t>(context_->disk_cache_size_), n);
    const int speedShare = share(context_->max_download_speed_.load(), n);
    outputLog(context_->verbose_output_, "[downloader] Disk cache per slice: %ld.",
              static_cast<long>(cacheShare));
    outputLog(context_->verbose_output_, "[downloader] Max speed per slice: %ld.",
              static_cast<long>(speedShare));
    int started = 0;
    // Failed starts are logged and skipped, and later idle slices are tried until thread_num_ have
    // started or none are left.
    while (started < context_->thread_num_) {
      std::shared_ptr<Slice> slice = plan->nextIdleSlice(false, nullptr);
      if (!slice) break;
      const Result result = slice->start(multi_, cacheShare, speedShare, context_->caFile());
      if (result == SUCCESSED)
        ++started;
      else
        outputLog(context_->error_output_, "[downloader] Start slice failed: %s.", GetResultString(result));
    }
    if (started == 0) {
      outputLog(context_->error_output_, "[downloader] No available slice.");
      plan->closeAll(multi_);
      closeEngine();
      setPlan(nullptr);
      return UNKNOWN_ERROR;
    }
    // Reporters start only on the first pass, so the whole-file pass after a replan does not
    // create a second set.
    if (pass == 0) {
      startReporters(plan);
      outputLog(context_->verbose_output_, "[downloader] Start downloading.");
    }
    bool engineFailed = false;
    driveSlices(plan, engineFailed);
    // The fallback happens at most once, on pass 0, and only if the server ignored ranges, nothing
    // failed or was stopped, and the file is still incomplete.
    if (pass == 0 && plan->rangesIgnored() && !engineFailed && !stopRequested() && !plan->writeFailed() &&
        plan->verify(false, true) != SUCCESSED) {
      // The server answered ranged requests with the whole file: take it whole, in one transfer.
      outputLog(context_->error_output_,
                "[downloader] The server ignores byte ranges, downloading the whole file.");
      plan->closeAll(multi_);
      const Result replanned = plan->createSlices(false);
      if (replanned != SUCCESSED) {
        closeEngine();
        setPlan(nullptr);
        return replanned;
      }
      continue;
    }
    // The second pass always ends the loop here.
    break;
  }

  outputLog(context_->verbose_output_, "[downloader] Downloading end.");
  // Transfers are closed before finish, so their caches reach the file first.
  plan->closeAll(multi_);
  Result result = plan->finish(true);
  closeEngine();
  if (result == SUCCESSED)
    outputLog(context_->verbose_output_, "[downloader] All success!");
  else if (stopRequested() && result != FLUSH_TMP_FILE_FAILED)
    result = CANCELED;
  return result;
}

Result EntryHandler::runStreamDownload() {
  outputLog(context_->verbose_output_, "[downloader] URL: %s.", redactUrl(context_->url_).c_str());
  outputLog(context_->verbose_output_, "[downloader] Disk Cache Size: %ld.",
            static_cast<long>(context_->disk_cache_size_));
  outputLog(context_->verbose_output_, "[downloader] Target file path: %s.",
            context_->target_file_path_.c_str());
  // The stream plan has no redirect URL and one slice over the whole file. That slice gets the
  // whole cache and the whole speed limit.
  auto plan = std::make_shared<SliceManager>(context_, std::string());
  setPlan(plan);

  if (!openEngine(context_->error_output_)) {
    setPlan(nullptr);
    return INIT_CURL_MULTI_FAILED;
  }
  auto cleanupEngine = [this, &plan] {
    plan->closeAll(multi_);
    closeEngine();
  };
  const int64_t cacheSize = context_->disk_cache_size_;
  outputLog(context_->verbose_output_, "[downloader] Disk cache per slice: %ld.",
            static_cast<long>(cacheSize));
  outputLog(context_->verbose_output_, "[downloader] Max speed per slice: %ld.",
            static_cast<long>(context_->max_download_speed_.load()));
  const Result planned = plan->createSlices(false);
  if (planned != SUCCESSED) {
    cleanupEngine();
    setPlan(nullptr);
    return planned;
  }
  std::shared_ptr<Slice> slice = plan->nextIdleSlice(false, nullptr);
  if (!slice) {
    outputLog(context_->error_output_, "[downloader] No available slice.");
    cleanupEngine();
    // Failures before the transfer starts also discard the plan, since a stream never resumes.
    plan->discard();
    setPlan(nullptr);
    return UNKNOWN_ERROR;
  }
  const Result started =
      slice->start(multi_, cacheSize, context_->max_download_speed_.load(), context_->caFile());
  if (started != SUCCESSED) {
    outputLog(context_->error_output_, "[downloader] Start slice failed: %s.", GetResultString(started));
    cleanupEngine();
    plan->discard();
    setPlan(nullptr);
    return UNKNOWN_ERROR;
  }
  startReporters(plan);
  Clock::time_point lastSave = Clock::now();
  int running = 0;
  curl_multi_perform(multi_, &running);
  outputLog(context_->verbose_output_, "[downloader] Start downloading.");

  size_t resolver = 0;
  Result result = SUCCESSED;
  for (;;) {
    // stop sets finished_event_, so a stop ends here as CANCELED.
    if (context_->finished_event_.isSetted() || context_->stopEventSet()) {
      result = CANCELED;
      break;
    }
    if (pumpEngine(*plan, lastSave, running) != CURLM_OK) break;
    // Every finished message is read, and each one overwrites result, so the last message decides.
    // A status other than 200, 206 or 350, or any curl error, counts as a failure.
    if (running == 0) {
      int lastCode = -1;
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        long status = 0;
        curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &status);
        const CURLcode done = message->data.result;
        Slice* ended = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&ended));
        if (ended != nullptr) ended->transferDone(done);
        result = SUCCESSED;
        if ((status != 200 && status != 206 && status != 350) || done != CURLE_OK) {
          outputLog(context_->error_output_, "[downloader] entry handler curl[%ld] result: %d, msg: %s\n",
                    status, static_cast<int>(done), curl_easy_strerror(done));
          result = done == CURLE_COULDNT_RESOLVE_HOST ? RESOLVE_HOST_FAILED : SLICE_DOWNLOAD_FAILED;
        }
        lastCode = done;
      }
      // Each resolver in doh_url_list_ is tried once, in order. When the list is used up, the
      // resolve failure stands. fetchFileInfoWithRetry, by contrast, wraps around the list.
      if (lastCode == CURLE_COULDNT_RESOLVE_HOST && resolver < context_->doh_url_list_.size()) {
        context_->current_doh_url_ = context_->doh_url_list_[resolver++];
        if (std::shared_ptr<Slice> again = plan->firstRunningSlice()) {
          // With nothing running, both shares are whole: share(x, 1) is x.
          const Result restarted = startSlice(again, share(cacheSize, running + 1),
                                              share(context_->max_download_speed_.load(), running + 1));
          if (restarted != SUCCESSED) {
            // As in driveSlices, running is set to 1 so the loop takes one more turn. That turn
            // finds no transfer and ends.
            running = 1;
            outputLog(context_->error_output_, "[downloader] Start slice downloading failed: %s.",
                      GetResultString(restarted));
          } else {
            curl_multi_perform(multi_, &running);
          }
        }
      }
    }
    if (running == 0) {
      if (!paused_) break;
      context_->finished_event_.wait(50);  // the transfer has ended: idle until resume or stop
    }
  }

  outputLog(context_->verbose_output_, "[downloader] Downloading end.");
  plan->closeAll(multi_);
  // finish runs only after a successful transfer. Otherwise the partial data is discarded below.
  if (result == SUCCESSED) {
    result = plan->finish(true);
    if (result == SUCCESSED)
      outputLog(context_->verbose_output_, "[downloader] All success!");
    else if (stopRequested() && result != FLUSH_TMP_FILE_FAILED)
      result = CANCELED;
  }
  // A failed write to disk overrides any other failure code.
  if (result != SUCCESSED && plan->writeFailed()) result = FLUSH_TMP_FILE_FAILED;
  cleanupEngine();
  // A single stream always starts over: what a failed run leaves would never be used.
  if (result != SUCCESSED) plan->discard();
  return result;
}
}  // namespace DOWNLOADER
