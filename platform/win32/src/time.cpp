/*
 * Maps the Windows clock and sleep calls onto POSIX clocks. Wall-clock time comes from
 * CLOCK_REALTIME and becomes either broken-down SYSTEMTIME fields or 100 ns FILETIME ticks since
 * 1601. Tick counts come from CLOCK_MONOTONIC plus the count from win32::ClockAdvance().
 */
#include <sched.h>

#include <cerrno>
#include <ctime>

#include "win32/clock.h"
#include "win32/system.h"

namespace {
// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr ULONGLONG kEpochDifference = 116444736000000000ull;

timespec Now(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return ts;
}

// The calendar fields come from the whole seconds, and milliseconds come from the nanosecond part,
// truncated.
void FillSystemTime(const timespec& ts, bool local, LPSYSTEMTIME out) {
  std::tm tm{};
  const time_t seconds = ts.tv_sec;
  if (local)
    ::localtime_r(&seconds, &tm);
  else
    ::gmtime_r(&seconds, &tm);
  out->wYear = static_cast<WORD>(tm.tm_year + 1900);
  out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  out->wDay = static_cast<WORD>(tm.tm_mday);
  out->wHour = static_cast<WORD>(tm.tm_hour);
  out->wMinute = static_cast<WORD>(tm.tm_min);
  out->wSecond = static_cast<WORD>(tm.tm_sec);
  out->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
}
}  // namespace

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  ::tzset();  // a changed time zone applies at once, as on Windows
  FillSystemTime(Now(CLOCK_REALTIME), true, lpSystemTime);
}

void GetSystemTime(LPSYSTEMTIME lpSystemTime) { FillSystemTime(Now(CLOCK_REALTIME), false, lpSystemTime); }

void GetSystemTimeAsFileTime(LPFILETIME lpFileTime) {
  const timespec ts = Now(CLOCK_REALTIME);
  // For example, 1 s and 500 ns after 1970 give 10000000 + 5 + kEpochDifference ticks. The low and
  // high 32-bit halves are then stored separately.
  const ULONGLONG ticks = static_cast<ULONGLONG>(ts.tv_sec) * 10000000ull +
                          static_cast<ULONGLONG>(ts.tv_nsec) / 100 + kEpochDifference;
  lpFileTime->dwLowDateTime = static_cast<DWORD>(ticks);
  lpFileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

ULONGLONG GetTickCount64() {
  const timespec ts = Now(CLOCK_MONOTONIC);
  // Monotonic milliseconds, truncated, with the count of win32::ClockAdvance() added as it stands.
  return static_cast<ULONGLONG>(ts.tv_sec) * 1000ull + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000 +
         static_cast<ULONGLONG>(win32::ClockAdvance().count());
}

// Keeps only the low 32 bits, so this value wraps where GetTickCount64 keeps counting.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void Sleep(DWORD dwMilliseconds) {
  // A zero wait only yields the processor.
  if (dwMilliseconds == 0) {
    ::sched_yield();
    return;
  }
  const bool forever = dwMilliseconds == 0xFFFFFFFFu;  // INFINITE
  do {
    // For example, 1500 ms becomes {1 s, 500000000 ns}. When a signal interrupts nanosleep, it
    // resumes with the time still left.
    timespec left{static_cast<time_t>(dwMilliseconds / 1000),
                  static_cast<long>(dwMilliseconds % 1000) * 1000000};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  } while (forever);
}
