// Deeply nested text, and a call on a thread with a stack of a given size: a recursion once per level of a
// deep value overflows it where the product's threads would (Windows gives a thread 1 MiB unless told
// otherwise).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace zvxtest {
constexpr size_t kDefaultWindowsStack = 1024 * 1024;

// The inner text inside JSON arrays nested depth deep.
inline std::string NestedArrays(int depth, const std::string& inner = "") {
  return std::string(static_cast<size_t>(depth), '[') + inner + std::string(static_cast<size_t>(depth), ']');
}

// Runs the call on a new thread whose stack holds the given bytes and returns once it is done; false when
// no such thread could be started (the call did not run).
bool RunOnStack(size_t bytes, const std::function<void()>& call);
}  // namespace zvxtest
