// The painter: draws a window's control tree where the layout engine placed it (background colours and
// images, button and check-box state images, text, progress bars), clipped to the window's rounded corners
// and framed by its shadow, at the window's DPI, into an ARGB image. The image goes to the window's X11
// window, to a PNG snapshot on request, and to a snapshot folder on every page change (ZVX_SNAPSHOT_DIR).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "duilib/manager.h"

#ifndef _WIN32
typedef struct _cairo_surface cairo_surface_t;
#endif

namespace DuiLib {
// A 32-bit ARGB image, premultiplied: rows top-down of 32-bit pixels 0xAARRGGBB in native byte order
// (blue first in memory), the layout of a 32-bpp top-down DIB; cairo draws it on Linux.
class CPaintSurface {
 public:
  CPaintSurface(int width, int height);  // transparent
  ~CPaintSurface();
  CPaintSurface(const CPaintSurface&) = delete;
  CPaintSurface& operator=(const CPaintSurface&) = delete;

  // A PNG file (host path); null when it cannot be read.
  static std::unique_ptr<CPaintSurface> FromPng(const std::string& hostPath);

  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  // The pixel as straight (not premultiplied) 0xAARRGGBB; 0 outside the image.
  DWORD GetPixel(int x, int y) const;
  // Writes the image as PNG (host path); false on failure.
  bool WritePng(const std::string& hostPath) const;
  // The pixels: GetStride() bytes a row, GetHeight() rows.
  const unsigned char* GetBits() const;
  unsigned char* GetBits();
  int GetStride() const;
#ifndef _WIN32
  cairo_surface_t* GetCairoSurface() const { return m_surface; }
#endif

 private:
#ifndef _WIN32
  explicit CPaintSurface(cairo_surface_t* surface);
  cairo_surface_t* m_surface = nullptr;
#else
  std::vector<DWORD> m_pixels;
#endif
  int m_width = 0;
  int m_height = 0;
};

struct TPaintOptions {
  // Grows the image by the window's shadow size on every side and draws the shadow around the window.
  bool bShadow = false;
};

class CPainter {
 public:
  // Lays the tree out when it is marked, then draws the window over a transparent image of its client
  // size (plus the shadow's margins). On the window's thread.
  static std::unique_ptr<CPaintSurface> PaintWindow(CPaintManagerUI* pManager,
                                                    const TPaintOptions& options = {});
  // PaintWindow written as PNG to a host path.
  static bool Snapshot(CPaintManagerUI* pManager, const std::string& hostPath,
                       const TPaintOptions& options = {});

  // Draws one control (and its children) into a surface whose origin is the window's client origin.
  static void PaintControl(CPaintManagerUI* pManager, CControlUI* pControl, CPaintSurface& target);

  // The window's paint step (WM_PAINT): draws the window when someone looks at it (its X11 window; the
  // snapshot folder after a page change or a new progress value).
  static void OnPaint(CPaintManagerUI* pManager);
  // The window is gone: forget what the paint step kept for it.
  static void Forget(HWND hWnd);

  // Skin images are decoded once; a new skin drops them.
  static void ClearImageCache();
};

// The snapshot folder setting: a host path; one PNG per page change of every window, and per change of the
// value a visible progress bar shows.
constexpr const char* kSnapshotDirVariable = "ZVX_SNAPSHOT_DIR";
}  // namespace DuiLib
