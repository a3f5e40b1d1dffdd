// The painter's device on Windows, and the toolkit's text measuring there: GDI+ draws, sets and measures
// text, decodes and writes PNG, all in software (it runs where no graphics device is, as wine headless).
// Text is measured by the same engine that draws it, so a text drawn takes the room it was measured to take.
// clang-format off
#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
#include <gdiplus.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <vector>

#include "duilib/manager.h"
#include "duilib/painter.h"
#include "native/native.h"
#include "painter_device.h"

namespace DuiLib {
namespace {
namespace gp = Gdiplus;

// GDI+ starts on first use and stays up for the life of the process (its end would race the threads
// that still paint or measure).
void StartGdiplus() {
  static std::once_flag once;
  std::call_once(once, [] {
    ULONG_PTR token = 0;
    gp::GdiplusStartupInput input;
    gp::GdiplusStartup(&token, &input, nullptr);
  });
}

// The skin's font where the system has it, else the CJK interface font of Windows, else the generic
// sans-serif family. One per thread: GDI+ objects are not shared between threads.
const gp::FontFamily& Family() {
  thread_local std::unique_ptr<gp::FontFamily> family = [] {
    StartGdiplus();
    const std::wstring wanted = native::Utf8ToWide(CRenderEngine::FontFamily());
    for (const wchar_t* name : {wanted.c_str(), L"Microsoft YaHei", L"SimSun"}) {
      auto candidate = std::make_unique<gp::FontFamily>(name);
      if (candidate->IsAvailable()) return candidate;
    }
    return std::unique_ptr<gp::FontFamily>(gp::FontFamily::GenericSansSerif()->Clone());
  }();
  return *family;
}

std::unique_ptr<gp::Font> NewFont(const TFontInfo& font, double pixelSize) {
  INT style = gp::FontStyleRegular;
  if (font.bBold) style |= gp::FontStyleBold;
  if (font.bItalic) style |= gp::FontStyleItalic;
  if (font.bUnderline) style |= gp::FontStyleUnderline;
  return std::make_unique<gp::Font>(&Family(), static_cast<gp::REAL>(std::max(pixelSize, 1.0)), style,
                                    gp::UnitPixel);
}

// The typographic layout: no padding around the text, trailing blanks measured, nothing clipped by GDI+
// (the painter clips), wrapped at words only when asked.
void SetFormat(gp::StringFormat& format, bool wrap) {
  INT flags = gp::StringFormatFlagsMeasureTrailingSpaces | gp::StringFormatFlagsNoClip;
  if (!wrap) flags |= gp::StringFormatFlagsNoWrap;
  format.SetFormatFlags(flags);
  format.SetTrimming(gp::StringTrimmingNone);
}

void SetTextQuality(gp::Graphics& graphics) {
  graphics.SetTextRenderingHint(gp::TextRenderingHintAntiAlias);
  graphics.SetPageUnit(gp::UnitPixel);
}

// Text measuring: one graphics object per thread over a tiny image.
class Measurer {
 public:
  Measurer() : bitmap_((StartGdiplus(), 1), 1, PixelFormat32bppPARGB), graphics_(&bitmap_) {
    SetTextQuality(graphics_);
  }

  // The layout box of the text: unwrapped, or wrapped at the width.
  gp::RectF Measure(const std::wstring& text, const gp::Font& font, bool wrap, double width) {
    if (wrap) width = std::max(width, WidestWord(text, font));
    gp::StringFormat format(gp::StringFormat::GenericTypographic());
    SetFormat(format, wrap);
    gp::RectF box;
    const gp::RectF room(0, 0, wrap ? static_cast<gp::REAL>(width) : 0.0f, 0.0f);
    graphics_.MeasureString(text.c_str(), static_cast<INT>(text.size()), &font, room, &format, &box);
    return box;
  }

