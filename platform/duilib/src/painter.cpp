#include "duilib/painter.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "duilib/container.h"
#include "duilib/controls.h"
#include "duilib/display.h"
#include "duilib/resource.h"
#include "layout_dump.h"
#include "text_internal.h"
#include "win32/codec.h"
#include "win32/window.h"

namespace DuiLib {
// ---- surface

CPaintSurface::CPaintSurface(int width, int height)
    : CPaintSurface(
          cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 1), std::max(height, 1))) {}

CPaintSurface::CPaintSurface(cairo_surface_t* surface) : m_surface(surface) {
  m_width = cairo_image_surface_get_width(surface);
  m_height = cairo_image_surface_get_height(surface);
}

CPaintSurface::~CPaintSurface() { cairo_surface_destroy(m_surface); }

std::unique_ptr<CPaintSurface> CPaintSurface::FromPng(const std::string& hostPath) {
  cairo_surface_t* png = cairo_image_surface_create_from_png(hostPath.c_str());
  if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(png);
    return nullptr;
  }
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

DWORD CPaintSurface::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
  cairo_surface_flush(m_surface);
  const unsigned char* row =
      cairo_image_surface_get_data(m_surface) + y * cairo_image_surface_get_stride(m_surface);
  uint32_t p = 0;
  std::memcpy(&p, row + x * 4, 4);
  const uint32_t a = p >> 24;
  if (a == 0) return 0;
  auto unmultiply = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
  return (a << 24) | (unmultiply((p >> 16) & 0xFF) << 16) | (unmultiply((p >> 8) & 0xFF) << 8) |
         unmultiply(p & 0xFF);
}

const unsigned char* CPaintSurface::GetBits() const {
  cairo_surface_flush(m_surface);
  return cairo_image_surface_get_data(m_surface);
}

unsigned char* CPaintSurface::GetBits() {
  cairo_surface_flush(m_surface);
  return cairo_image_surface_get_data(m_surface);
}

int CPaintSurface::GetStride() const { return cairo_image_surface_get_stride(m_surface); }

bool CPaintSurface::WritePng(const std::string& hostPath) const {
  cairo_surface_flush(m_surface);
  return cairo_surface_write_to_png(m_surface, hostPath.c_str()) == CAIRO_STATUS_SUCCESS;
}

namespace {
// ---- skin images, decoded once

struct ImageCache {
  std::mutex lock;
  std::unordered_map<std::wstring, cairo_surface_t*> images;  // null: not decodable
};

// Never destroyed: the images stay reachable until the process ends (or a new skin drops them).
ImageCache& Images() {
  static ImageCache* cache = new ImageCache;
  return *cache;
}

struct PngReader {
  const std::vector<BYTE>* data;
  size_t offset;
};

cairo_status_t ReadPngBytes(void* closure, unsigned char* out, unsigned int length) {
  PngReader* r = static_cast<PngReader*>(closure);
  if (r->offset + length > r->data->size()) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, r->data->data() + r->offset, length);
  r->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

// The decoded image of a skin path (a reference for the caller), or null.
cairo_surface_t* SkinImage(const std::wstring& path) {
  if (path.empty()) return nullptr;
  ImageCache& cache = Images();
  {
    std::lock_guard<std::mutex> guard(cache.lock);
    auto it = cache.images.find(path);
    if (it != cache.images.end()) return it->second ? cairo_surface_reference(it->second) : nullptr;
  }
  cairo_surface_t* image = nullptr;
  std::vector<BYTE> data;
  if (skin::Read(path, data)) {
    PngReader reader{&data, 0};
    image = cairo_image_surface_create_from_png_stream(ReadPngBytes, &reader);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(image);
      image = nullptr;
    }
  }
  std::lock_guard<std::mutex> guard(cache.lock);
  auto inserted = cache.images.emplace(path, image);
  if (!inserted.second && image) {  // another thread was first
    cairo_surface_destroy(image);
    image = inserted.first->second;
  }
  return image ? cairo_surface_reference(image) : nullptr;
}

// ---- drawing helpers

bool IsEmpty(const RECT& rc) { return rc.right <= rc.left || rc.bottom <= rc.top; }
bool IsZero(const RECT& rc) { return rc.left == 0 && rc.top == 0 && rc.right == 0 && rc.bottom == 0; }

RECT Intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

