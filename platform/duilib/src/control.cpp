/*
 * Implements the base control that the widgets build on. It holds name, text, tooltip, colors,
 * images, layout sizes and the visible, enabled and focus flags. It passes repaint, relayout,
 * focus and timer requests to its paint manager when one is attached. Markup attributes go through
 * SetAttribute, which routes known keys to setters and keeps any other key in a side map that
 * GetAttribute reads. ParseDrawInfo turns an image description into a TDrawInfo. Events enter
 * through Event; DoEvent keeps focus changes here and sends everything else up the parent chain.
 */
#include "duilib/control.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "duilib/manager.h"
#include "duilib/resource.h"
#include "native/native.h"

namespace DuiLib {
namespace {
// Splits "a='x' b=\"y\"" into pairs; values are quoted with ' or ".
template <typename F>
void ForEachPair(LPCTSTR list, F&& f) {
  // Each pass skips spaces, reads a name up to '=' or a space, then needs '=' and an opening
  // quote. Any other character ends the whole walk, so pairs after a malformed one are dropped. A
  // null list produces no calls.
  const wchar_t* p = list;
  while (p && *p) {
    while (*p && std::iswspace(*p)) ++p;
    const wchar_t* nameStart = p;
    while (*p && *p != L'=' && !std::iswspace(*p)) ++p;
    std::wstring name(nameStart, p);
    while (*p && std::iswspace(*p)) ++p;
    if (*p != L'=') break;
    ++p;
    while (*p && std::iswspace(*p)) ++p;
    // The value runs to the next quote of the same kind, so the other kind may appear inside it:
    // a="it's" yields it's.
    wchar_t quote = *p;
    if (quote != L'\'' && quote != L'"') break;
    const wchar_t* valueStart = ++p;
    while (*p && *p != quote) ++p;
    std::wstring value(valueStart, p);
    // An unclosed value runs to the end of the list; the pointer steps past a closing quote only
    // when one is there.
    if (*p) ++p;
    // A pair with an empty name, as in ='x', is consumed but not reported.
    if (!name.empty()) f(name, value);
  }
}

bool Is(LPCTSTR a, LPCTSTR b) { return native::EqualsNoCase(a, b); }
}  // namespace

// A null or empty description returns a default TDrawInfo. Text without '=' is taken whole as the
// image name, so bg.png and file='bg.png' both name bg.png.
TDrawInfo ParseDrawInfo(LPCTSTR description) {
  TDrawInfo info;
  if (!description || !*description) return info;
  // The full description is kept in sDrawString whichever form it takes.
  info.sDrawString = description;
  std::wstring text = description;
  if (text.find(L'=') == std::wstring::npos) {
    info.sImageName = text;
  } else {
    ForEachPair(description, [&](const std::wstring& name, const std::wstring& value) {
      // res is a synonym for file, and unknown keys are ignored. Fade falls back to 255 when its
      // value has no leading number and is held to 0..255, so fade='300' gives 255 and fade='-5'
      // gives 0.
      if (Is(name.c_str(), L"file") || Is(name.c_str(), L"res"))
        info.sImageName = value;
      else if (Is(name.c_str(), L"source"))
        info.rcSource = ParseRect(value.c_str());
      else if (Is(name.c_str(), L"dest"))
        info.rcDest = ParseRect(value.c_str());
      else if (Is(name.c_str(), L"corner"))
        info.rcCorner = ParseRect(value.c_str());
      else if (Is(name.c_str(), L"fade"))
        info.uFade = static_cast<BYTE>(std::clamp(ParseInt(value.c_str(), 255), 0, 255));
    });
  }
  // A non-null path from the resource manager replaces the name; otherwise the name stays as
  // written.
  if (LPCTSTR path = CResourceManager::GetInstance()->GetImagePath(info.sImageName.c_str()))
    info.sImageName = path;
  return info;
}

CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
  // An attached control reports its destruction to its manager through ForgetControl.
  if (m_pManager) m_pManager->ForgetControl(this);
}

