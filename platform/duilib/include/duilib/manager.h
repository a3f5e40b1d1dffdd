// The paint manager: one per window. It holds the window's control tree, lays it out, turns the window's
// messages into control events and notifications, and keeps the window's fonts, DPI and timers. Its
// statics set up the skin and run the message loop. Controls belong to the window's thread.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "duilib/control.h"
#include "duilib/resource.h"

namespace DuiLib {
// DPI scaling: 96 DPI is 100 %.
class CDPI {
 public:
  // The primary monitor's DPI as this process sees it.
  static int GetMainMonitorDPI();
  int GetDPI() const { return m_nDPI; }
  int GetScale() const { return m_nDPI * 100 / 96; }  // percent
  void SetScale(UINT uDPI);
  int Scale(int iValue) const;
  RECT Scale(RECT rc) const;
  SIZE Scale(SIZE sz) const;
  int ScaleBack(int iValue) const;  // window pixels -> layout units

 private:
  int m_nDPI = 96;
};

// A font of the skin, in layout units.
struct TFontInfo {
  CDuiString sFontName;  // as the skin names it
  int iSize = 12;        // pixel height at 96 DPI
  bool bBold = false;
  bool bUnderline = false;
  bool bItalic = false;
};

class CRenderEngine {
 public:
  // The size of the text drawn in the manager's font iFont (-1: the default font), in layout units. The
  // skin's font names are replaced by the installed CJK-capable font. DT_WORDBREAK with a wrap width wraps
  // at the places where a line may break (between words; between CJK characters), never inside a word: a
  // word longer than the wrap width makes the text wider than it. Otherwise the text is one line. Where the
  // text engine hints (Windows) it is measured at the manager's DPI and rounded up to whole layout units,
  // so that the text drawn at that DPI fits a box of that size.
  static SIZE GetTextSize(HDC hDC, CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont, UINT uStyle,
                          int iWrapWidth = 0);
  // Where a caret goes in the one-line text drawn in the manager's font iFont at the manager's DPI: the x
  // offset in window pixels from the text's start before each character and after the last (size + 1
  // values).
  static std::vector<int> GetCaretPositions(CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont);
  // Where the glyphs of the text reach (its ink), in layout units, relative to the top left of its logical
  // lines as GetTextSize measures them; measured the same way.
  static RECT GetTextInkRect(CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont, UINT uStyle,
                             int iWrapWidth = 0);
  // The font family that stands for every font of the skin.
  static const char* FontFamily();
};

// Window attributes of a layout's root element, for the window and a painter.
struct TWindowAttributes {
  RECT rcCaption{0, 0, 0, 0};
  RECT rcSizeBox{0, 0, 0, 0};
  SIZE szRoundCorner{0, 0};
  SIZE szMinWindow{0, 0};
  SIZE szMaxWindow{0, 0};
  bool bLayered = false;  // bktrans
  CDuiString sShadowImage;
  int iShadowSize = 0;
  RECT rcShadowCorner{0, 0, 0, 0};
};

typedef CControlUI* (*CreateControlFn)();

class CPaintManagerUI {
 public:
  CPaintManagerUI();
  ~CPaintManagerUI();
  CPaintManagerUI(const CPaintManagerUI&) = delete;
  CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

  // Binds the manager to its window (on the window's thread).
  void Init(HWND hWnd, LPCTSTR pstrName = nullptr);
  HWND GetPaintWindow() const { return m_hWndPaint; }
  // The device context for text measurement: one screen context per manager, kept until the manager is
  // bound anew or destroyed (the caller never releases it).
  HDC GetPaintDC() const;
  CDuiString GetName() const { return m_sName; }

  // Takes ownership of the tree; the old tree is deleted.
  bool AttachDialog(CControlUI* pControl);
  CControlUI* GetRoot() const { return m_pRoot; }
  bool InitControls(CControlUI* pControl, CControlUI* pParent = nullptr);
  // Marks the tree for a new layout (done before the next paint, or at UpdateLayout).
  void NeedUpdate();
  bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
  void Invalidate();
  void Invalidate(RECT& rcItem);
  // Lays the tree out now when it is marked, over the window's client area.
  void UpdateLayout();

  CControlUI* FindControl(POINT pt) const;
  CControlUI* FindControl(LPCTSTR pstrName) const;
  CControlUI* FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const;

  // The layout's "size" (layout units); setting it sizes the window (scaled) while no tree is attached.
  SIZE GetInitSize() const { return m_szInitWindowSize; }
  void SetInitSize(int cx, int cy);
  SIZE GetClientSize() const;
  TWindowAttributes& GetWindowAttributes() { return m_windowAttributes; }
  const TWindowAttributes& GetWindowAttributes() const { return m_windowAttributes; }
  RECT& GetCaptionRect() { return m_windowAttributes.rcCaption; }
  void SetLayered(bool bLayered) { m_windowAttributes.bLayered = bLayered; }
  bool IsLayered() const { return m_windowAttributes.bLayered; }

  // Fonts by id; the default one answers for -1 and for unknown ids.
  void AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic,
               bool bDefault = false);
  const TFontInfo* GetFontInfo(int id) const;
  // The id of font id's face and weight at another pixel size (layout units), made on first use.
  int GetFontOfSize(int id, int nSize);
  // The smallest size of the layout's own fonts (the default font's when it has none).
  int GetSmallestFontSize() const;
  const TFontInfo& GetDefaultFontInfo() const { return m_defaultFont; }

