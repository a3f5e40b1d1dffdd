// Basic types of the window toolkit: strings, notification and event records, the interfaces windows and
// controls implement, and the notify pump with its message map.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#ifndef _T
#define _T(x) L##x
#endif
typedef WCHAR TCHAR;
typedef const WCHAR* LPCTSTR;
typedef WCHAR* LPTSTR;

struct HDC__;
typedef HDC__* HDC;

namespace DuiLib {
class CControlUI;
class CPaintManagerUI;

// A wide string with the toolkit's accessors.
class CDuiString : public std::wstring {
 public:
  CDuiString() = default;
  CDuiString(const std::wstring& s) : std::wstring(s) {}
  CDuiString(std::wstring&& s) : std::wstring(std::move(s)) {}
  CDuiString(LPCTSTR s) : std::wstring(s ? s : L"") {}
  CDuiString(LPCTSTR s, size_t n) : std::wstring(s ? s : L"", s ? n : 0) {}
  LPCTSTR GetData() const { return c_str(); }
  int GetLength() const { return static_cast<int>(size()); }
  bool IsEmpty() const { return empty(); }
  void Empty() { clear(); }
};

// Message types of notifications.
#define DUI_MSGTYPE_CLICK (_T("click"))
#define DUI_MSGTYPE_SELECTCHANGED (_T("selectchanged"))
#define DUI_MSGTYPE_KILLFOCUS (_T("killfocus"))
#define DUI_MSGTYPE_SETFOCUS (_T("setfocus"))
#define DUI_MSGTYPE_WINDOWINIT (_T("windowinit"))
#define DUI_MSGTYPE_RETURN (_T("return"))
#define DUI_MSGTYPE_TEXTCHANGED (_T("textchanged"))
#define DUI_MSGTYPE_TABSELECT (_T("tabselect"))
#define DUI_MSGTYPE_VALUECHANGED (_T("valuechanged"))

// A notification: what happened (sType) to which control (pSender).
struct TNotifyUI {
  CDuiString sType;
  CDuiString sVirtualWnd;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse{0, 0};
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// Events delivered to a control by its paint manager.
enum UIEVENT {
  UIEVENT__FIRST = 1,
  UIEVENT_KEYDOWN,
  UIEVENT_KEYUP,
  UIEVENT_CHAR,
  UIEVENT_MOUSEMOVE,
  UIEVENT_MOUSELEAVE,
  UIEVENT_MOUSEENTER,
  UIEVENT_MOUSEHOVER,
  UIEVENT_BUTTONDOWN,
  UIEVENT_BUTTONUP,
  UIEVENT_DBLCLICK,
  UIEVENT_KILLFOCUS,
  UIEVENT_SETFOCUS,
  UIEVENT_TIMER,
  UIEVENT_MBUTTONDOWN,
  UIEVENT__LAST,
};

struct TEventUI {
  int Type = 0;
  CControlUI* pSender = nullptr;
  DWORD dwTimestamp = 0;
  POINT ptMouse{0, 0};
  TCHAR chKey = 0;
  WORD wKeyState = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

// Control states (readable by a painter).
#define UISTATE_FOCUSED 0x00000001
#define UISTATE_SELECTED 0x00000002
#define UISTATE_DISABLED 0x00000004
#define UISTATE_HOT 0x00000008
#define UISTATE_PUSHED 0x00000010
#define UISTATE_READONLY 0x00000020
#define UISTATE_CAPTURED 0x00000040

// Text styles (DrawText flags) used for measuring and drawing.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_END_ELLIPSIS 0x00008000

// Receives the notifications of a paint manager.
class INotifyUI {
 public:
  virtual ~INotifyUI() = default;
  virtual void Notify(TNotifyUI& msg) = 0;
};

// Sees a window's messages before its controls do.
class IMessageFilterUI {
 public:
  virtual ~IMessageFilterUI() = default;
  virtual LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) = 0;
};

// Creates controls of classes the builder does not know.
class IDialogBuilderCallback {
 public:
  virtual ~IDialogBuilderCallback() = default;
  virtual CControlUI* CreateControl(LPCTSTR pstrClass) = 0;
};

// Answers texts that the text table does not hold.
class IQueryControlText {
 public:
  virtual ~IQueryControlText() = default;
  virtual LPCTSTR QueryControlText(LPCTSTR lpstrId, LPCTSTR lpstrType) = 0;
};

// The message map: notification type (and optionally control name) -> member of the pump.
class CNotifyPump;
typedef void (*DUI_PMSG)(CNotifyPump* pump, TNotifyUI& msg);

// Calls a member of a class derived from CNotifyPump (the message map's entries are such calls).
template <typename>
struct DuiMemberClass;
template <typename C>
struct DuiMemberClass<void (C::*)(TNotifyUI&)> {
  using type = C;
};
template <auto Member>
void DuiCallMember(CNotifyPump* pump, TNotifyUI& msg) {
  using Class = typename DuiMemberClass<decltype(Member)>::type;
  (static_cast<Class*>(pump)->*Member)(msg);
}

struct DUI_MSGMAP_ENTRY {
  LPCTSTR sMsgType;
  LPCTSTR sCtrlName;
  DUI_PMSG pfn;
};

struct DUI_MSGMAP {
  const DUI_MSGMAP* pBaseMap;
  const DUI_MSGMAP_ENTRY* lpEntries;
};

// Routes notifications through the message map of the most derived class, then of its bases.
class CNotifyPump {
 public:
  virtual ~CNotifyPump() = default;
  // True when an entry took the notification.
  bool NotifyPump(TNotifyUI& msg);
  virtual const DUI_MSGMAP* GetMessageMap() const;

