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

DWORD CPaintSurface::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
  const DWORD p = m_pixels[static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)];
  const DWORD a = p >> 24;
  if (a == 0) return 0;
  auto unmultiply = [a](DWORD c) { return std::min<DWORD>(255, (c * 255 + a / 2) / a); };
  return (a << 24) | (unmultiply((p >> 16) & 0xFF) << 16) | (unmultiply((p >> 8) & 0xFF) << 8) |
         unmultiply(p & 0xFF);
}

const unsigned char* CPaintSurface::GetBits() const {
  return reinterpret_cast<const unsigned char*>(m_pixels.data());
}

unsigned char* CPaintSurface::GetBits() { return reinterpret_cast<unsigned char*>(m_pixels.data()); }

int CPaintSurface::GetStride() const { return m_width * 4; }
}  // namespace DuiLib
