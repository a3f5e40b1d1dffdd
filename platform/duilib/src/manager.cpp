/*
 * Ties one window to a tree of controls: lays the tree out to the client area, paints it, routes
 * mouse, key, char and timer messages to controls, and delivers notifications to registered
 * listeners. Window timers are mapped to per-control local ids, and asynchronous notifications are
 * queued and flushed after each handled message. A process-wide registry under one mutex maps
 * windows to managers and class names to control factories, and holds the resource settings. The
 * file also holds DPI scaling and message loops that pump and wait through the display layer.
 */
#include "duilib/manager.h"

#include <shellscalingapi.h>
#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "duilib/container.h"
#include "duilib/controls.h"
#include "duilib/display.h"
#include "duilib/folder_dialog.h"
#include "duilib/painter.h"
#include "native/native.h"
#include "test_channel_internal.h"

namespace DuiLib {
namespace {
// Process-wide state shared by all managers; every access takes the lock.
struct Globals {
  std::mutex lock;
  std::map<HWND, CPaintManagerUI*> windows;
  std::map<std::wstring, CreateControlFn> classes;
  HINSTANCE instance = nullptr;
  int resourceType = UILIB_FILE;
  std::wstring resourcePath;
};

// Constructed on first use, so it is ready even for calls made before any window exists.
Globals& G() {
  static Globals g;
  return g;
}

// Rounds half away from zero, using a 64-bit product so large values do not overflow. 15 × 144 /
// 96 = 22.5 gives 23, and -15 gives -23.
int MulDivRound(int value, int num, int den) {
  long long v = static_cast<long long>(value) * num;
  return static_cast<int>(v >= 0 ? (v + den / 2) / den : -((-v + den / 2) / den));
}

// Accepts the first control the walk offers; the flags passed to FindControl decide which controls
// are offered.
CControlUI* CALLBACK FoundHit(CControlUI* control, LPVOID) { return control; }

struct NameQuery {
  LPCTSTR name;
};

CControlUI* CALLBACK FoundName(CControlUI* control, LPVOID data) {
  const NameQuery* q = static_cast<const NameQuery*>(data);
  // Returning nullptr lets the walk continue to the next control.
  return control->GetName() == q->name ? control : nullptr;
}

bool IsMouseMessage(UINT uMsg) {
  // DispatchMouse handles only moves, left and middle presses and left releases; for the other
  // messages here it returns false.
  return uMsg == WM_MOUSEMOVE || uMsg == WM_LBUTTONDOWN || uMsg == WM_LBUTTONUP || uMsg == WM_LBUTTONDBLCLK ||
         uMsg == WM_RBUTTONDOWN || uMsg == WM_RBUTTONUP || uMsg == WM_MBUTTONDOWN || uMsg == WM_MBUTTONUP ||
         uMsg == WM_MOUSEWHEEL;
}
}  // namespace

// ---- DPI

int CDPI::GetMainMonitorDPI() {
  // 96 DPI unless the monitor query or the screen context gives another value.
  UINT dpiX = USER_DEFAULT_SCREEN_DPI;
  UINT dpiY = USER_DEFAULT_SCREEN_DPI;
  HMONITOR primary = ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  using MonitorDpi = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
  // Looked up by name once, on the first call, so the code also loads on systems without this
  // function.
  static const auto monitorDpi =
      reinterpret_cast<MonitorDpi>(native::SystemFunction(L"shcore.dll", "GetDpiForMonitor"));
  if (primary && monitorDpi != nullptr && SUCCEEDED(monitorDpi(primary, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) &&
      dpiX != 0)
    return static_cast<int>(dpiX);
  // Without the per-monitor call (Windows before 8.1) every monitor has the system DPI, the one the
  // windows are sized by too.
  const HDC screen = ::GetDC(nullptr);
  const int systemDpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) ::ReleaseDC(nullptr, screen);
  return systemDpi > 0 ? systemDpi : USER_DEFAULT_SCREEN_DPI;
}

// A DPI of 0 falls back to 96.
void CDPI::SetScale(UINT uDPI) { m_nDPI = uDPI == 0 ? 96 : static_cast<int>(uDPI); }
// Values are given at 96 DPI: at 144 DPI, Scale(10) is 15 and ScaleBack(15) is 10.
int CDPI::Scale(int iValue) const { return MulDivRound(iValue, m_nDPI, 96); }
int CDPI::ScaleBack(int iValue) const { return MulDivRound(iValue, 96, m_nDPI); }
RECT CDPI::Scale(RECT rc) const {
  return RECT{Scale(rc.left), Scale(rc.top), Scale(rc.right), Scale(rc.bottom)};
}
SIZE CDPI::Scale(SIZE sz) const { return SIZE{Scale(sz.cx), Scale(sz.cy)}; }

// ---- manager

CPaintManagerUI::CPaintManagerUI() { m_defaultFont.sFontName = L"Microsoft YaHei"; }

// Init(nullptr) unregisters the window and stops its timers before the tree goes. The root pointer
// is cleared before the delete, so code run during the deletion finds no root.
CPaintManagerUI::~CPaintManagerUI() {
  Init(nullptr);
  CControlUI* root = m_pRoot;
  m_pRoot = nullptr;
  delete root;
}

// May be called again with another window or with null to leave the window.
void CPaintManagerUI::Init(HWND hWnd, LPCTSTR pstrName) {
  Globals& g = G();
  {
    std::lock_guard<std::mutex> guard(g.lock);
    if (m_hWndPaint) {
      auto it = g.windows.find(m_hWndPaint);
      // The old window is removed only while it still maps to this manager; another manager may
      // have taken it since.
      if (it != g.windows.end() && it->second == this) g.windows.erase(it);
    }
    if (hWnd) g.windows[hWnd] = this;
  }
  // Runs while m_hWndPaint still names the old window, so the window timers are killed on it.
  if (m_hWndPaint && !hWnd) RemoveAllTimers();
  if (m_hDcMeasure != nullptr) {
    ::ReleaseDC(nullptr, m_hDcMeasure);
    m_hDcMeasure = nullptr;
  }
  m_hWndPaint = hWnd;
  if (pstrName) m_sName = pstrName;
  if (hWnd) {
    // Attaching to a window also registers the folder dialog class and starts the test channel.
    RegisterFolderDialog();
    testchannel::EnsureStarted();
  }
}

HDC CPaintManagerUI::GetPaintDC() const {
  // Text is measured often (every auto-sized label at every layout): one screen context per manager serves
  // them all, given back when the manager leaves its window.
  if (m_hDcMeasure == nullptr) m_hDcMeasure = ::GetDC(nullptr);
  return m_hDcMeasure;
}

bool CPaintManagerUI::AttachDialog(CControlUI* pControl) {
  if (!pControl) return false;
  // The old tree is deleted with no root set. Focus, hover and pressed pointers may point into it,
  // so all three are cleared. m_bFirstLayout makes the next paint send WINDOWINIT.
  CControlUI* old = m_pRoot;
  m_pRoot = nullptr;
  delete old;
  m_pFocus = m_pEventHover = m_pEventClick = nullptr;
  m_pRoot = pControl;
  m_bFirstLayout = true;
  InitControls(pControl, nullptr);
  NeedUpdate();
  return true;
}

bool CPaintManagerUI::InitControls(CControlUI* pControl, CControlUI* pParent) {
  if (!pControl) return false;
  // Without an explicit parent, the control keeps the parent it already has.
  pControl->SetManager(this, pParent ? pParent : pControl->GetParent(), true);
  return true;
}

void CPaintManagerUI::NeedUpdate() {
  m_bUpdateNeeded = true;
  Invalidate();
}

void CPaintManagerUI::Invalidate() {
  if (m_hWndPaint) ::InvalidateRect(m_hWndPaint, nullptr, FALSE);
}

void CPaintManagerUI::Invalidate(RECT& rcItem) {
  if (m_hWndPaint) ::InvalidateRect(m_hWndPaint, &rcItem, FALSE);
}

SIZE CPaintManagerUI::GetClientSize() const {
  RECT rc{0, 0, 0, 0};
  if (m_hWndPaint && ::GetClientRect(m_hWndPaint, &rc)) return SIZE{rc.right - rc.left, rc.bottom - rc.top};
  // Before a window exists, the size is the initial size scaled to the current DPI.
  return m_dpi.Scale(m_szInitWindowSize);
}

void CPaintManagerUI::UpdateLayout() {
  if (!m_pRoot || !m_bUpdateNeeded) return;
  // The flag is cleared before layout, so a NeedUpdate during SetPos schedules one more pass.
  m_bUpdateNeeded = false;
  SIZE client = GetClientSize();
  m_pRoot->SetPos(RECT{0, 0, client.cx, client.cy}, false);
}

CControlUI* CPaintManagerUI::FindControl(POINT pt) const {
  if (!m_pRoot) return nullptr;
  // The topmost visible control that takes hit tests at the point.
  return m_pRoot->FindControl(FoundHit, &pt, UIFIND_VISIBLE | UIFIND_HITTEST | UIFIND_TOP_FIRST);
}

CControlUI* CPaintManagerUI::FindControl(LPCTSTR pstrName) const {
  // An empty name finds nothing. The search covers the whole tree, hidden controls included, and
  // tests the root first.
  if (!m_pRoot || !pstrName || !*pstrName) return nullptr;
  NameQuery q{pstrName};
  return m_pRoot->FindControl(FoundName, &q, UIFIND_ALL | UIFIND_ME_FIRST);
}

CControlUI* CPaintManagerUI::FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const {
  if (!pParent || !pstrName || !*pstrName) return nullptr;
  NameQuery q{pstrName};
  return pParent->FindControl(FoundName, &q, UIFIND_ALL | UIFIND_ME_FIRST);
}

void CPaintManagerUI::SetInitSize(int cx, int cy) {
  m_szInitWindowSize = SIZE{cx, cy};
  // The window is resized only while no tree is attached.
  if (!m_pRoot && m_hWndPaint) {
    SIZE scaled = m_dpi.Scale(m_szInitWindowSize);
    ::SetWindowPos(m_hWndPaint, nullptr, 0, 0, scaled.cx, scaled.cy,
                   SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  }
}

void CPaintManagerUI::AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline,
                              bool bItalic, bool bDefault) {
  TFontInfo font;
  font.sFontName = pStrFontName ? pStrFontName : L"";
  // A size of 0 or less becomes 12. The same id replaces the earlier font, and bDefault also makes
  // it the default font.
  font.iSize = nSize > 0 ? nSize : 12;
  font.bBold = bBold;
  font.bUnderline = bUnderline;
  font.bItalic = bItalic;
  m_fonts[id] = font;
  if (bDefault) m_defaultFont = font;
  NeedUpdate();
}

const TFontInfo* CPaintManagerUI::GetFontInfo(int id) const {
  auto it = m_fonts.find(id);
  // An unknown id gives the default font, so the result is never null.
  return it == m_fonts.end() ? &m_defaultFont : &it->second;
}

int CPaintManagerUI::GetSmallestFontSize() const {
  int smallest = m_defaultFont.iSize;
  for (const auto& font : m_fonts)
    if (font.first < 0x10000) smallest = std::min(smallest, font.second.iSize);
  return smallest;
}

int CPaintManagerUI::GetFontOfSize(int id, int nSize) {
  const TFontInfo base = *GetFontInfo(id);
  // A size of 0 or less, or the base size itself, needs no new font.
  if (nSize <= 0 || nSize == base.iSize) return id;
  const auto key = std::make_pair(id, nSize);
  auto it = m_sizedFonts.find(key);
  if (it != m_sizedFonts.end()) return it->second;
  // Out of the range of the skin's ids.
  const int sized = 0x10000 + static_cast<int>(m_sizedFonts.size());
  TFontInfo font = base;
  font.iSize = nSize;
  m_fonts[sized] = font;
  m_sizedFonts[key] = sized;
  return sized;
}

void CPaintManagerUI::SetDPI(int iDPI) {
  const int before = m_dpi.GetDPI();
  m_dpi.SetScale(static_cast<UINT>(iDPI > 0 ? iDPI : 96));
  const int after = m_dpi.GetDPI();
  ResetDPIAssets();
  // A maximized window keeps its size; otherwise it is scaled by the DPI ratio, so an 800-pixel
  // width going from 96 to 144 DPI becomes 1200.
  if (before != after && m_hWndPaint && !::IsZoomed(m_hWndPaint)) {
    RECT rc{0, 0, 0, 0};
    ::GetWindowRect(m_hWndPaint, &rc);
    const int cx = MulDivRound(rc.right - rc.left, after, before);
    const int cy = MulDivRound(rc.bottom - rc.top, after, before);
    ::SetWindowPos(m_hWndPaint, nullptr, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  }
}

void CPaintManagerUI::ResetDPIAssets() { NeedUpdate(); }

void CPaintManagerUI::AddNotifier(INotifyUI* pControl) {
  // A listener already present is not added twice.
  if (pControl && std::find(m_notifiers.begin(), m_notifiers.end(), pControl) == m_notifiers.end())
    m_notifiers.push_back(pControl);
}

void CPaintManagerUI::RemoveNotifier(INotifyUI* pControl) {
  m_notifiers.erase(std::remove(m_notifiers.begin(), m_notifiers.end(), pControl), m_notifiers.end());
}

void CPaintManagerUI::SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam, LPARAM lParam,
                                 bool bAsync) {
  TNotifyUI msg;
  msg.pSender = pControl;
  msg.sType = pstrMessage;
  msg.wParam = wParam;
  msg.lParam = lParam;
  SendNotify(msg, bAsync);
}

void CPaintManagerUI::SendNotify(TNotifyUI& Msg, bool bAsync) {
  // Queued notifications keep the time they were sent, not the time they are delivered.
  Msg.dwTimestamp = static_cast<DWORD>(::GetTickCount64());
  if (bAsync) {
    m_asyncNotify.push_back(Msg);
    return;
  }
  // Delivery runs over a copy, skipping any listener removed meanwhile, so a listener may remove
  // itself or others while handling. Listeners added during delivery do not get this message.
  std::vector<INotifyUI*> notifiers = m_notifiers;
  for (INotifyUI* n : notifiers)
    if (std::find(m_notifiers.begin(), m_notifiers.end(), n) != m_notifiers.end()) n->Notify(Msg);
}

void CPaintManagerUI::FlushAsyncNotifies() {
  // Messages queued while others are being delivered are delivered in the same flush, oldest
  // first.
  while (!m_asyncNotify.empty()) {
    TNotifyUI msg = m_asyncNotify.front();
    m_asyncNotify.erase(m_asyncNotify.begin());
    SendNotify(msg, false);
  }
}

void CPaintManagerUI::AddMessageFilter(IMessageFilterUI* pFilter) {
  if (pFilter && std::find(m_filters.begin(), m_filters.end(), pFilter) == m_filters.end())
    m_filters.push_back(pFilter);
}

void CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* pFilter) {
  m_filters.erase(std::remove(m_filters.begin(), m_filters.end(), pFilter), m_filters.end());
}

