// The skeleton that the install and uninstall windows share, over the window base: the application object
// they reach through ILauncherApp, the class name "<application name><suffix>", the layout chosen by the
// Windows version, the icon, the keys and caption double clicks that do nothing, the messages both answer
// alike (a close request, a DPI change, the single-instance check's bring-to-front request), the script
// callbacks they fire and the waits during which they keep answering, and the end of the process that every
// way out takes, the end of the script's message loop too.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "ui/ILauncherApp.h"
#include "ui/WindowImplBaseEx.h"

class CInstallerWindow : public WindowImplBaseEx {
 public:
  // The application outlives the window.
  CInstallerWindow(ILauncherApp& app, const wchar_t* classSuffix, const wchar_t* layoutId);
  ~CInstallerWindow() override;

  // "<application name><suffix>", built on the first call and kept while the window lives.
  LPCTSTR GetWindowClassName() const override;

  // The script's Show call comes here once its message loop has ended without one of the window's ways out:
  // the window was destroyed, or a WM_QUIT (from this process or from outside) ended the loop. Logs why,
  // hides a window that is still there, takes the window's steps on the way out that need no answer
  // (OnLeaveWithoutAsking), stops the application (the single-instance mutexes are released) and ends the
  // process with exit code 0, as the window's other ways out do.
  [[noreturn]] void LeaveAfterMessageLoop();

 protected:
  // The layout id, with "_WIN7" appended on Windows 7.
  DuiLib::CDuiString GetSkinXmlName() override;
  // Enter and Escape do nothing.
  LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
  // A close request shows the window and goes to OnCloseRequest: the system's close command (the title
  // bar's close, Alt+F4: WM_SYSCOMMAND whose wParam less its low four bits is SC_CLOSE) and WM_CLOSE from
  // anyone (another program's plain close, "End task"); the window is never destroyed by it. A close request
  // while the window's answer to an earlier one still runs (its box waits) does nothing. A caption double
  // click does not maximise; a DPI change sets the paint manager's DPI; the bring-to-front request restores,
  // shows and raises the window. Once the window is leaving, close requests and the bring-to-front request do
  // nothing. Everything else goes to the window base.
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  // The window's close button and every close request: the window's own rules decide.
  virtual void OnCloseRequest() = 0;
  // The window's own steps on the way out that LeaveAfterMessageLoop takes; they neither ask nor run a
  // script callback, and may find the window gone. None by default.
  virtual void OnLeaveWithoutAsking() {}

  // Runs the script's callback of that name on this thread (ILauncherApp::FireEvent). The window keeps
  // answering meanwhile (the entry points the script calls take its pending messages), so nothing that
  // reaches it then may fire a second callback: one asked for while another runs is dropped and logged.
  void FireScriptEvent(const std::wstring& name);
  // True while a script callback of this window runs: the steps that would end the window or move it past
  // the callback's page wait for its return.
  bool InScriptCallback() const { return scriptCallbacks > 0; }
  // The window is on its way out (hidden, the process ends after the last step): it takes no click, no
  // close command and no bring-to-front request any more, while it still answers other messages.
  void BeginLeaving() { leaving = true; }
  bool IsLeaving() const { return leaving; }
  // Waits for the object (null: only the time) while the window keeps painting and answering.
  static DWORD WaitAnswering(HANDLE object, DWORD milliseconds);
  // Raises a progress value shared between threads to `to` when it is below it; never lowers it, so a
  // value computed before another thread's higher one cannot take it back. True when it raised it.
  static bool RaiseAtLeast(std::atomic<int>& value, int to);

  // Sets the window's icon (the program's icon resource).
  void SetWindowIcon();
  // Ends the process at once, after the application has been stopped. Never the runtime's exit: static
  // destructors would join threads that may be blocked.
  [[noreturn]] static void EndProcess();

  std::shared_ptr<tagOptions> Options() const { return app.GetOptions(); }

  ILauncherApp& app;

 private:
  const std::wstring classSuffix;
  const std::wstring layoutId;
  mutable std::wstring className;
  int scriptCallbacks = 0;
  bool leaving = false;
  bool answeringClose = false;  // OnCloseRequest runs
};
