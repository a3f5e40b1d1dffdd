// The common base of the main installer windows. On the window's first layout it sizes the window to the
// layout's size scaled by the window's DPI, keeps it inside the monitor that shows it, and then calls
// OnWindowInitialized, where the derived window centres itself. When the monitor is too small for the scaled
// layout, the content is laid out at the largest scale (up to the monitor's DPI) that fits the window. It
// also hosts the window's message boxes.
#pragma once

#include <string>

#include "duilib/duilib.h"
#include "ui/MsgBoxHost.h"

class WindowImplBaseEx : public DuiLib::WindowImplBase {
 public:
  WindowImplBaseEx();
  ~WindowImplBaseEx() override;

  // The toolkit's routing first (so "click" reaches the message map), then the sizing step on "windowinit".
  // A derived window that overrides Notify does its own handling first and calls this last.
  void Notify(DuiLib::TNotifyUI& msg) override;
  // Called once, at the end of the sizing step.
  virtual void OnWindowInitialized() {}
  void OnFinalMessage(HWND hWnd) override;

  // A message box over this window, from any thread; the answer: 1 OK, 0 Cancel, -1 closed from outside
  // (at once once the window closes its boxes). Empty captions keep the layout's.
  int AskMsgBox(const std::wstring& message, bool showCancel, bool showOk,
                const std::wstring& cancelCaption = L"", const std::wstring& okCaption = L"");
  // The same without waiting for the answer.
  void ShowMsgBox(const std::wstring& message, bool showCancel, bool showOk,
                  const std::wstring& cancelCaption = L"", const std::wstring& okCaption = L"");
  // Every way out of the window calls this first: open boxes close with -1, later ones answer -1 at once.
  void CloseMsgBoxes();
  CMsgBoxHost& GetMsgBoxHost() { return m_msgBoxes; }

 protected:
  // The largest DPI, up to the monitor's, at which the layout's width and the layout height fit the client
  // size given in pixels.
  int FittingDpi(int width, int height, int layoutHeight) const;
  // Gives the window the width and height (pixels) for content of the layout height (layout units): the
  // height is kept inside the monitor (the window moves up, or shrinks to the monitor less 10 pixels above
  // and below) and the content is scaled to fit; content scaled down for the height narrows the window to
  // it. The window keeps its centre as far as its monitor lets it.
  void ResizeToLayoutHeight(int width, int height, int layoutHeight);

  // A derived window that overrides HandleMessage passes the messages it does not take on to this one.
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  void FitToMonitor();

  CMsgBoxHost m_msgBoxes;
  int m_monitorDpi = 96;
};