  // GDI+ cuts a word longer than the line; measured, it makes the lines as wide as itself. A line may
  // break at blanks and around CJK characters.
  double WidestWord(const std::wstring& text, const gp::Font& font) {
    const auto cjk = [](wchar_t c) {
      return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
             (c >= 0xFF00 && c <= 0xFFEF);
    };
    double widest = 0;
    std::wstring word;
    const auto flush = [&] {
      if (!word.empty()) widest = std::max<double>(widest, Measure(word, font, false, 0).Width);
      word.clear();
    };
    for (wchar_t c : text) {
      if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\n') {
        flush();
      } else if (cjk(c)) {
        flush();
        word = c;
        flush();
      } else {
        word += c;
      }
    }
    flush();
    return widest;
  }

  // The caret's x before each character and after the last, on one line.
  std::vector<int> Carets(const std::wstring& text, const gp::Font& font) {
    std::vector<int> out{0};
    for (size_t i = 1; i <= text.size(); ++i)
      out.push_back(static_cast<int>(std::lround(Measure(text.substr(0, i), font, false, 0).Width)));
    return out;
  }

  // The glyphs' ink relative to the layout box's top-left corner.
  gp::RectF Ink(const std::wstring& text, const gp::Font& font, bool wrap, double width) {
    gp::StringFormat format(gp::StringFormat::GenericTypographic());
    SetFormat(format, wrap);
    gp::GraphicsPath path;
    const gp::RectF room(0, 0, wrap ? static_cast<gp::REAL>(width) : 1e6f, 1e6f);
    path.AddString(text.c_str(), static_cast<INT>(text.size()), &Family(), font.GetStyle(), font.GetSize(),
                   room, &format);
    gp::RectF ink;
    path.GetBounds(&ink);
    return ink;
  }

 private:
  gp::Bitmap bitmap_;
  gp::Graphics graphics_;
};

Measurer& ThisThreadMeasurer() {
  thread_local Measurer measurer;
  return measurer;
}

// The longest start of the text that, followed by an ellipsis, fits as fits says; the whole text when it
// fits as it is.
std::wstring WithEndEllipsis(const std::wstring& text, const std::function<bool(const std::wstring&)>& fits) {
  if (fits(text)) return text;
  size_t low = 0, high = text.size();  // text[0, low) + ellipsis fits (or low is 0)
  while (low < high) {
    const size_t mid = (low + high + 1) / 2;
    std::wstring cut = text.substr(0, mid);
    if (fits(cut + L"\u2026"))
      low = mid;
    else
      high = mid - 1;
  }
  std::wstring cut = text.substr(0, low);
  while (!cut.empty() && cut.back() == L' ') cut.pop_back();
  return cut + L"\u2026";
}

gp::Color ColorOf(DWORD argb) { return gp::Color(static_cast<gp::ARGB>(argb)); }

gp::RectF RectOf(const RECT& rc) {
  return gp::RectF(static_cast<gp::REAL>(rc.left), static_cast<gp::REAL>(rc.top),
                   static_cast<gp::REAL>(rc.right - rc.left), static_cast<gp::REAL>(rc.bottom - rc.top));
}

// A PNG encoder's class id.
bool PngEncoder(CLSID* out) {
  UINT count = 0, size = 0;
  if (gp::GetImageEncodersSize(&count, &size) != gp::Ok || size == 0) return false;
  std::vector<BYTE> buffer(size);
  auto* codecs = reinterpret_cast<gp::ImageCodecInfo*>(buffer.data());
  if (gp::GetImageEncoders(count, size, codecs) != gp::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (std::wstring(codecs[i].MimeType) == L"image/png") {
      *out = codecs[i].Clsid;
      return true;
    }
  }
  return false;
}

// Copies a decoded image's pixels as premultiplied BGRA into rows of the given stride.
bool CopyPixels(gp::Bitmap& bitmap, BYTE* bits, int stride) {
  gp::BitmapData data{};
  data.Width = bitmap.GetWidth();
  data.Height = bitmap.GetHeight();
  data.Stride = stride;
  data.PixelFormat = PixelFormat32bppPARGB;
  data.Scan0 = bits;
  gp::Rect all(0, 0, static_cast<INT>(data.Width), static_cast<INT>(data.Height));
  if (bitmap.LockBits(&all, gp::ImageLockModeRead | gp::ImageLockModeUserInputBuf, PixelFormat32bppPARGB,
                      &data) != gp::Ok)
    return false;
  bitmap.UnlockBits(&data);
  return true;
}
}  // namespace

