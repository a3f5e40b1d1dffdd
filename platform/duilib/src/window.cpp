/*
 * Wraps a Win32 window in an object and runs its messages. Create passes the object as the create
 * parameter; __WndProc links it to the window on WM_NCCREATE, then gives each message to the
 * channel, task and display hooks before the object's HandleMessage, and on WM_NCDESTROY cuts the
 * link before OnFinalMessage. WindowImplBase builds its controls from a skin file on WM_CREATE and
 * passes messages to its own handlers, then HandleCustomMessage, then its paint manager, then the
 * default procedure. ShowModal runs its own message loop while the owner is disabled.
 */
#include "duilib/window.h"

#include <windows.h>

#include "duilib/display.h"
#include "test_channel_internal.h"

namespace DuiLib {
// ---- CWindowWnd

bool CWindowWnd::RegisterWindowClass() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = GetClassStyle();
  wc.lpfnWndProc = CWindowWnd::__WndProc;
  wc.hInstance = CPaintManagerUI::GetInstance();
  wc.lpszClassName = GetWindowClassName();
  if (::RegisterClassExW(&wc) != 0) return true;
  // A class already registered counts as success, so every window of one class can call Create.
  return ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT& rc,
                        HMENU hMenu) {
  return Create(hwndParent, pstrName, dwStyle, dwExStyle, rc.left, rc.top, rc.right - rc.left,
                rc.bottom - rc.top, hMenu);
}

HWND CWindowWnd::Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x, int y,
                        int cx, int cy, HMENU hMenu) {
  if (!RegisterWindowClass()) return nullptr;
  // This object goes in as lpCreateParams; __WndProc sets m_hWnd from it on WM_NCCREATE, before
  // CreateWindowExW returns. On failure m_hWnd becomes null.
  m_hWnd = ::CreateWindowExW(dwExStyle, GetWindowClassName(), pstrName, dwStyle, x, y, cx, cy, hwndParent,
                             hMenu, CPaintManagerUI::GetInstance(), this);
  return m_hWnd;
}

