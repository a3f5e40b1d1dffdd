// Deeply nested text, and a call on a thread with a stack of a given size: a recursion once per level of a
// deep value overflows it where the product's threads would (Windows gives a thread 1 MiB unless told
// otherwise).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace zvxtest {
// What the product's threads get on Windows. ThreadSanitizer's unoptimised frames are several times larger
// than a release build's, so there the thread gets that much more; every other build gets the product's own.
#ifdef __SANITIZE_THREAD__
constexpr size_t kDefaultWindowsStack = 8 * 1024 * 1024;
#else
constexpr size_t kDefaultWindowsStack = 1024 * 1024;
#endif

// The inner text inside JSON arrays nested depth deep.
inline std::string NestedArrays(int depth, const std::string& inner = "") {
  return std::string(static_cast<size_t>(depth), '[') + inner + std::string(static_cast<size_t>(depth), ']');
}

// Runs the call on a new thread whose stack holds the given bytes and returns once it is done; false when
// no such thread could be started (the call did not run).
bool RunOnStack(size_t bytes, const std::function<void()>& call);
}  // namespace zvxtest
