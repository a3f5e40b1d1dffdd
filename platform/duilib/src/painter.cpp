// The painter's decisions, the same in both builds: which control draws what where (backgrounds, images
// with nine-grid corners, state images, text boxes, progress bars, the edit line), the window's shadow
// and rounded corners, and the paint step with its snapshot folder. The drawing itself is the device's
// (painter_device.h).
#include "duilib/painter.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "duilib/container.h"
#include "duilib/controls.h"
#include "duilib/display.h"
#include "duilib/edit.h"
#include "duilib/resource.h"
#include "layout_dump.h"
#include "native/native.h"
#include "painter_device.h"

namespace DuiLib {
// Returns the pixel as straight (not premultiplied) ARGB, and returns 0 for points off the surface
// and for fully transparent pixels. Each channel is divided by alpha with rounding and capped at
// 255. For example, a stored alpha of 128 and red of 64 gives (64*255+64)/128 = 128.
DWORD CPaintSurface::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
  DWORD p = 0;
  // Reads the four bytes at row y (stride bytes per row) and column x through memcpy rather than
  // through a pointer cast.
  std::memcpy(&p, GetBits() + static_cast<size_t>(y) * GetStride() + static_cast<size_t>(x) * 4, 4);
  const DWORD a = p >> 24;
  if (a == 0) return 0;
  auto unmultiply = [a](DWORD c) { return std::min<DWORD>(255, (c * 255 + a / 2) / a); };
  return (a << 24) | (unmultiply((p >> 16) & 0xFF) << 16) | (unmultiply((p >> 8) & 0xFF) << 8) |
         unmultiply(p & 0xFF);
}

namespace {
// ---- skin images, decoded once

struct ImageCache {
  std::mutex lock;
  // A failed read or decode is stored as null too, so a bad path is looked up once and never read
  // again until the cache is cleared.
  std::unordered_map<std::wstring, std::shared_ptr<paint::Image>> images;  // null: not decodable
};

// Never destroyed: the images stay reachable until the process ends (or a new skin drops them).
ImageCache& Images() {
  static ImageCache* cache = new ImageCache;
  return *cache;
}

// The decoded image of a skin path, or null.
std::shared_ptr<paint::Image> SkinImage(const std::wstring& path) {
  // An empty path never touches the cache.
  if (path.empty()) return nullptr;
  ImageCache& cache = Images();
  {
    std::lock_guard<std::mutex> guard(cache.lock);
    auto it = cache.images.find(path);
    if (it != cache.images.end()) return it->second;
  }
  // The file is read and decoded outside the lock, so lookups from other threads do not wait on
  // it. emplace keeps an entry that is already there, so every caller ends up with the one image
  // that was stored first.
  std::shared_ptr<paint::Image> image;
  std::vector<BYTE> data;
  if (skin::Read(path, data)) image = paint::DecodePng(data);
  std::lock_guard<std::mutex> guard(cache.lock);
  return cache.images.emplace(path, image).first->second;  // another thread may have been first
}

// ---- drawing helpers

bool IsEmpty(const RECT& rc) { return rc.right <= rc.left || rc.bottom <= rc.top; }
// A rectangle of all zeros is how the draw descriptions mark source, dest and corner as unset.
bool IsZero(const RECT& rc) { return rc.left == 0 && rc.top == 0 && rc.right == 0 && rc.bottom == 0; }

// Disjoint rectangles give an inverted result, which IsEmpty reports as empty.
RECT Intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

// Walks a control tree and turns each control's colours, skin images and text into calls on the
// device. Sizes from the skin are scaled to the manager's DPI.
class Canvas {
 public:
  Canvas(CPaintManagerUI* pm, paint::Device& device) : pm_(pm), device_(device) {
    // scale_ is read only to size the line of an empty edit.
    scale_ = pm->GetDPIObj()->GetDPI() / 96.0;
  }

  int S(int v) const { return pm_->GetDPIObj()->Scale(v); }
  RECT S(const RECT& rc) const { return pm_->GetDPIObj()->Scale(rc); }

  void FillRect(const RECT& rc, DWORD argb) {
    // Fully transparent colours and empty rectangles draw nothing.
    if ((argb >> 24) == 0 || IsEmpty(rc)) return;
    device_.FillRect(rc, argb);
  }

