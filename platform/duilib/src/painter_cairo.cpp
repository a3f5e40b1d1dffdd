// The painter's device on Linux: cairo draws, pango sets text (text_internal.h, shared with measuring).
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "duilib/painter.h"
#include "painter_device.h"
#include "text_internal.h"
#include "win32/codec.h"

namespace DuiLib {
// ---- surface

CPaintSurface::CPaintSurface(int width, int height)
    : CPaintSurface(
          cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 1), std::max(height, 1))) {}

// Adopts one reference to an image surface and releases it in the destructor. The size is read
// back from cairo, so a surface made by the int constructor is at least 1x1, because that
// constructor clamps both sides to 1.
CPaintSurface::CPaintSurface(cairo_surface_t* surface) : m_surface(surface) {
  m_width = cairo_image_surface_get_width(surface);
  m_height = cairo_image_surface_get_height(surface);
}

// Drops the one reference taken over in the constructor.
CPaintSurface::~CPaintSurface() { cairo_surface_destroy(m_surface); }

std::unique_ptr<CPaintSurface> CPaintSurface::FromPng(const std::string& hostPath) {
  cairo_surface_t* png = cairo_image_surface_create_from_png(hostPath.c_str());
  if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(png);
    return nullptr;
  }
  // The decoded PNG is copied into a fresh ARGB32 surface, so GetBits and GetStride have that
  // layout whatever format cairo decoded into. SOURCE replaces the new surface's pixels instead of
  // blending over them.
  std::unique_ptr<CPaintSurface> out(
      new CPaintSurface(cairo_image_surface_get_width(png), cairo_image_surface_get_height(png)));
  cairo_t* cr = cairo_create(out->m_surface);
  cairo_set_source_surface(cr, png, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(png);
  return out;
}

const unsigned char* CPaintSurface::GetBits() const {
  // Flushes first so that cairo drawing still pending reaches memory before the caller reads the
  // pixels.
  cairo_surface_flush(m_surface);
  return cairo_image_surface_get_data(m_surface);
}

unsigned char* CPaintSurface::GetBits() {
  cairo_surface_flush(m_surface);
  return cairo_image_surface_get_data(m_surface);
}

int CPaintSurface::GetStride() const { return cairo_image_surface_get_stride(m_surface); }

// Flushed for the same reason, so the file holds every pixel drawn so far.
bool CPaintSurface::WritePng(const std::string& hostPath) const {
  cairo_surface_flush(m_surface);
  return cairo_surface_write_to_png(m_surface, hostPath.c_str()) == CAIRO_STATUS_SUCCESS;
}

namespace paint {
namespace {
// Owns one surface reference. Copying is deleted because two copies would each destroy the same
// surface.
class CairoImage : public Image {
 public:
  explicit CairoImage(cairo_surface_t* surface) : surface_(surface) {}
  ~CairoImage() override { cairo_surface_destroy(surface_); }
  CairoImage(const CairoImage&) = delete;
  CairoImage& operator=(const CairoImage&) = delete;
  int Width() const override { return cairo_image_surface_get_width(surface_); }
  int Height() const override { return cairo_image_surface_get_height(surface_); }
  cairo_surface_t* Get() const { return surface_; }

 private:
  cairo_surface_t* surface_;
};

// A read cursor over a byte vector for cairo's stream callback. The vector must outlive the decode
// call.
struct PngReader {
  const std::vector<BYTE>* data;
  size_t offset;
};

// cairo asks for exactly length bytes. A request running past the end fails the decode: with 100
// bytes, offset 96 and length 8, 104 > 100 gives READ_ERROR.
cairo_status_t ReadPngBytes(void* closure, unsigned char* out, unsigned int length) {
  PngReader* r = static_cast<PngReader*>(closure);
  if (r->offset + length > r->data->size()) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, r->data->data() + r->offset, length);
  r->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

// Straight (not premultiplied) channels scaled to 0..1. For example, 0x80FF0000 gives red 1.0,
// green 0, blue 0 and alpha 128/255, about 0.502.
void SetColor(cairo_t* cr, DWORD argb) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                        (argb & 0xFF) / 255.0, ((argb >> 24) & 0xFF) / 255.0);
}

