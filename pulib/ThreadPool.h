// A fixed set of worker threads running queued tasks in first-in, first-out order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace PULIB {
class CThreadPool {
 public:
  CThreadPool() = default;
  // Stops the pool (pending tasks still run) and joins every worker that is still joinable; a worker that
  // destroys its own pool is detached instead. While the process ends (native::ProcessEnding) it takes no
  // lock and waits for nothing: the workers are gone.
  ~CThreadPool();
  CThreadPool(const CThreadPool&) = delete;
  CThreadPool& operator=(const CThreadPool&) = delete;

  // Starts `count` workers; false, and nothing started, when count is below 1.
  bool Start(int count);
  // Queues a copy of the task; the future is ready when it has run and holds its exception.
  // After Stop: throws std::runtime_error("enqueue on stopped ThreadPool") and queues nothing.
  std::future<void> Enqueue(const std::function<void()>& task);
  // Refuses new tasks, runs (or with discardPending drops) the queued ones, then joins the workers.
  // A second call returns at once. Called from one of the pool's own workers, it joins the others and
  // leaves that one to finish its loop; the destructor joins it later. While the process ends, the workers
  // are gone: it locks nothing, runs nothing and lets their thread objects go.
  void Stop(bool discardPending = false);

 private:
  void WorkerLoop();
  // Joins every joinable worker but the calling thread.
  void JoinOthers();

  int m_threadCount = 0;
  std::atomic<bool> m_stop{false};
  std::vector<std::thread> m_workers;
  std::deque<std::function<void()>> m_tasks;
  std::mutex m_mutex;
  std::condition_variable m_condition;
  std::mutex m_joinLock;  // one thread joins at a time
};
}  // namespace PULIB
