/*
 * Tests the event and wait calls. Manual-reset events release every waiter and auto-reset events
 * release one. A message-aware wait ends on whichever comes first, the event or posted input.
 * Named events, and event calls on handles of another kind, are refused with the expected last
 * error.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "temp_root.h"
#include "win32/errors.h"
#include "win32/process.h"
#include "win32/sync.h"
#include "win32/window.h"

namespace {
using zvxtest::RootTest;
using namespace std::chrono_literals;

TEST_F(RootTest, AnEventReleasesItsWaitersByItsKindOfReset) {
  const struct {
    const char* what;
    BOOL manualReset;
    int releasedBySet;  // of three waiters, by one SetEvent
    DWORD waitAfter;    // a wait once the waiters are through
  } cases[] = {
      {"manual reset: every waiter, and it stays set", TRUE, 3, WAIT_OBJECT_0},
      {"auto reset: one waiter, whose wait resets it", FALSE, 1, WAIT_TIMEOUT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HANDLE event = CreateEventW(nullptr, c.manualReset, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    // A 20 ms wait confirms that the event starts unsignalled.
    EXPECT_EQ(WaitForSingleObject(event, 20), static_cast<DWORD>(WAIT_TIMEOUT)) << "not set at first";
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
      waiters.emplace_back([&] {
        // Each waiter waits up to 600 ms; a waiter that is not released times out and is not
        // counted.
        if (WaitForSingleObject(event, 600) == WAIT_OBJECT_0) ++released;
      });
    // The pause lets all three threads reach their wait before the event is set, so the count
    // reflects the kind of reset and not the order in which threads start.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(released.load(), 0);
    ASSERT_TRUE(SetEvent(event));
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(released.load(), c.releasedBySet);
    // After releasing all three waiters, a manual-reset event stays signalled. An auto-reset event
    // was reset by the single waiter it released, so this wait times out.
    EXPECT_EQ(WaitForSingleObject(event, 0), c.waitAfter);
    ASSERT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "reset";
    EXPECT_TRUE(CloseHandle(event));
  }
  // An auto-reset event created signalled satisfies exactly one wait, which resets it.
  const HANDLE set = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(set, 0), WAIT_OBJECT_0) << "made signalled";
  EXPECT_EQ(WaitForSingleObject(set, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(set);
}

TEST_F(RootTest, AWaitForAnEventAndInputEndsWithWhicheverComesFirst) {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  // Set by another thread while this one waits for it or for input.
  std::thread setter([event] {
    std::this_thread::sleep_for(150ms);
    SetEvent(event);
  });
  const auto start = std::chrono::steady_clock::now();
  // The setter fires after about 150 ms, well inside the 5000 ms limit; index 0 names the event.
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 5000, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  setter.join();
  // Input before the event: the wait ends for the input.
  ResetEvent(event);
  // A message posted to this thread's own queue counts as input, so the wait returns WAIT_OBJECT_0
  // + 1, the index after the last handle.
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0));
  EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 5000, QS_ALLINPUT, MWMO_INPUTAVAILABLE),
            static_cast<DWORD>(WAIT_OBJECT_0 + 1));
  MSG msg;
  // The posted message is drained so that it does not reach later tests running on this thread.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  CloseHandle(event);
}

TEST_F(RootTest, EventsAreUnnamedAndTheirCallsTakeNoOtherHandle) {
  SetLastError(0);
  // A named event is refused with ERROR_NOT_SUPPORTED instead of being created.
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, L"shared"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  ASSERT_NE(mutex, nullptr);
  SetLastError(0);
  // A mutex handle is not an event, so SetEvent fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(SetEvent(mutex));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(ResetEvent(nullptr));
  CloseHandle(mutex);
}
}  // namespace
