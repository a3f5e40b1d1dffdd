// The drawing primitives the painter draws a window with: one implementation per build (cairo and pango
// on Linux, GDI+ on Windows). The painter decides what goes where; a device only draws it.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "duilib/manager.h"
#include "duilib/painter.h"

namespace DuiLib {
namespace paint {
// A decoded skin image.
class Image {
 public:
  virtual ~Image() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
};

// A PNG file's bytes decoded; null when they are not a PNG image.
std::shared_ptr<Image> DecodePng(const std::vector<BYTE>& bytes);

// One line of text set for an edit box: the caret's x before each character and after the last, and
// the line's height (pixels).
struct TextLine {
  std::vector<int> carets;
  int height = 0;
};

// Draws into one surface, in pixels whose origin is the surface's top-left corner until Translate moves
// it. Everything drawn is clipped to the clips in force; Save and Restore nest.
class Device {
 public:
  virtual ~Device() = default;
  virtual void Save() = 0;
  virtual void Restore() = 0;
  virtual void Translate(int dx, int dy) = 0;
  virtual void ClipRect(const RECT& rc) = 0;
  // The rectangle (0, 0, width, height) with corners of ellipses ew wide and eh high, edges antialiased;
  // once per device, outside any Save, before what it clips is drawn, and in force to the device's end.
  virtual void ClipRoundRect(int width, int height, int ew, int eh) = 0;
  // A colour (0xAARRGGBB, not premultiplied) over a non-empty rectangle.
  virtual void FillRect(const RECT& rc, DWORD argb) = 0;
  // The part (sx, sy, sw, sh) of the image over (dx, dy, dw, dh), faded by alpha (0 to 1). A part drawn
  // at its own size is copied pixel for pixel; a stretched part is smoothed from its own pixels only
  // (its edges padded, not blended with the pixels around it). Sizes are positive.
  virtual void DrawImagePart(const Image& image, double sx, double sy, double sw, double sh, double dx,
                             double dy, double dw, double dh, double alpha) = 0;
  // Text in a non-empty rectangle, clipped to it: the font's size scaled by the device's DPI, aligned as
  // the DT_ style says (DT_LEFT / DT_CENTER / DT_RIGHT, DT_TOP / DT_VCENTER / DT_BOTTOM), wrapped at words
  // with DT_WORDBREAK unless DT_SINGLELINE, cut with an ellipsis at its end with DT_END_ELLIPSIS.
  virtual void DrawText(const RECT& rc, const std::wstring& text, const TFontInfo& font, DWORD color,
                        UINT style) = 0;
  // Sets one unwrapped line of text in the font (scaled by the DPI) and measures it.
  virtual TextLine SetLine(const std::wstring& text, const TFontInfo& font) = 0;
  // Draws the line last set with its top-left corner at (x, top).
  virtual void DrawLine(int x, int top, DWORD color) = 0;
};

// A device over the surface at the window's DPI.
std::unique_ptr<Device> NewDevice(CPaintSurface& target, CPaintManagerUI* pManager);
}  // namespace paint
}  // namespace DuiLib