void SetColor(cairo_t* cr, DWORD argb) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                        (argb & 0xFF) / 255.0, ((argb >> 24) & 0xFF) / 255.0);
}

void FillRect(cairo_t* cr, const RECT& rc, DWORD argb) {
  if ((argb >> 24) == 0 || IsEmpty(rc)) return;
  SetColor(cr, argb);
  cairo_rectangle(cr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
  cairo_fill(cr);
}

// Draws the part src of the image stretched over dst.
void DrawPart(cairo_t* cr, cairo_surface_t* image, double sx, double sy, double sw, double sh, double dx,
              double dy, double dw, double dh, double alpha) {
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, dx, dy, dw, dh);
  cairo_clip(cr);
  cairo_translate(cr, dx, dy);
  const bool stretched = std::fabs(sw - dw) > 1e-9 || std::fabs(sh - dh) > 1e-9;
  // A stretched part is sampled from itself alone: its edges are padded, not blended with the next part.
  cairo_surface_t* part = stretched ? cairo_surface_create_for_rectangle(image, sx, sy, sw, sh) : nullptr;
  if (stretched) {
    cairo_scale(cr, dw / sw, dh / sh);
    cairo_set_source_surface(cr, part, 0, 0);
  } else {
    cairo_set_source_surface(cr, image, -sx, -sy);
  }
  cairo_pattern_t* pattern = cairo_get_source(cr);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pattern, stretched ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  if (alpha >= 1.0)
    cairo_paint(cr);
  else
    cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
  if (part) cairo_surface_destroy(part);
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

class Canvas {
 public:
  Canvas(CPaintManagerUI* pm, cairo_t* cr) : pm_(pm), cr_(cr) {
    scale_ = pm->GetDPIObj()->GetDPI() / 96.0;
    static thread_local ThreadLayout layout;
    layout_ = layout.Get();
    pango_cairo_update_context(cr_, pango_layout_get_context(layout_));
    text::SetFontOptions(pango_layout_get_context(layout_));
    pango_layout_context_changed(layout_);
  }

  int S(int v) const { return pm_->GetDPIObj()->Scale(v); }
  RECT S(const RECT& rc) const { return pm_->GetDPIObj()->Scale(rc); }
  cairo_t* cr() const { return cr_; }

  // An image of the skin as the description says: its source part, at its place in rc, nine-grid corners
  // kept unstretched (scaled by the DPI only), faded.
  void DrawImage(const RECT& rc, const TDrawInfo& info, double fraction = 1.0) {
    if (info.IsEmpty() || IsEmpty(rc)) return;
    cairo_surface_t* image = SkinImage(info.sImageName);
    if (!image) return;
    const int iw = cairo_image_surface_get_width(image);
    const int ih = cairo_image_surface_get_height(image);
    RECT src = IsZero(info.rcSource) ? RECT{0, 0, iw, ih} : info.rcSource;
    src.right = std::min<LONG>(src.right, iw);
    src.bottom = std::min<LONG>(src.bottom, ih);
    src.left = std::max<LONG>(src.left, 0);
    src.top = std::max<LONG>(src.top, 0);
    RECT dst = rc;
    if (!IsZero(info.rcDest)) {
      const RECT d = S(info.rcDest);
      dst = RECT{rc.left + d.left, rc.top + d.top, rc.left + d.right, rc.top + d.bottom};
    }
    const double alpha = info.uFade / 255.0;
    if (fraction < 1.0) {
      // A progress bar's filled part: the corners stay whole, a plain image is cut in proportion.
      dst.right = dst.left + static_cast<LONG>(std::lround((dst.right - dst.left) * fraction));
      if (IsZero(info.rcCorner))
        src.right = src.left + static_cast<LONG>(std::lround((src.right - src.left) * fraction));
    }
    if (!IsEmpty(src) && !IsEmpty(dst)) DrawNineGrid(image, src, dst, info.rcCorner, alpha);
    cairo_surface_destroy(image);
  }

  void DrawNineGrid(cairo_surface_t* image, const RECT& src, const RECT& dst, const RECT& corner,
                    double alpha) {
    if (IsZero(corner)) {
      DrawPart(cr_, image, src.left, src.top, src.right - src.left, src.bottom - src.top, dst.left, dst.top,
               dst.right - dst.left, dst.bottom - dst.top, alpha);
      return;
    }
    const int sw = src.right - src.left;
    const int sh = src.bottom - src.top;
    const int dw = dst.right - dst.left;
    const int dh = dst.bottom - dst.top;
    // Corners no larger than the part they cut, nor (scaled) than the place they go to.
    const int cl = std::clamp<int>(corner.left, 0, sw), cr = std::clamp<int>(corner.right, 0, sw - cl);
    const int ct = std::clamp<int>(corner.top, 0, sh), cb = std::clamp<int>(corner.bottom, 0, sh - ct);
    int dl = S(cl), dr = S(cr), dt = S(ct), db = S(cb);
    if (dl + dr > dw) {
      dl = dw * dl / std::max(dl + dr, 1);
      dr = dw - dl;
    }
    if (dt + db > dh) {
      dt = dh * dt / std::max(dt + db, 1);
      db = dh - dt;
    }
    const double sx[4] = {double(src.left), double(src.left + cl), double(src.right - cr), double(src.right)};
    const double sy[4] = {double(src.top), double(src.top + ct), double(src.bottom - cb), double(src.bottom)};
    const double dx[4] = {double(dst.left), double(dst.left + dl), double(dst.right - dr), double(dst.right)};
    const double dy[4] = {double(dst.top), double(dst.top + dt), double(dst.bottom - db), double(dst.bottom)};
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col)
        DrawPart(cr_, image, sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row], dx[col], dy[row],
                 dx[col + 1] - dx[col], dy[row + 1] - dy[row], alpha);
  }

  // The layout's text and font (its size scaled by the DPI, underlined when the font is).
  void SetLayoutText(const std::wstring& wide, const TFontInfo& font) {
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

  // Text in rc: the font's size scaled by the DPI, aligned as the style says, wrapped at words with
  // DT_WORDBREAK, cut with an ellipsis at its end with DT_END_ELLIPSIS, clipped to rc.
  void DrawText(const RECT& rc, const std::wstring& wide, const TFontInfo& font, DWORD color, UINT style) {
    if (wide.empty() || IsEmpty(rc)) return;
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
    pango_layout_set_width(layout_, boxed ? width * PANGO_SCALE : -1);
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_height(layout_, wrap && ellipsis ? height * PANGO_SCALE : -1);
    pango_layout_set_ellipsize(layout_, ellipsis ? PANGO_ELLIPSIZE_END : PANGO_ELLIPSIZE_NONE);
    pango_layout_set_alignment(layout_, align);

    PangoRectangle logical{};
    pango_layout_get_pixel_extents(layout_, nullptr, &logical);
    double x = rc.left;
    if (!boxed) {
      const int free = width - logical.width;
      x = rc.left - logical.x + ((style & DT_CENTER) ? free / 2 : (style & DT_RIGHT) ? free : 0);
    }
    double y = rc.top;
    if (style & DT_VCENTER)
      y = rc.top + (height - logical.height) / 2;
    else if (style & DT_BOTTOM)
      y = rc.bottom - logical.height;
    y -= logical.y;

    cairo_save(cr_);
    cairo_rectangle(cr_, rc.left, rc.top, width, height);
    cairo_clip(cr_);
    SetColor(cr_, color);
    cairo_move_to(cr_, std::floor(x), std::floor(y));
    pango_cairo_show_layout(cr_, layout_);
    cairo_restore(cr_);
  }

  void Paint(CControlUI* c, const RECT& clip) {
    if (!c || !c->IsVisible()) return;
    const RECT rc = c->GetPos();
    const RECT visible = Intersect(rc, clip);
    if (IsEmpty(visible)) return;
    cairo_save(cr_);
    cairo_rectangle(cr_, visible.left, visible.top, visible.right - visible.left,
                    visible.bottom - visible.top);
    cairo_clip(cr_);

    FillRect(cr_, rc, c->GetBkColor());
    DrawImage(rc, c->GetBkImageInfo());
    if (auto* progress = static_cast<CProgressUI*>(c->GetInterface(_T("Progress")))) {
      const int range = progress->GetMaxValue() - progress->GetMinValue();
      double f = range > 0 ? double(progress->GetValue() - progress->GetMinValue()) / range : 0.0;
      f = std::clamp(f, 0.0, 1.0);
      if (f > 0.0) {
        TDrawInfo fore = ParseDrawInfo(progress->GetForeImage());
        if (progress->IsHorizontal()) {
          DrawImage(rc, fore, f);
        } else {
          // Filled from the bottom up.
          RECT part = rc;
          part.top = rc.bottom - static_cast<LONG>(std::lround((rc.bottom - rc.top) * f));
          DrawImage(part, fore);
        }
      }
    }
    if (auto* button = static_cast<CButtonUI*>(c->GetInterface(_T("Button"))))
      DrawImage(rc, button->GetStateImage());
    if (auto* label = static_cast<CLabelUI*>(c->GetInterface(_T("Label")))) PaintText(label, rc);

    if (auto* container = static_cast<CContainerUI*>(c->GetInterface(_T("Container")))) {
      for (int i = 0; i < container->GetCount(); ++i) Paint(container->GetItemAt(i), visible);
    }
    cairo_restore(cr_);
  }

 private:
  void PaintText(CLabelUI* label, const RECT& rc) {
    const UINT state = label->GetControlState();
    DWORD color = label->GetTextColor();
    if ((state & UISTATE_DISABLED) && label->GetDisabledTextColor()) color = label->GetDisabledTextColor();
    if (auto* button = static_cast<CButtonUI*>(label->GetInterface(_T("Button")))) {
      if (!(state & UISTATE_DISABLED)) {
        if ((state & UISTATE_PUSHED) && button->GetPushedTextColor())
          color = button->GetPushedTextColor();
        else if ((state & UISTATE_HOT) && button->GetHotTextColor())
          color = button->GetHotTextColor();
      }
    }
    if (color == 0) color = 0xFF000000;
    const RECT pad = S(label->GetTextPadding());
    const RECT box{rc.left + pad.left, rc.top + pad.top, rc.right - pad.right, rc.bottom - pad.bottom};
    const TFontInfo* font = pm_->GetFontInfo(label->GetDrawnFont());
    const std::wstring text = label->GetText();
    auto* edit = static_cast<CEditUI*>(label->GetInterface(_T("Edit")));
    if (edit && edit->IsFocused())
      DrawEditText(box, *edit, text, *font, color);
    else
      DrawText(box, text, *font, color, label->GetTextStyle());
  }

  // A focused edit's line: scrolled by the edit, the selection highlighted, the caret where the edit has it.
  void DrawEditText(const RECT& box, CEditUI& edit, const std::wstring& wide, const TFontInfo& font,
                    DWORD color) {
    if (IsEmpty(box)) return;
    SetLayoutText(wide, font);
    pango_layout_set_width(layout_, -1);
    pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_NONE);
    pango_layout_set_alignment(layout_, PANGO_ALIGN_LEFT);
    const std::vector<int> positions = text::CaretPositions(layout_, wide);
    PangoRectangle logical{};
    pango_layout_get_pixel_extents(layout_, nullptr, &logical);
    const int lineHeight =
        wide.empty() ? static_cast<int>(std::lround(font.iSize * scale_ * 1.3)) : logical.height;
    const int x = box.left - edit.GetScrollOffset();
    const int top = box.top + (box.bottom - box.top - lineHeight) / 2;

    cairo_save(cr_);
    cairo_rectangle(cr_, box.left, box.top, box.right - box.left, box.bottom - box.top);
    cairo_clip(cr_);
    const RECT selection{x + positions[static_cast<size_t>(edit.GetSelStart())], top,
                         x + positions[static_cast<size_t>(edit.GetSelEnd())], top + lineHeight};
    if (!wide.empty()) {
      SetColor(cr_, color);
      cairo_move_to(cr_, x, top - logical.y);
      pango_cairo_show_layout(cr_, layout_);
    }
    if (!IsEmpty(selection)) {
      // The selected part in the highlight colours over its background.
      FillRect(cr_, selection, kHighlight);
      cairo_save(cr_);
      cairo_rectangle(cr_, selection.left, selection.top, selection.right - selection.left, lineHeight);
      cairo_clip(cr_);
      SetColor(cr_, kHighlightText);
      cairo_move_to(cr_, x, top - logical.y);
      pango_cairo_show_layout(cr_, layout_);
      cairo_restore(cr_);
    }
    if (edit.IsCaretShown() && !edit.IsReadOnly()) {
      const int at = std::min<int>(box.right - 1, x + positions[static_cast<size_t>(edit.GetCaret())]);
      FillRect(cr_, RECT{at, top, at + std::max(1, S(1)), top + lineHeight}, color);
    }
    cairo_restore(cr_);
  }

  // Windows' default highlight colours.
  static constexpr DWORD kHighlight = 0xFF0078D7;
  static constexpr DWORD kHighlightText = 0xFFFFFFFF;

  CPaintManagerUI* pm_;
  cairo_t* cr_;
  PangoLayout* layout_ = nullptr;
  double scale_ = 1.0;
};

