// The base control. Sizes given to and answered by a control are in 96-DPI layout units (as the skin
// writes them); only GetPos, the rectangle the layout engine gave the control, is in window pixels.
#pragma once

#include <map>

#include "duilib/define.h"

namespace DuiLib {
// An image as the skin describes it: a plain path, or "file='x.png' source='l,t,r,b' dest='l,t,r,b'
// corner='l,t,r,b' fade='255'".
struct TDrawInfo {
  CDuiString sDrawString;  // the attribute as written
  CDuiString sImageName;   // the file inside the skin (through res.xml's image ids when it names one)
  RECT rcSource{0, 0, 0, 0};
  RECT rcDest{0, 0, 0, 0};
  RECT rcCorner{0, 0, 0, 0};
  BYTE uFade = 255;
  bool IsEmpty() const { return sImageName.empty(); }
};
TDrawInfo ParseDrawInfo(LPCTSTR description);

typedef CControlUI*(CALLBACK* FINDCONTROLPROC)(CControlUI*, LPVOID);

// FindControl flags.
#define UIFIND_ALL 0x00000000
#define UIFIND_VISIBLE 0x00000001
#define UIFIND_ENABLED 0x00000002
#define UIFIND_HITTEST 0x00000004
#define UIFIND_TOP_FIRST 0x00000008
#define UIFIND_ME_FIRST 0x80000000

// Control flags.
#define UIFLAG_TABSTOP 0x00000001
#define UIFLAG_SETCURSOR 0x00000002

class CControlUI {
 public:
  CControlUI();
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  virtual CDuiString GetName() const;
  virtual void SetName(LPCTSTR pstrName);
  virtual LPCTSTR GetClass() const;
  virtual LPVOID GetInterface(LPCTSTR pstrName);
  virtual UINT GetControlFlags() const;
  // The painter's view: UISTATE_* bits (disabled, focused; buttons add hot and pushed, options selected).
  virtual UINT GetControlState() const;

  virtual bool Activate();
  virtual CPaintManagerUI* GetManager() const;
  virtual void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true);
  virtual CControlUI* GetParent() const;

  // The text is a language key: GetText answers the text table's text for it (a text that is no key stands
  // for itself); GetTextKey answers the key as set.
  virtual CDuiString GetText() const;
  virtual void SetText(LPCTSTR pstrText);
  CDuiString GetTextKey() const { return m_sText; }
  virtual CDuiString GetToolTip() const;
  virtual void SetToolTip(LPCTSTR pstrText);
  CDuiString GetUserToolTipXml() const { return m_sUserToolTipXml; }

  DWORD GetBkColor() const { return m_dwBackColor; }
  void SetBkColor(DWORD dwBackColor);
  LPCTSTR GetBkImage() const { return m_sBkImage.c_str(); }
  void SetBkImage(LPCTSTR pStrImage);
  TDrawInfo GetBkImageInfo() const { return ParseDrawInfo(m_sBkImage.c_str()); }

  // Window pixels.
  virtual const RECT& GetPos() const;
  virtual void SetPos(RECT rc, bool bNeedInvalidate = true);
  int GetWidth() const { return m_rcItem.right - m_rcItem.left; }
  int GetHeight() const { return m_rcItem.bottom - m_rcItem.top; }
  // Layout units.
  virtual RECT GetPadding() const { return m_rcPadding; }
  virtual void SetPadding(RECT rcPadding);
  RECT GetFloatPos() const { return m_rcXY; }
  virtual int GetFixedWidth() const { return m_cxyFixed.cx; }
  virtual void SetFixedWidth(int cx);
  virtual int GetFixedHeight() const { return m_cxyFixed.cy; }
  virtual void SetFixedHeight(int cy);
  int GetMinWidth() const { return m_cxyMin.cx; }
  void SetMinWidth(int cx);
  int GetMaxWidth() const { return m_cxyMax.cx; }
  void SetMaxWidth(int cx);
  int GetMinHeight() const { return m_cxyMin.cy; }
  void SetMinHeight(int cy);
  int GetMaxHeight() const { return m_cxyMax.cy; }
  void SetMaxHeight(int cy);
  bool IsFloat() const { return m_bFloat; }
  void SetFloat(bool bFloat);

  // Visible: the control's own flag and that of every container above it.
  virtual bool IsVisible() const { return m_bVisible && m_bInternVisible; }
  bool IsOwnVisible() const { return m_bVisible; }
  virtual void SetVisible(bool bVisible = true);
  virtual void SetInternVisible(bool bVisible = true);
  virtual bool IsEnabled() const { return m_bEnabled; }
  virtual void SetEnabled(bool bEnable = true);
  bool IsMouseEnabled() const { return m_bMouseEnabled; }
  void SetMouseEnabled(bool bEnable = true) { m_bMouseEnabled = bEnable; }
  virtual bool IsFocused() const { return m_bFocused; }
  virtual void SetFocus();

  // Every control below and including this one, depth first, until Proc answers a control.
  virtual CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags);

  void Invalidate();
  bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
  void NeedUpdate();
  void NeedParentUpdate();

  virtual void Init();
  virtual void DoInit();
  virtual void Event(TEventUI& event);
  virtual void DoEvent(TEventUI& event);

  // Attributes of the skin's vocabulary; unknown names are kept (GetAttribute) and otherwise ignored.
  virtual void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue);
  CDuiString GetAttribute(LPCTSTR pstrName) const;
  // "name=\"value\" name2=\"value2\"".
  CControlUI* ApplyAttributeList(LPCTSTR pstrList);

  // The size the control asks for in window pixels (0 for a side it leaves to its layout).
  virtual SIZE EstimateSize(SIZE szAvailable);

  bool SetTimer(UINT nTimerID, UINT nElapse);
  void KillTimer(UINT nTimerID);
  void KillTimer();

  void SetUserData(LPCTSTR pstrText) { m_sUserData = pstrText ? pstrText : L""; }
  CDuiString GetUserData() const { return m_sUserData; }
  void SetTag(UINT_PTR pTag) { m_pTag = pTag; }
  UINT_PTR GetTag() const { return m_pTag; }

 protected:
  int Scale(int value) const;
  RECT Scale(RECT rc) const;
  SIZE ClampToMinMax(SIZE sz) const;  // window pixels, by the scaled minimum and maximum

  CPaintManagerUI* m_pManager = nullptr;
  CControlUI* m_pParent = nullptr;
  CDuiString m_sName;
  CDuiString m_sText;
  CDuiString m_sToolTip;
  CDuiString m_sUserToolTipXml;
  CDuiString m_sUserData;
  CDuiString m_sBkImage;
  UINT_PTR m_pTag = 0;
  RECT m_rcItem{0, 0, 0, 0};
  RECT m_rcPadding{0, 0, 0, 0};
  RECT m_rcXY{0, 0, 0, 0};
  SIZE m_cxyFixed{0, 0};
  SIZE m_cxyMin{0, 0};
  SIZE m_cxyMax{9999, 9999};
  DWORD m_dwBackColor = 0;
  bool m_bFloat = false;
  bool m_bVisible = true;
  bool m_bInternVisible = true;
  bool m_bEnabled = true;
  bool m_bMouseEnabled = true;
  bool m_bFocused = false;
  bool m_bUpdateNeeded = true;
  std::map<CDuiString, CDuiString> m_extraAttributes;
};
}  // namespace DuiLib
