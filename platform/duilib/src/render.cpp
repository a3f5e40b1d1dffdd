/*
 * Measures text for the render engine with pango over cairo. Each thread keeps one Measurer whose
 * single layout is set up again on every call, using a font description from
 * text::NewFontDescription and the unhinted options from text::SetFontOptions. GetTextSize and
 * GetTextInkRect both go through MeasureText, which chooses word wrapping from the DT_ flags and
 * passes UTF-8 text to Measurer::Measure. GetCaretPositions converts the wide text and asks for
 * the x offset of every caret stop. Font data comes from the paint manager's font table, with a
 * default TFontInfo when there is no manager or no such font.
 */
#include <pango/pangocairo.h>

#include <cmath>

#include "duilib/manager.h"
#include "text_internal.h"
#include "win32/codec.h"

namespace DuiLib {
namespace {
// One measuring context per thread: a tiny image surface with a pango layout over it. Metrics are not
// hinted, so sizes scale linearly with the font size.
class Measurer {
 public:
  Measurer() {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cr_ = cairo_create(surface_);
    layout_ = pango_cairo_create_layout(cr_);
    // SetFontOptions changes the context under the layout, so the layout must be told with
    // pango_layout_context_changed before it measures anything.
    text::SetFontOptions(pango_layout_get_context(layout_));
    pango_layout_context_changed(layout_);
  }
  ~Measurer() {
    g_object_unref(layout_);
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  Measurer(const Measurer&) = delete;
  Measurer& operator=(const Measurer&) = delete;

  // Takes an explicit pixel size rather than font.iSize, so the caller can apply DPI scaling. A
  // width of -1 turns wrapping off, so every caret stays on one line.
  std::vector<int> CaretPositions(const std::wstring& wide, const TFontInfo& font, double pixelSize) {
    PangoFontDescription* desc = text::NewFontDescription(font, pixelSize);
    pango_layout_set_font_description(layout_, desc);
    pango_font_description_free(desc);
    pango_layout_set_width(layout_, -1);
    // Pango indexes text by UTF-8 byte, while callers count wide units; the wide string is passed
    // on as well, so text::CaretPositions can step through it one unit at a time.
    const std::string text = win32::WideToUtf8(wide);
    pango_layout_set_text(layout_, text.c_str(), static_cast<int>(text.size()));
    return text::CaretPositions(layout_, wide);
  }

  SIZE Measure(const std::string& text, const TFontInfo& font, bool wrap, int wrapWidth,
               RECT* ink = nullptr) {
    // Measures at the unscaled font.iSize, unlike CaretPositions, which is given a DPI-scaled
    // size.
    PangoFontDescription* desc = text::NewFontDescription(font, static_cast<double>(font.iSize));
    pango_layout_set_font_description(layout_, desc);
    pango_font_description_free(desc);
    if (wrap && wrapWidth > 0) {
      // Words stay whole: a word longer than the width makes the text wider than the width.
      pango_layout_set_width(layout_, wrapWidth * PANGO_SCALE);
      pango_layout_set_wrap(layout_, PANGO_WRAP_WORD);
    } else {
      // The layout is shared by every call on this thread, so a wrap width left by an earlier call
      // has to be cleared here.
      pango_layout_set_width(layout_, -1);
    }
    pango_layout_set_text(layout_, text.c_str(), static_cast<int>(text.size()));
    int width = 0;
    int height = 0;
    pango_layout_get_size(layout_, &width, &height);
    if (ink != nullptr) {
      PangoRectangle inked{};
      PangoRectangle logical{};
      // The ink extents are made relative to the logical rectangle's origin, so a glyph that
      // overhangs to the left gives a negative left.
      pango_layout_get_extents(layout_, &inked, &logical);
      // Rounds outward, flooring left and top and ceiling right and bottom, so the rectangle
      // covers every partly inked pixel. For example, -1536 units over PANGO_SCALE 1024 is -1.5,
      // which gives a left of -2.
      const auto px = [](int units, bool up) {
        const double v = static_cast<double>(units) / PANGO_SCALE;
        return static_cast<LONG>(up ? std::ceil(v) : std::floor(v));
      };
      *ink = RECT{px(inked.x - logical.x, false), px(inked.y - logical.y, false),
                  px(inked.x + inked.width - logical.x, true), px(inked.y + inked.height - logical.y, true)};
    }
    // The logical size in pango units is rounded up to whole pixels. For example, 10300 units is
    // about 10.06 px, which becomes 11.
    return SIZE{static_cast<LONG>(std::ceil(static_cast<double>(width) / PANGO_SCALE)),
                static_cast<LONG>(std::ceil(static_cast<double>(height) / PANGO_SCALE))};
  }

 private:
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  PangoLayout* layout_ = nullptr;
};

// thread_local gives each thread its own layout and surface, so no lock is needed around
// measuring.
Measurer& ThisThreadMeasurer() {
  thread_local Measurer measurer;
  return measurer;
}
}  // namespace

std::vector<int> CRenderEngine::GetCaretPositions(CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont) {
  TFontInfo font;
  double scale = 1.0;
  if (pManager) {
    if (const TFontInfo* info = pManager->GetFontInfo(iFont)) font = *info;
    // The scale is taken relative to 96 DPI. At 144 DPI, a 12 px font is measured at 18 px.
    scale = pManager->GetDPIObj()->GetDPI() / 96.0;
  }
  return ThisThreadMeasurer().CaretPositions(pstrText ? pstrText : L"", font, font.iSize * scale);
}

const char* CRenderEngine::FontFamily() { return "Noto Sans CJK SC"; }

namespace text {
// The caller owns the returned description and frees it with pango_font_description_free, as
// Measurer does. The absolute size is multiplied by PANGO_SCALE, so pixelSize maps straight to
// device pixels.
PangoFontDescription* NewFontDescription(const TFontInfo& font, double pixelSize) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, CRenderEngine::FontFamily());
  pango_font_description_set_absolute_size(desc, pixelSize * PANGO_SCALE);
  pango_font_description_set_weight(desc, font.bBold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, font.bItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return desc;
}

// Returns wide.size()+1 positions: one before each wide unit and one after the last. The byte
// offset grows by the UTF-8 length of each unit converted on its own. For example, L"aé" gives
// byte offsets 0, 1 and 3.
std::vector<int> CaretPositions(PangoLayout* layout, const std::wstring& wide) {
  std::vector<int> out;
  out.reserve(wide.size() + 1);
  int byte = 0;
  for (size_t i = 0; i <= wide.size(); ++i) {
    PangoRectangle strong{};
    // Only the strong cursor is read; the weak position that mixed-direction text can have is
    // ignored.
    pango_layout_get_cursor_pos(layout, byte, &strong, nullptr);
    // Positions are rounded to the nearest pixel, not floored.
    out.push_back(static_cast<int>(std::lround(static_cast<double>(strong.x) / PANGO_SCALE)));
    if (i < wide.size()) byte += static_cast<int>(win32::WideToUtf8(std::wstring(1, wide[i])).size());
  }
  return out;
}

void SetFontOptions(PangoContext* context) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
}
}  // namespace text