  // An image of the skin as the description says: its source part, at its place in rc, nine-grid corners
  // kept unstretched (scaled by the DPI only), faded.
  void DrawImage(const RECT& rc, const TDrawInfo& info, double fraction = 1.0) {
    if (info.IsEmpty() || IsEmpty(rc)) return;
    std::shared_ptr<paint::Image> image = SkinImage(info.sImageName);
    if (!image) return;
    const int iw = image->Width();
    const int ih = image->Height();
    // An unset source means the whole image, and a set one is cut to the image's bounds. For
    // example, 0,0,200,50 on a 100x40 image becomes 0,0,100,40.
    RECT src = IsZero(info.rcSource) ? RECT{0, 0, iw, ih} : info.rcSource;
    src.right = std::min<LONG>(src.right, iw);
    src.bottom = std::min<LONG>(src.bottom, ih);
    src.left = std::max<LONG>(src.left, 0);
    src.top = std::max<LONG>(src.top, 0);
    RECT dst = rc;
    // rcDest is an offset inside rc in unscaled units. If S gives 3,3,27,27 for rc at left 100 and
    // top 10, dst becomes 103,13,127,37.
    if (!IsZero(info.rcDest)) {
      const RECT d = S(info.rcDest);
      dst = RECT{rc.left + d.left, rc.top + d.top, rc.left + d.right, rc.top + d.bottom};
    }
    // The fade byte becomes the device's 0..1 alpha: 255 gives 1.0 and 128 gives about 0.5.
    const double alpha = info.uFade / 255.0;
    if (fraction < 1.0) {
      // A progress bar's filled part: the corners stay whole, a plain image is cut in proportion.
      dst.right = dst.left + static_cast<LONG>(std::lround((dst.right - dst.left) * fraction));
      if (IsZero(info.rcCorner))
        src.right = src.left + static_cast<LONG>(std::lround((src.right - src.left) * fraction));
    }
    if (!IsEmpty(src) && !IsEmpty(dst)) DrawNineGrid(*image, src, dst, info.rcCorner, alpha);
  }

  // Each control is clipped to the part of it inside the clip its parent passed, and its children
  // get that same part as their clip, so nothing spills outside its ancestors. Save and Restore
  // bracket the whole control.
  void Paint(CControlUI* c, const RECT& clip) {
    if (!c || !c->IsVisible()) return;
    const RECT rc = c->GetPos();
    const RECT visible = Intersect(rc, clip);
    // A control that is hidden or clipped out is skipped together with all of its children.
    if (IsEmpty(visible)) return;
    device_.Save();
    device_.ClipRect(visible);

    // Layers go bottom to top: background colour, background image, progress fill, button state
    // image, text, then the children.
    FillRect(rc, c->GetBkColor());
    DrawImage(rc, c->GetBkImageInfo());
    if (auto* progress = static_cast<CProgressUI*>(c->GetInterface(_T("Progress")))) {
      const int range = progress->GetMaxValue() - progress->GetMinValue();
      // For example, min 0, max 200 and value 50 give 0.25. A zero or negative range gives 0, and
      // then no fill is drawn.
      double f = range > 0 ? double(progress->GetValue() - progress->GetMinValue()) / range : 0.0;
      f = std::clamp(f, 0.0, 1.0);
      if (f > 0.0) {
        TDrawInfo fore = ParseDrawInfo(progress->GetForeImage());
        if (progress->IsHorizontal()) {
          DrawImage(rc, fore, f);
        } else {
          // Filled from the bottom up.
          RECT part = rc;
          // For example, with top 0, bottom 100 and f 0.25 the part starts at 75. The image is
          // drawn whole into that shorter rectangle, not cut by a fraction.
          part.top = rc.bottom - static_cast<LONG>(std::lround((rc.bottom - rc.top) * f));
          DrawImage(part, fore);
        }
      }
    }
    if (auto* button = static_cast<CButtonUI*>(c->GetInterface(_T("Button"))))
      DrawImage(rc, button->GetStateImage());
    if (auto* label = static_cast<CLabelUI*>(c->GetInterface(_T("Label")))) PaintText(label, rc);

    if (auto* container = static_cast<CContainerUI*>(c->GetInterface(_T("Container")))) {
      // Children are clipped to this control's visible part, not to its full position.
      for (int i = 0; i < container->GetCount(); ++i) Paint(container->GetItemAt(i), visible);
    }
    device_.Restore();
  }

 private:
  void DrawPart(const paint::Image& image, double sx, double sy, double sw, double sh, double dx, double dy,
                double dw, double dh, double alpha) {
    // Zero-sized cells occur when corners take a whole side, and they are skipped.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    device_.DrawImagePart(image, sx, sy, sw, sh, dx, dy, dw, dh, alpha);
  }

