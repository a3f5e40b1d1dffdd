/*
 * Mirrors the toolkit's windows onto X, where each visible HWND gets an X window of its own.
 * Observe hears the window's show, size, move and title messages, and Sync creates, moves, maps,
 * minimises or withdraws the X window to match. Pump, reached through PeekMessage, GetMessage and
 * Wait, reads X events, and Dispatch turns them into posted window messages. Caption drags are
 * carried out on the X side and reported back as kDisplayMessage/kMoved, which HandleWindowMessage
 * applies with SetWindowPos; Present paints the painter's frame with cairo. One Connection, with
 * its mutex over the window records, is shared by all of these; without a display, waits fall back
 * to the system's message waits and the other calls do nothing.
 */
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "duilib/clipboard.h"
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
// The X value for no window, atom or property, written out because None is undefined above.
constexpr unsigned long kNoXid = 0L;

namespace DuiLib {
namespace display {
namespace {
// wParam of kDisplayMessage: kExpose asks HandleWindowMessage to repaint, and kMoved carries the
// window's new top-left in lParam.
enum : WPARAM { kExpose = 1, kMoved = 2 };

// The X side of one HWND, kept in Connection::windows; Sync makes it the first time the window is
// visible.
struct XWin {
  // Stays kNoXid until Create runs.
  Window xid = kNoXid;
  // Whether Sync last mapped the X window; IsShown and the map/withdraw choice in Sync read it.
  bool mapped = false;
  // The window's IsIconic as of the last Sync; MapNotify reads it to tell a restore by the window
  // manager from one done by Sync.
  bool iconic = false;
  // Screen rectangle last given to X; during a drag, motion events set it and Sync does not move
  // the X window back.
  RECT rect{0, 0, 0, 0};
  std::wstring title;
  // The owner at creation: it gives the transient-for hint, and Present draws its last frame under
  // a layered window.
  HWND owner = nullptr;
  bool layered = false;
  cairo_surface_t* target = nullptr;  // the X window as a cairo surface
  // A reference to the painter's surface last shown, kept so that owned layered windows can draw
  // it beneath their own frame.
  cairo_surface_t* frame = nullptr;   // the last frame shown
  RECT caption{0, 0, 0, 0};           // client coordinates: a press here moves the window
  std::vector<RECT> captionControls;  // ... unless it is on one of these
  // Root coordinates of the press that began a drag.
  int pressRootX = 0;
  int pressRootY = 0;
  // Set by a press in the caption and cleared on its release; while it is set, motion moves the X
  // window and the window's own position changes are not sent to X.
  bool moving = false;
  // The window's left/top at the press: the new position is this plus the pointer's travel since
  // the press.
  int moveStartX = 0;
  int moveStartY = 0;
  // SyncModifiers compares each event's state with this, so only changes become key messages.
  unsigned modifiers = 0;  // ShiftMask, ControlMask, Mod1Mask as last told to the window
};

// A selection asked of another client for a window.
struct SelectionWait {
  // The window whose task queue gets the text once the owner answers.
  HWND hwnd = nullptr;
  std::function<void(const std::wstring&)> receive;
};

// The process's one X connection. The mutex guards windows, byXid and waits, while lastTime is
// atomic so that Dispatch can write it without the lock.
struct Connection {
  std::mutex lock;  // the window records
  ::Display* dpy = nullptr;
  // Interned once in X(); all stay 0 when no display is open.
  Atom wmProtocols = 0, wmDelete = 0, netWmName = 0, utf8String = 0, motifHints = 0, netWmPid = 0,
       netWmType = 0, netWmTypeDialog = 0, netWmTypeNormal = 0, clipboard = 0, targets = 0, text = 0,
       transfer = 0;
  std::map<HWND, XWin> windows;
  // The reverse of windows: Dispatch routes events by it, and RequestSelection uses it to tell
  // whether a selection's owner is in this process.
  std::map<Window, HWND> byXid;
  // An entry goes when its answer arrives or its window is destroyed; a second request by the same
  // window for the same selection replaces the first.
  std::map<std::pair<Window, Atom>, SelectionWait> waits;  // (requestor, selection)
  // Used as the time of XSetSelectionOwner; it stays CurrentTime until the first press or key
  // press.
  std::atomic<Time> lastTime{CurrentTime};                 // of the last user input
};

// Opened once; never closed, since any thread may still wait on it while the process ends.
Connection& X() {
  // Runs once. Without DISPLAY, or when opening fails, dpy stays null, and every entry point
  // checks it before touching Xlib.
  static Connection* c = [] {
    auto* conn = new Connection;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return conn;
    // Must come before the display is opened, so that Xlib locks the connection for the several
    // threads that may reach it.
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
    conn->clipboard = XInternAtom(conn->dpy, "CLIPBOARD", False);
    conn->targets = XInternAtom(conn->dpy, "TARGETS", False);
    conn->text = XInternAtom(conn->dpy, "TEXT", False);
    // The property on the requesting window into which XConvertSelection asks the owner to put the
    // text.
    conn->transfer = XInternAtom(conn->dpy, "ZVX_SELECTION", False);
    return conn;
  }();
  return *c;
}

// Half-open: {0,0,10,10} contains (9,9) but not (10,0) or (0,10).
bool Inside(const RECT& rc, POINT pt) {
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

// At least 1, because X refuses windows of zero size; an empty RECT gives 1×1.
int Width(const RECT& rc) { return std::max<int>(1, rc.right - rc.left); }
int Height(const RECT& rc) { return std::max<int>(1, rc.bottom - rc.top); }

// Sets both the UTF-8 _NET_WM_NAME and the legacy WM_NAME, for window managers that read only one
// of them.
void SetTitle(Connection& c, Window xid, const std::wstring& title) {
  const std::string utf8 = win32::WideToUtf8(title);
  XChangeProperty(c.dpy, xid, c.netWmName, c.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
  XStoreName(c.dpy, xid, utf8.c_str());
}

// A fixed size: the skin's windows do not resize.
void SetSizeHints(Connection& c, const XWin& w) {
  // Minimum and maximum equal the size, and the user-given position asks the window manager to
  // keep the window at rect.
  XSizeHints* hints = XAllocSizeHints();
  hints->flags = USPosition | USSize | PMinSize | PMaxSize;
  hints->x = w.rect.left;
  hints->y = w.rect.top;
  hints->width = hints->min_width = hints->max_width = Width(w.rect);
  hints->height = hints->min_height = hints->max_height = Height(w.rect);
  XSetWMNormalHints(c.dpy, w.xid, hints);
  XFree(hints);
}

// The caller holds c.lock and has already put w into c.windows. The byXid entry lets Dispatch find
// this window's events.
void Create(Connection& c, HWND hwnd, XWin& w) {
  const int screen = DefaultScreen(c.dpy);
  XSetWindowAttributes attrs{};
  // No background and north-west gravity: X does not clear the window or move its contents on
  // expose or resize, so the last frame stays until Present replaces it.
  attrs.background_pixmap = kNoXid;
  attrs.bit_gravity = NorthWestGravity;
  // Exactly the events that Dispatch turns into messages.
  attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     EnterWindowMask | LeaveWindowMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask;
  w.xid = XCreateWindow(c.dpy, RootWindow(c.dpy, screen), w.rect.left, w.rect.top, Width(w.rect),
                        Height(w.rect), 0, CopyFromParent, InputOutput, CopyFromParent,
                        CWBackPixmap | CWBitGravity | CWEventMask, &attrs);
  c.byXid[w.xid] = hwnd;
  SetTitle(c, w.xid, w.title);
  SetSizeHints(c, w);
  // The HWND's class name becomes the WM_CLASS class, and the instance part is fixed.
  WCHAR cls[256] = {0};
  ::GetClassNameW(hwnd, cls, 256);
  std::string className = win32::WideToUtf8(cls);
  std::string instance = "zvx-setup";
  XClassHint classHint{&instance[0], &className[0]};
  XSetClassHint(c.dpy, w.xid, &classHint);
  // With WM_DELETE_WINDOW, the window manager's close request arrives as a ClientMessage, which
  // Dispatch turns into SC_CLOSE.
  XSetWMProtocols(c.dpy, w.xid, &c.wmDelete, 1);
  // No frame from the window manager: the skin draws the caption and its buttons.
  const unsigned long motif[5] = {2, 0, 0, 0, 0};
  XChangeProperty(c.dpy, w.xid, c.motifHints, c.motifHints, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(motif), 5);
  const unsigned long pid = static_cast<unsigned long>(::getpid());
  XChangeProperty(c.dpy, w.xid, c.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  // A window counts as a dialog only when its owner already has an X record; otherwise it gets the
  // normal type and no transient-for hint.
  Atom type = c.netWmTypeNormal;
  auto owner = w.owner ? c.windows.find(w.owner) : c.windows.end();
  if (owner != c.windows.end()) {
    XSetTransientForHint(c.dpy, w.xid, owner->second.xid);
    type = c.netWmTypeDialog;
  }
  XChangeProperty(c.dpy, w.xid, c.netWmType, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
  // Created at the window's size; Sync resizes it with cairo_xlib_surface_set_size when the
  // window's size changes.
  w.target =
      cairo_xlib_surface_create(c.dpy, w.xid, DefaultVisual(c.dpy, screen), Width(w.rect), Height(w.rect));
}

// The caller holds c.lock. Pending selection waits whose requestor is this X window are dropped,
// so TakeSelection never posts to a window that is gone.
void Destroy(Connection& c, HWND hwnd) {
  auto it = c.windows.find(hwnd);
  if (it == c.windows.end()) return;
  XWin& w = it->second;
  if (w.target) cairo_surface_destroy(w.target);
  if (w.frame) cairo_surface_destroy(w.frame);
  if (w.xid != kNoXid) {
    c.byXid.erase(w.xid);
    for (auto wait = c.waits.begin(); wait != c.waits.end();)
      wait = wait->first.first == w.xid ? c.waits.erase(wait) : std::next(wait);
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
  // A destroyed window, or one without a paint manager, loses its X window.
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
    // A window that was never visible gets no X window, so hidden windows cost nothing on the X
    // server.
    if (!visible) return;
    XWin w;
    w.rect = rect;
    w.title = title;
    w.owner = ::GetWindow(hwnd, GW_OWNER);
    w.layered = pm->IsLayered();
    // Create works on the record stored in the map, so xid and target land where later lookups
    // find them.
    it = c.windows.emplace(hwnd, w).first;
    Create(c, hwnd, it->second);
  }
  XWin& w = it->second;
  w.layered = pm->IsLayered();
  const bool resized = Width(rect) != Width(w.rect) || Height(rect) != Height(w.rect);
  // During a drag the X side owns the position. A resize in mid-drag keeps the drag's left/top, as
  // the next line does.
  const bool moved = (rect.left != w.rect.left || rect.top != w.rect.top) && !w.moving;
  if (resized || moved) {
    if (w.moving) rect = RECT{w.rect.left, w.rect.top, w.rect.left + Width(rect), w.rect.top + Height(rect)};
    w.rect = rect;
    // The hints are renewed because their min equals max: without this the window manager would
    // hold the X window to its old size.
    SetSizeHints(c, w);
    XMoveResizeWindow(c.dpy, w.xid, rect.left, rect.top, Width(rect), Height(rect));
    if (resized) cairo_xlib_surface_set_size(w.target, Width(rect), Height(rect));
  }
  if (w.title != title) {
    w.title = title;
    SetTitle(c, w.xid, w.title);
  }
  // For example, visible after minimised maps and raises it again, visible but iconic minimises
  // it, and hidden withdraws it.
  if (visible && !iconic && (!w.mapped || w.iconic)) {
    XMapRaised(c.dpy, w.xid);
    w.mapped = true;
  } else if (visible && iconic && !w.iconic) {
    XIconifyWindow(c.dpy, w.xid, DefaultScreen(c.dpy));
  } else if (!visible && w.mapped) {
    XWithdrawWindow(c.dpy, w.xid, DefaultScreen(c.dpy));
    w.mapped = false;
  }
  // Recorded after the choice above, so a MapNotify caused by Sync's own restore finds iconic
  // false and posts no SC_RESTORE.
  w.iconic = iconic;
  XFlush(c.dpy);
}

// Events become posted messages, so the window handles them in its own queue's order.
void Post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { ::PostMessageW(hwnd, msg, wParam, lParam); }

// Packs as signed 16-bit values, so negative coordinates survive GET_X_LPARAM: x = -5 travels as
// 0xFFFB and reads back as -5.
LPARAM Point(int x, int y) { return MAKELPARAM(static_cast<short>(x), static_cast<short>(y)); }

// The virtual key of an X key (unshifted keysym); 0 for keys without one here.
UINT VirtualKey(KeySym sym) {
  // Lowercase letters give the uppercase virtual key: XK_c gives 'C'. Uppercase letters and digits
  // already equal their virtual keys.
  if (sym >= XK_a && sym <= XK_z) return static_cast<UINT>('A' + (sym - XK_a));
  if ((sym >= XK_A && sym <= XK_Z) || (sym >= XK_0 && sym <= XK_9)) return static_cast<UINT>(sym);
  switch (sym) {
    case XK_Return:
    case XK_KP_Enter:
      return VK_RETURN;
    case XK_Escape:
      return VK_ESCAPE;
    case XK_BackSpace:
      return VK_BACK;
    case XK_Tab:
    case XK_ISO_Left_Tab:
      return VK_TAB;
    case XK_space:
      return VK_SPACE;
    case XK_Left:
    case XK_KP_Left:
      return VK_LEFT;
    case XK_Right:
    case XK_KP_Right:
      return VK_RIGHT;
    case XK_Up:
    case XK_KP_Up:
      return VK_UP;
    case XK_Down:
    case XK_KP_Down:
      return VK_DOWN;
    case XK_Home:
    case XK_KP_Home:
      return VK_HOME;
    case XK_End:
    case XK_KP_End:
      return VK_END;
    case XK_Delete:
    case XK_KP_Delete:
      return VK_DELETE;
    case XK_Insert:
    case XK_KP_Insert:
      return VK_INSERT;
    case XK_Shift_L:
    case XK_Shift_R:
      return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R:
      return VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
      return VK_MENU;
    // PostKey posts no key message for 0, but the key may still type a character.
    default:
      return 0;
  }
}

// The modifiers whose state is carried over to the window as key messages.
constexpr unsigned kModifierMasks = ShiftMask | ControlMask | Mod1Mask;

unsigned ModifierMask(UINT vk) {
  return vk == VK_SHIFT ? ShiftMask : vk == VK_CONTROL ? ControlMask : vk == VK_MENU ? Mod1Mask : 0;
}

// Tells the window the modifiers now down (their WM_KEYDOWN / WM_KEYUP), so that its GetKeyState agrees
// with the X state also when a modifier changed while another window had the keyboard.
void SyncModifiers(Connection& c, HWND hwnd, unsigned state) {
  // The old state is read and replaced under the lock, and the messages are posted after it is
  // released.
  unsigned before = 0;
  {
    std::lock_guard<std::mutex> guard(c.lock);
    auto it = c.windows.find(hwnd);
    if (it == c.windows.end()) return;
    before = it->second.modifiers;
    it->second.modifiers = state & kModifierMasks;
  }
  // Only changed bits post. For example, before = ShiftMask and state = ControlMask posts WM_KEYUP
  // VK_SHIFT, then WM_KEYDOWN VK_CONTROL; Alt uses the SYS variants.
  for (UINT vk : {VK_SHIFT, VK_CONTROL, VK_MENU}) {
    const unsigned mask = ModifierMask(vk);
    if ((before & mask) == (state & mask)) continue;
    const bool down = (state & mask) != 0;
    const bool sys = vk == VK_MENU;
    Post(hwnd, down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP), vk, 0);
  }
}

// MK_ flags of a mouse message for an X pointer state.
WPARAM MouseKeys(unsigned state) {
  WPARAM keys = 0;
  if (state & Button1Mask) keys |= MK_LBUTTON;
  if (state & Button2Mask) keys |= MK_MBUTTON;
  if (state & ShiftMask) keys |= MK_SHIFT;
  if (state & ControlMask) keys |= MK_CONTROL;
  return keys;
}

void PostKey(Connection& c, HWND hwnd, XKeyEvent& key, bool press) {
  char buffer[8];
  KeySym sym = 0;
  // XLookupString's keysym has Shift and Lock applied and decides the character; the level-0
  // keysym below decides the virtual key, so a and Shift+a both give 'A'.
  XLookupString(&key, buffer, sizeof buffer, &sym, nullptr);
  const UINT vk = VirtualKey(XLookupKeysym(&key, 0));
  // A Shift press arrives with ShiftMask still clear, so the mask is added; its release still has
  // it, so the mask is removed.
  if (const unsigned mask = ModifierMask(vk)) {
    // A modifier's own event carries the state from before it.
    SyncModifiers(c, hwnd, press ? (key.state | mask) : (key.state & ~mask));
    return;
  }
  // Synced before the key itself, so the window sees Ctrl down before the key pressed with it.
  SyncModifiers(c, hwnd, key.state);
  const bool alt = (key.state & Mod1Mask) != 0;
  if (!press) {
    if (vk) Post(hwnd, alt ? WM_SYSKEYUP : WM_KEYUP, vk, 0);
    return;
  }
  if (vk) Post(hwnd, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 0);
  // Keys pressed with Ctrl or Alt are commands: they type nothing.
  if ((key.state & (ControlMask | Mod1Mask)) != 0) return;
  // Return and Backspace type their control characters; Escape, Tab and Delete type nothing here.
  switch (vk) {
    case VK_RETURN:
      Post(hwnd, WM_CHAR, 0x0D, 0);
      return;
    case VK_BACK:
      Post(hwnd, WM_CHAR, 0x08, 0);
      return;
    case VK_ESCAPE:
    case VK_TAB:
    case VK_DELETE:
      return;
    default:
      break;
  }
  unsigned long ch = 0;
  // Latin-1 keysyms equal their code points, and keysyms with the 0x01000000 bit carry the code
  // point in the low 24 bits: 0x01000416 types 0x416.
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF))
    ch = sym;
  else if ((sym & 0xFF000000UL) == 0x01000000UL)
    ch = sym & 0x00FFFFFFUL;
  // WM_CHAR here carries one UTF-16 unit, so code points above 0xFFFF type nothing.
  if (ch != 0 && ch <= 0xFFFF) Post(hwnd, WM_CHAR, static_cast<WPARAM>(ch), 0);
}

// Another client asks for a selection this process owns: the text as UTF-8 (or Latin-1 for STRING), or
// the list of targets.
void AnswerSelectionRequest(Connection& c, const XSelectionRequestEvent& r) {
  // The property stays kNoXid, which refuses the request, unless one of the branches below fills
  // it.
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = r.display;
  reply.xselection.requestor = r.requestor;
  reply.xselection.selection = r.selection;
  reply.xselection.target = r.target;
  reply.xselection.time = r.time;
  reply.xselection.property = kNoXid;
  // A request without a property gets its answer in a property named after the target.
  const Atom property = r.property != kNoXid ? r.property : r.target;
  const std::optional<std::wstring> text = clipboard::OwnText(
      r.selection == XA_PRIMARY ? clipboard::Selection::Primary : clipboard::Selection::Clipboard);
  if (text) {
    if (r.target == c.targets) {
      // The targets listed here are the ones the branches below serve.
      const Atom targets[] = {c.targets, c.utf8String, c.text, XA_STRING};
      XChangeProperty(c.dpy, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(targets), 4);
      reply.xselection.property = property;
    } else if (r.target == c.utf8String || r.target == c.text) {
      const std::string utf8 = win32::WideToUtf8(*text);
      XChangeProperty(c.dpy, r.requestor, property, c.utf8String, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
      reply.xselection.property = property;
    } else if (r.target == XA_STRING) {
      std::string latin1;
      // Characters above 0xFF become '?'.
      for (wchar_t ch : *text) latin1 += ch <= 0xFF ? static_cast<char>(ch) : '?';
      XChangeProperty(c.dpy, r.requestor, property, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
      reply.xselection.property = property;
    }
  }
  XSendEvent(c.dpy, r.requestor, False, NoEventMask, &reply);
  XFlush(c.dpy);
}

// The answer to a selection this process asked for: the text goes to the window that asked.
void TakeSelection(Connection& c, const XSelectionEvent& ev) {
  // The wait is taken out before the property is read, so a second notify for it is ignored, and
  // the lock is not held over XGetWindowProperty.
  SelectionWait wait;
  {
    std::lock_guard<std::mutex> guard(c.lock);
    auto it = c.waits.find({ev.requestor, ev.selection});
    if (it == c.waits.end()) return;
    wait = std::move(it->second);
    c.waits.erase(it);
  }
  // The owner refused or had no text: receive is not called.
  if (ev.property == kNoXid) return;
  Atom type = kNoXid;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Deletes the property once read. The length is in 32-bit units, so at most 4 MiB of text is
  // taken.
  if (XGetWindowProperty(c.dpy, ev.requestor, ev.property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                         &count, &after, &data) != Success)
    return;
  std::wstring text;
  // Only 8-bit UTF8_STRING or STRING is used; STRING bytes are taken as Latin-1 code points.
  const bool usable = data && format == 8 && (type == c.utf8String || type == XA_STRING);
  if (usable && type == c.utf8String) {
    text = win32::Utf8ToWide(std::string(reinterpret_cast<char*>(data), count));
  } else if (usable) {
    for (unsigned long i = 0; i < count; ++i) text += static_cast<wchar_t>(data[i]);
  }
  if (data) XFree(data);
  if (!usable) return;
  // The callback runs later on the requesting window's task queue, not inside event dispatch.
  CPaintManagerUI::PostTask(wait.hwnd, [text, receive = std::move(wait.receive)] { receive(text); });
}

// One X event as the window's messages.
void Dispatch(Connection& c, XEvent& ev) {
  // Events for X windows this process does not know are dropped.
  HWND hwnd = nullptr;
  {
    std::lock_guard<std::mutex> guard(c.lock);
    auto it = c.byXid.find(ev.xany.window);
    if (it == c.byXid.end()) return;
    hwnd = it->second;
  }
  switch (ev.type) {
    case Expose:
      // Only the last Expose of a series posts, and the whole window is repainted.
      if (ev.xexpose.count == 0) Post(hwnd, kDisplayMessage, kExpose, 0);
      return;
    case ButtonPress: {
      // Kept as the time of later selection claims.
      c.lastTime = ev.xbutton.time;
      // A move is posted first, so the window knows where the pointer is before the press.
      if (ev.xbutton.button == Button2) {
        SyncModifiers(c, hwnd, ev.xbutton.state);
        Post(hwnd, WM_MOUSEMOVE, MouseKeys(ev.xbutton.state), Point(ev.xbutton.x, ev.xbutton.y));
        Post(hwnd, WM_MBUTTONDOWN, MouseKeys(ev.xbutton.state) | MK_MBUTTON,
             Point(ev.xbutton.x, ev.xbutton.y));
        return;
      }
      // Other buttons are ignored.
      if (ev.xbutton.button != Button1) return;
      // A press in the caption area, not on a control that takes clicks, moves the window until the release.
      bool move = false;
      {
        std::lock_guard<std::mutex> guard(c.lock);
        XWin& w = c.windows[hwnd];
        const POINT pt{ev.xbutton.x, ev.xbutton.y};
        move = Inside(w.caption, pt);
        // Any caption control under the pointer cancels the move.
        for (const RECT& rc : w.captionControls) move = move && !Inside(rc, pt);
        if (move) {
          w.moving = true;
          w.pressRootX = ev.xbutton.x_root;
          w.pressRootY = ev.xbutton.y_root;
          w.moveStartX = w.rect.left;
          w.moveStartY = w.rect.top;
        }
      }
      // A press that starts a drag posts nothing to the window.
      if (move) return;
      SyncModifiers(c, hwnd, ev.xbutton.state);
      Post(hwnd, WM_MOUSEMOVE, MouseKeys(ev.xbutton.state), Point(ev.xbutton.x, ev.xbutton.y));
      // The X state is from before the press, so MK_LBUTTON is added here, and removed on release
      // below.
      Post(hwnd, WM_LBUTTONDOWN, MouseKeys(ev.xbutton.state) | MK_LBUTTON, Point(ev.xbutton.x, ev.xbutton.y));
      return;
    }
    case ButtonRelease: {
      if (ev.xbutton.button == Button2) {
        Post(hwnd, WM_MBUTTONUP, MouseKeys(ev.xbutton.state) & ~MK_MBUTTON,
             Point(ev.xbutton.x, ev.xbutton.y));
        return;
      }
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
      // A drag ends with its final position instead of a button release.
      if (wasMoving)
        Post(hwnd, kDisplayMessage, kMoved, Point(at.left, at.top));
      else
        Post(hwnd, WM_LBUTTONUP, MouseKeys(ev.xbutton.state) & ~MK_LBUTTON,
             Point(ev.xbutton.x, ev.xbutton.y));
      return;
    }
    case MotionNotify: {
      // Only the last of consecutive motions counts; a motion after a press or release stays behind it.
      XEvent next;
      // Looks only at events already read. It stops at the first event of another type or window,
      // so Motion, Motion, Press, Motion delivers the second motion, then the press, then the last
      // motion.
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
          // For example, a start of (100,50), a press at root (300,60) and the pointer at (320,75)
          // put the window at (120,65).
          x = w.moveStartX + ev.xmotion.x_root - w.pressRootX;
          y = w.moveStartY + ev.xmotion.y_root - w.pressRootY;
          w.rect = RECT{x, y, x + Width(w.rect), y + Height(w.rect)};
          XMoveWindow(c.dpy, w.xid, x, y);
        }
      }
      // The window applies kMoved with SetWindowPos; the WM_MOVE that follows reaches Sync while
      // moving is set, so X is not moved again.
      if (moving)
        Post(hwnd, kDisplayMessage, kMoved, Point(x, y));
      else
        Post(hwnd, WM_MOUSEMOVE, MouseKeys(ev.xmotion.state), Point(ev.xmotion.x, ev.xmotion.y));
      return;
    }
    case EnterNotify:
      Post(hwnd, WM_MOUSEMOVE, 0, Point(ev.xcrossing.x, ev.xcrossing.y));
      return;
    case LeaveNotify:
      // Crossings caused by grabs are not leaves.
      if (ev.xcrossing.mode == NotifyNormal) Post(hwnd, WM_MOUSELEAVE, 0, 0);
      return;
    case KeyPress:
      c.lastTime = ev.xkey.time;
      PostKey(c, hwnd, ev.xkey, true);
      return;
    case KeyRelease: {
      // An auto-repeated key is a release and a press at one time: it stays down, as on Windows.
      if (XEventsQueued(c.dpy, QueuedAfterReading) > 0) {
        XEvent next;
        XPeekEvent(c.dpy, &next);
        if (next.type == KeyPress && next.xkey.time == ev.xkey.time && next.xkey.keycode == ev.xkey.keycode)
          return;
      }
      PostKey(c, hwnd, ev.xkey, false);
      return;
    }
    case SelectionRequest:
      AnswerSelectionRequest(c, ev.xselectionrequest);
      return;
    case SelectionNotify:
      TakeSelection(c, ev.xselection);
      return;
    case ClientMessage:
      // The window decides whether to close, as with Alt+F4 on Windows.
      if (ev.xclient.message_type == c.wmProtocols && static_cast<Atom>(ev.xclient.data.l[0]) == c.wmDelete)
        Post(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return;
    case MapNotify: {
      // The window manager restored a minimised window (from its task bar).
      bool restore = false;
      {
        std::lock_guard<std::mutex> guard(c.lock);
        XWin& w = c.windows[hwnd];
        // Still iconic in the last Sync means the window manager mapped it, not Sync.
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
        // Ignored during a drag, and when the place already matches, so Sync's own moves do not
        // echo back.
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
  // XPending also flushes, so requests made elsewhere go out before events are read.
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
  // Pending X events are posted first, so this peek already sees them.
  Pump();
  return ::PeekMessageW(msg, nullptr, 0, 0, PM_REMOVE);
}

// Returns FALSE for WM_QUIT, as GetMessageW does.
BOOL GetMessage(MSG* msg) {
  Connection& c = X();
  if (!c.dpy) return ::GetMessageW(msg, nullptr, 0, 0);
  for (;;) {
    if (PeekMessage(msg)) return msg->message == WM_QUIT ? FALSE : TRUE;
    // Events already read into Xlib's queue do not make the connection readable: serve them first.
    if (XEventsQueued(c.dpy, QueuedAlready) > 0) continue;
    // Waits on the connection's descriptor, or a message, for at most 250 ms before looking again.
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

// Returns WAIT_OBJECT_0 when the object is signalled, WAIT_OBJECT_0 + count for input, and
// WAIT_TIMEOUT at the deadline, as MsgWaitForMultipleObjectsEx does.
DWORD WaitForObjectOrInput(HANDLE hObject, DWORD milliseconds) {
  const DWORD count = hObject != nullptr ? 1 : 0;
  Connection& c = X();
  if (!c.dpy)
    return ::MsgWaitForMultipleObjectsEx(count, count ? &hObject : nullptr, milliseconds, QS_ALLINPUT,
                                         MWMO_INPUTAVAILABLE);
  // The connection is one more thing to wait on: the object is looked at between short waits on the queue
  // and the connection.
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (count) {
      const DWORD r = ::WaitForSingleObject(hObject, 0);
      // A failed wait is returned as it is and ends the loop.
      if (r == WAIT_OBJECT_0 || r == WAIT_FAILED) return r;
    }
    if (XEventsQueued(c.dpy, QueuedAlready) > 0) return WAIT_OBJECT_0 + count;
    // With an object the wait is cut into 10 ms slices, so a 25 ms wait sleeps 10, 10 and then 5
    // ms.
    DWORD slice = count ? 10 : milliseconds;
    if (milliseconds != INFINITE) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // A deadline already past gives a zero slice, and the check below then returns WAIT_TIMEOUT.
      slice = std::min<DWORD>(slice, static_cast<DWORD>(std::max<long long>(left, 0)));
    }
    if (win32::MsgWaitForFd(ConnectionNumber(c.dpy), slice) != WAIT_TIMEOUT) return WAIT_OBJECT_0 + count;
    if (milliseconds != INFINITE && Clock::now() >= deadline) return WAIT_TIMEOUT;
  }
}

// Nothing to handle: the X window has no system frame, and drags happen in Dispatch.
bool HandleFrameMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&) { return false; }

// Any change to visibility, size, place or title brings the X window in line.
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

// kExpose invalidates the window so its next paint presents a frame; kMoved applies the X side's
// position to the window.
LRESULT HandleWindowMessage(HWND hWnd, WPARAM wParam, LPARAM lParam) {
  if (wParam == kExpose) {
    ::InvalidateRect(hWnd, nullptr, FALSE);
  } else if (wParam == kMoved) {
    ::SetWindowPos(hWnd, nullptr, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return 0;
}

// Follows the X record, so a window counts as hidden until Sync has mapped it.
bool IsShown(HWND hWnd) {
  Connection& c = X();
  if (!c.dpy) return false;
  std::lock_guard<std::mutex> guard(c.lock);
  auto it = c.windows.find(hWnd);
  return it != c.windows.end() && it->second.mapped && !it->second.iconic;
}

// Clears the X window to black, draws the owner's last frame under a layered owned window, then
// paints this frame over it. With the owner at (100,100) and this window at (150,120), the owner's
// frame is drawn at (-50,-20).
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
  // The old reference is dropped before the new one is kept, so each window holds one frame.
  if (w.frame) cairo_surface_destroy(w.frame);
  w.frame = cairo_surface_reference(image);
  XFlush(c.dpy);
}

// Before the X window exists, the call does nothing.
void SetCaption(HWND hWnd, const RECT& caption, const std::vector<RECT>& controls) {
  Connection& c = X();
  if (!c.dpy) return;
  std::lock_guard<std::mutex> guard(c.lock);
  auto it = c.windows.find(hWnd);
  if (it == c.windows.end()) return;
  it->second.caption = caption;
  it->second.captionControls = controls;
}

// Claims the selection with the last input time; AnswerSelectionRequest later serves the text from
// clipboard::OwnText.
void OwnSelection(HWND hWnd, bool primary) {
  Connection& c = X();
  if (!c.dpy) return;
  std::lock_guard<std::mutex> guard(c.lock);
  auto it = c.windows.find(hWnd);
  if (it == c.windows.end() || it->second.xid == kNoXid) return;
  XSetSelectionOwner(c.dpy, primary ? XA_PRIMARY : c.clipboard, it->second.xid, c.lastTime);
  XFlush(c.dpy);
}

// Returns false without a display, or when the owner is one of this process's own windows. Returns
// true without calling receive when there is no owner or no X window.
bool RequestSelection(HWND hWnd, bool primary, std::function<void(const std::wstring&)> receive) {
  Connection& c = X();
  if (!c.dpy) return false;
  const Atom selection = primary ? XA_PRIMARY : c.clipboard;
  std::lock_guard<std::mutex> guard(c.lock);
  const Window owner = XGetSelectionOwner(c.dpy, selection);
  if (owner != kNoXid && c.byXid.count(owner) != 0) return false;
  auto it = c.windows.find(hWnd);
  if (owner == kNoXid || it == c.windows.end() || it->second.xid == kNoXid) return true;
  c.waits[{it->second.xid, selection}] = SelectionWait{hWnd, std::move(receive)};
  // The owner is asked for UTF8_STRING in the transfer property; TakeSelection finishes when its
  // SelectionNotify arrives.
  XConvertSelection(c.dpy, selection, c.utf8String, c.transfer, it->second.xid, CurrentTime);
  XFlush(c.dpy);
  return true;
}

// 0 without a display or before the X window exists.
unsigned long NativeWindow(HWND hWnd) {
  Connection& c = X();
  if (!c.dpy) return 0;
  std::lock_guard<std::mutex> guard(c.lock);
  auto it = c.windows.find(hWnd);
  return it == c.windows.end() ? 0 : it->second.xid;
}
}  // namespace display
}  // namespace DuiLib