// ---- the surface's files

std::unique_ptr<CPaintSurface> CPaintSurface::FromPng(const std::string& hostPath) {
  StartGdiplus();
  gp::Bitmap png(native::Utf8ToWide(hostPath).c_str());
  if (png.GetLastStatus() != gp::Ok || png.GetWidth() == 0 || png.GetHeight() == 0) return nullptr;
  auto out =
      std::make_unique<CPaintSurface>(static_cast<int>(png.GetWidth()), static_cast<int>(png.GetHeight()));
  if (!CopyPixels(png, out->GetBits(), out->GetStride())) return nullptr;
  return out;
}

bool CPaintSurface::WritePng(const std::string& hostPath) const {
  StartGdiplus();
  CLSID png;
  if (!PngEncoder(&png)) return false;
  // GDI+ reads the pixels in place; it does not change them.
  gp::Bitmap image(m_width, m_height, GetStride(), PixelFormat32bppPARGB, const_cast<BYTE*>(GetBits()));
  return image.Save(native::Utf8ToWide(hostPath).c_str(), &png, nullptr) == gp::Ok;
}

namespace paint {
namespace {
class GdiplusImage : public Image {
 public:
  explicit GdiplusImage(std::unique_ptr<gp::Bitmap> bitmap) : bitmap_(std::move(bitmap)) {}
  int Width() const override { return static_cast<int>(bitmap_->GetWidth()); }
  int Height() const override { return static_cast<int>(bitmap_->GetHeight()); }
  gp::Bitmap& Get() const { return *bitmap_; }
  // GDI+ refuses a bitmap in use on another thread: one drawing of it at a time.
  std::mutex& Lock() const { return lock_; }

 private:
  std::unique_ptr<gp::Bitmap> bitmap_;
  mutable std::mutex lock_;
};

// The coverage (0 to 1) of the pixel (x, y) by the rounded rectangle, sampled 4 x 4.
double RoundCoverage(int x, int y, double w, double h, double rx, double ry) {
  int inside = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const double px = x + (i + 0.5) / 4, py = y + (j + 0.5) / 4;
      const double cx = px < rx ? rx : (px > w - rx ? w - rx : px);
      const double cy = py < ry ? ry : (py > h - ry ? h - ry : py);
      const double nx = (px - cx) / rx, ny = (py - cy) / ry;
      if (nx * nx + ny * ny <= 1.0) ++inside;
    }
  }
  return inside / 16.0;
}

// The part (x, y, w, h) of the image with its edge pixels repeated pad pixels outwards.
bool PaddedPart(gp::Bitmap& image, int x, int y, int w, int h, int pad, std::vector<DWORD>& out, int& ow,
                int& oh) {
  if (w <= 0 || h <= 0) return false;
  gp::BitmapData data{};
  gp::Rect part(x, y, w, h);
  if (image.LockBits(&part, gp::ImageLockModeRead, PixelFormat32bppPARGB, &data) != gp::Ok) return false;
  ow = w + 2 * pad;
  oh = h + 2 * pad;
  out.resize(static_cast<size_t>(ow) * oh);
  for (int row = 0; row < oh; ++row) {
    const int from = std::clamp(row - pad, 0, h - 1);
    const auto* src =
        reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(data.Scan0) + from * data.Stride);
    for (int col = 0; col < ow; ++col)
      out[static_cast<size_t>(row) * ow + col] = src[std::clamp(col - pad, 0, w - 1)];
  }
  image.UnlockBits(&data);
  return true;
}