  void DrawNineGrid(const paint::Image& image, const RECT& src, const RECT& dst, const RECT& corner,
                    double alpha) {
    if (IsZero(corner)) {
      DrawPart(image, src.left, src.top, src.right - src.left, src.bottom - src.top, dst.left, dst.top,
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
    // When the scaled corners overflow the destination, the width is shared between them in
    // proportion. For example, dw 30 with dl 24 and dr 16 gives dl = 30*24/40 = 18 and dr = 12.
    if (dl + dr > dw) {
      dl = dw * dl / std::max(dl + dr, 1);
      dr = dw - dl;
    }
    if (dt + db > dh) {
      dt = dh * dt / std::max(dt + db, 1);
      db = dh - dt;
    }
    // Four edges per axis make three rows and three columns. Corner cells keep their scaled size,
    // edge cells stretch along one axis, and the centre stretches along both.
    const double sx[4] = {double(src.left), double(src.left + cl), double(src.right - cr), double(src.right)};
    const double sy[4] = {double(src.top), double(src.top + ct), double(src.bottom - cb), double(src.bottom)};
    const double dx[4] = {double(dst.left), double(dst.left + dl), double(dst.right - dr), double(dst.right)};
    const double dy[4] = {double(dst.top), double(dst.top + dt), double(dst.bottom - db), double(dst.bottom)};
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col)
        DrawPart(image, sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row], dx[col], dy[row],
                 dx[col + 1] - dx[col], dy[row + 1] - dy[row], alpha);
  }

  void PaintText(CLabelUI* label, const RECT& rc) {
    // Colour priority: the disabled colour when disabled and set; otherwise, for buttons, pushed
    // before hot; otherwise the normal text colour.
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
    // A colour of 0 counts as unset and becomes opaque black.
    if (color == 0) color = 0xFF000000;
    const RECT pad = S(label->GetTextPadding());
    const RECT box{rc.left + pad.left, rc.top + pad.top, rc.right - pad.right, rc.bottom - pad.bottom};
    const TFontInfo* font = pm_->GetFontInfo(label->GetDrawnFont());
    const std::wstring text = label->GetText();
    auto* edit = static_cast<CEditUI*>(label->GetInterface(_T("Edit")));
    // A focused edit is drawn even when empty so its caret shows. Other labels draw only when they
    // have text and a non-empty box.
    if (edit && edit->IsFocused())
      DrawEditText(box, *edit, text, *font, color);
    else if (!text.empty() && !IsEmpty(box))
      device_.DrawText(box, text, *font, color, label->GetTextStyle());
  }

  // A focused edit's line: scrolled by the edit, the selection highlighted, the caret where the edit has it.
  void DrawEditText(const RECT& box, CEditUI& edit, const std::wstring& wide, const TFontInfo& font,
                    DWORD color) {
    if (IsEmpty(box)) return;
    // line.carets holds an x offset for each caret index. The selection ends and the caret are
    // looked up in it.
    const paint::TextLine line = device_.SetLine(wide, font);
    const std::vector<int>& positions = line.carets;
    const int lineHeight =
        wide.empty() ? static_cast<int>(std::lround(font.iSize * scale_ * 1.3)) : line.height;
    // The edit's scroll offset moves the whole line left, and the clip to box hides what is
    // scrolled out.
    const int x = box.left - edit.GetScrollOffset();
    const int top = box.top + (box.bottom - box.top - lineHeight) / 2;

    device_.Save();
    device_.ClipRect(box);
    const RECT selection{x + positions[static_cast<size_t>(edit.GetSelStart())], top,
                         x + positions[static_cast<size_t>(edit.GetSelEnd())], top + lineHeight};
    // The full line is drawn in the text colour first. The selection is then filled and the line
    // drawn again in the highlight text colour, clipped to the selection, so only the selected
    // glyphs change colour.
    if (!wide.empty()) device_.DrawLine(x, top, color);
    if (!IsEmpty(selection)) {
      // The selected part in the highlight colours over its background.
      FillRect(selection, kHighlight);
      device_.Save();
      device_.ClipRect(RECT{selection.left, selection.top, selection.right, selection.top + lineHeight});
      device_.DrawLine(x, top, kHighlightText);
      device_.Restore();
    }
    if (edit.IsCaretShown() && !edit.IsReadOnly()) {
      // The caret is held to the box's last column so it stays visible at the end of a full line.
      // It is at least one pixel wide, or S(1) when that is larger.
      const int at = std::min<int>(box.right - 1, x + positions[static_cast<size_t>(edit.GetCaret())]);
      FillRect(RECT{at, top, at + std::max(1, S(1)), top + lineHeight}, color);
    }
    device_.Restore();
  }