void CPaintManagerUI::SetFocus(CControlUI* pControl) {
  if (pControl == m_pFocus) return;
  // The old control loses focus first, with m_pFocus already cleared. Its KILLFOCUS event names
  // the control gaining focus, which may be null.
  if (CControlUI* old = m_pFocus) {
    m_pFocus = nullptr;
    TEventUI event;
    event.Type = UIEVENT_KILLFOCUS;
    event.pSender = pControl;
    event.dwTimestamp = static_cast<DWORD>(::GetTickCount64());
    old->Event(event);
  }
  // Focus is given only to a visible, enabled control of this manager; otherwise no control has
  // focus afterwards.
  if (pControl && pControl->GetManager() == this && pControl->IsVisible() && pControl->IsEnabled()) {
    m_pFocus = pControl;
    TEventUI event;
    event.Type = UIEVENT_SETFOCUS;
    event.pSender = pControl;
    event.dwTimestamp = static_cast<DWORD>(::GetTickCount64());
    pControl->Event(event);
  }
}

bool CPaintManagerUI::SetTimer(CControlUI* pControl, UINT nTimerID, UINT nElapse) {
  if (!pControl || !m_hWndPaint) return false;
  // An existing pair of control and local id re-arms its window timer with the new interval
  // instead of taking a new id.
  for (const Timer& t : m_timers)
    if (t.control == pControl && t.localId == nTimerID)
      return ::SetTimer(m_hWndPaint, t.winId, nElapse, nullptr) != 0;
  const UINT winId = m_nextTimerId++;
  // A timer needs the window; when the window refuses it, nothing is recorded.
  if (::SetTimer(m_hWndPaint, winId, nElapse, nullptr) == 0) return false;
  m_timers.push_back(Timer{pControl, nTimerID, winId});
  return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* pControl, UINT nTimerID) {
  for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
    if (it->control == pControl && it->localId == nTimerID) {
      if (m_hWndPaint) ::KillTimer(m_hWndPaint, it->winId);
      m_timers.erase(it);
      return true;
    }
  }
  return false;
}

