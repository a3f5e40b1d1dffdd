// The private messages a window posts to itself carry a key that only this process knows (random, made on
// first use): the same message numbers posted by another process are not acted on. A message with no value
// of its own carries the key in both words; one whose wParam holds a value carries it in lParam.
#pragma once

#include <windows.h>

struct SelfMessageKey {
  WPARAM wParam;
  LPARAM lParam;
};
const SelfMessageKey& GetSelfMessageKey();
// Whether a message with no value of its own carries the key.
bool IsSelfMessage(WPARAM wParam, LPARAM lParam);
// Whether a message whose wParam holds a value carries the key.
bool IsSelfMessageValue(LPARAM lParam);
