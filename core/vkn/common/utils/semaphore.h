// A one-permit semaphore that remembers when it was last released (by the monotonic tick count).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vkn {
namespace utils {
class Semaphore {
 public:
  Semaphore();
  // Waits (without time-out) until a permit is free and takes it.
  void acquire();
  // Returns a permit, wakes one waiter and records the time.
  void release();
  // Whole milliseconds since the last release (or since construction).
  int64_t msSinceRelease();

 private:
  int count_ = 1;
  std::mutex lock_;
  std::condition_variable wake_;
  uint64_t last_release_;  // GetTickCount64 at the last release
};
}  // namespace utils
}  // namespace vkn