  // DPI: SetDPI rescales the window (its size follows the scale) and marks the layout.
  CDPI* GetDPIObj() { return &m_dpi; }
  const CDPI* GetDPIObj() const { return &m_dpi; }
  void SetDPI(int iDPI);
  void ResetDPIAssets();

  void AddNotifier(INotifyUI* pControl);
  void RemoveNotifier(INotifyUI* pControl);
  // Synchronous notifications run the notifiers at once; asynchronous ones after the current message.
  void SendNotify(TNotifyUI& Msg, bool bAsync = false);
  void SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam = 0, LPARAM lParam = 0,
                  bool bAsync = false);
  void AddMessageFilter(IMessageFilterUI* pFilter);
  void RemoveMessageFilter(IMessageFilterUI* pFilter);

  CControlUI* GetFocus() const { return m_pFocus; }
  // Moves the focus: the old control gets UIEVENT_KILLFOCUS, the new one UIEVENT_SETFOCUS.
  void SetFocus(CControlUI* pControl);

  // Control timers: UIEVENT_TIMER (wParam the id) every nElapse ms until killed; none after KillTimer.
  bool SetTimer(CControlUI* pControl, UINT nTimerID, UINT nElapse);
  bool KillTimer(CControlUI* pControl, UINT nTimerID);
  void KillTimer(CControlUI* pControl);
  void RemoveAllTimers();

  // The window's messages, in the window's procedure: true when the manager answered (lRes).
  bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
  // A control leaving the tree: forget it (focus, capture, timers, names).
  void ForgetControl(CControlUI* pControl);

  // The managers of this process's windows (any thread may ask; the pointers are only used on the window's
  // thread).
  static CPaintManagerUI* FromWindow(HWND hWnd);
  // Runs the task on the window's thread, after the messages already queued there; any thread may call
  // it. False when the window is gone; a task whose window is destroyed before it runs is dropped unrun.
  static bool PostTask(HWND hWnd, std::function<void()> task);
  static std::vector<HWND> GetPaintWindows();

  // Resource set-up.
  static HINSTANCE GetInstance();
  static void SetInstance(HINSTANCE hInst);
  static void SetResourceType(int iResourceType);
  static int GetResourceType();
  // The skin folder (a Windows path); used with UILIB_FILE.
  static void SetResourcePath(LPCTSTR pStrPath);
  static CDuiString GetResourcePath();
  // The skin zip: the bytes (copied), or a zip file (a Windows path, relative to the resource path).
  static void SetResourceZip(LPVOID pVoid, unsigned int len, LPCTSTR password = nullptr);
  static void SetResourceZip(LPCTSTR pstrZip, bool bCachedResourceZip = false, LPCTSTR password = nullptr);
  static bool IsCachedResourceZip() { return true; }
  // Control classes created by name from layouts, beyond the built-in ones (the builder asks these first).
  static void RegisterControl(LPCTSTR pstrClassName, CreateControlFn pfnCreate);
  static CControlUI* CreateControl(LPCTSTR pstrClassName);

  // Pumps the calling thread's messages until WM_QUIT.
  static void MessageLoop();
  // The same, until WM_QUIT or until the window is gone: a message whose handling destroyed it (also inside a
  // nested loop, or a sent message handled while the loop waits) ends the loop once that handling returns.
  // Returns at once when the window is no window.
  static void MessageLoop(HWND hWnd);
  // Runs the messages the calling thread has now (sent ones, posted ones, paints and due timers, display
  // input), as the message loop does, and returns without waiting for more: a thread busy with other work
  // calls it often so that its windows paint and answer. It stops after about 100 ms even while messages
  // keep coming. False when it met WM_QUIT, which it leaves for the message loop (posted again).
  static bool PumpMessages();
  // Waits for the object (a process, an event...; null: only the time) while the calling thread's windows
  // keep answering: their messages run as in the message loop during the wait. WAIT_OBJECT_0 when the
  // object is signalled, WAIT_TIMEOUT after the time (INFINITE: none), WAIT_FAILED for an invalid handle.
  // After WM_QUIT the rest of the wait takes no message (WM_QUIT stays queued for the message loop).
  static DWORD WaitWithMessages(HANDLE hObject, DWORD dwMilliseconds);
  // Nothing to translate: the window procedures get every message.
  static bool TranslateMessage(const MSG* pMsg);
  // Releases the skin and the resource list.
  static void Term();

 private:
  bool DispatchMouse(UINT uMsg, WPARAM wParam, LPARAM lParam);
  void FlushAsyncNotifies();

  HWND m_hWndPaint = nullptr;
  mutable HDC m_hDcMeasure = nullptr;
  CDuiString m_sName;
  CControlUI* m_pRoot = nullptr;
  CControlUI* m_pFocus = nullptr;
  CControlUI* m_pEventHover = nullptr;
  CControlUI* m_pEventClick = nullptr;
  bool m_bUpdateNeeded = false;
  bool m_bFirstLayout = true;
  SIZE m_szInitWindowSize{0, 0};
  TWindowAttributes m_windowAttributes;
  CDPI m_dpi;
  TFontInfo m_defaultFont;
  std::map<int, TFontInfo> m_fonts;
  std::map<std::pair<int, int>, int> m_sizedFonts;  // (font id, size) -> id of GetFontOfSize
  std::vector<INotifyUI*> m_notifiers;
  std::vector<IMessageFilterUI*> m_filters;
  std::vector<TNotifyUI> m_asyncNotify;
  struct Timer {
    CControlUI* control;
    UINT localId;
    UINT winId;
  };
  std::vector<Timer> m_timers;
  UINT m_nextTimerId = 0x1000;
};
}  // namespace DuiLib
