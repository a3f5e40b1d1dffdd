#include "vkn/common/utils/thread_pool.h"

#include <exception>
#include <iostream>
#include <string>
#include <system_error>

#include "native/native.h"

namespace vkn {
namespace utils {
ThreadPool::ThreadPool() {
  try {
    for (int i = 0; i < kWorkers; ++i) workers_.emplace_back([this] { workerLoop(); });
  } catch (...) {
    stop(false);
    throw;
  }
}

ThreadPool::~ThreadPool() { stop(false); }

void ThreadPool::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void ThreadPool::stop(bool discardPending) {
  if (native::ProcessEnding()) {
    // The workers are gone with the process's other threads: nothing runs or can be waited for.
    for (auto& worker : workers_) native::AbandonThread(worker);
    return;
  }
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (discardPending) dropped.swap(tasks_);
    stop_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) {
    // Told here rather than left to the thread library, which need not detect a thread joining itself.
    if (worker.get_id() == std::this_thread::get_id())
      throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                              "ThreadPool::stop");
    if (worker.joinable()) worker.join();
  }
}

void ThreadPool::workerLoop() {
  try {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> guard(lock_);
        wake_.wait(guard, [this] { return stop_ || !tasks_.empty(); });
        if (stop_ && tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // Each line goes out in one piece: workers failing at once must not interleave their texts.
      try {
        task();
      } catch (const std::exception& e) {
        std::cerr << std::string("thread_pool execution err => ") + e.what() + "\n" << std::flush;
      } catch (...) {
        std::cerr << std::string("thread_pool execution err => ...\n") << std::flush;
      }
    }
  } catch (const std::system_error& e) {
    std::cerr << e.what() << std::endl;
  }
}
}  // namespace utils
}  // namespace vkn
