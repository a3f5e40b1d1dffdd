// The stand-in's monotonic clock (GetTickCount64 reads it), which tests move forward by hand so that
// time-outs pass without waiting. Nothing but tests moves it: otherwise it is the system's steady clock.
#pragma once

#include <chrono>
#include <functional>

namespace win32 {
// How far the clock has been moved forward in this process.
std::chrono::milliseconds ClockAdvance();
// The system's steady clock plus ClockAdvance().
std::chrono::steady_clock::time_point SteadyNow();
// Moves the clock forward (by > 0), then calls every listener on this thread, so that waits on the clock
// look at the time again.
void AdvanceClock(std::chrono::milliseconds by);
// Adds a listener of AdvanceClock; returns the id that removes it. A listener must not add or remove one.
int AddClockListener(std::function<void()> listener);
// Removes the listener; once this returns it is not running and not called again.
void RemoveClockListener(int id);
}  // namespace win32
