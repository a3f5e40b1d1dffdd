/*
 * Counts one permit under a mutex and condition variable, stamping the tick count on each release
 * so msSinceRelease can measure idle time.
 */
#include "vkn/common/utils/semaphore.h"

#include <windows.h>

namespace vkn {
namespace utils {
Semaphore::Semaphore() : last_release_(GetTickCount64()) {}

void Semaphore::acquire() {
  std::unique_lock<std::mutex> guard(lock_);
  // The predicate form rechecks count_ after spurious wakeups.
  wake_.wait(guard, [this] { return count_ > 0; });
  --count_;
}

void Semaphore::release() {
  std::lock_guard<std::mutex> guard(lock_);
  ++count_;
  wake_.notify_one();
  last_release_ = GetTickCount64();
}

int64_t Semaphore::msSinceRelease() {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int64_t>(GetTickCount64() - last_release_);
}
}  // namespace utils
}  // namespace vkn