  // Windows' default highlight colours.
  static constexpr DWORD kHighlight = 0xFF0078D7;
  static constexpr DWORD kHighlightText = 0xFFFFFFFF;

  // Neither the manager nor the device is owned, and both must outlive the Canvas.
  CPaintManagerUI* pm_;
  paint::Device& device_;
  double scale_ = 1.0;
};

// ---- the paint step's memory of each window

struct WindowPaintState {
  std::string pageSignature;  // pages and progress values shown at the last snapshot
};

struct PaintStates {
  // lock guards windows. counter is atomic and numbers the snapshots across all windows of the
  // process.
  std::mutex lock;
  // An entry is created on a window's first paint with a snapshot folder and stays until Forget.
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
    // Several tab layouts are joined with '-', for example "wizardTab1-options0". Tabs inside
    // hidden or non-container parents are not reached.
    if (!out.empty()) out += "-";
    std::string name = native::WideToUtf8(tab->GetName());
    out += (name.empty() ? "tab" : name) + std::to_string(tab->GetCurSel());
  }
  for (int i = 0; i < container->GetCount(); ++i) CollectPages(container->GetItemAt(i), out);
}

// The values of the visible progress bars, in tree order: a new value is a new picture of the page.
void CollectProgress(CControlUI* c, std::string& out) {
  if (!c || !c->IsVisible()) return;
  // For example, two bars at 40 and 75 add " 40 75".
  if (auto* bar = static_cast<CProgressUI*>(c->GetInterface(_T("Progress"))))
    out += " " + std::to_string(bar->GetValue());
  if (auto* container = static_cast<CContainerUI*>(c->GetInterface(_T("Container"))))
    for (int i = 0; i < container->GetCount(); ++i) CollectProgress(container->GetItemAt(i), out);
}

// The controls that take clicks (buttons, edits) over the caption area.
void CollectCaptionControls(CControlUI* c, const RECT& caption, std::vector<RECT>& out) {
  if (!c || !c->IsVisible()) return;
  // A control off the caption is skipped along with all of its children.
  if (IsEmpty(Intersect(c->GetPos(), caption))) return;
  // Tab-stop controls count as taking clicks. Their full positions are stored, not the part over
  // the caption.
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
  // An unset or empty variable turns snapshots off, so a returned folder is never empty.
  const char* value = std::getenv(kSnapshotDirVariable);
  return value && *value ? value : nullptr;
}

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// One page change of a window in the snapshot folder, made when missing: "<n>-<window class>-<pages>.png",
// n counting the process's snapshots from 001. Returns its path without the extension.
std::string WriteSnapshot(HWND hwnd, const CPaintSurface& frame, const std::string& folder,
                          const std::string& pages) {
  std::error_code missing;
  // The error code keeps a failure from throwing. It shows up later as a failed WritePng.
  std::filesystem::create_directories(std::filesystem::u8path(folder), missing);
  WCHAR cls[256] = {0};
  ::GetClassNameW(hwnd, cls, 256);
  char number[64];
  // The first snapshot is numbered "001-". From 1000 on, the number simply grows wider.
  std::snprintf(number, sizeof number, "%03d-", ++States().counter);
  std::string stem = folder;
  if (stem.back() != '/' && stem.back() != kPathSeparator) stem += kPathSeparator;
  stem += number + FileSafe(native::WideToUtf8(cls)) + "-" + FileSafe(pages);
  const std::string path = stem + ".png";
  // A failed write is only reported. The stem is still returned, so the layout dump is written
  // anyway.
  if (!frame.WritePng(path)) std::fprintf(stderr, "duilib: cannot write the snapshot %s\n", path.c_str());
  return stem;
}
}  // namespace

// Paints one control and its children onto a given surface, clipped to that surface, with a device
// that lives only for this call.
void CPainter::PaintControl(CPaintManagerUI* pManager, CControlUI* pControl, CPaintSurface& target) {
  if (!pManager || !pControl) return;
  std::unique_ptr<paint::Device> device = paint::NewDevice(target, pManager);
  Canvas canvas(pManager, *device);
  canvas.Paint(pControl, RECT{0, 0, target.GetWidth(), target.GetHeight()});
}