void CPaintManagerUI::KillTimer(CControlUI* pControl) {
  for (auto it = m_timers.begin(); it != m_timers.end();) {
    if (it->control == pControl) {
      if (m_hWndPaint) ::KillTimer(m_hWndPaint, it->winId);
      it = m_timers.erase(it);
    } else {
      ++it;
    }
  }
}

void CPaintManagerUI::RemoveAllTimers() {
  for (const Timer& t : m_timers)
    if (m_hWndPaint) ::KillTimer(m_hWndPaint, t.winId);
  m_timers.clear();
}

void CPaintManagerUI::ForgetControl(CControlUI* pControl) {
  // Clears every reference the manager keeps to the control: focus, hover, pressed control, its
  // timers and its queued notifications.
  if (m_pFocus == pControl) m_pFocus = nullptr;
  if (m_pEventHover == pControl) m_pEventHover = nullptr;
  if (m_pEventClick == pControl) m_pEventClick = nullptr;
  KillTimer(pControl);
  m_asyncNotify.erase(std::remove_if(m_asyncNotify.begin(), m_asyncNotify.end(),
                                     [&](const TNotifyUI& m) { return m.pSender == pControl; }),
                      m_asyncNotify.end());
}

bool CPaintManagerUI::DispatchMouse(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Layout first, so the hit test sees current positions.
  UpdateLayout();
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  TEventUI event;
  event.ptMouse = pt;
  event.wParam = wParam;
  event.lParam = lParam;
  // The low word of wParam holds the MK_ key and button flags.
  event.wKeyState = static_cast<WORD>(wParam);
  event.dwTimestamp = static_cast<DWORD>(::GetTickCount64());
  CControlUI* control = FindControl(pt);
  switch (uMsg) {
    case WM_MOUSEMOVE:
      if (control != m_pEventHover) {
        if (CControlUI* old = m_pEventHover) {
          m_pEventHover = nullptr;
          event.Type = UIEVENT_MOUSELEAVE;
          event.pSender = old;
          old->Event(event);
        }
        m_pEventHover = control;
        if (control) {
          event.Type = UIEVENT_MOUSEENTER;
          event.pSender = control;
          control->Event(event);
        }
      }
      // While the left button is held, moves go to the pressed control even outside it; otherwise
      // to the control under the pointer.
      if (CControlUI* target = m_pEventClick ? m_pEventClick : m_pEventHover) {
        event.Type = UIEVENT_MOUSEMOVE;
        event.pSender = target;
        target->Event(event);
      }
      return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (!control) return true;
      m_pEventClick = control;
      SetFocus(control);
      // The focus change runs events that may have cleared m_pEventClick, for example through
      // ForgetControl.
      if (m_pEventClick != control) return true;  // the focus change removed it
      event.Type = uMsg == WM_LBUTTONDOWN ? UIEVENT_BUTTONDOWN : UIEVENT_DBLCLICK;
      event.pSender = control;
      control->Event(event);
      return true;
    case WM_MBUTTONDOWN:
      if (!control) return true;
      event.Type = UIEVENT_MBUTTONDOWN;
      event.pSender = control;
      control->Event(event);
      return true;
    case WM_LBUTTONUP:
      // The release goes to the control that took the press, wherever the pointer now is.
      if (CControlUI* target = m_pEventClick) {
        m_pEventClick = nullptr;
        event.Type = UIEVENT_BUTTONUP;
        event.pSender = target;
        target->Event(event);
      }
      return true;
    default:
      return false;
  }
}