HWND CWindowWnd::CreateDuiWindow(HWND hwndParent, LPCTSTR pstrWindowName, DWORD dwStyle, DWORD dwExStyle) {
  // Zero position and size: the window is placed and sized afterwards, for example by ResizeClient
  // and CenterWindow.
  return Create(hwndParent, pstrWindowName, dwStyle, dwExStyle, 0, 0, 0, 0, nullptr);
}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
  if (!::IsWindow(m_hWnd)) return;
  ::ShowWindow(m_hWnd, bShow ? (bTakeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
  if (bShow && bTakeFocus) ::SetForegroundWindow(m_hWnd);
}

UINT CWindowWnd::ShowModal() {
  // The window may delete this object while it closes: only locals are used once the loop runs.
  const HWND hwnd = m_hWnd;
  if (!::IsWindow(hwnd)) return static_cast<UINT>(-1);
  const HWND owner = ::GetWindow(hwnd, GW_OWNER);
  ::ShowWindow(hwnd, SW_SHOWNORMAL);
  ::SetForegroundWindow(hwnd);
  if (owner) ::EnableWindow(owner, FALSE);
  UINT result = 0;
  bool quit = false;
  WPARAM quitCode = 0;
  MSG msg{};
  // The loop ends when the window is destroyed, on a quit message or on a GetMessage error; hwnd
  // is a local, so the object may already be deleted by then.
  while (::IsWindow(hwnd)) {
    const BOOL got = display::GetMessage(&msg);
    if (got == 0) {
      quit = true;
      // A quit message is held back and posted again below, so an outer loop also ends.
      quitCode = msg.wParam;
      break;
    }
    if (got < 0) break;
    // The WM_CLOSE posted by Close carries the modal result in wParam. The owner is enabled before
    // the window goes, so it can take activation.
    if (msg.message == WM_CLOSE && msg.hwnd == hwnd) {
      result = static_cast<UINT>(msg.wParam);
      if (owner) ::EnableWindow(owner, TRUE);
    }
    // The paint manager may claim a message first; a claimed message is neither translated nor
    // dispatched.
    if (!CPaintManagerUI::TranslateMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  // The owner is enabled again on every exit, including an error from GetMessage.
  if (owner) {
    ::EnableWindow(owner, TRUE);
    ::SetForegroundWindow(owner);
  }
  if (quit) ::PostQuitMessage(static_cast<int>(quitCode));
  return result;
}

void CWindowWnd::Close(UINT nRet) {
  const HWND hwnd = m_hWnd;
  // Only posts WM_CLOSE: the window closes on a later pass of the loop, after this returns.
  if (!::IsWindow(hwnd)) return;
  ::PostMessageW(hwnd, WM_CLOSE, static_cast<WPARAM>(nRet), 0);
}

void CWindowWnd::CenterWindow() {
  if (!::IsWindow(m_hWnd)) return;
  RECT rc{0, 0, 0, 0};
  ::GetWindowRect(m_hWnd, &rc);
  const int w = rc.right - rc.left;
  const int h = rc.bottom - rc.top;
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  ::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi);
  const RECT area = mi.rcWork;
  RECT center = area;
  const HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
  if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner)) ::GetWindowRect(owner, &center);
  // Example: a 200×100 window over an owner at (0,0)-(800,600) goes to x = 400 − 100 = 300, y =
  // 300 − 50 = 250.
  int x = (center.left + center.right) / 2 - w / 2;
  int y = (center.top + center.bottom) / 2 - h / 2;
  // Right and bottom are clamped before left and top, so a window larger than the work area lines
  // up with its left and top edges.
  if (x + w > area.right) x = area.right - w;
  if (y + h > area.bottom) y = area.bottom - h;
  if (x < area.left) x = area.left;
  if (y < area.top) y = area.top;
  ::SetWindowPos(m_hWnd, nullptr, x, y, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWindowWnd::SetIcon(UINT nRes) { m_nIcon = nRes; }

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::SendMessageW(m_hWnd, uMsg, wParam, lParam);
}

LRESULT CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::PostMessageW(m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::ResizeClient(int cx, int cy) {
  RECT rc{0, 0, 0, 0};
  if (!::GetClientRect(m_hWnd, &rc)) return;
  // −1 keeps the current client width or height.
  if (cx != -1) rc.right = cx;
  if (cy != -1) rc.bottom = cy;
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                 SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return ::DefWindowProcW(m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::OnFinalMessage(HWND) {}

LRESULT CALLBACK CWindowWnd::__WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  CWindowWnd* pThis = nullptr;
  // WM_NCCREATE carries the create parameters, and the pointer is stored for later messages.
  // Messages that arrive before it find no pointer and go to DefWindowProcW.
  if (uMsg == WM_NCCREATE) {
    const CREATESTRUCTW* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    pThis = static_cast<CWindowWnd*>(cs->lpCreateParams);
    pThis->m_hWnd = hWnd;
    ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pThis));
  } else {
    pThis = reinterpret_cast<CWindowWnd*>(::GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (uMsg == WM_NCDESTROY && pThis) {
      // Default processing runs first. The link is then cleared so that no later message reaches
      // the object, tasks and paint manager are detached, and OnFinalMessage runs last because it
      // may delete the object.
      LRESULT lRes = ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
      ::SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
      tasks::Drop(hWnd);
      if (CPaintManagerUI* pm = CPaintManagerUI::FromWindow(hWnd)) pm->Init(nullptr);
      pThis->m_hWnd = nullptr;
      display::Observe(hWnd, uMsg, wParam, lParam);
      pThis->OnFinalMessage(hWnd);
      // A loop of this thread that waits for messages while the window goes (the window destroyed inside a
      // sent message) wakes up to see it gone (CPaintManagerUI::MessageLoop(HWND)).
      ::PostThreadMessageW(::GetCurrentThreadId(), WM_NULL, 0, 0);
      return lRes;
    }
  }
  // Channel, task and display messages are handled here even when no object is linked, and never
  // reach HandleMessage.
  if (uMsg == testchannel::kChannelMessage) return testchannel::HandleWindowMessage(hWnd, wParam, lParam);
  if (uMsg == tasks::kTaskMessage) {
    tasks::Run(lParam);
    return 0;
  }
  if (uMsg == display::kDisplayMessage) return display::HandleWindowMessage(hWnd, wParam, lParam);
  LRESULT frameResult = 0;
  // A frame message the display layer claims skips HandleMessage.
  if (display::HandleFrameMessage(hWnd, uMsg, wParam, lParam, frameResult)) return frameResult;
  const LRESULT lRes =
      pThis ? pThis->HandleMessage(uMsg, wParam, lParam) : ::DefWindowProcW(hWnd, uMsg, wParam, lParam);
  // The display layer sees each message that reaches the object after it is handled.
  display::Observe(hWnd, uMsg, wParam, lParam);
  return lRes;
}

// ---- WindowImplBase

DUI_BEGIN_MESSAGE_MAP(WindowImplBase, CNotifyPump)
DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, WindowImplBase::OnClick)
DUI_END_MESSAGE_MAP()

void WindowImplBase::OnFinalMessage(HWND) {
  // Detaches the paint manager from the destroyed window; the filter and notifier were added in
  // OnCreate.
  m_pm.RemoveMessageFilter(this);
  m_pm.RemoveNotifier(this);
  m_pm.Init(nullptr);
}

void WindowImplBase::Notify(TNotifyUI& msg) { NotifyPump(msg); }

void WindowImplBase::OnClick(TNotifyUI&) {}

CControlUI* WindowImplBase::CreateControl(LPCTSTR) { return nullptr; }

LPCTSTR WindowImplBase::QueryControlText(LPCTSTR, LPCTSTR) { return nullptr; }

LRESULT WindowImplBase::ResponseDefaultKeyEvent(WPARAM wParam) {
  // Return is left unhandled and passes on; Escape closes the window and counts as handled.
  if (wParam == VK_RETURN) return FALSE;
  if (wParam == VK_ESCAPE) {
    Close();
    return TRUE;
  }
  return FALSE;
}

LRESULT WindowImplBase::MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) {
  if (uMsg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
    LRESULT lRes = ResponseDefaultKeyEvent(wParam);
    // A zero result leaves the key to the rest of the paint manager's handling.
    bHandled = lRes != 0;
    return lRes;
  }
  return FALSE;
}