class GdiplusDevice : public Device {
 public:
  GdiplusDevice(CPaintSurface& target, CPaintManagerUI* pm)
      : target_(target),
        bitmap_(std::make_unique<gp::Bitmap>((StartGdiplus(), target.GetWidth()), target.GetHeight(),
                                             target.GetStride(), PixelFormat32bppPARGB, target.GetBits())),
        scale_(pm->GetDPIObj()->GetDPI() / 96.0) {
    graphics_ = NewGraphics(*bitmap_);
  }

  ~GdiplusDevice() override {
    graphics_.reset();
    if (layer_) CompositeLayer();
  }
  GdiplusDevice(const GdiplusDevice&) = delete;
  GdiplusDevice& operator=(const GdiplusDevice&) = delete;

  void Save() override { states_.push_back(graphics_->Save()); }
  void Restore() override {
    if (states_.empty()) return;
    graphics_->Restore(states_.back());
    states_.pop_back();
  }
  void Translate(int dx, int dy) override {
    graphics_->TranslateTransform(static_cast<gp::REAL>(dx), static_cast<gp::REAL>(dy));
    originX_ += dx;
    originY_ += dy;
  }
  void ClipRect(const RECT& rc) override { graphics_->IntersectClip(RectOf(rc)); }

  // GDI+ clips with hard edges: what follows is drawn on a layer of its own, whose corners are faded by
  // their coverage and which goes over the surface when the device ends.
  void ClipRoundRect(int width, int height, int ew, int eh) override {
    if (layer_ || width <= 0 || height <= 0) return;
    roundW_ = width;
    roundH_ = height;
    roundX_ = std::min(ew / 2.0, width / 2.0);
    roundY_ = std::min(eh / 2.0, height / 2.0);
    layer_ = std::make_unique<CPaintSurface>(width, height);
    layerBitmap_ = std::make_unique<gp::Bitmap>(width, height, layer_->GetStride(), PixelFormat32bppPARGB,
                                                layer_->GetBits());
    graphics_ = NewGraphics(*layerBitmap_);
    states_.clear();
  }

  void FillRect(const RECT& rc, DWORD argb) override {
    gp::SolidBrush brush(ColorOf(argb));
    graphics_->FillRectangle(&brush, RectOf(rc));
  }

  void DrawImagePart(const Image& image, double sx, double sy, double sw, double sh, double dx, double dy,
                     double dw, double dh, double alpha) override {
    const auto& decoded = static_cast<const GdiplusImage&>(image);
    std::lock_guard<std::mutex> guard(decoded.Lock());
    gp::Bitmap& source = decoded.Get();
    const gp::GraphicsState state = graphics_->Save();
    const gp::RectF dst(static_cast<gp::REAL>(dx), static_cast<gp::REAL>(dy), static_cast<gp::REAL>(dw),
                        static_cast<gp::REAL>(dh));
    graphics_->IntersectClip(dst);
    gp::ImageAttributes attributes;
    if (alpha < 1.0) {
      gp::ColorMatrix fade = {{{1, 0, 0, 0, 0},
                               {0, 1, 0, 0, 0},
                               {0, 0, 1, 0, 0},
                               {0, 0, 0, static_cast<gp::REAL>(alpha), 0},
                               {0, 0, 0, 0, 1}}};
      attributes.SetColorMatrix(&fade);
    }
    const bool stretched = std::fabs(sw - dw) > 1e-9 || std::fabs(sh - dh) > 1e-9;
    if (!stretched) {
      graphics_->SetInterpolationMode(gp::InterpolationModeNearestNeighbor);
      graphics_->DrawImage(&source, dst, static_cast<gp::REAL>(sx), static_cast<gp::REAL>(sy),
                           static_cast<gp::REAL>(sw), static_cast<gp::REAL>(sh), gp::UnitPixel, &attributes);
    } else {
      // The part alone, its edge pixels repeated outwards, drawn a little past the place on every side
      // under the clip: smoothing never reaches the pixels beside the part, nor fades at the place's edges.
      const int pad = static_cast<int>(std::ceil(std::max(sw / dw, sh / dh))) + 1;
      std::vector<DWORD> pixels;
      int pw = 0, ph = 0;
      if (PaddedPart(source, static_cast<int>(std::lround(sx)), static_cast<int>(std::lround(sy)),
                     static_cast<int>(std::lround(sw)), static_cast<int>(std::lround(sh)), pad, pixels, pw,
                     ph)) {
        gp::Bitmap part(pw, ph, pw * 4, PixelFormat32bppPARGB, reinterpret_cast<BYTE*>(pixels.data()));
        const double ex = sw / dw, ey = sh / dh;  // source pixels per place pixel
        graphics_->SetInterpolationMode(gp::InterpolationModeHighQualityBilinear);
        graphics_->DrawImage(&part,
                             gp::RectF(static_cast<gp::REAL>(dx - 1), static_cast<gp::REAL>(dy - 1),
                                       static_cast<gp::REAL>(dw + 2), static_cast<gp::REAL>(dh + 2)),
                             static_cast<gp::REAL>(pad - ex), static_cast<gp::REAL>(pad - ey),
                             static_cast<gp::REAL>(sw + 2 * ex), static_cast<gp::REAL>(sh + 2 * ey),
                             gp::UnitPixel, &attributes);
      }
    }
    graphics_->Restore(state);
  }