bool CPaintManagerUI::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes) {
  if (!m_hWndPaint) return false;
  // Filters run over a copy, in order. The first one that claims a message ends all handling,
  // including the asynchronous flush at the end.
  for (IMessageFilterUI* filter : std::vector<IMessageFilterUI*>(m_filters)) {
    bool handled = false;
    LRESULT r = filter->MessageHandler(uMsg, wParam, lParam, handled);
    if (handled) {
      lRes = r;
      return true;
    }
  }
  bool handled = false;
  lRes = 0;
  switch (uMsg) {
    case WM_PAINT: {
      UpdateLayout();
      ::ValidateRect(m_hWndPaint, nullptr);
      if (m_bFirstLayout && m_pRoot) {
        m_bFirstLayout = false;
        // Sent once, after the first layout of a newly attached tree.
        SendNotify(m_pRoot, DUI_MSGTYPE_WINDOWINIT);
      }
      CPainter::OnPaint(this);
      handled = true;
      break;
    }
    case WM_SIZE:
      // Left unhandled, so the default window procedure still sees the size change.
      if (m_pRoot) NeedUpdate();
      break;
    case WM_TIMER: {
      for (const Timer& t : m_timers) {
        // The window timer id is mapped back to its control and local id; ids not found stay
        // unhandled.
        if (t.winId != wParam) continue;
        TEventUI event;
        event.Type = UIEVENT_TIMER;
        event.pSender = t.control;
        event.wParam = t.localId;
        event.dwTimestamp = static_cast<DWORD>(::GetTickCount64());
        t.control->Event(event);
        handled = true;
        break;
      }
      break;
    }
    case WM_KEYDOWN:
    case WM_CHAR:
      // A disabled window swallows keys and characters. Otherwise they go to the focused control
      // and are unhandled when none has focus.
      if (!::IsWindowEnabled(m_hWndPaint)) {
        handled = true;
        break;
      }
      if (CControlUI* focus = m_pFocus) {
        TEventUI event;
        event.Type = uMsg == WM_KEYDOWN ? UIEVENT_KEYDOWN : UIEVENT_CHAR;
        event.pSender = focus;
        event.chKey = static_cast<TCHAR>(wParam);
        event.wParam = wParam;
        event.lParam = lParam;
        event.dwTimestamp = static_cast<DWORD>(::GetTickCount64());
        focus->Event(event);
        handled = true;
      }
      break;
    case WM_MOUSELEAVE:
      if (CControlUI* old = m_pEventHover) {
        m_pEventHover = nullptr;
        TEventUI event;
        event.Type = UIEVENT_MOUSELEAVE;
        event.pSender = old;
        old->Event(event);
      }
      break;
    default:
      if (IsMouseMessage(uMsg)) {
        // A disabled window (under a modal one) takes no input, as with a real mouse.
        handled = ::IsWindowEnabled(m_hWndPaint) ? DispatchMouse(uMsg, wParam, lParam) : true;
      }
      break;
  }
  // Runs after every message not taken by a filter, so notifications queued by any handler go out
  // before the message returns.
  FlushAsyncNotifies();
  return handled;
}

