#include "pulib/ThreadPool.h"

#include <iostream>
#include <memory>
#include <stdexcept>

#include "native/native.h"

namespace PULIB {
CThreadPool::~CThreadPool() {
  try {
    Stop(false);
    if (!native::ProcessEnding()) JoinOthers();
  } catch (const std::exception& e) {
    std::cerr << "thread_pool stop err => " << e.what() << std::endl;
  }
  // Destroyed on one of its own workers: that worker cannot be joined; it finishes on its own.
  for (auto& worker : m_workers)
    if (worker.joinable()) worker.detach();
}

bool CThreadPool::Start(int count) {
  if (count < 1) return false;
  m_threadCount = count;
  for (int i = 0; i < count; ++i) m_workers.emplace_back(&CThreadPool::WorkerLoop, this);
  return true;
}

std::future<void> CThreadPool::Enqueue(const std::function<void()>& task) {
  auto packaged = std::make_shared<std::packaged_task<void()>>(task);
  std::future<void> result = packaged->get_future();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stop) throw std::runtime_error("enqueue on stopped ThreadPool");
    m_tasks.emplace_back([packaged]() { (*packaged)(); });
  }
  m_condition.notify_one();
  return result;
}

void CThreadPool::Stop(bool discardPending) {
  if (native::ProcessEnding()) {
    // The workers are gone with the process's other threads, perhaps one of them inside the pool's lock:
    // nothing is locked, run or waited for.
    m_stop = true;
    for (auto& worker : m_workers) native::AbandonThread(worker);
    return;
  }
  {
    // One caller wins the stop; a second (or a concurrent one from a worker) returns at once.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stop) return;
    if (discardPending) std::deque<std::function<void()>>().swap(m_tasks);
    m_stop = true;
  }
  m_condition.notify_all();
  JoinOthers();
}

void CThreadPool::JoinOthers() {
  std::lock_guard<std::mutex> lock(m_joinLock);
  const std::thread::id self = std::this_thread::get_id();
  for (auto& worker : m_workers)
    if (worker.joinable() && worker.get_id() != self) worker.join();
}

void CThreadPool::WorkerLoop() {
  for (;;) {
    std::function<void()> task;
    try {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_condition.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
      if (m_stop && m_tasks.empty()) return;
      task = std::move(m_tasks.front());
      m_tasks.pop_front();
    } catch (const std::exception& e) {
      std::cerr << e.what() << "\n";
      return;
    }
    try {
      task();
    } catch (const std::exception& e) {
      std::cerr << "thread_pool execution err => " << e.what() << std::endl;
    } catch (...) {
      std::cerr << "thread_pool execution err => ..." << std::endl;
    }
  }
}
}  // namespace PULIB