// The rounded rectangle of a window's corners (ellipse width and height as the skin gives them).
void RoundedRect(cairo_t* cr, double w, double h, double ew, double eh) {
  const double rx = std::min(ew / 2, w / 2), ry = std::min(eh / 2, h / 2);
  cairo_new_path(cr);
  cairo_save(cr);
  cairo_translate(cr, 0, 0);
  cairo_move_to(cr, rx, 0);
  cairo_line_to(cr, w - rx, 0);
  cairo_save(cr);
  cairo_translate(cr, w - rx, ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, -M_PI / 2, 0);
  cairo_restore(cr);
  cairo_line_to(cr, w, h - ry);
  cairo_save(cr);
  cairo_translate(cr, w - rx, h - ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, 0, M_PI / 2);
  cairo_restore(cr);
  cairo_line_to(cr, rx, h);
  cairo_save(cr);
  cairo_translate(cr, rx, h - ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, M_PI / 2, M_PI);
  cairo_restore(cr);
  cairo_line_to(cr, 0, ry);
  cairo_save(cr);
  cairo_translate(cr, rx, ry);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, M_PI, 3 * M_PI / 2);
  cairo_restore(cr);
  cairo_close_path(cr);
  cairo_restore(cr);
}

// ---- the paint step's memory of each window

