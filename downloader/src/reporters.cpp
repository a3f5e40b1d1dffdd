/*
 * Runs two background reporters for a download: each constructor starts a thread that polls the
 * slice plan until the context's finished event fires or its stop event is set. The progress
 * thread passes the total and downloaded sizes to the progress callback about every 100 ms; the
 * speed thread computes a rate from recent samples every 500 ms, stores it in the context and
 * calls the speed callback when it changes. Each destructor blocks until its thread has returned,
 * so one of those two events must come first.
 */
#include "reporters.h"

#include <chrono>
#include <deque>
#include <utility>

#include "context.h"
#include "entry_handler.h"
#include "slice_manager.h"

namespace DOWNLOADER {
ProgressHandler::ProgressHandler(DownloaderContext* context, std::shared_ptr<SliceManager> plan)
    : context_(context), plan_(std::move(plan)) {
  // Without a context or a plan no thread starts, the future stays invalid and the destructor
  // returns at once.
  if (context_ != nullptr && plan_) future_ = std::async(std::launch::async, [this] { loop(); });
}

ProgressHandler::~ProgressHandler() {
  // Blocks until loop returns, which happens only when the finished or stop event is seen.
  if (future_.valid()) future_.wait();
  plan_.reset();
}

void ProgressHandler::loop() {
  RunThreadMark mark(context_);
  for (;;) {
    // The 100 ms wait doubles as the reporting period.
    if (context_->finished_event_.wait(100)) return;
    if (context_->stopEventSet()) return;
    const int64_t total = plan_->totalSize();
    // While the total size is unknown (zero or less) no progress is reported.
    if (total > 0 && context_->progress_callback_)
      context_->progress_callback_(total, plan_->downloadedSize());
  }
}

SpeedHandler::SpeedHandler(DownloaderContext* context, std::shared_ptr<SliceManager> plan)
    : context_(context), plan_(std::move(plan)) {
  if (context_ != nullptr && plan_) future_ = std::async(std::launch::async, [this] { loop(); });
}

SpeedHandler::~SpeedHandler() {
  if (future_.valid()) future_.wait();
  plan_.reset();
}

void SpeedHandler::loop() {
  RunThreadMark mark(context_);
  using Clock = std::chrono::steady_clock;
  // The rate is the growth of the bytes received over the last two seconds (or since the start).
  constexpr auto kWindow = std::chrono::seconds(2);
  std::deque<std::pair<Clock::time_point, int64_t>> samples;
  // The first sample at thread start lets the first rate cover the time since then.
  samples.emplace_back(Clock::now(), plan_->downloadedSize());
  for (;;) {
    if (context_->finished_event_.wait(500)) return;
    if (context_->stopEventSet()) return;
    const Clock::time_point now = Clock::now();
    samples.emplace_back(now, plan_->downloadedSize());
    while (samples.size() > 2 && now - samples[1].first >= kWindow) samples.pop_front();
    const double seconds = std::chrono::duration<double>(now - samples.front().first).count();
    const int64_t grown = samples.back().second - samples.front().second;
    // No growth (or a zero interval) gives 0 bytes per second rather than a negative or undefined
    // rate.
    const int speed = seconds > 0 && grown > 0 ? static_cast<int>(static_cast<double>(grown) / seconds) : 0;
    context_->current_download_speed_ = speed;
    // The callback fires only on change; since last_speed_ starts at 0, an initial speed of 0 is
    // never reported.
    if (speed != last_speed_) {
      last_speed_ = speed;
      if (context_->speed_callback_) context_->speed_callback_(speed);
    }
  }
}
}  // namespace DOWNLOADER
