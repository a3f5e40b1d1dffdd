// Window classes and windows of this process: creation and destruction, window data, text, position,
// visibility and the default window procedure.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "win32/codec.h"
#include "win32/errors.h"
#include "win32/root.h"
#include "window_internal.h"

namespace win32::detail {
namespace {
// Used only for top-level windows created with CW_USEDEFAULT; children get position and size 0
// instead.
constexpr int kDefaultX = 100, kDefaultY = 100, kDefaultWidth = 640, kDefaultHeight = 480;

// A registered class. windows counts the live windows made from it, which UnregisterClassW checks,
// and atom comes from WindowTable::nextAtom.
struct WindowClass {
  std::wstring name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  int windows = 0;
};

// One window of this process, stored in WindowTable::windows under its handle value. It is handed
// out as a shared_ptr, so a holder keeps it alive after RemoveWindow takes it out of the table.
struct Window {
  // The handle value. It converts to and from HWND through HwndFromValue and HwndValue, and it
  // also keys the window's directory entry.
  DWORD value = 0;
  std::wstring className;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::wstring text;
  RECT rect{};            // screen coordinates; a child's are relative to its parent's client area
  HWND parent = nullptr;  // the parent of a child window, else the owner
  bool messageOnly = false;
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  // The class's extra window bytes, cbWndExtra long and zero-filled. Get/SetWindowLongPtrW address
  // them by byte offset.
  std::vector<unsigned char> extra;
  // The creating thread's queue and id. Only that thread may destroy the window, and NextPaint and
  // ForgetThreadWindows select windows by tid.
  std::shared_ptr<MessageQueue> queue;
  DWORD tid = 0;
  std::string runDir;  // where its directory entry is
  // Set once DestroyWindow starts, so a nested DestroyWindow on the same window returns at once
  // and NextPaint skips the window.
  bool destroying = false;
  // update holds only the bounding rectangle of all invalidated areas, in client coordinates, and
  // it means something only while needsPaint is set.
  bool needsPaint = false;
  RECT update{};
};

struct WindowTable {
  std::mutex lock;
  std::unordered_map<DWORD, std::shared_ptr<Window>> windows;
  std::vector<WindowClass> classes;
  // Each registration takes the next atom, counting up from 0xC000.
  ATOM nextAtom = 0xC000;
};

WindowTable& Table() {
  static WindowTable* table = new WindowTable;  // never destroyed: the listener thread outlives statics
  return *table;
}

HWND ToHwnd(DWORD value) { return win32::HwndFromValue(value); }

// Under the table lock.
std::shared_ptr<Window> Lookup(WindowTable& t, HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  const auto it = t.windows.find(win32::HwndValue(hwnd));
  return it == t.windows.end() ? nullptr : it->second;
}

// A name pointer whose value is below 0x10000 is read as an atom and compared with each class's
// atom. Anything else is a string compared without regard to case, so "Main" and "MAIN" find the
// same class.
WindowClass* LookupClass(WindowTable& t, LPCWSTR name) {
  const auto atom = reinterpret_cast<uintptr_t>(name);
  for (auto& c : t.classes) {
    if (atom < 0x10000 ? c.atom == atom : EqualsNoCase(c.name, name)) return &c;
  }
  return nullptr;
}

// A window of this process, or the reason there is none: another process's window cannot be changed here.
std::shared_ptr<Window> Own(HWND hwnd, std::unique_lock<std::mutex>& guard) {
  auto w = Lookup(Table(), hwnd);
  // On failure the table lock is released here, before the directory is read. Every caller that
  // gets nullptr must therefore return without touching the table again.
  if (!w) {
    guard.unlock();
    DirectoryEntry entry;
    // A handle with a live directory entry belongs to another process and gives
    // ERROR_ACCESS_DENIED; any other unknown handle gives ERROR_INVALID_WINDOW_HANDLE.
    const bool foreign = hwnd != nullptr && ReadLiveEntry(RunDir(), win32::HwndValue(hwnd), &entry);
    SetLastError(foreign ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
  }
  return w;
}

// Builds the record that other processes read. A window counts as top-level when it is neither
// WS_CHILD nor message-only, which is what FindWindowW filters on. The title is the window text.
DirectoryEntry EntryOf(const Window& w) {
  DirectoryEntry e;
  e.value = w.value;
  e.pid = ::getpid();
  e.start = SelfStartTime();
  e.tid = w.tid;
  e.topLevel = !(w.style & WS_CHILD) && !w.messageOnly;
  e.className = w.className;
  e.title = w.text;
  return e;
}

// Needs the table lock. Adds the origin of each ancestor that is itself a child, then the origin
// of the first non-child ancestor. For example, a child at {10,20,...} whose top-level parent sits
// at {100,100,...} yields left 110 and top 120.
RECT ScreenRect(WindowTable& t, const Window& w) {
  RECT r = w.rect;
  if (w.style & WS_CHILD) {
    for (auto p = Lookup(t, w.parent); p; p = (p->style & WS_CHILD) ? Lookup(t, p->parent) : nullptr) {
      r.left += p->rect.left;
      r.right += p->rect.left;
      r.top += p->rect.top;
      r.bottom += p->rect.top;
    }
  }
  return r;
}

// Merges rc, or the whole client area when rc is null, into the update bounds and wakes the owning
// queue so a waiting thread can get WM_PAINT. With a pending update of {0,0,10,10} and rc
// {5,5,20,30}, the result is {0,0,20,30}. With nothing pending, the update becomes rc itself.
void Invalidate(Window& w, const RECT* rc) {
  const RECT client{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
  const RECT r = rc ? *rc : client;
  if (!w.needsPaint) {
    w.update = r;
  } else {
    w.update = RECT{std::min(w.update.left, r.left), std::min(w.update.top, r.top),
                    std::max(w.update.right, r.right), std::max(w.update.bottom, r.bottom)};
  }
  w.needsPaint = true;
  if (w.queue) w.queue->Wake();
}

// The table entry and the class count are dropped under the lock. Foreground and directory cleanup
// run after the lock is released, using the runDir and value kept in w.
void RemoveWindow(HWND hwnd) {
  std::shared_ptr<Window> w;
  {
    auto& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    w = Lookup(t, hwnd);
    if (!w) return;
    t.windows.erase(w->value);
    if (auto* c = LookupClass(t, w->className.c_str())) --c->windows;
  }
  DropForeground(hwnd);
  RemoveEntry(w->runDir, w->value);
}

// Applies a show command to the style bits; returns whether the window activates.
bool ApplyShow(Window& w, int cmd) {
  const DWORD state = WS_MINIMIZE | WS_MAXIMIZE;
  switch (cmd) {
    case SW_HIDE:
      w.style &= ~WS_VISIBLE;
      return false;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      w.style = (w.style & ~state) | WS_MINIMIZE | WS_VISIBLE;
      // Of the three minimize commands, only SW_SHOWMINIMIZED activates the window.
      return cmd == SW_SHOWMINIMIZED;
    case SW_SHOWMAXIMIZED:
      w.style = (w.style & ~state) | WS_MAXIMIZE | WS_VISIBLE;
      return true;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
      w.style = (w.style & ~state) | WS_VISIBLE;
      return true;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
      w.style |= WS_VISIBLE;
      return false;
    // Any command not listed above is handled like SW_SHOW: it adds WS_VISIBLE and activates the
    // window.
    default:  // SW_SHOW
      w.style |= WS_VISIBLE;
      return true;
  }
}
}  // namespace

// Copies the queue, thread and procedure out under the lock, so callers can use them, and call the
// procedure, without holding the lock.
bool FindLocalWindow(HWND hwnd, WindowInfo* info) {
  auto& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  const auto w = Lookup(t, hwnd);
  if (!w) return false;
  info->queue = w->queue;
  info->tid = w->tid;
  info->proc = w->proc;
  return true;
}

LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowInfo info;
  // A window that is gone, or has no procedure, yields 0 instead of an error.
  if (!FindLocalWindow(hwnd, &info) || info.proc == nullptr) return 0;
  return info.proc(hwnd, message, wParam, lParam);
}

// Picks a window of threadId that is visible, needs painting, is not being destroyed and passes
// filter. The table is unordered, so when several qualify, which one comes first is not defined.
bool NextPaint(DWORD threadId, const Filter& filter, HWND* hwnd) {
  auto& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  for (const auto& [value, w] : t.windows) {
    if (w->tid == threadId && w->needsPaint && (w->style & WS_VISIBLE) && !w->destroying &&
        filter.Matches(ToHwnd(value), WM_PAINT)) {
      *hwnd = ToHwnd(value);
      return true;
    }
  }
  return false;
}

// Handles are gathered under the lock and removed after it is released, because RemoveWindow takes
// the same non-recursive mutex. The removed windows get no messages.
void ForgetThreadWindows(DWORD threadId) {
  std::vector<HWND> gone;
  {
    auto& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (const auto& [value, w] : t.windows)
      if (w->tid == threadId) gone.push_back(ToHwnd(value));
  }
  for (HWND h : gone) RemoveWindow(h);
}
}  // namespace win32::detail

using namespace win32::detail;
using win32::EqualsNoCase;
using win32::HwndValue;

ATOM RegisterClassExW(const WNDCLASSEXW* lpwcx) {
  // Extra window byte counts outside 0..40 are rejected before the lock is taken.
  if (lpwcx == nullptr || lpwcx->cbSize != sizeof(WNDCLASSEXW) || lpwcx->lpszClassName == nullptr ||
      lpwcx->lpfnWndProc == nullptr || lpwcx->cbWndExtra < 0 || lpwcx->cbWndExtra > 40) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  // A class needs a real, non-empty name; an atom-valued pointer is refused.
  if (reinterpret_cast<uintptr_t>(lpwcx->lpszClassName) < 0x10000 || *lpwcx->lpszClassName == L'\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (LookupClass(t, lpwcx->lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  WindowClass c;
  c.name = lpwcx->lpszClassName;
  c.atom = t.nextAtom++;
  c.style = lpwcx->style;
  c.proc = lpwcx->lpfnWndProc;
  c.wndExtra = lpwcx->cbWndExtra;
  c.instance = lpwcx->hInstance;
  t.classes.push_back(c);
  return c.atom;
}

BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE) {
  auto& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  WindowClass* c = lpClassName ? LookupClass(t, lpClassName) : nullptr;
  if (!c) return Fail(ERROR_CLASS_DOES_NOT_EXIST);
  if (c->windows > 0) return Fail(ERROR_CLASS_HAS_WINDOWS);
  // Erases by the index of c within the vector, after which c no longer points at a valid class.
  t.classes.erase(t.classes.begin() + (c - t.classes.data()));
  return TRUE;
}

namespace {
// Copies at most max-1 characters, always writes a terminator, and returns the number copied. For
// text "Hello" and max 3, the buffer gets "He" and 2 comes back. A null buffer, or max of 0 or
// less, writes nothing and returns 0.
int CopyOut(const std::wstring& text, LPWSTR buffer, int max) {
  if (buffer == nullptr || max <= 0) return 0;
  const int n = std::min<int>(static_cast<int>(text.size()), max - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = L'\0';
  return n;
}
}  // namespace

int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
  std::wstring name;
  {
    auto& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    if (const auto w = Lookup(t, hWnd)) name = w->className;
  }
  // An empty name means the window is not in this process's table, so the class name comes from
  // the other process's live directory entry.
  if (name.empty()) {
    DirectoryEntry e;
    if (!hWnd || !ReadLiveEntry(win32::RunDir(), HwndValue(hWnd), &e))
      return Fail(ERROR_INVALID_WINDOW_HANDLE);
    name = e.className;
  }
  return CopyOut(name, lpClassName, nMaxCount);
}

HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                     LPVOID lpParam) {
  auto w = std::make_shared<Window>();
  const bool messageOnly = hWndParent == HWND_MESSAGE;
  // HWND_MESSAGE as the parent makes a message-only window, which is never a child and has no
  // parent, even when WS_CHILD is passed.
  const bool child = (dwStyle & WS_CHILD) != 0 && !messageOnly;
  {
    auto& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    const WindowClass* c = lpClassName ? LookupClass(t, lpClassName) : nullptr;
    if (!c) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // A child needs a parent in this process's table, and any other non-null parent, the owner,
    // must be local too.
    if ((child && !Lookup(t, hWndParent)) || (!messageOnly && hWndParent && !Lookup(t, hWndParent))) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    w->className = c->name;
    w->proc = c->proc;
    // The class's procedure, name and extra size are copied now, so a later change to the class
    // registry does not reach this window.
    w->extra.assign(static_cast<size_t>(c->wndExtra), 0);
  }
  w->instance = hInstance;
  w->style = dwStyle & ~WS_VISIBLE;  // shown after WM_CREATE
  w->exStyle = dwExStyle;
  w->text = lpWindowName ? lpWindowName : L"";
  w->parent = messageOnly ? nullptr : hWndParent;
  w->messageOnly = messageOnly;
  w->id = child ? reinterpret_cast<LONG_PTR>(hMenu) : 0;
  // The comma operator ties Y to X and nHeight to nWidth: when X is CW_USEDEFAULT, Y is replaced
  // as well, whatever value was passed for it.
  if (X == CW_USEDEFAULT) X = child ? 0 : kDefaultX, Y = child ? 0 : kDefaultY;
  if (nWidth == CW_USEDEFAULT) nWidth = child ? 0 : kDefaultWidth, nHeight = child ? 0 : kDefaultHeight;
  // Negative sizes are clamped to 0, so a window at (5,5) with width -10 gets right = 5.
  w->rect = RECT{X, Y, X + std::max(nWidth, 0), Y + std::max(nHeight, 0)};
  w->queue = CurrentQueue();
  w->tid = w->queue->tid;
  w->runDir = win32::RunDir();
  w->value = AllocateHandle(w->runDir);
  // A zero value means no handle could be allocated. Nothing has been added to the table or the
  // directory yet, so nothing needs undoing.
  if (w->value == 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const HWND hwnd = win32::HwndFromValue(w->value);
  {
    auto& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    t.windows.emplace(w->value, w);
    // Counting the window against its class makes UnregisterClassW refuse while the window lives.
    if (auto* c = LookupClass(t, w->className.c_str())) ++c->windows;
  }
  // The socket is open before the directory lists the window, so a peer that finds it can reach it.
  EnsureListener(w->runDir);
  WriteEntry(w->runDir, EntryOf(*w));

  CREATESTRUCTW cs{
      lpParam,      hInstance,   hMenu,    hWndParent, nHeight, nWidth, Y, X, static_cast<LONG>(dwStyle),
      lpWindowName, lpClassName, dwExStyle};
  // A procedure that rejects WM_NCCREATE still gets WM_NCDESTROY, but no WM_DESTROY, before the
  // window is removed.
  if (!SendMessageW(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
    RemoveWindow(hwnd);
    return nullptr;
  }
  // A result of -1 from WM_CREATE runs the full DestroyWindow path, WM_DESTROY included.
  if (SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (!IsWindow(hwnd)) return nullptr;  // destroyed by its own procedure
  // WM_SIZE and WM_MOVE carry the clamped size and the position, defaulted or not, each pair
  // packed into 16-bit halves.
  SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(std::max(nWidth, 0), std::max(nHeight, 0)));
  SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(X, Y));
  if (dwStyle & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

BOOL DestroyWindow(HWND hWnd) {
  std::vector<HWND> owned, children;
  {
    std::unique_lock<std::mutex> guard(Table().lock);
    const auto w = Own(hWnd, guard);
    if (!w) return FALSE;
    // Only the creating thread may destroy a window. The lock is released before Fail sets the
    // error.
    if (w->tid != CurrentThreadId()) {
      guard.unlock();
      return Fail(ERROR_ACCESS_DENIED);
    }
    // A repeated call made while destruction is under way, for example from WM_DESTROY, succeeds
    // without doing anything.
    if (w->destroying) return TRUE;
    w->destroying = true;
    w->style &= ~WS_VISIBLE;
    for (const auto& [value, other] : Table().windows) {
      // Windows whose parent is this one are split: WS_CHILD windows are its children, and the
      // rest are windows it owns.
      if (other->parent == hWnd) ((other->style & WS_CHILD) ? children : owned).push_back(ToHwnd(value));
    }
  }
  // Owned windows go before this window gets WM_DESTROY, and children go after it. Timers are
  // removed before the final WM_NCDESTROY. The window leaves the table last, so its procedure can
  // still reach it during both messages.
  for (HWND h : owned) DestroyWindow(h);
  SendMessageW(hWnd, WM_DESTROY, 0, 0);
  for (HWND h : children) DestroyWindow(h);
  WindowInfo info;
  if (FindLocalWindow(hWnd, &info)) RemoveTimers(*info.queue, hWnd);
  SendMessageW(hWnd, WM_NCDESTROY, 0, 0);
  RemoveWindow(hWnd);
  return TRUE;
}

LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  switch (Msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of the system command are masked off before matching.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          SendMessageW(hWnd, WM_CLOSE, 0, 0);
          break;
        case SC_MINIMIZE:
          ShowWindow(hWnd, SW_MINIMIZE);
          break;
        case SC_MAXIMIZE:
          ShowWindow(hWnd, SW_MAXIMIZE);
          break;
        case SC_RESTORE:
          ShowWindow(hWnd, SW_RESTORE);
          break;
      }
      return 0;
    case WM_SETTEXT: {
      DirectoryEntry entry;
      std::string runDir;
      {
        auto& t = Table();
        std::lock_guard<std::mutex> guard(t.lock);
        const auto w = Lookup(t, hWnd);
        if (!w) return FALSE;
        w->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
        entry = EntryOf(*w);
        runDir = w->runDir;
      }
      WriteEntry(runDir, entry);  // FindWindowW matches titles
      return TRUE;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
      std::wstring text;
      {
        auto& t = Table();
        std::lock_guard<std::mutex> guard(t.lock);
        if (const auto w = Lookup(t, hWnd)) text = w->text;
      }
      if (Msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(text.size());
      // wParam is the buffer size in characters and lParam the buffer. The result is the count
      // copied, without the terminator.
      return CopyOut(text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    }
    case WM_PAINT:
      // Default painting only marks the whole window valid.
      ValidateRect(hWnd, nullptr);
      return 0;
    case WM_WINDOWPOSCHANGED: {
      // Turns a position change into WM_MOVE and WM_SIZE, with the size kind read from the current
      // minimize and maximize style bits.
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (pos && !(pos->flags & SWP_NOMOVE)) SendMessageW(hWnd, WM_MOVE, 0, MAKELPARAM(pos->x, pos->y));
      if (pos && !(pos->flags & SWP_NOSIZE)) {
        const WPARAM kind = IsIconic(hWnd) ? SIZE_MINIMIZED : IsZoomed(hWnd) ? SIZE_MAXIMIZED : SIZE_RESTORED;
        SendMessageW(hWnd, WM_SIZE, kind, MAKELPARAM(pos->cx, pos->cy));
      }
      return 0;
    }
    default:
      return 0;
  }
}

BOOL IsWindow(HWND hWnd) {
  if (hWnd == nullptr) return FALSE;
  WindowInfo info;
  if (FindLocalWindow(hWnd, &info)) return TRUE;
  DirectoryEntry e;
  // A handle not in this process's table still counts as a window while it has a live directory
  // entry.
  return ReadLiveEntry(win32::RunDir(), HwndValue(hWnd), &e) ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  WindowInfo info;
  if (FindLocalWindow(hWnd, &info)) {
    if (lpdwProcessId) *lpdwProcessId = static_cast<DWORD>(::getpid());
    return info.tid;
  }
  DirectoryEntry e;
  // For another process's window, the process and thread ids come from its directory entry.
  if (!hWnd || !ReadLiveEntry(win32::RunDir(), HwndValue(hWnd), &e)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  if (lpdwProcessId) *lpdwProcessId = static_cast<DWORD>(e.pid);
  return e.tid;
}

HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
  std::wstring className;
  // An atom-valued class name is resolved only through this process's classes, so an atom unknown
  // here finds nothing.
  if (lpClassName && reinterpret_cast<uintptr_t>(lpClassName) < 0x10000) {
    auto& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    const WindowClass* c = LookupClass(t, lpClassName);
    if (!c) return nullptr;
    className = c->name;
  } else if (lpClassName) {
    className = lpClassName;
  }
  // Only top-level entries count, and names and titles compare without regard to case. A null
  // argument matches anything. Among several matches, the one with the largest handle value wins.
  DWORD found = 0;
  for (const auto& e : ListLiveEntries(win32::RunDir())) {
    if (!e.topLevel) continue;
    if (lpClassName && !EqualsNoCase(e.className, className)) continue;
    if (lpWindowName && !EqualsNoCase(e.title, lpWindowName)) continue;
    found = std::max(found, e.value);
  }
  return found ? win32::HwndFromValue(found) : nullptr;
}

LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
  std::unique_lock<std::mutex> guard(Table().lock);
  const auto w = Own(hWnd, guard);
  if (!w) return 0;
  switch (nIndex) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(w->parent);
    case GWLP_ID:
      return w->id;
    case GWL_STYLE:
      return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA:
      return w->userData;
    default:
      // Extra bytes are read as one LONG_PTR at byte offset nIndex, through memcpy because the
      // offset need not be aligned. With 16 extra bytes and an 8-byte LONG_PTR, offset 8 is the
      // last valid one and 9 fails with ERROR_INVALID_INDEX.
      if (nIndex < 0 || static_cast<size_t>(nIndex) + sizeof(LONG_PTR) > w->extra.size()) {
        guard.unlock();
        return Fail(ERROR_INVALID_INDEX);
      }
      LONG_PTR value;
      std::memcpy(&value, w->extra.data() + nIndex, sizeof value);
      return value;
  }
}

LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  std::unique_lock<std::mutex> guard(Table().lock);
  const auto w = Own(hWnd, guard);
  if (!w) return 0;
  LONG_PTR old;
  switch (nIndex) {
    case GWLP_WNDPROC:
      // A null procedure is refused, so the window keeps the procedure it had.
      if (dwNewLong == 0) {
        guard.unlock();
        return Fail(ERROR_INVALID_PARAMETER);
      }
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(dwNewLong);
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(dwNewLong);
      return old;
    case GWLP_HWNDPARENT:
      // A child's parent cannot be changed here; the call returns 0 without setting an error.
      if (w->style & WS_CHILD) return 0;
      old = reinterpret_cast<LONG_PTR>(w->parent);
      w->parent = reinterpret_cast<HWND>(dwNewLong);
      return old;
    case GWLP_ID:
      old = w->id;
      w->id = dwNewLong;
      return old;
    case GWL_STYLE:
      old = static_cast<LONG_PTR>(w->style);
      // The style is replaced as given. No messages are sent, and the directory entry is not
      // rewritten.
      w->style = static_cast<DWORD>(dwNewLong);
      return old;
    case GWL_EXSTYLE:
      old = static_cast<LONG_PTR>(w->exStyle);
      w->exStyle = static_cast<DWORD>(dwNewLong);
      return old;
    case GWLP_USERDATA:
      old = w->userData;
      w->userData = dwNewLong;
      return old;
    default:
      if (nIndex < 0 || static_cast<size_t>(nIndex) + sizeof(LONG_PTR) > w->extra.size()) {
        guard.unlock();
        return Fail(ERROR_INVALID_INDEX);
      }
      std::memcpy(&old, w->extra.data() + nIndex, sizeof old);
      std::memcpy(w->extra.data() + nIndex, &dwNewLong, sizeof dwNewLong);
      return old;
  }
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  {
    std::unique_lock<std::mutex> guard(Table().lock);
    // Ownership is checked first, so another process's window fails with ERROR_ACCESS_DENIED. The
    // text is then set through WM_SETTEXT, which the window's procedure can intercept.
    if (!Own(hWnd, guard)) return FALSE;
  }
  return SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  WindowInfo info;
  // A local window is asked through WM_GETTEXT, so its procedure decides the text. A window of
  // another process falls back to the title in its directory entry.
  if (FindLocalWindow(hWnd, &info))
    return static_cast<int>(SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(std::max(nMaxCount, 0)),
                                         reinterpret_cast<LPARAM>(lpString)));
  DirectoryEntry e;
  if (!hWnd || !ReadLiveEntry(win32::RunDir(), HwndValue(hWnd), &e)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  return CopyOut(e.title, lpString, nMaxCount);
}