CPaintManagerUI* CPaintManagerUI::FromWindow(HWND hWnd) {
  Globals& g = G();
  std::lock_guard<std::mutex> guard(g.lock);
  auto it = g.windows.find(hWnd);
  return it == g.windows.end() ? nullptr : it->second;
}

std::vector<HWND> CPaintManagerUI::GetPaintWindows() {
  Globals& g = G();
  std::lock_guard<std::mutex> guard(g.lock);
  std::vector<HWND> out;
  // A snapshot in handle order; windows added or removed later do not change it.
  for (const auto& kv : g.windows) out.push_back(kv.first);
  return out;
}

// ---- resource set-up

HINSTANCE CPaintManagerUI::GetInstance() {
  std::lock_guard<std::mutex> guard(G().lock);
  return G().instance;
}

void CPaintManagerUI::SetInstance(HINSTANCE hInst) {
  // Setting the instance also registers the folder dialog class.
  RegisterFolderDialog();
  std::lock_guard<std::mutex> guard(G().lock);
  G().instance = hInst;
}

void CPaintManagerUI::SetResourceType(int iResourceType) {
  std::lock_guard<std::mutex> guard(G().lock);
  G().resourceType = iResourceType;
}

int CPaintManagerUI::GetResourceType() {
  std::lock_guard<std::mutex> guard(G().lock);
  return G().resourceType;
}

