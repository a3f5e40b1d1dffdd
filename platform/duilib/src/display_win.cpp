// The toolkit's windows on Windows: real top-level windows without the system's frame (the skin draws its
// caption and buttons), moved by a press in the skin's caption area (WM_NCHITTEST answers HTCAPTION there),
// minimised and closed by the system (the task bar, Alt+F4: WM_SYSCOMMAND), painted by presenting the
// painter's frame. Input is the system's own: the message loops translate keys into WM_CHAR, and a press
// holds the mouse until its release, as an X pointer grab does. There is no test channel here.
#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "duilib/clipboard.h"
#include "duilib/display.h"
#include "duilib/manager.h"
#include "duilib/painter.h"
#include "test_channel_internal.h"

namespace DuiLib {
namespace display {
namespace {
struct Frame {
  RECT caption{0, 0, 0, 0};           // client coordinates: a press here moves the window
  std::vector<RECT> captionControls;  // ... unless it is on one of these
  bool trackingLeave = false;         // TrackMouseEvent asked for the next WM_MOUSELEAVE
};

struct Frames {
  std::mutex lock;
  std::map<HWND, Frame> windows;
};

Frames& F() {
  static Frames f;
  return f;
}

bool Inside(const RECT& rc, POINT pt) {
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

// The system's frame, caption and edges go: the client area is the whole window. The system menu and the
// minimise box stay, so that the task bar can minimise, restore and close the window. A window whose skin
// asks for a transparent background becomes a layered window.
void MakeFrameless(HWND hWnd) {
  const LONG_PTR style = ::GetWindowLongPtrW(hWnd, GWL_STYLE);
  ::SetWindowLongPtrW(
      hWnd, GWL_STYLE,
      (style & ~(WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX)) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  LONG_PTR exStyle = ::GetWindowLongPtrW(hWnd, GWL_EXSTYLE);
  exStyle &= ~(WS_EX_STATICEDGE | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE | WS_EX_DLGMODALFRAME);
  const CPaintManagerUI* pm = CPaintManagerUI::FromWindow(hWnd);
  if (pm && pm->IsLayered()) exStyle |= WS_EX_LAYERED;
  ::SetWindowLongPtrW(hWnd, GWL_EXSTYLE, exStyle);
  ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT HitTest(HWND hWnd, LPARAM lParam) {
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ::ScreenToClient(hWnd, &pt);
  Frames& f = F();
  std::lock_guard<std::mutex> guard(f.lock);
  auto it = f.windows.find(hWnd);
  if (it == f.windows.end() || !Inside(it->second.caption, pt)) return HTCLIENT;
  for (const RECT& rc : it->second.captionControls)
    if (Inside(rc, pt)) return HTCLIENT;
  return HTCAPTION;
}

// A press's release no longer needs the mouse: let it go before the window handles the release, since a
// click may open a modal box that must have the mouse.
void EndPress(HWND hWnd) {
  if (::GetCapture() == hWnd) ::ReleaseCapture();
}

BITMAPINFO TopDownDib(const CPaintSurface& frame) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = frame.GetWidth();
  info.bmiHeader.biHeight = -frame.GetHeight();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// A layered window shows the frame with its per-pixel alpha (rounded corners, the message box's
// translucent layer over its owner): the system composes it, so no owner's frame is needed here.
void PresentLayered(HWND hWnd, const CPaintSurface& frame) {
  BITMAPINFO info = TopDownDib(frame);
  void* bits = nullptr;
  const HDC screen = ::GetDC(nullptr);
  const HDC memory = ::CreateCompatibleDC(screen);
  const HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) {
    const int stride = frame.GetStride();
    const auto* source = frame.GetBits();
    auto* target = static_cast<unsigned char*>(bits);
    for (int y = 0; y < frame.GetHeight(); ++y)
      std::copy(source + static_cast<size_t>(y) * stride, source + static_cast<size_t>(y + 1) * stride,
                target + static_cast<size_t>(y) * static_cast<size_t>(frame.GetWidth()) * 4);
    const HGDIOBJ old = ::SelectObject(memory, bitmap);
    SIZE size{frame.GetWidth(), frame.GetHeight()};
    POINT origin{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::UpdateLayeredWindow(hWnd, screen, nullptr, &size, memory, &origin, 0, &blend, ULW_ALPHA);
    ::SelectObject(memory, old);
  }
  if (bitmap) ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
}
}  // namespace

bool IsOpen() { return true; }
BOOL GetMessage(MSG* msg) { return ::GetMessageW(msg, nullptr, 0, 0); }
BOOL PeekMessage(MSG* msg) { return ::PeekMessageW(msg, nullptr, 0, 0, PM_REMOVE); }
void Wait(DWORD milliseconds) { ::MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds, QS_ALLINPUT); }
DWORD WaitForObjectOrInput(HANDLE hObject, DWORD milliseconds) {
  // Any unread input ends the wait, not only input that came after the last look at the queue.
  const DWORD count = hObject != nullptr ? 1 : 0;
  return ::MsgWaitForMultipleObjectsEx(count, count ? &hObject : nullptr, milliseconds, QS_ALLINPUT,
                                       MWMO_INPUTAVAILABLE);
}

bool HandleFrameMessage(HWND hWnd, UINT uMsg, WPARAM, LPARAM lParam, LRESULT& lRes) {
  switch (uMsg) {
    case WM_NCCALCSIZE:
      lRes = 0;  // no frame: the client area is the window
      return true;
    case WM_NCHITTEST:
      lRes = HitTest(hWnd, lParam);
      return true;
    case WM_ERASEBKGND:
      lRes = 1;  // the frame covers everything
      return true;
    case WM_LBUTTONUP:
      EndPress(hWnd);
      return false;
    case WM_MOUSELEAVE: {
      Frames& f = F();
      std::lock_guard<std::mutex> guard(f.lock);
      f.windows[hWnd].trackingLeave = false;
      return false;
    }
    default:
      return false;
  }
}

void Observe(HWND hWnd, UINT uMsg, WPARAM, LPARAM lParam) {
  switch (uMsg) {
    case WM_CREATE:
      MakeFrameless(hWnd);
      return;
    case WM_MOUSEMOVE: {
      // Windows sends WM_MOUSELEAVE only when asked, once per request.
      {
        Frames& f = F();
        std::lock_guard<std::mutex> guard(f.lock);
        Frame& frame = f.windows[hWnd];
        if (frame.trackingLeave) return;
        frame.trackingLeave = true;
      }
      TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hWnd, 0};
      ::TrackMouseEvent(&track);
      return;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (::IsWindow(hWnd)) ::SetCapture(hWnd);
      return;
    case WM_DPICHANGED: {
      // The window took the new DPI; it takes the size and place the system suggests for it too.
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      if (suggested && ::IsWindow(hWnd))
        ::SetWindowPos(hWnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return;
    }
    case WM_NCDESTROY: {
      CPainter::Forget(hWnd);
      Frames& f = F();
      std::lock_guard<std::mutex> guard(f.lock);
      f.windows.erase(hWnd);
      return;
    }
    default:
      return;
  }
}

LRESULT HandleWindowMessage(HWND, WPARAM, LPARAM) { return 0; }

bool IsShown(HWND hWnd) { return ::IsWindowVisible(hWnd) && !::IsIconic(hWnd); }

// Layered windows (the skins' transparent ones) are given their frame with UpdateLayeredWindow, which
// keeps its per-pixel alpha; the others are drawn opaque into the window's DC, here inside WM_PAINT.
void Present(HWND hWnd, const CPaintSurface& frame) {
  if (!::IsWindow(hWnd)) return;
  if (::GetWindowLongPtrW(hWnd, GWL_EXSTYLE) & WS_EX_LAYERED) {
    PresentLayered(hWnd, frame);
    return;
  }
  BITMAPINFO info = TopDownDib(frame);
  const HDC dc = ::GetDC(hWnd);
  if (!dc) return;
  ::SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(frame.GetWidth()), static_cast<DWORD>(frame.GetHeight()),
                      0, 0, 0, static_cast<UINT>(frame.GetHeight()), frame.GetBits(), &info, DIB_RGB_COLORS);
  ::ReleaseDC(hWnd, dc);
}

void SetCaption(HWND hWnd, const RECT& caption, const std::vector<RECT>& controls) {
  Frames& f = F();
  std::lock_guard<std::mutex> guard(f.lock);
  Frame& frame = f.windows[hWnd];
  frame.caption = caption;
  frame.captionControls = controls;
}

unsigned long NativeWindow(HWND hWnd) {
  return static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(hWnd));
}

// The system clipboard carries the CLIPBOARD selection; Windows has no PRIMARY, so that one stays in the
// process (clipboard::OwnText).
void OwnSelection(HWND hWnd, bool primary) {
  if (primary) return;
  const std::optional<std::wstring> text = clipboard::OwnText(clipboard::Selection::Clipboard);
  if (!text || !::OpenClipboard(hWnd)) return;
  ::EmptyClipboard();
  const size_t bytes = (text->size() + 1) * sizeof(WCHAR);
  if (HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* target = ::GlobalLock(memory)) {
      std::copy(text->c_str(), text->c_str() + text->size() + 1, static_cast<WCHAR*>(target));
      ::GlobalUnlock(memory);
      if (!::SetClipboardData(CF_UNICODETEXT, memory)) ::GlobalFree(memory);
    } else {
      ::GlobalFree(memory);
    }
  }
  ::CloseClipboard();
}

std::optional<std::wstring> ClipboardBlockText(HGLOBAL block) {
  const auto* source = static_cast<const WCHAR*>(::GlobalLock(block));
  if (source == nullptr) return std::nullopt;
  const size_t units = ::GlobalSize(block) / sizeof(WCHAR);
  std::wstring text(source, std::find(source, source + units, L'\0'));
  ::GlobalUnlock(block);
  return text;
}

bool RequestSelection(HWND hWnd, bool primary, std::function<void(const std::wstring&)> receive) {
  if (primary || !::OpenClipboard(hWnd)) return false;
  std::optional<std::wstring> text;
  if (HANDLE memory = ::GetClipboardData(CF_UNICODETEXT)) text = ClipboardBlockText(memory);
  ::CloseClipboard();
  if (text) CPaintManagerUI::PostTask(hWnd, [text = *text, receive = std::move(receive)] { receive(text); });
  return true;
}
}  // namespace display

namespace testchannel {
void EnsureStarted() {}
bool IsOn() { return false; }
LRESULT HandleWindowMessage(HWND, WPARAM, LPARAM) { return 0; }
}  // namespace testchannel
}  // namespace DuiLib
