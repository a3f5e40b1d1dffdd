// Message pumping for window tests.
#pragma once

#include <chrono>

#include "win32/window.h"

namespace zvxtest {
// Pumps the calling thread's queue for a while.
inline void Pump(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  MSG msg;
  while (std::chrono::steady_clock::now() < end) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}
}  // namespace zvxtest
