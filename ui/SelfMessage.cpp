/*
 * Makes this process's message key once, from random words drawn on first use, and compares
 * incoming message words with it.
 */
#include "ui/SelfMessage.h"

#include <cstdint>
#include <random>

namespace {
template <typename T>
T RandomWord(std::random_device& source) {
  uint64_t value = 0;
  while (static_cast<T>(value) == 0) value = (static_cast<uint64_t>(source()) << 32) | source();
  return static_cast<T>(value);
}
}  // namespace

const SelfMessageKey& GetSelfMessageKey() {
  static const SelfMessageKey key = [] {
    std::random_device source;
    return SelfMessageKey{RandomWord<WPARAM>(source), RandomWord<LPARAM>(source)};
  }();
  return key;
}

bool IsSelfMessage(WPARAM wParam, LPARAM lParam) {
  const SelfMessageKey& key = GetSelfMessageKey();
  return wParam == key.wParam && lParam == key.lParam;
}

bool IsSelfMessageValue(LPARAM lParam) { return lParam == GetSelfMessageKey().lParam; }