struct WindowPaintState {
  std::string pageSignature;  // pages shown at the last snapshot
};

struct PaintStates {
  std::mutex lock;
  std::map<HWND, WindowPaintState> windows;
  std::atomic<int> counter{0};
};

PaintStates& States() {
  static PaintStates states;
  return states;
}

// The selected page of every visible tab layout: "wizardTab1", or "main" when there is none.
void CollectPages(CControlUI* c, std::string& out) {
  if (!c || !c->IsVisible()) return;
  auto* container = static_cast<CContainerUI*>(c->GetInterface(_T("Container")));
  if (!container) return;
  if (auto* tab = static_cast<CTabLayoutUI*>(c->GetInterface(_T("TabLayout")))) {
    if (!out.empty()) out += "-";
    std::string name = win32::WideToUtf8(tab->GetName());
    out += (name.empty() ? "tab" : name) + std::to_string(tab->GetCurSel());
  }
  for (int i = 0; i < container->GetCount(); ++i) CollectPages(container->GetItemAt(i), out);
}

// The controls that take clicks (buttons, edits) over the caption area.
void CollectCaptionControls(CControlUI* c, const RECT& caption, std::vector<RECT>& out) {
  if (!c || !c->IsVisible()) return;
  if (IsEmpty(Intersect(c->GetPos(), caption))) return;
  if ((c->GetControlFlags() & UIFLAG_TABSTOP) != 0) out.push_back(c->GetPos());
  if (auto* container = static_cast<CContainerUI*>(c->GetInterface(_T("Container"))))
    for (int i = 0; i < container->GetCount(); ++i)
      CollectCaptionControls(container->GetItemAt(i), caption, out);
}

