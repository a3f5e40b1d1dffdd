// Windows: CWindowWnd wraps a native window of the Win32 layer; WindowImplBase is a skinned window built
// from a layout of the skin, with the hooks a derived window overrides.
#pragma once

#include <windows.h>

#include <atomic>

#include "duilib/builder.h"
#include "duilib/manager.h"

#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#endif

namespace DuiLib {
class CWindowWnd {
 public:
  CWindowWnd() = default;
  virtual ~CWindowWnd() = default;
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  HWND GetHWND() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  bool RegisterWindowClass();
  // Creates the native window on the calling thread (the window's thread from then on).
  HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT& rc,
              HMENU hMenu = nullptr);
  HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x = CW_USEDEFAULT,
              int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT, int cy = CW_USEDEFAULT, HMENU hMenu = nullptr);
  HWND CreateDuiWindow(HWND hwndParent, LPCTSTR pstrWindowName, DWORD dwStyle = 0, DWORD dwExStyle = 0);

  // Shows or hides the window; bTakeFocus makes it the foreground window.
  void ShowWindow(bool bShow = true, bool bTakeFocus = true);
  // Shows the window, disables its owner and runs a nested message loop until the window is closed;
  // answers the code given to Close. A WM_QUIT met on the way ends the loop and is posted again.
  UINT ShowModal();
  // Closes the window with a code (posts WM_CLOSE; any thread may call it).
  void Close(UINT nRet = IDOK);
  // Centres the window over its owner, or over the work area of its monitor without one.
  void CenterWindow();
  // The icon resource of the module (recorded; there is no icon to draw here).
  void SetIcon(UINT nRes);
  UINT GetIcon() const { return m_nIcon; }

  LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
  // Any thread may post; once the window is gone the post fails.
  LRESULT PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
  void ResizeClient(int cx = -1, int cy = -1);

 protected:
  virtual LPCTSTR GetWindowClassName() const = 0;
  virtual UINT GetClassStyle() const { return 0; }
  virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
  // Called after the window is gone (WM_NCDESTROY); a window may delete itself here.
  virtual void OnFinalMessage(HWND hWnd);

  static LRESULT CALLBACK __WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

  // Set and cleared on the window's thread, read from any (a worker posts to the window): atomic.
  std::atomic<HWND> m_hWnd{nullptr};
  UINT m_nIcon = 0;
};

// A window built from a layout of the skin. Creation builds the layout named by GetSkinFile (a res.xml id,
// a skin path or XML text), attaches it and calls InitWindow; the first layout sends "windowinit".
class WindowImplBase : public CWindowWnd,
                       public CNotifyPump,
                       public INotifyUI,
                       public IMessageFilterUI,
                       public IDialogBuilderCallback,
                       public IQueryControlText {
 public:
  WindowImplBase() = default;
  ~WindowImplBase() override = default;

  virtual void InitWindow() {}
  void OnFinalMessage(HWND hWnd) override;
  // Notifications go through the message map ("click" -> OnClick).
  void Notify(TNotifyUI& msg) override;
  virtual void OnClick(TNotifyUI& msg);

  CPaintManagerUI* GetPaintManager() { return &m_pm; }

 protected:
  DUI_DECLARE_MESSAGE_MAP()

 protected:
  virtual CDuiString GetSkinFolder() { return CDuiString(); }
  // The layout: a res.xml id, a skin path or XML text. GetSkinXmlName is asked when GetSkinFile is not
  // overridden.
  virtual CDuiString GetSkinFile() { return GetSkinXmlName(); }
  virtual CDuiString GetSkinXmlName() { return CDuiString(); }
  virtual UILIB_RESTYPE GetResourceType() const { return UILIB_ZIPRESOURCE; }
  CControlUI* CreateControl(LPCTSTR pstrClass) override;
  LPCTSTR QueryControlText(LPCTSTR lpstrId, LPCTSTR lpstrType) override;

  // Enter and Escape: the base closes the window on Escape; an answer of 0 means not handled.
  virtual LRESULT ResponseDefaultKeyEvent(WPARAM wParam);
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  // Every message the base does not handle, with bHandled preset to false.
  virtual LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

  virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  virtual LRESULT OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

  CPaintManagerUI m_pm;
};
}  // namespace DuiLib
