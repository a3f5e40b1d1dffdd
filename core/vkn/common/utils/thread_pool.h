// The telemetry worker pool: four threads over a first-in first-out queue. Destruction stops the pool and
// runs the tasks still queued first.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vkn {
namespace utils {
class ThreadPool {
 public:
  static constexpr int kWorkers = 4;

  ThreadPool();  // starts the workers; a thread that cannot start throws std::system_error
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues a task (the installer queues none). A task's exception is written to stderr; the worker goes on.
  void post(std::function<void()> task);
  // Stops the pool, dropping the queued tasks when discardPending is set, and joins every worker. Called
  // from one of the pool's own workers it throws std::system_error (resource_deadlock_would_occur).
  void stop(bool discardPending);

 private:
  void workerLoop();

  std::vector<std::thread> workers_;
  std::deque<std::function<void()>> tasks_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
};
}  // namespace utils
}  // namespace vkn
