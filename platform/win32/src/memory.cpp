/*
 * GlobalAlloc and GlobalFree on the C heap: zeroed blocks, flags ignored.
 */
#include "win32/memory.h"

#include <cstdlib>

HGLOBAL GlobalAlloc(UINT /*uFlags*/, std::size_t dwBytes) {
  return std::calloc(1, dwBytes == 0 ? 1 : dwBytes);
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  std::free(hMem);
  return nullptr;
}