int GetWindowTextLengthW(HWND hWnd) {
  WindowInfo info;
  if (FindLocalWindow(hWnd, &info)) return static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
  DirectoryEntry e;
  if (!hWnd || !ReadLiveEntry(win32::RunDir(), HwndValue(hWnd), &e)) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  return static_cast<int>(e.title.size());
}

HWND GetParent(HWND hWnd) {
  std::unique_lock<std::mutex> guard(Table().lock);
  const auto w = Own(hWnd, guard);
  return w ? w->parent : nullptr;
}

HWND GetWindow(HWND hWnd, UINT uCmd) {
  std::unique_lock<std::mutex> guard(Table().lock);
  const auto w = Own(hWnd, guard);
  if (!w) return nullptr;
  // Only GW_OWNER is supported, and a child has no owner, so it yields nullptr.
  if (uCmd != GW_OWNER) {
    guard.unlock();
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return (w->style & WS_CHILD) ? nullptr : w->parent;
}

// Returns whether the window was visible before the call, not whether the call succeeded.
BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  bool wasVisible, visible, stateChanged, activate;
  RECT r;
  {
    std::unique_lock<std::mutex> guard(Table().lock);
    const auto w = Own(hWnd, guard);
    if (!w) return FALSE;
    const DWORD before = w->style;
    const bool activates = ApplyShow(*w, nCmdShow);
    wasVisible = (before & WS_VISIBLE) != 0;
    visible = (w->style & WS_VISIBLE) != 0;
    stateChanged = (before & (WS_MINIMIZE | WS_MAXIMIZE)) != (w->style & (WS_MINIMIZE | WS_MAXIMIZE));
    // Only non-child windows take the foreground.
    activate = activates && !(w->style & WS_CHILD);
    // A window that becomes visible is invalidated whole, so it gets painted.
    if (visible && !wasVisible) Invalidate(*w, nullptr);
    r = w->rect;
  }
  // Foreground and messages come after the lock is released, because the procedure may call back
  // into these functions.
  if (activate) TakeForeground(hWnd);
  if (visible != wasVisible) SendMessageW(hWnd, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
  if (stateChanged) {
    const WPARAM kind = IsIconic(hWnd) ? SIZE_MINIMIZED : IsZoomed(hWnd) ? SIZE_MAXIMIZED : SIZE_RESTORED;
    SendMessageW(hWnd, WM_SIZE, kind, MAKELPARAM(r.right - r.left, r.bottom - r.top));
  }
  return wasVisible ? TRUE : FALSE;
}

namespace {
BOOL StyleBit(HWND hWnd, DWORD bit) {
  std::unique_lock<std::mutex> guard(Table().lock);
  const auto w = Own(hWnd, guard);
  return w && (w->style & bit) ? TRUE : FALSE;
}
}  // namespace

BOOL IsWindowVisible(HWND hWnd) { return StyleBit(hWnd, WS_VISIBLE); }
BOOL IsIconic(HWND hWnd) { return StyleBit(hWnd, WS_MINIMIZE); }
BOOL IsZoomed(HWND hWnd) { return StyleBit(hWnd, WS_MAXIMIZE); }
BOOL IsWindowEnabled(HWND hWnd) {
  std::unique_lock<std::mutex> guard(Table().lock);
  const auto w = Own(hWnd, guard);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  // Works in two locked phases with WM_WINDOWPOSCHANGING between them, so the procedure may edit
  // the position, size and flags in pos before they are applied. The window is looked up again
  // because the procedure may have destroyed it.
  WINDOWPOS pos{hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags};
  {
    std::unique_lock<std::mutex> guard(Table().lock);
    const auto w = Own(hWnd, guard);
    if (!w) return FALSE;
    // Values the caller asked to keep are filled in from the current rect, so the procedure sees
    // real numbers.
    if (uFlags & SWP_NOMOVE) pos.x = w->rect.left, pos.y = w->rect.top;
    if (uFlags & SWP_NOSIZE) pos.cx = w->rect.right - w->rect.left, pos.cy = w->rect.bottom - w->rect.top;
  }
  SendMessageW(hWnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
  // Both SWP_NOMOVE and SWP_NOSIZE start set, and each is cleared only when the rect really
  // changes, so an unchanged position is reported as SWP_NOMOVE.
  UINT changed = pos.flags | SWP_NOMOVE | SWP_NOSIZE;
  bool any = false;
  bool activate = false;
  {
    std::unique_lock<std::mutex> guard(Table().lock);
    const auto w = Own(hWnd, guard);
    if (!w) return FALSE;
    const RECT old = w->rect;
    const int width = std::max(pos.cx, 0), height = std::max(pos.cy, 0);
    if (!(pos.flags & SWP_NOMOVE) && (old.left != pos.x || old.top != pos.y)) {
      // Moving keeps the current width and height.
      w->rect = RECT{pos.x, pos.y, pos.x + (old.right - old.left), pos.y + (old.bottom - old.top)};
      changed &= ~SWP_NOMOVE;
    }
    if (!(pos.flags & SWP_NOSIZE) && (old.right - old.left != width || old.bottom - old.top != height)) {
      w->rect.right = w->rect.left + width;
      w->rect.bottom = w->rect.top + height;
      changed &= ~SWP_NOSIZE;
      Invalidate(*w, nullptr);
    }
    // Only HWND_TOPMOST and HWND_NOTOPMOST have an effect; no other z-order is kept.
    if (!(pos.flags & SWP_NOZORDER)) {
      if (pos.hwndInsertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      if (pos.hwndInsertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
    }
    if ((pos.flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE)) {
      w->style |= WS_VISIBLE;
      Invalidate(*w, nullptr);
      any = true;
    }
    if ((pos.flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE)) {
      w->style &= ~WS_VISIBLE;
      any = true;
    }
    activate = !(pos.flags & SWP_NOACTIVATE) && !(w->style & WS_CHILD);
    // pos is rewritten with the final rect, so WM_WINDOWPOSCHANGED reports what was applied.
    pos.x = w->rect.left;
    pos.y = w->rect.top;
    pos.cx = w->rect.right - w->rect.left;
    pos.cy = w->rect.bottom - w->rect.top;
  }
  if (activate) TakeForeground(hWnd);
  // WM_WINDOWPOSCHANGED goes out only when visibility, position or size changed.
  if (any || !(changed & SWP_NOMOVE) || !(changed & SWP_NOSIZE)) {
    pos.flags = changed;
    SendMessageW(hWnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  }
  return TRUE;
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  // The z-order and activation are left alone, and bRepaint only decides whether SWP_NOREDRAW is
  // passed.
  return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight,
                      SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0u : static_cast<UINT>(SWP_NOREDRAW)));
}

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) {
  std::unique_lock<std::mutex> guard(Table().lock);
  const auto w = Own(hWnd, guard);
  if (!w) return FALSE;
  if (lpRect) *lpRect = ScreenRect(Table(), *w);
  return TRUE;
}

BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
  std::unique_lock<std::mutex> guard(Table().lock);
  const auto w = Own(hWnd, guard);
  if (!w) return FALSE;
  // The client area is the whole window rect moved to the origin; no frame is subtracted.
  if (lpRect) *lpRect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

namespace {
// Adds (sign 1) or subtracts (sign -1) the window's screen origin. With the window at screen
// (100,50), client point (3,4) maps to (103,54).
BOOL OffsetByOrigin(HWND hWnd, LPPOINT point, int sign) {
  std::unique_lock<std::mutex> guard(Table().lock);
  const auto w = Own(hWnd, guard);
  if (!w) return FALSE;
  const RECT r = ScreenRect(Table(), *w);
  if (point) point->x += sign * r.left, point->y += sign * r.top;
  return TRUE;
}
}  // namespace

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint) { return OffsetByOrigin(hWnd, lpPoint, 1); }
BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) { return OffsetByOrigin(hWnd, lpPoint, -1); }

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  bool wasDisabled;
  {
    std::unique_lock<std::mutex> guard(Table().lock);
    const auto w = Own(hWnd, guard);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (bEnable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
  }
  // wasDisabled equal to bEnable means the state flipped, and only then is WM_ENABLE sent. The
  // result is the earlier disabled state.
  if (wasDisabled == static_cast<bool>(bEnable)) SendMessageW(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}

BOOL SetForegroundWindow(HWND hWnd) {
  {
    std::unique_lock<std::mutex> guard(Table().lock);
    if (!Own(hWnd, guard)) return FALSE;
  }
  return TakeForeground(hWnd) ? TRUE : FALSE;
}

HWND GetForegroundWindow() { return ForegroundWindow(); }

BOOL BringWindowToTop(HWND hWnd) { return SetForegroundWindow(hWnd); }

BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL) {
  auto& t = Table();
  std::unique_lock<std::mutex> guard(t.lock);
  if (hWnd == nullptr) {  // every window
    // This includes windows of other threads, each of whose queues is woken.
    for (auto& [value, w] : t.windows) Invalidate(*w, nullptr);
    return TRUE;
  }
  const auto w = Own(hWnd, guard);
  if (!w) return FALSE;
  Invalidate(*w, lpRect);
  return TRUE;
}

