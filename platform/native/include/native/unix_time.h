// The time as seconds since 1970-01-01 UTC, in 64 bits on every build.
#pragma once

#include <chrono>
#include <cstdint>

namespace native {
// Now, in seconds since 1970-01-01 UTC. Not time(): the 32-bit Windows C runtime's time_t ends in 2038.
inline int64_t UnixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
}  // namespace native