LRESULT WindowImplBase::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  LRESULT lRes = 0;
  // Starts handled; each On* handler may clear it, and any other message counts as unhandled.
  BOOL bHandled = TRUE;
  switch (uMsg) {
    case WM_CREATE:
      lRes = OnCreate(uMsg, wParam, lParam, bHandled);
      break;
    case WM_CLOSE:
      lRes = OnClose(uMsg, wParam, lParam, bHandled);
      break;
    case WM_DESTROY:
      lRes = OnDestroy(uMsg, wParam, lParam, bHandled);
      break;
    case WM_KEYDOWN:
      lRes = OnKeyDown(uMsg, wParam, lParam, bHandled);
      break;
    default:
      bHandled = FALSE;
      break;
  }
  if (bHandled) return lRes;
  bHandled = FALSE;
  lRes = HandleCustomMessage(uMsg, wParam, lParam, bHandled);
  if (bHandled) return lRes;
  // Unhandled messages go to the paint manager, then to DefWindowProcW.
  if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

LRESULT WindowImplBase::HandleCustomMessage(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnCreate(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = TRUE;
  // The manager is attached before the skin is built so that the builder has the window. On
  // failure the filter and the attachment are undone, and −1 makes CreateWindowExW fail.
  m_pm.Init(m_hWnd);
  m_pm.AddMessageFilter(this);
  CDialogBuilder builder;
  const CDuiString skinFile = GetSkinFile();
  CControlUI* root = builder.Create(STRINGorID(skinFile.c_str()), nullptr, this, &m_pm);
  if (!root) {
    m_pm.RemoveMessageFilter(this);
    m_pm.Init(nullptr);
    return -1;
  }
  // The notifier is added once the root is attached, and InitWindow runs last so that the controls
  // already exist.
  m_pm.AttachDialog(root);
  m_pm.AddNotifier(this);
  InitWindow();
  return 0;
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  // Timers go on WM_DESTROY; leaving it unhandled still lets the paint manager and DefWindowProcW
  // see the message.
  m_pm.RemoveAllTimers();
  bHandled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnKeyDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
  bHandled = FALSE;
  return 0;
}
}  // namespace DuiLib