namespace {
// Wrapping is on only when DT_WORDBREAK is set and DT_SINGLELINE is not. A wrap width of 0 or less
// also turns it off inside Measure.
SIZE MeasureText(CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont, UINT uStyle, int iWrapWidth,
                 RECT* ink) {
  TFontInfo font;
  if (pManager) {
    const TFontInfo* info = pManager->GetFontInfo(iFont);
    if (info) font = *info;
  }
  std::string text = pstrText ? win32::WideToUtf8(pstrText) : std::string();
  SIZE size = ThisThreadMeasurer().Measure(
      text, font, (uStyle & DT_WORDBREAK) != 0 && (uStyle & DT_SINGLELINE) == 0, iWrapWidth, ink);
  // Empty text keeps the line height pango reports, but its width is forced to 0.
  if (text.empty()) size.cx = 0;
  return size;
}
}  // namespace

SIZE CRenderEngine::GetTextSize(HDC, CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont, UINT uStyle,
                                int iWrapWidth) {
  return MeasureText(pManager, pstrText, iFont, uStyle, iWrapWidth, nullptr);
}

RECT CRenderEngine::GetTextInkRect(CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont, UINT uStyle,
                                   int iWrapWidth) {
  // The ink rectangle is in pixels relative to the text's logical top-left; the measured size is
  // dropped.
  RECT ink{0, 0, 0, 0};
  MeasureText(pManager, pstrText, iFont, uStyle, iWrapWidth, &ink);
  return ink;
}
}  // namespace DuiLib

// Fontconfig (under pango) keeps pattern data it never frees; the leak checker of sanitizer builds is told
// so. Weak, so that a program may give its own list.
extern "C" __attribute__((weak, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

// Pango starts fontconfig on a thread of its own and hands results over through glib's locks, which the
// thread checker of sanitizer builds cannot see; it is told to leave those libraries alone.
extern "C" __attribute__((weak, visibility("default"))) const char* __tsan_default_suppressions() {
  return "race:libfontconfig.so\nrace:libpango-1.0.so\nrace:libpangoft2-1.0.so\nrace:libglib-2.0.so\n";
}