CDuiString CControlUI::GetName() const { return m_sName; }
// Null is stored as an empty name.
void CControlUI::SetName(LPCTSTR pstrName) { m_sName = pstrName ? pstrName : L""; }
LPCTSTR CControlUI::GetClass() const { return _T("ControlUI"); }

// Answers only to "Control", in any case. Subclasses test their own name first and then fall back
// here, so a button also answers to Label and Control.
LPVOID CControlUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && Is(pstrName, L"Control")) return this;
  return nullptr;
}

UINT CControlUI::GetControlFlags() const { return 0; }

UINT CControlUI::GetControlState() const {
  UINT state = 0;
  if (!IsEnabled()) state |= UISTATE_DISABLED;
  if (IsFocused()) state |= UISTATE_FOCUSED;
  return state;
}

// True only when the control is both visible and enabled; subclasses call this as a gate before
// acting.
bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }

CPaintManagerUI* CControlUI::GetManager() const { return m_pManager; }

void CControlUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  m_pManager = pManager;
  m_pParent = pParent;
  // Init runs only after both pointers are stored, so a DoInit override can already use the
  // manager and the parent.
  if (bInit) Init();
}

CControlUI* CControlUI::GetParent() const { return m_pParent; }

// The stored text goes through the resource manager on every call, so m_sText holds the raw string
// and not the displayed one.
CDuiString CControlUI::GetText() const { return CResourceManager::GetInstance()->GetText(m_sText.c_str()); }

void CControlUI::SetText(LPCTSTR pstrText) {
  CDuiString text(pstrText);
  // Equal text returns early, so setting the same string causes no repaint.
  if (text == m_sText) return;
  m_sText = text;
  Invalidate();
}

CDuiString CControlUI::GetToolTip() const {
  // An empty tooltip returns without a resource lookup.
  if (m_sToolTip.empty()) return CDuiString();
  return CResourceManager::GetInstance()->GetText(m_sToolTip.c_str());
}

void CControlUI::SetToolTip(LPCTSTR pstrText) { m_sToolTip = pstrText ? pstrText : L""; }

void CControlUI::SetBkColor(DWORD dwBackColor) {
  m_dwBackColor = dwBackColor;
  Invalidate();
}

void CControlUI::SetBkImage(LPCTSTR pStrImage) {
  m_sBkImage = pStrImage ? pStrImage : L"";
  Invalidate();
}

const RECT& CControlUI::GetPos() const { return m_rcItem; }

// Inverted edges collapse to zero size: left 10 and right 4 give right 10. Storing a position
// clears m_bUpdateNeeded, which NeedUpdate sets.
void CControlUI::SetPos(RECT rc, bool bNeedInvalidate) {
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  m_rcItem = rc;
  m_bUpdateNeeded = false;
  if (bNeedInvalidate) Invalidate();
}

void CControlUI::SetPadding(RECT rcPadding) {
  m_rcPadding = rcPadding;
  NeedParentUpdate();
}

void CControlUI::SetFixedWidth(int cx) {
  // A negative width is ignored and the old value stays. The height, min and max setters below
  // follow the same rule. Size changes ask the parent to relayout instead of only repainting.
  if (cx < 0) return;
  m_cxyFixed.cx = cx;
  NeedParentUpdate();
}

void CControlUI::SetFixedHeight(int cy) {
  if (cy < 0) return;
  m_cxyFixed.cy = cy;
  NeedParentUpdate();
}

void CControlUI::SetMinWidth(int cx) {
  if (cx < 0) return;
  m_cxyMin.cx = cx;
  NeedParentUpdate();
}

void CControlUI::SetMaxWidth(int cx) {
  if (cx < 0) return;
  m_cxyMax.cx = cx;
  NeedParentUpdate();
}

void CControlUI::SetMinHeight(int cy) {
  if (cy < 0) return;
  m_cxyMin.cy = cy;
  NeedParentUpdate();
}

void CControlUI::SetMaxHeight(int cy) {
  if (cy < 0) return;
  m_cxyMax.cy = cy;
  NeedParentUpdate();
}

void CControlUI::SetFloat(bool bFloat) {
  m_bFloat = bFloat;
  NeedParentUpdate();
}