std::string FileSafe(const std::string& text) {
  std::string out;
  for (char ch : text)
    out += (std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_') ? ch : '_';
  return out.empty() ? "window" : out;
}

const char* SnapshotFolder() {
  const char* value = std::getenv(kSnapshotDirVariable);
  return value && *value ? value : nullptr;
}
}  // namespace

void CPainter::PaintControl(CPaintManagerUI* pManager, CControlUI* pControl, CPaintSurface& target) {
  if (!pManager || !pControl) return;
  cairo_t* cr = cairo_create(target.GetCairoSurface());
  Canvas canvas(pManager, cr);
  canvas.Paint(pControl, RECT{0, 0, target.GetWidth(), target.GetHeight()});
  cairo_destroy(cr);
}

std::unique_ptr<CPaintSurface> CPainter::PaintWindow(CPaintManagerUI* pManager,
                                                     const TPaintOptions& options) {
  if (!pManager) return nullptr;
  pManager->UpdateLayout();
  const SIZE client = pManager->GetClientSize();
  const TWindowAttributes& attrs = pManager->GetWindowAttributes();
  const CDPI& dpi = *pManager->GetDPIObj();
  const bool shadow = options.bShadow && attrs.iShadowSize > 0 && !attrs.sShadowImage.empty();
  const int margin = shadow ? dpi.Scale(attrs.iShadowSize) : 0;
  auto surface = std::make_unique<CPaintSurface>(client.cx + 2 * margin, client.cy + 2 * margin);
  cairo_t* cr = cairo_create(surface->GetCairoSurface());
  Canvas canvas(pManager, cr);
  if (shadow) {
    TDrawInfo info = ParseDrawInfo(attrs.sShadowImage.c_str());
    info.rcCorner = attrs.rcShadowCorner;
    canvas.DrawImage(RECT{0, 0, surface->GetWidth(), surface->GetHeight()}, info);
  }
  cairo_translate(cr, margin, margin);
  const SIZE round = attrs.szRoundCorner;
  if (round.cx > 0 && round.cy > 0) {
    RoundedRect(cr, client.cx, client.cy, dpi.Scale(round.cx), dpi.Scale(round.cy));
    cairo_clip(cr);
  }
  canvas.Paint(pManager->GetRoot(), RECT{0, 0, client.cx, client.cy});
  cairo_destroy(cr);
  return surface;
}

