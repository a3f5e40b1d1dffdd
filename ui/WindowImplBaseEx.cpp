#include "ui/WindowImplBaseEx.h"

#include <windows.h>

#include <algorithm>

#include "pulib/DisplayUtils.h"

WindowImplBaseEx::WindowImplBaseEx() = default;

WindowImplBaseEx::~WindowImplBaseEx() = default;

void WindowImplBaseEx::Notify(DuiLib::TNotifyUI& msg) {
  WindowImplBase::Notify(msg);
  if (msg.sType == DUI_MSGTYPE_WINDOWINIT) FitToMonitor();
}

void WindowImplBaseEx::FitToMonitor() {
  m_pm.SetDPI(DuiLib::CDPI::GetMainMonitorDPI());
  m_pm.ResetDPIAssets();

  RECT window{0, 0, 0, 0};
  ::GetWindowRect(m_hWnd, &window);
  int x = window.left;
  int y = window.top;

  const float scale = GetWindowDpiScale(m_hWnd);
  const SIZE layout = m_pm.GetInitSize();
  const int cx = static_cast<int>(static_cast<float>(layout.cx) * scale);
  const int cy = static_cast<int>(static_cast<float>(layout.cy) * scale);

  RECT monitor = GetMonitorRectOfWindow(m_hWnd);
  if (monitor.right <= monitor.left || monitor.bottom <= monitor.top) {
    // No monitor holds a corner of the window: the nearest one stands in, so the size never goes negative.
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &info))
      monitor = info.rcMonitor;
  }
  const int monitorWidth = monitor.right - monitor.left;
  const int monitorHeight = monitor.bottom - monitor.top;

  int width = 0;
  if (cx > monitorWidth) {
    x = 10;
    width = monitorWidth - 20;
  } else {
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
  ::SetWindowPos(m_hWnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);

  if (DuiLib::CControlUI* root = m_pm.GetRoot()) root->NeedUpdate();
  OnWindowInitialized();
}

void WindowImplBaseEx::OnFinalMessage(HWND hWnd) {
  m_msgBoxes.Attach(nullptr);
  WindowImplBase::OnFinalMessage(hWnd);
}

LRESULT WindowImplBaseEx::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_CREATE) m_msgBoxes.Attach(m_hWnd);
  LRESULT lRes = 0;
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