// One text layout per painting thread.
class ThreadLayout {
 public:
  ThreadLayout() = default;
  ~ThreadLayout() {
    if (layout_) g_object_unref(layout_);
  }
  ThreadLayout(const ThreadLayout&) = delete;
  ThreadLayout& operator=(const ThreadLayout&) = delete;
  // Created on first use from the default font map. The layout keeps its own reference to the
  // context, so the local one is dropped.
  PangoLayout* Get() {
    if (!layout_) {
      PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
      layout_ = pango_layout_new(context);
      g_object_unref(context);
    }
    return layout_;
  }

 private:
  PangoLayout* layout_ = nullptr;
};

class CairoDevice : public Device {
 public:
  // The layout is thread_local, so every device on this thread shares it. The context is updated
  // from this device's cairo context and marked changed so the layout re-measures for it. scale_
  // is DPI/96, for example 144 DPI gives 1.5.
  CairoDevice(CPaintSurface& target, CPaintManagerUI* pm) : cr_(cairo_create(target.GetCairoSurface())) {
    scale_ = pm->GetDPIObj()->GetDPI() / 96.0;
    static thread_local ThreadLayout layout;
    layout_ = layout.Get();
    pango_cairo_update_context(cr_, pango_layout_get_context(layout_));
    text::SetFontOptions(pango_layout_get_context(layout_));
    pango_layout_context_changed(layout_);
  }
  ~CairoDevice() override { cairo_destroy(cr_); }
  CairoDevice(const CairoDevice&) = delete;
  CairoDevice& operator=(const CairoDevice&) = delete;

  void Save() override { cairo_save(cr_); }
  void Restore() override { cairo_restore(cr_); }
  // Composes with earlier translations and is undone by Restore.
  void Translate(int dx, int dy) override { cairo_translate(cr_, dx, dy); }