void CPaintManagerUI::SetResourcePath(LPCTSTR pStrPath) {
  std::wstring path = pStrPath ? pStrPath : L"";
  {
    std::lock_guard<std::mutex> guard(G().lock);
    G().resourcePath = path;
  }
  // The skin folder follows the new path, and cached images are dropped so that they load from
  // there.
  skin::SetFolder(path);
  CPainter::ClearImageCache();
}

CDuiString CPaintManagerUI::GetResourcePath() {
  std::lock_guard<std::mutex> guard(G().lock);
  return CDuiString(G().resourcePath);
}

void CPaintManagerUI::SetResourceZip(LPVOID pVoid, unsigned int len, LPCTSTR password) {
  // A null password stays null and is not passed as an empty string.
  std::string pw = password ? native::WideToUtf8(password) : std::string();
  skin::SetZip(pVoid, len, password ? pw.c_str() : nullptr);
  CPainter::ClearImageCache();
}

void CPaintManagerUI::SetResourceZip(LPCTSTR pstrZip, bool, LPCTSTR password) {
  if (!pstrZip) return;
  std::wstring path = pstrZip;
  // A drive letter or a leading backslash counts as absolute. Otherwise the path is joined to the
  // resource path, adding a backslash when missing: "skin.zip" with "C:\app" gives
  // "C:\app\skin.zip".
  const bool absolute = path.size() > 1 && (path[1] == L':' || path[0] == L'\\');
  if (!absolute) {
    std::wstring base = GetResourcePath();
    if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
    path = base + path;
  }
  std::ifstream in(native::FilePath(path), std::ios::binary);
  // A missing or unreadable file leaves the resources as they are. The whole file is read into
  // memory first.
  if (!in) return;
  std::vector<BYTE> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  SetResourceZip(data.data(), static_cast<unsigned int>(data.size()), password);
}