std::unique_ptr<CPaintSurface> CPainter::PaintWindow(CPaintManagerUI* pManager,
                                                     const TPaintOptions& options) {
  if (!pManager) return nullptr;
  // Layout is brought up to date first so control positions match the client size.
  pManager->UpdateLayout();
  const SIZE client = pManager->GetClientSize();
  const TWindowAttributes& attrs = pManager->GetWindowAttributes();
  const CDPI& dpi = *pManager->GetDPIObj();
  // A shadow is drawn only when the options ask for it and the window attributes give both a size
  // and an image.
  const bool shadow = options.bShadow && attrs.iShadowSize > 0 && !attrs.sShadowImage.empty();
  const int margin = shadow ? dpi.Scale(attrs.iShadowSize) : 0;
  // The surface grows by the margin on every side. For example, a 400x300 client with a scaled
  // margin of 12 gives 424x324.
  auto surface = std::make_unique<CPaintSurface>(client.cx + 2 * margin, client.cy + 2 * margin);
  {
    std::unique_ptr<paint::Device> device = paint::NewDevice(*surface, pManager);
    Canvas canvas(pManager, *device);
    if (shadow) {
      TDrawInfo info = ParseDrawInfo(attrs.sShadowImage.c_str());
      // The attribute's shadow corners replace any corners the description set.
      info.rcCorner = attrs.rcShadowCorner;
      canvas.DrawImage(RECT{0, 0, surface->GetWidth(), surface->GetHeight()}, info);
    }
    // From here on, the client is drawn at (margin, margin), and the rounded-corner clip is placed
    // in those shifted coordinates.
    device->Translate(margin, margin);
    const SIZE round = attrs.szRoundCorner;
    if (round.cx > 0 && round.cy > 0)
      device->ClipRoundRect(client.cx, client.cy, dpi.Scale(round.cx), dpi.Scale(round.cy));
    canvas.Paint(pManager->GetRoot(), RECT{0, 0, client.cx, client.cy});
  }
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
  // Snapshots are considered only with a folder set and a visible, non-minimised window.
  if (folder && ::IsWindowVisible(hwnd) && !::IsIconic(hwnd)) {
    pManager->UpdateLayout();
    CollectPages(pManager->GetRoot(), pages);
    if (pages.empty()) pages = "main";
    std::string signature = pages;
    // The signature is the page string plus progress values, so a new page or a moved progress bar
    // makes a new snapshot.
    CollectProgress(pManager->GetRoot(), signature);
    PaintStates& states = States();
    std::lock_guard<std::mutex> guard(states.lock);
    // operator[] makes an empty signature for a new window. The signature is never empty, since
    // pages is at least "main", so a window's first such paint always snapshots.
    std::string& last = states.windows[hwnd].pageSignature;
    snapshot = last != signature;
    last = signature;
  }
  // A window that is neither shown on the display nor due a snapshot is not painted at all.
  if (!shown && !snapshot) return;
  std::unique_ptr<CPaintSurface> frame = PaintWindow(pManager);
  if (shown) {
    const RECT c = pManager->GetDPIObj()->Scale(pManager->GetWindowAttributes().rcCaption);
    const SIZE client = pManager->GetClientSize();
    // The caption's right is measured in from the client's right edge, while its bottom is
    // absolute. A client 800 wide with a scaled caption of 0,0,100,32 gives 0,0,700,32.
    const RECT caption{c.left, c.top, client.cx - c.right, c.bottom};
    std::vector<RECT> controls;
    CollectCaptionControls(pManager->GetRoot(), caption, controls);
    display::SetCaption(hwnd, caption, controls);
    display::Present(hwnd, *frame);
  }
  // The layout dump goes next to the PNG, with the same stem and ".json".
  if (snapshot) WriteLayoutDump(pManager, WriteSnapshot(hwnd, *frame, folder, pages) + ".json");
}

// Dropping the entry means a window later given the same handle starts with no signature and
// snapshots again.
void CPainter::Forget(HWND hWnd) {
  PaintStates& states = States();
  std::lock_guard<std::mutex> guard(states.lock);
  states.windows.erase(hWnd);
}

// Later lookups read and decode the files again. Images already held elsewhere through shared_ptr
// stay alive.
void CPainter::ClearImageCache() {
  ImageCache& cache = Images();
  std::lock_guard<std::mutex> guard(cache.lock);
  cache.images.clear();
}
}  // namespace DuiLib