  void DrawText(const RECT& rc, const std::wstring& wide, const TFontInfo& info, DWORD color,
                UINT style) override {
    const std::unique_ptr<gp::Font> font = NewFont(info, info.iSize * scale_);
    const gp::RectF box = RectOf(rc);
    const bool wrap = (style & DT_WORDBREAK) != 0 && (style & DT_SINGLELINE) == 0;
    std::wstring text = wide;
    if (style & DT_END_ELLIPSIS) {
      Measurer& measurer = ThisThreadMeasurer();
      text = WithEndEllipsis(wide, [&](const std::wstring& candidate) {
        const gp::RectF size = measurer.Measure(candidate, *font, wrap, box.Width);
        return wrap ? size.Height <= box.Height + 0.5f : size.Width <= box.Width + 0.5f;
      });
    }
    gp::StringFormat format(gp::StringFormat::GenericTypographic());
    SetFormat(format, wrap);
    format.SetAlignment((style & DT_CENTER)  ? gp::StringAlignmentCenter
                        : (style & DT_RIGHT) ? gp::StringAlignmentFar
                                             : gp::StringAlignmentNear);
    format.SetLineAlignment((style & DT_VCENTER)  ? gp::StringAlignmentCenter
                            : (style & DT_BOTTOM) ? gp::StringAlignmentFar
                                                  : gp::StringAlignmentNear);
    const gp::GraphicsState state = graphics_->Save();
    graphics_->IntersectClip(box);
    gp::SolidBrush brush(ColorOf(color));
    graphics_->DrawString(text.c_str(), static_cast<INT>(text.size()), font.get(), box, &format, &brush);
    graphics_->Restore(state);
  }

  TextLine SetLine(const std::wstring& wide, const TFontInfo& info) override {
    lineFont_ = NewFont(info, info.iSize * scale_);
    line_ = wide;
    Measurer& measurer = ThisThreadMeasurer();
    TextLine out;
    out.carets = measurer.Carets(wide, *lineFont_);
    out.height = static_cast<int>(std::ceil(measurer.Measure(wide, *lineFont_, false, 0).Height));
    return out;
  }

  void DrawLine(int x, int top, DWORD color) override {
    if (!lineFont_) return;
    gp::StringFormat format(gp::StringFormat::GenericTypographic());
    SetFormat(format, false);
    gp::SolidBrush brush(ColorOf(color));
    graphics_->DrawString(line_.c_str(), static_cast<INT>(line_.size()), lineFont_.get(),
                          gp::PointF(static_cast<gp::REAL>(x), static_cast<gp::REAL>(top)), &format, &brush);
  }