void CPaintManagerUI::RegisterControl(LPCTSTR pstrClassName, CreateControlFn pfnCreate) {
  if (!pstrClassName || !pfnCreate) return;
  std::lock_guard<std::mutex> guard(G().lock);
  // Class names are stored case-folded; a later registration of the same name replaces the earlier
  // one.
  G().classes[native::FoldCase(pstrClassName)] = pfnCreate;
}

CControlUI* CPaintManagerUI::CreateControl(LPCTSTR pstrClassName) {
  if (!pstrClassName) return nullptr;
  CreateControlFn create = nullptr;
  {
    std::lock_guard<std::mutex> guard(G().lock);
    auto it = G().classes.find(native::FoldCase(pstrClassName));
    if (it != G().classes.end()) create = it->second;
  }
  // The factory runs outside the lock, so it may itself use the registry. An unknown class gives
  // null.
  return create ? create() : nullptr;
}

void CPaintManagerUI::MessageLoop() {
  MSG msg{};
  // The TranslateMessage hook returns false, so every message is translated and dispatched.
  while (display::GetMessage(&msg) > 0) {
    if (!TranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
}

void CPaintManagerUI::MessageLoop(HWND hWnd) {
  MSG msg{};
  // Ends once hWnd is no longer a window, checked after each dispatched message, or when the
  // message loop quits.
  while (::IsWindow(hWnd) && display::GetMessage(&msg) > 0) {
    if (!TranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
}

bool CPaintManagerUI::PumpMessages() {
  // A flood of messages does not keep the caller from its work for long.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  MSG msg{};
  while (display::PeekMessage(&msg)) {
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    if (!TranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    // Pumping stops after 100 ms even if messages are still waiting.
    if (std::chrono::steady_clock::now() >= until) break;
  }
  return true;
}

DWORD CPaintManagerUI::WaitWithMessages(HANDLE hObject, DWORD dwMilliseconds) {
  using Clock = std::chrono::steady_clock;
  const bool forever = dwMilliseconds == INFINITE;
  const auto deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : dwMilliseconds);
  const auto left = [&]() -> DWORD {
    if (forever) return INFINITE;
    const auto now = Clock::now();
    if (now >= deadline) return 0;
    // Rounding up keeps a wait from becoming 0 ms, and so spinning, while time is still left.
    return static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
  };
  for (;;) {
    if (!PumpMessages()) {
      // The loop is ending: the rest of the wait takes no message.
      if (hObject != nullptr) return ::WaitForSingleObject(hObject, left());
      ::Sleep(left());
      return WAIT_TIMEOUT;
    }
    const DWORD time = left();
    const DWORD result = display::WaitForObjectOrInput(hObject, time);
    if (result == WAIT_FAILED) return WAIT_FAILED;
    if (hObject != nullptr && result == WAIT_OBJECT_0) return WAIT_OBJECT_0;
    // Ends when time runs out or the deadline has passed even while input keeps arriving; one last
    // check catches an object signalled at the last moment.
    if (result == WAIT_TIMEOUT || time == 0) {
      if (hObject != nullptr && ::WaitForSingleObject(hObject, 0) == WAIT_OBJECT_0) return WAIT_OBJECT_0;
      return WAIT_TIMEOUT;
    }
  }
}

// Hook that translates no message itself, so callers always translate and dispatch.
bool CPaintManagerUI::TranslateMessage(const MSG*) { return false; }

void CPaintManagerUI::Term() {
  // Clears the skin source, cached images, the resource path and the resource map.
  skin::Clear();
  CPainter::ClearImageCache();
  {
    std::lock_guard<std::mutex> guard(G().lock);
    G().resourcePath.clear();
  }
  CResourceManager::GetInstance()->ResetResourceMap();
}
}  // namespace DuiLib
