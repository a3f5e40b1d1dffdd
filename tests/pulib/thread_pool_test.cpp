/*
 * Checks how PULIB::CThreadPool and PULIB::CSingleSingleton behave, using only futures, atomics
 * and gates as probes. The pool cases cover Start refusing a worker count below one, Stop(false)
 * and destruction running the whole queue, Enqueue throwing after a stop, Stop(true) dropping
 * queued tasks so their futures report broken_promise, a task's exception reaching its future, and
 * Stop called from inside a worker. The singleton cases use a slow constructor and one that fails
 * once, to show one shared instance under concurrent first calls and a retry after a failure.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "pulib/Singleton.h"
#include "pulib/ThreadPool.h"

namespace {
using namespace std::chrono_literals;

TEST(ThreadPool, StartRefusesFewerThanOneWorker) {
  PULIB::CThreadPool pool;
  EXPECT_FALSE(pool.Start(0));
  EXPECT_FALSE(pool.Start(-3));
  // Nothing runs without workers; Stop still returns.
  auto future = pool.Enqueue([] {});
  pool.Stop();
  // wait_for(0s) only polls the shared state, so a task that was never run shows as timeout at
  // once instead of blocking the test.
  EXPECT_EQ(future.wait_for(0s), std::future_status::timeout);
}

TEST(ThreadPool, StopRunsEveryQueuedTaskBeforeJoining) {
  PULIB::CThreadPool pool;
  ASSERT_TRUE(pool.Start(2));
  std::atomic<int> ran{0};
  std::vector<std::future<void>> futures;
  // Each of the 20 tasks sleeps 2 ms, so with two workers about 20 ms of work is still queued when
  // Stop(false) is called, and a count of 20 shows it waited for all of it.
  for (int i = 0; i < 20; ++i)
    futures.push_back(pool.Enqueue([&ran] {
      std::this_thread::sleep_for(2ms);
      ++ran;
    }));
  pool.Stop(false);
  EXPECT_EQ(ran.load(), 20);
  for (auto& f : futures) EXPECT_EQ(f.wait_for(0s), std::future_status::ready);
}

TEST(ThreadPool, EnqueueAfterStopThrowsAndQueuesNothing) {
  PULIB::CThreadPool pool;
  ASSERT_TRUE(pool.Start(1));
  pool.Stop();
  pool.Stop();  // a second Stop returns at once
  bool ran = false;
  try {
    pool.Enqueue([&ran] { ran = true; });
    FAIL() << "Enqueue after Stop must throw";
  } catch (const std::runtime_error& e) {
    // The exact message is checked, not only the exception type.
    EXPECT_STREQ(e.what(), "enqueue on stopped ThreadPool");
  }
  EXPECT_FALSE(ran);
}

TEST(ThreadPool, StopDiscardingDropsPendingTasksUnrun) {
  PULIB::CThreadPool pool;
  ASSERT_TRUE(pool.Start(2));
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> started{0};
  // Both workers end up parked on the shared gate, and the spin below waits until both have
  // started, so the three tasks queued next cannot be taken by anyone.
  for (int i = 0; i < 2; ++i)
    pool.Enqueue([gate, &started] {
      ++started;
      gate.wait();
    });
  while (started.load() < 2) std::this_thread::sleep_for(1ms);
  std::atomic<int> ran{0};
  std::vector<std::future<void>> pending;
  for (int i = 0; i < 3; ++i) pending.push_back(pool.Enqueue([&ran] { ++ran; }));

  // Stop(true) needs its own thread because it blocks on joining workers that the gate holds until
  // release.
  std::thread stopper([&pool] { pool.Stop(true); });
  // The stop flag is set after the queue was emptied: wait for Enqueue to refuse, then let the workers go.
  for (;;) {
    try {
      // Probe tasks are empty, so any that get queued before the stop flag is set leave ran
      // untouched.
      pool.Enqueue([] {});
    } catch (const std::runtime_error&) {
      break;
    }
    std::this_thread::sleep_for(1ms);
  }
  // The gate opens only after Enqueue has refused, so the pending tasks were already discarded by
  // the time the workers are free.
  release.set_value();
  stopper.join();
  EXPECT_EQ(ran.load(), 0);
  for (auto& f : pending) {
    try {
      f.get();
      ADD_FAILURE() << "a discarded task reported success";
    } catch (const std::future_error& e) {
      // broken_promise is what a std::future reports when its shared state is abandoned without a
      // value, which shows the tasks were dropped rather than run.
      EXPECT_EQ(e.code(), std::future_errc::broken_promise);
    }
  }
}

TEST(ThreadPool, AFailingTaskKeepsItsWorker) {
  PULIB::CThreadPool pool;
  ASSERT_TRUE(pool.Start(1));
  // With a single worker, next can only become ready if that worker survived the throw; the
  // exception itself comes back through failed.get().
  auto failed = pool.Enqueue([] { throw std::runtime_error("boom"); });
  auto next = pool.Enqueue([] {});
  EXPECT_THROW(failed.get(), std::runtime_error);
  EXPECT_EQ(next.wait_for(5s), std::future_status::ready);
}

TEST(ThreadPool, DestructionRunsPendingTasksAndJoins) {
  std::atomic<int> ran{0};
  {
    PULIB::CThreadPool pool;
    ASSERT_TRUE(pool.Start(2));
    for (int i = 0; i < 5; ++i)
      pool.Enqueue([&ran] {
        std::this_thread::sleep_for(2ms);
        ++ran;
      });
  }
  EXPECT_EQ(ran.load(), 5);
}

TEST(ThreadPool, StopFromOneOfItsOwnWorkersJoinsTheOthersAndDestructionTheRest) {
  // One, two and three workers are tried, so Stop is called from a worker both when it is the only
  // one and when others are still busy.
  for (int workers : {1, 2, 3}) {
    SCOPED_TRACE(workers);
    std::atomic<int> ran{0};
    int ranWhenStopped = -1;
    {
      PULIB::CThreadPool pool;
      ASSERT_TRUE(pool.Start(workers));
      for (int i = 0; i < 5; ++i)
        pool.Enqueue([&ran] {
          std::this_thread::sleep_for(2ms);
          ++ran;
        });
      auto stopper = pool.Enqueue([&pool, &ran, &ranWhenStopped] {
        // Stop runs inside a pool task here; it has to return rather than wait on its own worker,
        // and the five earlier tasks must have run by then.
        pool.Stop(false);
        ranWhenStopped = ran.load();
      });
      // An ASSERT failing inside the loop ends the whole test, not only the current worker count.
      ASSERT_EQ(stopper.wait_for(5s), std::future_status::ready);
      EXPECT_NO_THROW(stopper.get());
      EXPECT_THROW(pool.Enqueue([] {}), std::runtime_error);
    }  // joins the worker that stopped the pool
    EXPECT_EQ(ranWhenStopped, 5) << "the tasks queued before the stop ran before it returned";
    EXPECT_EQ(ran.load(), 5);
  }
}

// A singleton whose construction is slow, so that first callers overlap.
class SlowManager : public PULIB::CSingleSingleton<SlowManager> {
 public:
  static std::atomic<int> constructed;

 private:
  // The friend declaration lets the base template reach the private constructor.
  friend class PULIB::CSingleSingleton<SlowManager>;
  SlowManager() {
    // The 20 ms sleep keeps the first construction in progress while the other callers arrive.
    std::this_thread::sleep_for(20ms);
    ++constructed;
  }
};
std::atomic<int> SlowManager::constructed{0};

TEST(SingleSingleton, ConcurrentFirstCallersShareOneInstance) {
  std::promise<void> go;
  // A shared_future lets all four async callers block on one promise and then enter GetInstance
  // together.
  std::shared_future<void> start = go.get_future().share();
  std::vector<std::future<SlowManager*>> callers;
  for (int i = 0; i < 4; ++i)
    callers.push_back(std::async(std::launch::async, [start] {
      start.wait();
      return &SlowManager::GetInstance();
    }));
  go.set_value();
  SlowManager* first = callers[0].get();
  for (size_t i = 1; i < callers.size(); ++i) EXPECT_EQ(callers[i].get(), first);
  EXPECT_EQ(SlowManager::constructed.load(), 1);
}

// A singleton whose first construction fails.
class FlakyManager : public PULIB::CSingleSingleton<FlakyManager> {
 public:
  static int attempts;

 private:
  friend class PULIB::CSingleSingleton<FlakyManager>;
  FlakyManager() {
    if (++attempts == 1) throw std::runtime_error("first construction fails");
  }
};
int FlakyManager::attempts = 0;

TEST(SingleSingleton, AFailedConstructionIsTriedAgain) {
  // The instance lives as long as the process: only the first run of this case can watch it being made.
  if (FlakyManager::attempts != 0) GTEST_SKIP() << "the instance was made by an earlier run";
  EXPECT_THROW(FlakyManager::GetInstance(), std::runtime_error);
  FlakyManager& instance = FlakyManager::GetInstance();
  EXPECT_EQ(&instance, &FlakyManager::GetInstance());
  // Two attempts means the throwing one plus one success; the third GetInstance call returned the
  // stored object without constructing again.
  EXPECT_EQ(FlakyManager::attempts, 2);
}
}  // namespace
