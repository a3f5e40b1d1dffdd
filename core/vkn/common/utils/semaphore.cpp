#include "vkn/common/utils/semaphore.h"

namespace vkn {
namespace utils {
Semaphore::Semaphore() : last_release_(std::chrono::steady_clock::now()) {}

void Semaphore::acquire() {
  std::unique_lock<std::mutex> guard(lock_);
  wake_.wait(guard, [this] { return count_ > 0; });
  --count_;
}

void Semaphore::release() {
  std::lock_guard<std::mutex> guard(lock_);
  ++count_;
  wake_.notify_one();
  last_release_ = std::chrono::steady_clock::now();
}

int64_t Semaphore::msSinceRelease() {
  std::lock_guard<std::mutex> guard(lock_);
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - last_release_);
  return static_cast<int64_t>(elapsed.count() / 1000000);
}
}  // namespace utils
}  // namespace vkn
