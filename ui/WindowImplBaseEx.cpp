/*
 * Sizes a DuiLib window to its layout the first time the window initialises, keeps it on its
 * monitor, and puts a message-box host in front of the window's message handling. Notify runs
 * FitToMonitor on "windowinit". That reads the main monitor's DPI, scales the layout size by the
 * window's DPI scale, clamps the result to the monitor, and lays the content out at the DPI that
 * FittingDpi picks. It then calls OnWindowInitialized. ResizeToLayoutHeight reuses MonitorOf and
 * FittingDpi for later resizes. The host is attached on WM_CREATE, sees each message before the
 * base class does, and is detached in OnFinalMessage.
 */
#include "ui/WindowImplBaseEx.h"

#include <windows.h>

#include <algorithm>
#include <limits>

#include "pulib/DisplayUtils.h"

WindowImplBaseEx::WindowImplBaseEx() = default;

WindowImplBaseEx::~WindowImplBaseEx() = default;

void WindowImplBaseEx::Notify(DuiLib::TNotifyUI& msg) {
  WindowImplBase::Notify(msg);
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) FitToMonitor();
}

namespace {
// The monitor that shows the window; the nearest one when no monitor holds a corner of it.
RECT MonitorOf(HWND window) {
  RECT monitor = GetMonitorRectOfWindow(window);
  // An empty or inverted rectangle means no monitor was found; if GetMonitorInfoW also fails, that
  // rectangle is returned unchanged.
  if (monitor.right <= monitor.left || monitor.bottom <= monitor.top) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info))
      monitor = info.rcMonitor;
  }
  return monitor;
}
}  // namespace

int WindowImplBaseEx::FittingDpi(int width, int height, int layoutHeight) const {
  const SIZE layout = m_pm.GetInitSize();
  // The search starts at the monitor DPI but never below 48 (half of 96). It steps down one DPI at
  // a time and stops at 48 even when the layout still does not fit there.
  int dpi = std::max(m_monitorDpi, static_cast<int>(USER_DEFAULT_SCREEN_DPI) / 2);
  const auto fits = [&](int d) {
    DuiLib::CDPI scale;
    scale.SetScale(static_cast<UINT>(d));
    return scale.Scale(static_cast<int>(layout.cx)) <= width && scale.Scale(layoutHeight) <= height;
  };
  while (dpi > USER_DEFAULT_SCREEN_DPI / 2 && !fits(dpi)) --dpi;
  return dpi;
}

