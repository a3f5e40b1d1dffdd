// Global memory: here calloc and free, so that memory from any module (a host program, a plug-in) can be
// freed by any other. GPTR memory is fixed and zero-filled.
#pragma once

#include <cstddef>

#include "win32/types.h"

#define GMEM_FIXED 0x0000u
#define GMEM_ZEROINIT 0x0040u
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)
HGLOBAL GlobalAlloc(UINT uFlags,
                    std::size_t dwBytes);  // zero-filled whatever the flags; null when out of memory
HGLOBAL GlobalFree(HGLOBAL hMem);          // frees; returns null on success
