#include "reporters.h"

#include "context.h"
#include "entry_handler.h"
#include "slice_manager.h"

namespace DOWNLOADER {
ProgressHandler::ProgressHandler(DownloaderContext* context, std::shared_ptr<SliceManager> plan)
    : context_(context), plan_(std::move(plan)) {
  if (context_ != nullptr && plan_) future_ = std::async(std::launch::async, [this] { loop(); });
}

ProgressHandler::~ProgressHandler() {
  if (future_.valid()) future_.wait();
  plan_.reset();
}

void ProgressHandler::loop() {
  RunThreadMark mark(context_);
  for (;;) {
    if (context_->finished_event_.wait(100)) return;
    if (context_->stopEventSet()) return;
    const int64_t total = plan_->totalSize();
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
  for (;;) {
    if (context_->finished_event_.wait(500)) return;
    if (context_->stopEventSet()) return;
    const int speed = static_cast<int>(plan_->downloadSpeed());
    context_->current_download_speed_ = speed;
    if (speed != last_speed_) {
      last_speed_ = speed;
      if (context_->speed_callback_) context_->speed_callback_(speed);
    }
  }
}
}  // namespace DOWNLOADER