 protected:
  static const DUI_MSGMAP messageMap;
  static const DUI_MSGMAP_ENTRY _messageEntries[];
};

#define DUI_DECLARE_MESSAGE_MAP()                             \
 private:                                                     \
  static const ::DuiLib::DUI_MSGMAP_ENTRY _messageEntries[];  \
                                                              \
 protected:                                                   \
  static const ::DuiLib::DUI_MSGMAP messageMap;               \
  const ::DuiLib::DUI_MSGMAP* GetMessageMap() const override; \
                                                              \
 private:

#define DUI_BEGIN_MESSAGE_MAP(theClass, baseClass)                                                           \
  const ::DuiLib::DUI_MSGMAP* theClass::GetMessageMap() const { return &theClass::messageMap; }              \
  const ::DuiLib::DUI_MSGMAP theClass::messageMap = {&baseClass::messageMap, &theClass::_messageEntries[0]}; \
  const ::DuiLib::DUI_MSGMAP_ENTRY theClass::_messageEntries[] = {
// memberFxn is qualified: DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, CMyWnd::OnClick).
#define DUI_ON_MSGTYPE(msgtype, memberFxn) {msgtype, nullptr, &::DuiLib::DuiCallMember<&memberFxn>},
#define DUI_ON_MSGTYPE_CTRNAME(msgtype, ctrname, memberFxn) \
  {msgtype, ctrname, &::DuiLib::DuiCallMember<&memberFxn>},
#define DUI_ON_CLICK_CTRNAME(ctrname, memberFxn) DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_CLICK, ctrname, memberFxn)
#define DUI_ON_SELECTCHANGED_CTRNAME(ctrname, memberFxn) \
  DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_SELECTCHANGED, ctrname, memberFxn)
#define DUI_END_MESSAGE_MAP()   \
  { nullptr, nullptr, nullptr } \
  }                             \
  ;

// Parsing of attribute values (96-DPI numbers, colours, rectangles).
RECT ParseRect(LPCTSTR value);                  // "l,t,r,b" (missing parts are 0)
SIZE ParseSize(LPCTSTR value);                  // "cx,cy"
DWORD ParseColor(LPCTSTR value);                // "#AARRGGBB" or "#RRGGBB" (opaque) -> 0xAARRGGBB
bool ParseBool(LPCTSTR value);                  // "true" (any case) or a non-zero number
int ParseInt(LPCTSTR value, int fallback = 0);  // decimal, fallback when none
}  // namespace DuiLib
