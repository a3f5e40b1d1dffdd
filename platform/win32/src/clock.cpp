/*
 * Keeps a process-wide offset that SteadyNow adds to the steady clock, so time can be moved
 * forward without waiting, and calls every registered listener each time AdvanceClock moves it.
 * The offset only grows, and listeners sit in a map keyed by increasing ids under one mutex.
 */
#include "win32/clock.h"

#include <atomic>
#include <map>
#include <mutex>

namespace win32 {
namespace {
std::atomic<int64_t> g_advanceMs{0};

struct Listeners {
  std::mutex mutex;
  std::map<int, std::function<void()>> byId;
  int nextId = 1;
};

Listeners& TheListeners() {
  static Listeners* listeners = new Listeners();  // never destroyed: producers may outlive static teardown
  return *listeners;
}
}  // namespace

std::chrono::milliseconds ClockAdvance() { return std::chrono::milliseconds(g_advanceMs.load()); }

std::chrono::steady_clock::time_point SteadyNow() {
  return std::chrono::steady_clock::now() + ClockAdvance();
}

void AdvanceClock(std::chrono::milliseconds by) {
  if (by.count() <= 0) return;
  g_advanceMs += by.count();
  Listeners& listeners = TheListeners();
  std::lock_guard<std::mutex> lock(listeners.mutex);
  // Listeners run while the mutex is held, so a listener that adds or removes a listener would
  // block forever on it.
  for (const auto& entry : listeners.byId) entry.second();
}

int AddClockListener(std::function<void()> listener) {
  Listeners& listeners = TheListeners();
  std::lock_guard<std::mutex> lock(listeners.mutex);
  const int id = listeners.nextId++;
  listeners.byId.emplace(id, std::move(listener));
  return id;
}

void RemoveClockListener(int id) {
  Listeners& listeners = TheListeners();
  std::lock_guard<std::mutex> lock(listeners.mutex);
  listeners.byId.erase(id);
}
}  // namespace win32
