/*
 * Tests the semaphore's blocking and release timing and the thread pool's shutdown. The thread
 * pool tests cover shutdown by destruction, which runs queued tasks, and by stop(true), which
 * drops them. They also cover tasks that throw, and stop called from a worker. The KV pool tests
 * check that the KV pool is a single shared object that holds one ThreadPool per key. A second get
 * replaces the pool and erase releases it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <system_error>
#include <thread>

#include "vkn/common/utils/kv_pool.h"
#include "vkn/common/utils/semaphore.h"
#include "vkn/common/utils/thread_pool.h"

namespace {
using namespace std::chrono_literals;

// The first acquire succeeds at once, and the second blocks until release. msSinceRelease counts
// from the last release, so it is at least 50 during the sleep and below 50 right after the
// release.
TEST(VknSemaphore, SecondAcquireWaitsForReleaseAndTheReleaseTimeIsKept) {
  vkn::utils::Semaphore gate;
  gate.acquire();
  std::atomic<bool> second{false};
  std::thread waiter([&] {
    gate.acquire();
    second = true;
    gate.release();
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(second.load());
  EXPECT_GE(gate.msSinceRelease(), 50);
  gate.release();
  waiter.join();
  EXPECT_TRUE(second.load());
  EXPECT_LT(gate.msSinceRelease(), 50);
}

// A pool whose first task blocks every worker until opened, so later tasks stay queued.
struct BlockedPool {
  // Setting this promise unblocks every waiting worker at once through the shared future.
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  std::atomic<int> ran{0};
  std::unique_ptr<vkn::utils::ThreadPool> pool = std::make_unique<vkn::utils::ThreadPool>();
  BlockedPool() {
    // One blocking task per worker occupies them all, so the five counting tasks stay queued until
    // open is set.
    for (int i = 0; i < vkn::utils::ThreadPool::kWorkers; ++i) pool->post([this] { opened.wait(); });
    for (int i = 0; i < 5; ++i) pool->post([this] { ++ran; });
  }
};

TEST(VknThreadPool, DestructionRunsQueuedTasksAndStopWithDiscardDropsThem) {
  {
    BlockedPool blocked;
    std::thread opener([&] {
      std::this_thread::sleep_for(20ms);
      blocked.open.set_value();
    });
    // Destroying the pool waits for its workers. Once the opener unblocks them after 20ms, the
    // five queued tasks run before the workers end.
    blocked.pool.reset();
    opener.join();
    EXPECT_EQ(blocked.ran.load(), 5);
  }
  {
    BlockedPool blocked;
    std::thread opener([&] {
      std::this_thread::sleep_for(50ms);
      blocked.open.set_value();
    });
    // stop(true) discards the queued tasks. The opener still has to release the blocked workers so
    // that stop can join them.
    blocked.pool->stop(true);
    opener.join();
    EXPECT_EQ(blocked.ran.load(), 0);
  }
}

TEST(VknThreadPool, ThrowingTasksKeepTheWorkersAndStopFromAWorkerFails) {
  vkn::utils::ThreadPool pool;
  testing::internal::CaptureStderr();
  // Tasks that throw do not end their worker, which logs the message to standard error. An int
  // throw is logged as "...".
  for (int i = 0; i < 8; ++i) pool.post([] { throw std::runtime_error("boom"); });
  pool.post([] { throw 7; });
  std::promise<std::error_code> fromWorker;
  pool.post([&] {
    try {
      // Stopping from a worker would make it join itself, so stop throws system_error with
      // resource_deadlock_would_occur.
      pool.stop(false);
      fromWorker.set_value({});
    } catch (const std::system_error& e) {
      fromWorker.set_value(e.code());
    }
  });
  EXPECT_EQ(fromWorker.get_future().get(), std::errc::resource_deadlock_would_occur);
  pool.stop(false);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("thread_pool execution err => boom\n"), std::string::npos);
  EXPECT_NE(errors.find("thread_pool execution err => ...\n"), std::string::npos);
}

// lookup fails for a missing key or for a type other than the one stored. get creates a ThreadPool
// under the key and replaces any earlier one.
TEST(VknKVPool, GetReplacesThePoolAndEraseReleasesIt) {
  const auto kv = n11::nston::Object<n11::KVPool>::instance();
  ASSERT_TRUE(kv);
  EXPECT_EQ(kv, n11::nston::Object<n11::KVPool>::instance());

  std::shared_ptr<vkn::utils::ThreadPool> found;
  EXPECT_FALSE(kv->lookup("ThreadPool", found));
  std::weak_ptr<vkn::utils::ThreadPool> first = kv->get("ThreadPool");
  ASSERT_TRUE(kv->lookup("ThreadPool", found));
  EXPECT_EQ(found, first.lock());
  // found is reset so that the KV pool becomes the only owner, which lets first expire when the
  // pool is replaced.
  found.reset();
  int wrongType = 0;
  EXPECT_FALSE(kv->lookup("ThreadPool", wrongType));

  std::weak_ptr<vkn::utils::ThreadPool> second = kv->get("ThreadPool");
  EXPECT_TRUE(first.expired());
  ASSERT_TRUE(kv->lookup("ThreadPool", found));
  EXPECT_EQ(found, second.lock());
  found.reset();
  kv->erase("ThreadPool");
  EXPECT_TRUE(second.expired());
  EXPECT_FALSE(kv->lookup("ThreadPool", found));
}
}  // namespace