void WindowImplBaseEx::ResizeToLayoutHeight(int width, int height, int layoutHeight) {
  RECT window{0, 0, 0, 0};
  ::GetWindowRect(m_hWnd, &window);
  const RECT monitor = MonitorOf(m_hWnd);
  const int monitorHeight = monitor.bottom - monitor.top;
  int y = window.top;
  // For example, on a monitor 1080 pixels tall, a height of 1100 becomes 1060 and the window sits
  // 10 pixels below the monitor's top. A height that fits but overhangs the bottom instead moves
  // up until its bottom edge meets the monitor's bottom.
  if (height > monitorHeight - 20) {
    height = std::max(0, monitorHeight - 20);
    y = monitor.top + 10;
  } else if (y + height > monitor.bottom) {
    y = monitor.bottom - height;
  }
  const int dpi = FittingDpi(width, height, layoutHeight);
  // With an unbounded height only the width limits the DPI, so a lower result here means the
  // height was the binding limit.
  if (dpi < FittingDpi(width, std::numeric_limits<int>::max(), layoutHeight)) {
    // Scaled down for the height: the window narrows to its content.
    DuiLib::CDPI scale;
    scale.SetScale(static_cast<UINT>(dpi));
    width = std::min(width, scale.Scale(static_cast<int>(m_pm.GetInitSize().cx)));
  }
  // The same centre, inside the monitor.
  int x = (window.left + window.right) / 2 - width / 2;
  // If the window is wider than the monitor, the outer max wins and the window's left edge goes to
  // the monitor's left edge.
  x = std::max(static_cast<int>(monitor.left), std::min(x, static_cast<int>(monitor.right) - width));
  m_pm.SetDPI(dpi);
  ::SetWindowPos(m_hWnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  // Marks the root for a new layout at the DPI just set.
  if (DuiLib::CControlUI* root = m_pm.GetRoot()) root->NeedUpdate();
}

void WindowImplBaseEx::FitToMonitor() {
  // The main monitor's DPI, not the window's, becomes the upper bound that FittingDpi searches
  // down from.
  m_monitorDpi = DuiLib::CDPI::GetMainMonitorDPI();
  m_pm.SetDPI(m_monitorDpi);
  m_pm.ResetDPIAssets();

  RECT window{0, 0, 0, 0};
  ::GetWindowRect(m_hWnd, &window);
  int x = window.left;
  int y = window.top;

  const float scale = GetWindowDpiScale(m_hWnd);
  const SIZE layout = m_pm.GetInitSize();
  const int cx = static_cast<int>(static_cast<float>(layout.cx) * scale);
  const int cy = static_cast<int>(static_cast<float>(layout.cy) * scale);

  // When no monitor holds a corner of the window the nearest one stands in, so the size never goes negative.
  const RECT monitor = MonitorOf(m_hWnd);
  const int monitorWidth = monitor.right - monitor.left;
  const int monitorHeight = monitor.bottom - monitor.top;

  int width = 0;
  if (cx > monitorWidth) {
    x = 10;
    width = monitorWidth - 20;
  } else {
    // The window is never made smaller than the unscaled layout size.
    width = std::max(cx, static_cast<int>(layout.cx));
    if (x + width > monitor.right) x = (monitor.right - width) / 2;
  }
  int height = 0;
  if (cy > monitorHeight) {
    y = 10;
    height = monitorHeight - 20;
  } else {
    height = std::max(cy, static_cast<int>(layout.cy));
    if (y + height > monitor.bottom) y = (monitor.bottom - height) / 2;
  }
  // A window narrowed or shortened to its monitor lays its content out at the scale that fits it.
  m_pm.SetDPI(FittingDpi(width, height, layout.cy));
  ::SetWindowPos(m_hWnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);

  if (DuiLib::CControlUI* root = m_pm.GetRoot()) root->NeedUpdate();
  OnWindowInitialized();
}

void WindowImplBaseEx::OnFinalMessage(HWND hWnd) {
  // The host lets go of the window before the base class handles the final message.
  m_msgBoxes.Attach(nullptr);
  WindowImplBase::OnFinalMessage(hWnd);
}

LRESULT WindowImplBaseEx::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // The host is attached before it is offered WM_CREATE, so that it sees the window's first
  // message.
  if (uMsg == WM_CREATE) m_msgBoxes.Attach(m_hWnd);
  LRESULT lRes = 0;
  // When the host claims a message, its result is returned and the base class never sees that
  // message.
  if (m_msgBoxes.HandleMessage(uMsg, wParam, lParam, lRes)) return lRes;
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

int WindowImplBaseEx::AskMsgBox(const std::wstring& message, bool showCancel, bool showOk,
                                const std::wstring& cancelCaption, const std::wstring& okCaption) {
  return m_msgBoxes.Ask(CMsgBoxHost::Request{message, showCancel, showOk, cancelCaption, okCaption});
}

void WindowImplBaseEx::ShowMsgBox(const std::wstring& message, bool showCancel, bool showOk,
                                  const std::wstring& cancelCaption, const std::wstring& okCaption) {
  m_msgBoxes.ShowNoWait(CMsgBoxHost::Request{message, showCancel, showOk, cancelCaption, okCaption});
}

void WindowImplBaseEx::CloseMsgBoxes() { m_msgBoxes.Shutdown(); }