BOOL ValidateRect(HWND hWnd, const RECT* lpRect) {
  std::unique_lock<std::mutex> guard(Table().lock);
  const auto w = Own(hWnd, guard);
  if (!w) return FALSE;
  // The region is kept as its bounds: it is valid again when the rectangle covers them.
  if (!lpRect || (lpRect->left <= w->update.left && lpRect->top <= w->update.top &&
                  lpRect->right >= w->update.right && lpRect->bottom >= w->update.bottom))
    w->needsPaint = false;
  return TRUE;
}

BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL) {
  std::unique_lock<std::mutex> guard(Table().lock);
  const auto w = Own(hWnd, guard);
  if (!w) return FALSE;
  // With no paint pending, an empty rectangle is reported.
  if (lpRect) *lpRect = w->needsPaint ? w->update : RECT{0, 0, 0, 0};
  return w->needsPaint ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hWnd) {
  bool paint;
  {
    std::unique_lock<std::mutex> guard(Table().lock);
    const auto w = Own(hWnd, guard);
    if (!w) return FALSE;
    paint = w->needsPaint && (w->style & WS_VISIBLE);
  }
  // WM_PAINT is sent directly, outside the queue, and only when a paint is pending and the window
  // is visible.
  if (paint) SendMessageW(hWnd, WM_PAINT, 0, 0);
  return TRUE;
}
