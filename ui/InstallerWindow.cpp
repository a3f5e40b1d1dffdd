/*
 * Implements the skeleton shared by the installer windows: the class name is built lazily from the
 * application name, the layout id gains a Windows 7 suffix, and script callbacks are counted so
 * that a second one is refused while one runs. HandleMessage sends the system close command and
 * WM_CLOSE to OnCloseRequest under a flag that a scoped object resets, so a nested close request
 * is ignored. LeaveAfterMessageLoop takes a fixed order: mark leaving, CloseMsgBoxes, hide, the
 * subclass's own steps, stop the application, end the process.
 */
#include "ui/InstallerWindow.h"

#include <windows.h>

#include "filelog/timber.h"
#include "pulib/DisplayUtils.h"
#include "pulib/StringUtils.h"
#include "pulib/SysUtils.h"
#include "ui/InstallerRegistry.h"

namespace {
constexpr UINT kIconResource = 110;
}  // namespace

CInstallerWindow::CInstallerWindow(ILauncherApp& app, const wchar_t* classSuffix, const wchar_t* layoutId)
    : app(app), classSuffix(classSuffix), layoutId(layoutId) {}

CInstallerWindow::~CInstallerWindow() = default;

LPCTSTR CInstallerWindow::GetWindowClassName() const {
  // Built on the first call; className is mutable so this const getter can cache it.
  if (className.empty()) className = Utf8ToWide(app.GetAppName()) + classSuffix;
  return className.c_str();
}

DuiLib::CDuiString CInstallerWindow::GetSkinXmlName() {
  const std::wstring id = PULIB::GetOsVersionName() == "7" ? layoutId + L"_WIN7" : layoutId;
  return id.c_str();
}

LRESULT CInstallerWindow::ResponseDefaultKeyEvent(WPARAM) { return 0; }

void CInstallerWindow::FireScriptEvent(const std::wstring& name) {
  if (scriptCallbacks > 0) {
    LOGW("script callback %s not run: another one runs", WideToUtf8(name).c_str());
    return;
  }
  ++scriptCallbacks;
  // The counter is restored before rethrowing, so a throwing callback does not block every later
  // callback.
  try {
    app.FireEvent(name);
  } catch (...) {
    --scriptCallbacks;
    throw;
  }
  --scriptCallbacks;
}

bool CInstallerWindow::RaiseAtLeast(std::atomic<int>& value, int to) {
  int current = value.load();
  // compare_exchange_weak reloads current when it fails, so the loop ends once the stored value is
  // at least `to`; for example, to = 40 against a stored 55 returns false.
  while (to > current) {
    if (value.compare_exchange_weak(current, to)) return true;
  }
  return false;
}

DWORD CInstallerWindow::WaitAnswering(HANDLE object, DWORD milliseconds) {
  return DuiLib::CPaintManagerUI::WaitWithMessages(object, milliseconds);
}

void CInstallerWindow::SetWindowIcon() { SetIcon(kIconResource); }

void CInstallerWindow::EndProcess() { ExitProcess(0); }

void CInstallerWindow::LeaveAfterMessageLoop() {
  const HWND hwnd = m_hWnd;
  LOGW("the %s window's message loop ended (%s): the process ends", WideToUtf8(classSuffix).c_str(),
       ::IsWindow(hwnd) ? "quit" : "the window is gone");
  BeginLeaving();
  CloseMsgBoxes();
  if (::IsWindow(hwnd)) ::ShowWindow(hwnd, SW_HIDE);
  OnLeaveWithoutAsking();
  app.StopLauncher();
  EndProcess();
}

LRESULT CInstallerWindow::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_SYSCOMMAND:
      // Only SC_CLOSE falls through; other system commands, such as minimise, go to the window
      // base.
      if ((wParam & 0xFFF0) != SC_CLOSE) break;
      [[fallthrough]];
    case WM_CLOSE: {
      if (leaving || answeringClose) return 0;
      ShowWindow(true, true);
      answeringClose = true;
      // Clears answeringClose when this case is left, also when OnCloseRequest throws.
      struct Done {
        bool& flag;
        ~Done() { flag = false; }
      } done{answeringClose};
      OnCloseRequest();
      return 0;
    }
    case WM_DPICHANGED:
      // The low word of wParam holds the new DPI.
      m_pm.SetDPI(static_cast<int>(wParam & 0xFFFF));
      return 0;
    case WM_NCLBUTTONDBLCLK:
      return 0;
    case WM_BRING_TO_FRONT:
      if (!leaving) BringWindowToFront(m_hWnd);
      return 0;
    default:
      break;
  }
  return WindowImplBaseEx::HandleMessage(uMsg, wParam, lParam);
}