 private:
  static std::unique_ptr<gp::Graphics> NewGraphics(gp::Bitmap& bitmap) {
    auto graphics = std::make_unique<gp::Graphics>(&bitmap);
    // Pixel edges on whole coordinates, as the layout's rectangles are.
    graphics->SetPixelOffsetMode(gp::PixelOffsetModeHalf);
    graphics->SetCompositingMode(gp::CompositingModeSourceOver);
    SetTextQuality(*graphics);
    return graphics;
  }

  // The layer's corners faded by their coverage, then the layer over the surface at the layer's origin.
  void CompositeLayer() {
    layerBitmap_.reset();
    const int w = layer_->GetWidth(), h = layer_->GetHeight();
    const int cornerW = static_cast<int>(std::ceil(roundX_)), cornerH = static_cast<int>(std::ceil(roundY_));
    const int ox = originX_, oy = originY_;
    bitmap_.reset();
    for (int y = 0; y < h; ++y) {
      const int ty = y + oy;
      if (ty < 0 || ty >= target_.GetHeight()) continue;
      const auto* src = reinterpret_cast<const DWORD*>(layer_->GetBits() + y * layer_->GetStride());
      auto* dst = reinterpret_cast<DWORD*>(target_.GetBits() + ty * target_.GetStride());
      const bool cornerRow = y < cornerH || y >= h - cornerH;
      for (int x = 0; x < w; ++x) {
        const int tx = x + ox;
        if (tx < 0 || tx >= target_.GetWidth()) continue;
        DWORD p = src[x];
        if (cornerRow && (x < cornerW || x >= w - cornerW) && roundX_ > 0 && roundY_ > 0) {
          const double c = RoundCoverage(x, y, roundW_, roundH_, roundX_, roundY_);
          p = Scale(p, c);
        }
        const DWORD a = p >> 24;
        if (a == 0) continue;
        dst[tx] = a == 255 ? p : Add(p, Scale(dst[tx], (255 - a) / 255.0));
      }
    }
  }

  static DWORD Scale(DWORD p, double f) {
    DWORD out = 0;
    for (int shift = 0; shift < 32; shift += 8)
      out |= static_cast<DWORD>(std::lround(((p >> shift) & 0xFF) * f)) << shift;
    return out;
  }
  static DWORD Add(DWORD a, DWORD b) {
    DWORD out = 0;
    for (int shift = 0; shift < 32; shift += 8)
      out |= std::min<DWORD>(255, ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) << shift;
    return out;
  }

  CPaintSurface& target_;
  std::unique_ptr<gp::Bitmap> bitmap_;
  std::unique_ptr<gp::Graphics> graphics_;
  std::vector<gp::GraphicsState> states_;
  double scale_ = 1.0;
  int originX_ = 0, originY_ = 0;
  // The rounded clip's layer.
  std::unique_ptr<CPaintSurface> layer_;
  std::unique_ptr<gp::Bitmap> layerBitmap_;
  double roundW_ = 0, roundH_ = 0, roundX_ = 0, roundY_ = 0;
  // The edit line last set.
  std::unique_ptr<gp::Font> lineFont_;
  std::wstring line_;
};
}  // namespace

std::shared_ptr<Image> DecodePng(const std::vector<BYTE>& bytes) {
  StartGdiplus();
  IStream* stream = SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
  if (!stream) return nullptr;
  std::unique_ptr<gp::Bitmap> decoded(gp::Bitmap::FromStream(stream));
  std::unique_ptr<gp::Bitmap> own;
  if (decoded && decoded->GetLastStatus() == gp::Ok && decoded->GetWidth() > 0 && decoded->GetHeight() > 0) {
    // A copy of its own, premultiplied: the decoded image keeps reading the stream.
    own = std::make_unique<gp::Bitmap>(static_cast<INT>(decoded->GetWidth()),
                                       static_cast<INT>(decoded->GetHeight()), PixelFormat32bppPARGB);
    gp::BitmapData data{};
    gp::Rect all(0, 0, static_cast<INT>(decoded->GetWidth()), static_cast<INT>(decoded->GetHeight()));
    if (own->LockBits(&all, gp::ImageLockModeWrite, PixelFormat32bppPARGB, &data) == gp::Ok) {
      const bool copied = CopyPixels(*decoded, static_cast<BYTE*>(data.Scan0), data.Stride);
      own->UnlockBits(&data);
      if (!copied) own.reset();
    } else {
      own.reset();
    }
  }
  decoded.reset();
  stream->Release();
  if (!own) return nullptr;
  return std::make_shared<GdiplusImage>(std::move(own));
}