  // Intersects with the clip already in force; cairo_clip consumes the path.
  void ClipRect(const RECT& rc) override {
    cairo_rectangle(cr_, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    cairo_clip(cr_);
  }

  // Radii are capped at half the side: width 100, height 40, ew 60, eh 60 gives rx = min(30, 50) =
  // 30 and ry = min(30, 20) = 20. The path runs clockwise from the end of the top-left corner.
  // cairo_new_path drops any leftover path first.
  void ClipRoundRect(int width, int height, int ew, int eh) override {
    const double w = width, h = height;
    const double rx = std::min(ew / 2.0, w / 2), ry = std::min(eh / 2.0, h / 2);
    cairo_new_path(cr_);
    cairo_move_to(cr_, rx, 0);
    cairo_line_to(cr_, w - rx, 0);
    Corner(w - rx, ry, rx, ry, -M_PI / 2, 0);
    cairo_line_to(cr_, w, h - ry);
    Corner(w - rx, h - ry, rx, ry, 0, M_PI / 2);
    cairo_line_to(cr_, rx, h);
    Corner(rx, h - ry, rx, ry, M_PI / 2, M_PI);
    cairo_line_to(cr_, 0, ry);
    Corner(rx, ry, rx, ry, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr_);
    cairo_clip(cr_);
  }

  // The fill consumes the rectangle path, so nothing carries over to the next call.
  void FillRect(const RECT& rc, DWORD argb) override {
    SetColor(cr_, argb);
    cairo_rectangle(cr_, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    cairo_fill(cr_);
  }

  void DrawImagePart(const Image& image, double sx, double sy, double sw, double sh, double dx, double dy,
                     double dw, double dh, double alpha) override {
    // The image must come from DecodePng in this file, because the cast assumes a CairoImage.
    cairo_surface_t* source = static_cast<const CairoImage&>(image).Get();
    cairo_save(cr_);
    cairo_rectangle(cr_, dx, dy, dw, dh);
    cairo_clip(cr_);
    cairo_translate(cr_, dx, dy);
    // Any size difference above 1e-9 counts as a stretch. Equal sizes take the pixel-exact path.
    const bool stretched = std::fabs(sw - dw) > 1e-9 || std::fabs(sh - dh) > 1e-9;
    // A stretched part is a subsurface, so filtering and PAD see only the part's own pixels, not
    // its neighbours in the image.
    cairo_surface_t* part = stretched ? cairo_surface_create_for_rectangle(source, sx, sy, sw, sh) : nullptr;
    if (stretched) {
      // For example, sw 10 and dw 30 scale by 3. The translation above already put (dx, dy) at the
      // origin.
      cairo_scale(cr_, dw / sw, dh / sh);
      cairo_set_source_surface(cr_, part, 0, 0);
    } else {
      // Unstretched, the whole image is offset so the part's corner (sx, sy) lands on the origin;
      // the clip keeps the rest out.
      cairo_set_source_surface(cr_, source, -sx, -sy);
    }
    cairo_pattern_t* pattern = cairo_get_source(cr_);
    // Past the source's edges its edge pixels repeat, so smoothing does not fade into transparency
    // at the border.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, stretched ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    if (alpha >= 1.0)
      cairo_paint(cr_);
    else
      cairo_paint_with_alpha(cr_, alpha);
    cairo_restore(cr_);
    if (part) cairo_surface_destroy(part);
  }

  void DrawText(const RECT& rc, const std::wstring& wide, const TFontInfo& font, DWORD color,
                UINT style) override {
    SetLayoutText(wide, font);

    const int width = rc.right - rc.left;
    const int height = rc.bottom - rc.top;
    const bool wrap = (style & DT_WORDBREAK) != 0 && (style & DT_SINGLELINE) == 0;
    const bool ellipsis = (style & DT_END_ELLIPSIS) != 0;
    // The layout's left and right are physical: pango swaps them for a right-to-left paragraph.
    pango_layout_set_alignment(layout_, PANGO_ALIGN_LEFT);
    const bool rtl = pango_layout_get_direction(layout_, 0) == PANGO_DIRECTION_RTL;
    PangoAlignment align = (style & DT_CENTER)  ? PANGO_ALIGN_CENTER
                           : (style & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                : PANGO_ALIGN_LEFT;
    if (rtl && align != PANGO_ALIGN_CENTER)
      align = align == PANGO_ALIGN_LEFT ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
    const bool boxed = wrap || ellipsis;  // pango places the text inside the width
    // A width of -1 leaves the line unbounded, so pango neither wraps, ellipsizes nor aligns, and
    // x is computed by hand below.
    pango_layout_set_width(layout_, boxed ? width * PANGO_SCALE : -1);
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    // A height of -1 limits each paragraph to one line, so ellipsis without wrap cuts a single
    // line. With wrap, lines past the pixel height are cut. Without ellipsis the height has no
    // effect.
    pango_layout_set_height(layout_, wrap && ellipsis ? height * PANGO_SCALE : -1);
    pango_layout_set_ellipsize(layout_, ellipsis ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
    pango_layout_set_alignment(layout_, align);

    PangoRectangle logical{};
    pango_layout_get_pixel_extents(layout_, nullptr, &logical);
    double x = rc.left;
    // Unboxed, the logical box is placed by hand. With width 100, logical width 40, logical x 0
    // and DT_CENTER, free is 60 and x is left + 30. A negative free pushes wide text out on both
    // sides, where the clip cuts it.
    if (!boxed) {
      const int free = width - logical.width;
      x = rc.left - logical.x + ((style & DT_CENTER) ? free / 2 : (style & DT_RIGHT) ? free : 0);
    }
    double y = rc.top;
    // With height 30 and logical height 17, (30 - 17) / 2 = 6 in integer division, so y is top +
    // 6. Subtracting logical.y then puts the logical box's top there.
    if (style & DT_VCENTER)
      y = rc.top + (height - logical.height) / 2;
    else if (style & DT_BOTTOM)
      y = rc.bottom - logical.height;
    y -= logical.y;

    cairo_save(cr_);
    cairo_rectangle(cr_, rc.left, rc.top, width, height);
    cairo_clip(cr_);
    SetColor(cr_, color);
    // Whole-pixel origin, so glyphs start on pixel edges.
    cairo_move_to(cr_, std::floor(x), std::floor(y));
    pango_cairo_show_layout(cr_, layout_);
    cairo_restore(cr_);
  }

  // The layout is shared by the thread, so DrawLine draws this text only if no DrawText or SetLine
  // runs on the thread in between.
  TextLine SetLine(const std::wstring& wide, const TFontInfo& font) override {
    SetLayoutText(wide, font);
    pango_layout_set_width(layout_, -1);
    pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_NONE);
    pango_layout_set_alignment(layout_, PANGO_ALIGN_LEFT);
    TextLine line;
    line.carets = text::CaretPositions(layout_, wide);
    PangoRectangle logical{};
    pango_layout_get_pixel_extents(layout_, nullptr, &logical);
    line.height = logical.height;
    // Kept so DrawLine can put the logical top, not the layout origin, at its top argument.
    lineY_ = logical.y;
    return line;
  }

  void DrawLine(int x, int top, DWORD color) override {
    SetColor(cr_, color);
    cairo_move_to(cr_, x, top - lineY_);
    pango_cairo_show_layout(cr_, layout_);
  }

 private:
  // A quarter of the ellipse around (cx, cy) with radii rx, ry, from angle a0 to a1.
  void Corner(double cx, double cy, double rx, double ry, double a0, double a1) {
    // The transform scales a unit circle into the ellipse. Restore undoes the transform but keeps
    // the arc in the path, joined to the current point by a line.
    cairo_save(cr_);
    cairo_translate(cr_, cx, cy);
    cairo_scale(cr_, rx, ry);
    cairo_arc(cr_, 0, 0, 1, a0, a1);
    cairo_restore(cr_);
  }

  // The layout's text and font (its size scaled by the DPI, underlined when the font is).
  void SetLayoutText(const std::wstring& wide, const TFontInfo& font) {
    // The size is scaled by DPI, for example 12 * 1.5 = 18. A fresh attribute list each call
    // clears an underline left from the previous text.
    const std::string text = win32::WideToUtf8(wide);
    PangoFontDescription* desc = text::NewFontDescription(font, font.iSize * scale_);
    pango_layout_set_font_description(layout_, desc);
    pango_font_description_free(desc);
    PangoAttrList* attrs = pango_attr_list_new();
    if (font.bUnderline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout_, attrs);
    pango_attr_list_unref(attrs);
    pango_layout_set_text(layout_, text.c_str(), static_cast<int>(text.size()));
  }

  // Owned by the device and destroyed with it.
  cairo_t* cr_;
  // Borrowed from the thread's layout, which outlives the device.
  PangoLayout* layout_ = nullptr;
  double scale_ = 1.0;
  // The logical y offset of the line last set, in pixels.
  int lineY_ = 0;
};
}  // namespace

std::shared_ptr<Image> DecodePng(const std::vector<BYTE>& bytes) {
  // Reading starts at offset 0. bytes only needs to live through this call, because cairo copies
  // the decoded pixels.
  PngReader reader{&bytes, 0};
  cairo_surface_t* image = cairo_image_surface_create_from_png_stream(ReadPngBytes, &reader);
  // On failure cairo still returns a surface, in an error state, which is destroyed.
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return nullptr;
  }
  return std::make_shared<CairoImage>(image);
}

// pManager must not be null, because the device's constructor reads its DPI.
std::unique_ptr<Device> NewDevice(CPaintSurface& target, CPaintManagerUI* pManager) {
  return std::make_unique<CairoDevice>(target, pManager);
}
}  // namespace paint
}  // namespace DuiLib