void CControlUI::SetVisible(bool bVisible) {
  // Relayout is requested only when the result of IsVisible changes, not merely when the flag
  // does.
  if (m_bVisible == bVisible) return;
  bool wasVisible = IsVisible();
  m_bVisible = bVisible;
  // Hiding the control that holds the manager's focus clears that focus.
  if (m_bFocused && !bVisible && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
  if (IsVisible() != wasVisible) NeedParentUpdate();
}

// Unlike SetVisible, this has no early return and requests no relayout.
void CControlUI::SetInternVisible(bool bVisible) {
  m_bInternVisible = bVisible;
  if (!bVisible && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
}

void CControlUI::SetEnabled(bool bEnable) {
  if (m_bEnabled == bEnable) return;
  m_bEnabled = bEnable;
  // Disabling the focused control clears the manager's focus. Enabled state affects only drawing,
  // so the control repaints without relayout.
  if (!bEnable && m_pManager && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
  Invalidate();
}

void CControlUI::SetFocus() {
  if (m_pManager) m_pManager->SetFocus(this);
}

CControlUI* CControlUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
  // The flags filter before Proc is called. With UIFIND_HITTEST, pData must point to a POINT and
  // the rectangle is half-open: for 0,0,10,10, x 9 hits but x 10 misses. A control whose mouse
  // flag is off never passes a hit test.
  if ((uFlags & UIFIND_VISIBLE) != 0 && !IsVisible()) return nullptr;
  if ((uFlags & UIFIND_ENABLED) != 0 && !IsEnabled()) return nullptr;
  if ((uFlags & UIFIND_HITTEST) != 0) {
    const POINT* pt = static_cast<const POINT*>(pData);
    if (!m_bMouseEnabled || pt->x < m_rcItem.left || pt->x >= m_rcItem.right || pt->y < m_rcItem.top ||
        pt->y >= m_rcItem.bottom)
      return nullptr;
  }
  return Proc(this, pData);
}

void CControlUI::Invalidate() {
  // A hidden or unattached control requests no repaint.
  if (m_pManager && IsVisible()) m_pManager->Invalidate(m_rcItem);
}

void CControlUI::NeedUpdate() {
  // The flag is set even without a manager; SetPos clears it.
  m_bUpdateNeeded = true;
  if (m_pManager) m_pManager->NeedUpdate();
}

// A parent's layout depends on this control's size, so the parent is marked. A control without a
// parent marks itself.
void CControlUI::NeedParentUpdate() {
  if (m_pParent)
    m_pParent->NeedUpdate();
  else
    NeedUpdate();
}

void CControlUI::Init() { DoInit(); }
// DoInit is the override point reached through Init and does nothing here.
void CControlUI::DoInit() {}

void CControlUI::Event(TEventUI& event) { DoEvent(event); }

// Focus events set or clear m_bFocused, repaint and stop. Every other event goes to the parent's
// DoEvent directly, bypassing the parent's Event.
void CControlUI::DoEvent(TEventUI& event) {
  if (event.Type == UIEVENT_SETFOCUS) {
    m_bFocused = true;
    Invalidate();
    return;
  }
  if (event.Type == UIEVENT_KILLFOCUS) {
    m_bFocused = false;
    Invalidate();
    return;
  }
  if (m_pParent) m_pParent->DoEvent(event);
}

void CControlUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (!pstrName) return;
  // A null name is ignored and a null value is treated as an empty string.
  if (!pstrValue) pstrValue = L"";
  if (Is(pstrName, L"name")) {
    SetName(pstrValue);
  } else if (Is(pstrName, L"pos")) {
    // The rectangle is kept in m_rcXY and its extent becomes the fixed size, at least 0:
    // pos='10,20,110,50' fixes 100 by 30.
    RECT rc = ParseRect(pstrValue);
    m_rcXY = rc;
    m_cxyFixed.cx = std::max<LONG>(0, rc.right - rc.left);
    m_cxyFixed.cy = std::max<LONG>(0, rc.bottom - rc.top);
    NeedParentUpdate();
  } else if (Is(pstrName, L"float")) {
    SetFloat(ParseBool(pstrValue));
  } else if (Is(pstrName, L"padding")) {
    SetPadding(ParseRect(pstrValue));
  } else if (Is(pstrName, L"width")) {
    SetFixedWidth(ParseInt(pstrValue));
  } else if (Is(pstrName, L"height")) {
    SetFixedHeight(ParseInt(pstrValue));
  } else if (Is(pstrName, L"minwidth")) {
    SetMinWidth(ParseInt(pstrValue));
  } else if (Is(pstrName, L"maxwidth")) {
    SetMaxWidth(ParseInt(pstrValue));
  } else if (Is(pstrName, L"minheight")) {
    SetMinHeight(ParseInt(pstrValue));
  } else if (Is(pstrName, L"maxheight")) {
    SetMaxHeight(ParseInt(pstrValue));
  } else if (Is(pstrName, L"bkcolor")) {
    SetBkColor(ParseColor(pstrValue));
  } else if (Is(pstrName, L"bkimage")) {
    SetBkImage(pstrValue);
  } else if (Is(pstrName, L"visible")) {
    SetVisible(ParseBool(pstrValue));
  } else if (Is(pstrName, L"enabled")) {
    SetEnabled(ParseBool(pstrValue));
  } else if (Is(pstrName, L"mouse")) {
    SetMouseEnabled(ParseBool(pstrValue));
  } else if (Is(pstrName, L"text")) {
    SetText(pstrValue);
  } else if (Is(pstrName, L"tooltip")) {
    SetToolTip(pstrValue);
  } else if (Is(pstrName, L"usertooltip")) {
    m_sUserToolTipXml = pstrValue;
  } else if (Is(pstrName, L"userdata")) {
    SetUserData(pstrValue);
  } else {
    // Unknown keys are stored raw; a later value for the same key replaces the earlier one.
    m_extraAttributes[CDuiString(pstrName)] = CDuiString(pstrValue);
  }
}

CDuiString CControlUI::GetAttribute(LPCTSTR pstrName) const {
  // Only the side map is searched, so keys handled by the setters are not found here. A missing
  // key yields an empty string.
  auto it = m_extraAttributes.find(CDuiString(pstrName));
  return it == m_extraAttributes.end() ? CDuiString() : it->second;
}

CControlUI* CControlUI::ApplyAttributeList(LPCTSTR pstrList) {
  // Pairs are applied in order, and the walk stops at the first malformed pair. Returning this
  // allows chained calls.
  ForEachPair(pstrList, [&](const std::wstring& name, const std::wstring& value) {
    SetAttribute(name.c_str(), value.c_str());
  });
  return this;
}

// The available size is ignored. The fixed size is DPI-scaled, and an unset size gives 0.
SIZE CControlUI::EstimateSize(SIZE) { return SIZE{Scale(m_cxyFixed.cx), Scale(m_cxyFixed.cy)}; }

bool CControlUI::SetTimer(UINT nTimerID, UINT nElapse) {
  return m_pManager ? m_pManager->SetTimer(this, nTimerID, nElapse) : false;
}

void CControlUI::KillTimer(UINT nTimerID) {
  if (m_pManager) m_pManager->KillTimer(this, nTimerID);
}

void CControlUI::KillTimer() {
  if (m_pManager) m_pManager->KillTimer(this);
}

// An unattached control returns the value unscaled.
int CControlUI::Scale(int value) const { return m_pManager ? m_pManager->GetDPIObj()->Scale(value) : value; }

RECT CControlUI::Scale(RECT rc) const { return m_pManager ? m_pManager->GetDPIObj()->Scale(rc) : rc; }

SIZE CControlUI::ClampToMinMax(SIZE sz) const {
  sz.cx = std::max<LONG>(sz.cx, Scale(m_cxyMin.cx));
  sz.cy = std::max<LONG>(sz.cy, Scale(m_cxyMin.cy));
  // Max is applied after min, so when the scaled max is below the scaled min, max wins: min 50 and
  // max 30 give 30.
  sz.cx = std::min<LONG>(sz.cx, Scale(m_cxyMax.cx));
  sz.cy = std::min<LONG>(sz.cy, Scale(m_cxyMax.cy));
  return sz;
}
}  // namespace DuiLib