std::unique_ptr<Device> NewDevice(CPaintSurface& target, CPaintManagerUI* pManager) {
  return std::make_unique<GdiplusDevice>(target, pManager);
}
}  // namespace paint

// ---- text measuring

namespace {
TFontInfo FontOf(CPaintManagerUI* pManager, int iFont) {
  TFontInfo font;
  if (pManager)
    if (const TFontInfo* info = pManager->GetFontInfo(iFont)) font = *info;
  return font;
}

bool Wraps(UINT uStyle, int iWrapWidth) {
  return (uStyle & DT_WORDBREAK) != 0 && (uStyle & DT_SINGLELINE) == 0 && iWrapWidth > 0;
}
}  // namespace

namespace {
// Text is measured at the size it is drawn at, the window's DPI, and answered in layout units rounded
// outwards: GDI+ hints, so a text's width does not grow in step with its font size, and a box sized from
// a measure at 96 DPI could be too narrow for the text drawn at another.
double ScaleOf(CPaintManagerUI* pManager) { return pManager ? pManager->GetDPIObj()->GetDPI() / 96.0 : 1.0; }

LONG UnitsUp(double pixels, double scale) { return static_cast<LONG>(std::ceil(pixels / scale - 1e-6)); }
LONG UnitsDown(double pixels, double scale) { return static_cast<LONG>(std::floor(pixels / scale + 1e-6)); }
}  // namespace

SIZE CRenderEngine::GetTextSize(HDC, CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont, UINT uStyle,
                                int iWrapWidth) {
  const TFontInfo font = FontOf(pManager, iFont);
  const double scale = ScaleOf(pManager);
  const std::wstring text = pstrText ? pstrText : L"";
  const std::unique_ptr<gp::Font> face = NewFont(font, font.iSize * scale);
  // An empty text is one line high.
  const gp::RectF box = ThisThreadMeasurer().Measure(text.empty() ? L" " : text, *face,
                                                     Wraps(uStyle, iWrapWidth), iWrapWidth * scale);
  return SIZE{text.empty() ? 0 : UnitsUp(box.Width, scale), UnitsUp(box.Height, scale)};
}

std::vector<int> CRenderEngine::GetCaretPositions(CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont) {
  const TFontInfo font = FontOf(pManager, iFont);
  const std::unique_ptr<gp::Font> face = NewFont(font, font.iSize * ScaleOf(pManager));
  return ThisThreadMeasurer().Carets(pstrText ? pstrText : L"", *face);
}

RECT CRenderEngine::GetTextInkRect(CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont, UINT uStyle,
                                   int iWrapWidth) {
  const TFontInfo font = FontOf(pManager, iFont);
  const double scale = ScaleOf(pManager);
  const std::wstring text = pstrText ? pstrText : L"";
  if (text.empty()) return RECT{0, 0, 0, 0};
  const std::unique_ptr<gp::Font> face = NewFont(font, font.iSize * scale);
  const gp::RectF ink = ThisThreadMeasurer().Ink(text, *face, Wraps(uStyle, iWrapWidth), iWrapWidth * scale);
  if (ink.Width <= 0 || ink.Height <= 0) return RECT{0, 0, 0, 0};
  return RECT{UnitsDown(ink.X, scale), UnitsDown(ink.Y, scale), UnitsUp(ink.X + ink.Width, scale),
              UnitsUp(ink.Y + ink.Height, scale)};
}

const char* CRenderEngine::FontFamily() { return "Noto Sans CJK SC"; }
}  // namespace DuiLib