bool CPainter::Snapshot(CPaintManagerUI* pManager, const std::string& hostPath,
                        const TPaintOptions& options) {
  std::unique_ptr<CPaintSurface> image = PaintWindow(pManager, options);
  return image && image->WritePng(hostPath);
}

void CPainter::OnPaint(CPaintManagerUI* pManager) {
  const HWND hwnd = pManager ? pManager->GetPaintWindow() : nullptr;
  if (!hwnd || !pManager->GetRoot()) return;
  const bool shown = display::IsShown(hwnd);
  const char* folder = SnapshotFolder();
  std::string pages;
  bool snapshot = false;
  if (folder && ::IsWindowVisible(hwnd) && !::IsIconic(hwnd)) {
    pManager->UpdateLayout();
    CollectPages(pManager->GetRoot(), pages);
    if (pages.empty()) pages = "main";
    PaintStates& states = States();
    std::lock_guard<std::mutex> guard(states.lock);
    std::string& last = states.windows[hwnd].pageSignature;
    snapshot = last != pages;
    last = pages;
  }
  if (!shown && !snapshot) return;
  std::unique_ptr<CPaintSurface> frame = PaintWindow(pManager);
  if (shown) {
    const RECT c = pManager->GetDPIObj()->Scale(pManager->GetWindowAttributes().rcCaption);
    const SIZE client = pManager->GetClientSize();
    const RECT caption{c.left, c.top, client.cx - c.right, c.bottom};
    std::vector<RECT> controls;
    CollectCaptionControls(pManager->GetRoot(), caption, controls);
    display::SetCaption(hwnd, caption, controls);
    display::Present(hwnd, *frame);
  }
  if (snapshot) {
    WCHAR cls[256] = {0};
    ::GetClassNameW(hwnd, cls, 256);
    char name[64];
    std::snprintf(name, sizeof name, "%03d-", ++States().counter);
    const std::string path =
        std::string(folder) + "/" + name + FileSafe(win32::WideToUtf8(cls)) + "-" + FileSafe(pages) + ".png";
    if (!frame->WritePng(path)) std::fprintf(stderr, "duilib: cannot write the snapshot %s\n", path.c_str());
    WriteLayoutDump(pManager, path);
  }
}

void CPainter::Forget(HWND hWnd) {
  PaintStates& states = States();
  std::lock_guard<std::mutex> guard(states.lock);
  states.windows.erase(hWnd);
}

void CPainter::ClearImageCache() {
  ImageCache& cache = Images();
  std::lock_guard<std::mutex> guard(cache.lock);
  for (auto& kv : cache.images)
    if (kv.second) cairo_surface_destroy(kv.second);
  cache.images.clear();
}
}  // namespace DuiLib
