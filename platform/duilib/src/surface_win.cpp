// The paint surface on Windows: a block of premultiplied 32-bit pixels that GDI takes as a top-down DIB.
#include <windows.h>

#include <algorithm>

#include "duilib/painter.h"

namespace DuiLib {
CPaintSurface::CPaintSurface(int width, int height)
    : m_pixels(static_cast<size_t>(std::max(width, 1)) * static_cast<size_t>(std::max(height, 1)), 0),
      m_width(std::max(width, 1)),
      m_height(std::max(height, 1)) {}

CPaintSurface::~CPaintSurface() = default;

const unsigned char* CPaintSurface::GetBits() const {
  return reinterpret_cast<const unsigned char*>(m_pixels.data());
}

unsigned char* CPaintSurface::GetBits() { return reinterpret_cast<unsigned char*>(m_pixels.data()); }

int CPaintSurface::GetStride() const { return m_width * 4; }
}  // namespace DuiLib
