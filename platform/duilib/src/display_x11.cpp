#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "duilib/control.h"
#include "duilib/display.h"
#include "duilib/manager.h"
#include "duilib/painter.h"
#include "duilib/window.h"
#include "win32/codec.h"

// After the toolkit's headers: Xlib's macros clash with their names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>

#undef None
#undef Status
constexpr unsigned long kNoXid = 0L;

namespace DuiLib {
namespace display {
bool CanShowWindows() { return true; }

namespace {
enum : WPARAM { kExpose = 1, kMoved = 2 };

struct XWin {
  Window xid = kNoXid;
  bool mapped = false;
  bool iconic = false;
  RECT rect{0, 0, 0, 0};
  std::wstring title;
  HWND owner = nullptr;
  bool layered = false;
  cairo_surface_t* target = nullptr;  // the X window as a cairo surface
  cairo_surface_t* frame = nullptr;   // the last frame shown
  RECT caption{0, 0, 0, 0};           // client coordinates: a press here moves the window
  std::vector<RECT> captionControls;  // ... unless it is on one of these
  int pressRootX = 0;
  int pressRootY = 0;
  bool moving = false;
  int moveStartX = 0;
  int moveStartY = 0;
};

struct Connection {
  std::mutex lock;  // the window records
  ::Display* dpy = nullptr;
  Atom wmProtocols = 0, wmDelete = 0, netWmName = 0, utf8String = 0, motifHints = 0, netWmPid = 0,
       netWmType = 0, netWmTypeDialog = 0, netWmTypeNormal = 0;
  std::map<HWND, XWin> windows;
  std::map<Window, HWND> byXid;
};

// Opened once; never closed, since any thread may still wait on it while the process ends.
Connection& X() {
  static Connection* c = [] {
    auto* conn = new Connection;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return conn;
    XInitThreads();
    conn->dpy = XOpenDisplay(nullptr);
    if (!conn->dpy) {
      std::fprintf(stderr, "duilib: cannot open the display %s; the windows run without one\n", name);
      return conn;
    }
    conn->wmProtocols = XInternAtom(conn->dpy, "WM_PROTOCOLS", False);
    conn->wmDelete = XInternAtom(conn->dpy, "WM_DELETE_WINDOW", False);
    conn->netWmName = XInternAtom(conn->dpy, "_NET_WM_NAME", False);
    conn->utf8String = XInternAtom(conn->dpy, "UTF8_STRING", False);
    conn->motifHints = XInternAtom(conn->dpy, "_MOTIF_WM_HINTS", False);
    conn->netWmPid = XInternAtom(conn->dpy, "_NET_WM_PID", False);
    conn->netWmType = XInternAtom(conn->dpy, "_NET_WM_WINDOW_TYPE", False);
    conn->netWmTypeDialog = XInternAtom(conn->dpy, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    conn->netWmTypeNormal = XInternAtom(conn->dpy, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    return conn;
  }();
  return *c;
}

bool Inside(const RECT& rc, POINT pt) {
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

int Width(const RECT& rc) { return std::max<int>(1, rc.right - rc.left); }
int Height(const RECT& rc) { return std::max<int>(1, rc.bottom - rc.top); }

void SetTitle(Connection& c, Window xid, const std::wstring& title) {
  const std::string utf8 = win32::WideToUtf8(title);
  XChangeProperty(c.dpy, xid, c.netWmName, c.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
  XStoreName(c.dpy, xid, utf8.c_str());
}

// A fixed size: the skin's windows do not resize.
void SetSizeHints(Connection& c, const XWin& w) {
  XSizeHints* hints = XAllocSizeHints();
  hints->flags = USPosition | USSize | PMinSize | PMaxSize;
  hints->x = w.rect.left;
  hints->y = w.rect.top;
  hints->width = hints->min_width = hints->max_width = Width(w.rect);
  hints->height = hints->min_height = hints->max_height = Height(w.rect);
  XSetWMNormalHints(c.dpy, w.xid, hints);
  XFree(hints);
}

void Create(Connection& c, HWND hwnd, XWin& w) {
  const int screen = DefaultScreen(c.dpy);
  XSetWindowAttributes attrs{};
  attrs.background_pixmap = kNoXid;
  attrs.bit_gravity = NorthWestGravity;
  attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     EnterWindowMask | LeaveWindowMask | StructureNotifyMask | KeyPressMask;
  w.xid = XCreateWindow(c.dpy, RootWindow(c.dpy, screen), w.rect.left, w.rect.top, Width(w.rect),
                        Height(w.rect), 0, CopyFromParent, InputOutput, CopyFromParent,
                        CWBackPixmap | CWBitGravity | CWEventMask, &attrs);
  c.byXid[w.xid] = hwnd;
  SetTitle(c, w.xid, w.title);
  SetSizeHints(c, w);
  WCHAR cls[256] = {0};
  ::GetClassNameW(hwnd, cls, 256);
  std::string className = win32::WideToUtf8(cls);
  std::string instance = "zvx-setup";
  XClassHint classHint{&instance[0], &className[0]};
  XSetClassHint(c.dpy, w.xid, &classHint);
  XSetWMProtocols(c.dpy, w.xid, &c.wmDelete, 1);
  // No frame from the window manager: the skin draws the caption and its buttons.
  const unsigned long motif[5] = {2, 0, 0, 0, 0};
  XChangeProperty(c.dpy, w.xid, c.motifHints, c.motifHints, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(motif), 5);
  const unsigned long pid = static_cast<unsigned long>(::getpid());
  XChangeProperty(c.dpy, w.xid, c.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  Atom type = c.netWmTypeNormal;
  auto owner = w.owner ? c.windows.find(w.owner) : c.windows.end();
  if (owner != c.windows.end()) {
    XSetTransientForHint(c.dpy, w.xid, owner->second.xid);
    type = c.netWmTypeDialog;
  }
  XChangeProperty(c.dpy, w.xid, c.netWmType, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
  w.target =
      cairo_xlib_surface_create(c.dpy, w.xid, DefaultVisual(c.dpy, screen), Width(w.rect), Height(w.rect));
}

void Destroy(Connection& c, HWND hwnd) {
  auto it = c.windows.find(hwnd);
  if (it == c.windows.end()) return;
  XWin& w = it->second;
  if (w.target) cairo_surface_destroy(w.target);
  if (w.frame) cairo_surface_destroy(w.frame);
  if (w.xid != kNoXid) {
    c.byXid.erase(w.xid);
    XDestroyWindow(c.dpy, w.xid);
    XFlush(c.dpy);
  }
  c.windows.erase(it);
}

// Brings the X window in line with the window's state.
void Sync(HWND hwnd) {
  Connection& c = X();
  if (!c.dpy) return;
  CPaintManagerUI* pm = CPaintManagerUI::FromWindow(hwnd);
  std::lock_guard<std::mutex> guard(c.lock);
  if (!::IsWindow(hwnd) || !pm) {
    Destroy(c, hwnd);
    return;
  }
  const bool visible = ::IsWindowVisible(hwnd) != FALSE;
  const bool iconic = ::IsIconic(hwnd) != FALSE;
  RECT rect{0, 0, 0, 0};
  ::GetWindowRect(hwnd, &rect);
  WCHAR title[512] = {0};
  ::GetWindowTextW(hwnd, title, 512);

  auto it = c.windows.find(hwnd);
  if (it == c.windows.end()) {
    if (!visible) return;
    XWin w;
    w.rect = rect;
    w.title = title;
    w.owner = ::GetWindow(hwnd, GW_OWNER);
    w.layered = pm->IsLayered();
    it = c.windows.emplace(hwnd, w).first;
    Create(c, hwnd, it->second);
  }
  XWin& w = it->second;
  w.layered = pm->IsLayered();
  const bool resized = Width(rect) != Width(w.rect) || Height(rect) != Height(w.rect);
  const bool moved = (rect.left != w.rect.left || rect.top != w.rect.top) && !w.moving;
  if (resized || moved) {
    if (w.moving) rect = RECT{w.rect.left, w.rect.top, w.rect.left + Width(rect), w.rect.top + Height(rect)};
    w.rect = rect;
    SetSizeHints(c, w);
    XMoveResizeWindow(c.dpy, w.xid, rect.left, rect.top, Width(rect), Height(rect));
    if (resized) cairo_xlib_surface_set_size(w.target, Width(rect), Height(rect));
  }
  if (w.title != title) {
    w.title = title;
    SetTitle(c, w.xid, w.title);
  }
  if (visible && !iconic && (!w.mapped || w.iconic)) {
    XMapRaised(c.dpy, w.xid);
    w.mapped = true;
  } else if (visible && iconic && !w.iconic) {
    XIconifyWindow(c.dpy, w.xid, DefaultScreen(c.dpy));
  } else if (!visible && w.mapped) {
    XWithdrawWindow(c.dpy, w.xid, DefaultScreen(c.dpy));
    w.mapped = false;
  }
  w.iconic = iconic;
  XFlush(c.dpy);
}

void Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { ::PostMessageW(hwnd, msg, wParam, lParam); }

LPARAM Point(int x, int y) { return MAKELPARAM(static_cast<short>(x), static_cast<short>(y)); }

void PostKey(HWND hwnd, XKeyEvent& key) {
  char buffer[8];
  KeySym sym = 0;
  XLookupString(&key, buffer, sizeof buffer, &sym, nullptr);
  switch (sym) {
    case XK_Return:
    case XK_KP_Enter:
      Post(hwnd, WM_KEYDOWN, VK_RETURN, 0);
      Post(hwnd, WM_CHAR, 0x0D, 0);
      return;
    case XK_Escape:
      Post(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
      return;
    case XK_BackSpace:
      Post(hwnd, WM_KEYDOWN, VK_BACK, 0);
      Post(hwnd, WM_CHAR, 0x08, 0);
      return;
    case XK_Tab:
      Post(hwnd, WM_KEYDOWN, VK_TAB, 0);
      return;
    default:
      break;
  }
  unsigned long ch = 0;
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF))
    ch = sym;
  else if ((sym & 0xFF000000UL) == 0x01000000UL)
    ch = sym & 0x00FFFFFFUL;
  if (ch != 0 && ch <= 0xFFFF) Post(hwnd, WM_CHAR, static_cast<WPARAM>(ch), 0);
}

// One X event as the window's messages.
void Dispatch(Connection& c, XEvent& ev) {
  HWND hwnd = nullptr;
  {
    std::lock_guard<std::mutex> guard(c.lock);
    auto it = c.byXid.find(ev.xany.window);
    if (it == c.byXid.end()) return;
    hwnd = it->second;
  }
  switch (ev.type) {
    case Expose:
      if (ev.xexpose.count == 0) Post(hwnd, kDisplayMessage, kExpose, 0);
      return;
    case ButtonPress: {
      if (ev.xbutton.button != Button1) return;
      // A press in the caption area, not on a control that takes clicks, moves the window until the release.
      bool move = false;
      {
        std::lock_guard<std::mutex> guard(c.lock);
        XWin& w = c.windows[hwnd];
        const POINT pt{ev.xbutton.x, ev.xbutton.y};
        move = Inside(w.caption, pt);
        for (const RECT& rc : w.captionControls) move = move && !Inside(rc, pt);
        if (move) {
          w.moving = true;
          w.pressRootX = ev.xbutton.x_root;
          w.pressRootY = ev.xbutton.y_root;
          w.moveStartX = w.rect.left;
          w.moveStartY = w.rect.top;
        }
      }
      if (move) return;
      Post(hwnd, WM_MOUSEMOVE, 0, Point(ev.xbutton.x, ev.xbutton.y));
      Post(hwnd, WM_LBUTTONDOWN, 0x0001, Point(ev.xbutton.x, ev.xbutton.y));
      return;
    }
    case ButtonRelease: {
      if (ev.xbutton.button != Button1) return;
      bool wasMoving = false;
      RECT at{0, 0, 0, 0};
      {
        std::lock_guard<std::mutex> guard(c.lock);
        XWin& w = c.windows[hwnd];
        wasMoving = w.moving;
        w.moving = false;
        at = w.rect;
      }
      if (wasMoving)
        Post(hwnd, kDisplayMessage, kMoved, Point(at.left, at.top));
      else
        Post(hwnd, WM_LBUTTONUP, 0, Point(ev.xbutton.x, ev.xbutton.y));
      return;
    }
    case MotionNotify: {
      // Only the last of consecutive motions counts; a motion after a press or release stays behind it.
      XEvent next;
      while (XEventsQueued(c.dpy, QueuedAlready) > 0) {
        XPeekEvent(c.dpy, &next);
        if (next.type != MotionNotify || next.xany.window != ev.xany.window) break;
        XNextEvent(c.dpy, &ev);
      }
      bool moving = false;
      int x = 0, y = 0;
      {
        std::lock_guard<std::mutex> guard(c.lock);
        XWin& w = c.windows[hwnd];
        if (w.moving) {
          moving = true;
          x = w.moveStartX + ev.xmotion.x_root - w.pressRootX;
          y = w.moveStartY + ev.xmotion.y_root - w.pressRootY;
          w.rect = RECT{x, y, x + Width(w.rect), y + Height(w.rect)};
          XMoveWindow(c.dpy, w.xid, x, y);
        }
      }
      if (moving)
        Post(hwnd, kDisplayMessage, kMoved, Point(x, y));
      else
        Post(hwnd, WM_MOUSEMOVE, (ev.xmotion.state & Button1Mask) ? 0x0001 : 0,
             Point(ev.xmotion.x, ev.xmotion.y));
      return;
    }
    case EnterNotify:
      Post(hwnd, WM_MOUSEMOVE, 0, Point(ev.xcrossing.x, ev.xcrossing.y));
      return;
    case LeaveNotify:
      if (ev.xcrossing.mode == NotifyNormal) Post(hwnd, WM_MOUSELEAVE, 0, 0);
      return;
    case KeyPress:
      PostKey(hwnd, ev.xkey);
      return;
    case ClientMessage:
      if (ev.xclient.message_type == c.wmProtocols && static_cast<Atom>(ev.xclient.data.l[0]) == c.wmDelete)
        Post(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return;
    case MapNotify: {
      // The window manager restored a minimised window (from its task bar).
      bool restore = false;
      {
        std::lock_guard<std::mutex> guard(c.lock);
        XWin& w = c.windows[hwnd];
        restore = w.iconic;
      }
      if (restore) Post(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
      return;
    }
    case ConfigureNotify:
      // A window manager that moved the window tells where (a synthetic event in root coordinates).
      if (ev.xconfigure.send_event) {
        std::lock_guard<std::mutex> guard(c.lock);
        XWin& w = c.windows[hwnd];
        if (!w.moving && (ev.xconfigure.x != w.rect.left || ev.xconfigure.y != w.rect.top)) {
          w.rect = RECT{ev.xconfigure.x, ev.xconfigure.y, ev.xconfigure.x + Width(w.rect),
                        ev.xconfigure.y + Height(w.rect)};
          Post(hwnd, kDisplayMessage, kMoved, Point(ev.xconfigure.x, ev.xconfigure.y));
        }
      }
      return;
    default:
      return;
  }
}

void Pump() {
  Connection& c = X();
  if (!c.dpy) return;
  while (XPending(c.dpy) > 0) {
    XEvent ev;
    XNextEvent(c.dpy, &ev);
    Dispatch(c, ev);
  }
}
}  // namespace

bool IsOpen() { return X().dpy != nullptr; }

BOOL PeekMessage(MSG* msg) {
  Pump();
  return ::PeekMessageW(msg, nullptr, 0, 0, PM_REMOVE);
}

BOOL GetMessage(MSG* msg) {
  Connection& c = X();
  if (!c.dpy) return ::GetMessageW(msg, nullptr, 0, 0);
  for (;;) {
    if (PeekMessage(msg)) return msg->message == WM_QUIT ? FALSE : TRUE;
    // Events already read into Xlib's queue do not make the connection readable: serve them first.
    if (XEventsQueued(c.dpy, QueuedAlready) > 0) continue;
    win32::MsgWaitForFd(ConnectionNumber(c.dpy), 250);
  }
}

void Wait(DWORD milliseconds) {
  Connection& c = X();
  if (!c.dpy) {
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds, QS_ALLINPUT);
    return;
  }
  Pump();
  win32::MsgWaitForFd(ConnectionNumber(c.dpy), milliseconds);
}

void Observe(HWND hWnd, UINT uMsg, WPARAM, LPARAM) {
  switch (uMsg) {
    case WM_SHOWWINDOW:
    case WM_SIZE:
    case WM_MOVE:
    case WM_WINDOWPOSCHANGED:
    case WM_SETTEXT:
      Sync(hWnd);
      return;
    case WM_NCDESTROY: {
      CPainter::Forget(hWnd);
      Connection& c = X();
      if (!c.dpy) return;
      std::lock_guard<std::mutex> guard(c.lock);
      Destroy(c, hWnd);
      return;
    }
    default:
      return;
  }
}

LRESULT HandleWindowMessage(HWND hWnd, WPARAM wParam, LPARAM lParam) {
  if (wParam == kExpose) {
    ::InvalidateRect(hWnd, nullptr, FALSE);
  } else if (wParam == kMoved) {
    ::SetWindowPos(hWnd, nullptr, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return 0;
}

bool IsShown(HWND hWnd) {
  Connection& c = X();
  if (!c.dpy) return false;
  std::lock_guard<std::mutex> guard(c.lock);
  auto it = c.windows.find(hWnd);
  return it != c.windows.end() && it->second.mapped && !it->second.iconic;
}

void Present(HWND hWnd, const CPaintSurface& frame) {
  Connection& c = X();
  if (!c.dpy) return;
  std::lock_guard<std::mutex> guard(c.lock);
  auto it = c.windows.find(hWnd);
  if (it == c.windows.end() || !it->second.target) return;
  XWin& w = it->second;
  cairo_surface_t* image = frame.GetCairoSurface();
  cairo_t* cr = cairo_create(w.target);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  if (w.layered && w.owner) {
    auto owner = c.windows.find(w.owner);
    if (owner != c.windows.end() && owner->second.frame) {
      cairo_set_source_surface(cr, owner->second.frame, owner->second.rect.left - w.rect.left,
                               owner->second.rect.top - w.rect.top);
      cairo_paint(cr);
    }
  }
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(w.target);
  if (w.frame) cairo_surface_destroy(w.frame);
  w.frame = cairo_surface_reference(image);
  XFlush(c.dpy);
}

void SetCaption(HWND hWnd, const RECT& caption, const std::vector<RECT>& controls) {
  Connection& c = X();
  if (!c.dpy) return;
  std::lock_guard<std::mutex> guard(c.lock);
  auto it = c.windows.find(hWnd);
  if (it == c.windows.end()) return;
  it->second.caption = caption;
  it->second.captionControls = controls;
}

unsigned long NativeWindow(HWND hWnd) {
  Connection& c = X();
  if (!c.dpy) return 0;
  std::lock_guard<std::mutex> guard(c.lock);
  auto it = c.windows.find(hWnd);
  return it == c.windows.end() ? 0 : it->second.xid;
}
}  // namespace display
}  // namespace DuiLib
