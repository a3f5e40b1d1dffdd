#include "duilib/container.h"

#include <algorithm>

#include "duilib/manager.h"
#include "win32/codec.h"

namespace DuiLib {
namespace {
bool Is(LPCTSTR a, LPCTSTR b) { return win32::EqualsNoCase(a, b); }

struct Placed {
  CControlUI* control;
  SIZE size;
  RECT padding;
  bool stretch;
};
}  // namespace

CContainerUI::~CContainerUI() { RemoveAll(); }

LPCTSTR CContainerUI::GetClass() const { return _T("ContainerUI"); }

LPVOID CContainerUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && Is(pstrName, L"Container")) return this;
  return CControlUI::GetInterface(pstrName);
}

CControlUI* CContainerUI::GetItemAt(int iIndex) const {
  if (iIndex < 0 || iIndex >= GetCount()) return nullptr;
  return m_items[static_cast<size_t>(iIndex)];
}

int CContainerUI::GetItemIndex(CControlUI* pControl) const {
  auto it = std::find(m_items.begin(), m_items.end(), pControl);
  return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

bool CContainerUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

bool CContainerUI::AddAt(CControlUI* pControl, int iIndex) {
  if (!pControl || iIndex < 0 || iIndex > GetCount()) return false;
  m_items.insert(m_items.begin() + iIndex, pControl);
  if (m_pManager) m_pManager->InitControls(pControl, this);
  pControl->SetInternVisible(IsVisible());
  NeedUpdate();
  return true;
}

bool CContainerUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
  int index = GetItemIndex(pControl);
  if (index < 0) return false;
  return RemoveAt(index, bDoNotDestroy);
}

bool CContainerUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
  CControlUI* control = GetItemAt(iIndex);
  if (!control) return false;
  m_items.erase(m_items.begin() + iIndex);
  if (bDoNotDestroy) {
    if (m_pManager) m_pManager->ForgetControl(control);
  } else {
    delete control;
  }
  NeedUpdate();
  return true;
}

void CContainerUI::RemoveAll() {
  std::vector<CControlUI*> items;
  items.swap(m_items);
  for (CControlUI* control : items) delete control;
  if (!items.empty()) NeedUpdate();
}

void CContainerUI::SetInset(RECT rcInset) {
  m_rcInset = rcInset;
  NeedUpdate();
}

void CContainerUI::SetChildPadding(int iPadding) {
  m_iChildPadding = iPadding;
  NeedUpdate();
}

void CContainerUI::SetChildAlign(UINT uAlign) {
  m_uChildAlign = uAlign;
  NeedUpdate();
}

void CContainerUI::SetChildVAlign(UINT uVAlign) {
  m_uChildVAlign = uVAlign;
  NeedUpdate();
}

void CContainerUI::SetVisible(bool bVisible) {
  CControlUI::SetVisible(bVisible);
  for (CControlUI* control : m_items) control->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool bVisible) {
  CControlUI::SetInternVisible(bVisible);
  for (CControlUI* control : m_items) control->SetInternVisible(IsVisible());
}

void CContainerUI::SetEnabled(bool bEnable) { CControlUI::SetEnabled(bEnable); }

void CContainerUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  for (CControlUI* control : m_items) control->SetManager(pManager, this, bInit);
  CControlUI::SetManager(pManager, pParent, bInit);
}

CControlUI* CContainerUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
  if ((uFlags & UIFIND_VISIBLE) != 0 && !IsVisible()) return nullptr;
  if ((uFlags & UIFIND_ENABLED) != 0 && !IsEnabled()) return nullptr;
  if ((uFlags & UIFIND_HITTEST) != 0) {
    const POINT* pt = static_cast<const POINT*>(pData);
    if (pt->x < m_rcItem.left || pt->x >= m_rcItem.right || pt->y < m_rcItem.top || pt->y >= m_rcItem.bottom)
      return nullptr;
  }
  if ((uFlags & UIFIND_ME_FIRST) != 0) {
    if (CControlUI* found = CControlUI::FindControl(Proc, pData, uFlags)) return found;
  }
  if ((uFlags & UIFIND_TOP_FIRST) != 0) {
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
      if (CControlUI* found = (*it)->FindControl(Proc, pData, uFlags)) return found;
  } else {
    for (CControlUI* control : m_items)
      if (CControlUI* found = control->FindControl(Proc, pData, uFlags)) return found;
  }
  if ((uFlags & UIFIND_ME_FIRST) == 0) return CControlUI::FindControl(Proc, pData, uFlags);
  return nullptr;
}

RECT CContainerUI::InnerRect(RECT rc) const {
  RECT inset = Scale(m_rcInset);
  rc.left += inset.left;
  rc.top += inset.top;
  rc.right -= inset.right;
  rc.bottom -= inset.bottom;
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
  return rc;
}

void CContainerUI::SetFloatPos(CControlUI* pControl) {
  RECT xy = Scale(pControl->GetFloatPos());
  SIZE fixed{Scale(pControl->GetFixedWidth()), Scale(pControl->GetFixedHeight())};
  RECT rc;
  rc.left = m_rcItem.left + xy.left;
  rc.top = m_rcItem.top + xy.top;
  rc.right = xy.right > xy.left ? m_rcItem.left + xy.right : rc.left + fixed.cx;
  rc.bottom = xy.bottom > xy.top ? m_rcItem.top + xy.bottom : rc.top + fixed.cy;
  pControl->SetPos(rc, false);
}

void CContainerUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  RECT inner = InnerRect(m_rcItem);
  for (CControlUI* control : m_items) {
    if (!control->IsVisible()) continue;
    if (control->IsFloat()) {
      SetFloatPos(control);
      continue;
    }
    RECT pad = Scale(control->GetPadding());
    RECT child{inner.left + pad.left, inner.top + pad.top, inner.right - pad.right,
               inner.bottom - pad.bottom};
    control->SetPos(child, false);
  }
}

void CContainerUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (!pstrName) return;
  if (!pstrValue) pstrValue = L"";
  if (Is(pstrName, L"inset")) {
    SetInset(ParseRect(pstrValue));
  } else if (Is(pstrName, L"childpadding")) {
    SetChildPadding(ParseInt(pstrValue));
  } else if (Is(pstrName, L"childalign")) {
    if (Is(pstrValue, L"center"))
      SetChildAlign(DT_CENTER);
    else if (Is(pstrValue, L"right"))
      SetChildAlign(DT_RIGHT);
    else
      SetChildAlign(DT_LEFT);
  } else if (Is(pstrName, L"childvalign")) {
    if (Is(pstrValue, L"vcenter") || Is(pstrValue, L"center"))
      SetChildVAlign(DT_VCENTER);
    else if (Is(pstrValue, L"bottom"))
      SetChildVAlign(DT_BOTTOM);
    else
      SetChildVAlign(DT_TOP);
  } else {
    CControlUI::SetAttribute(pstrName, pstrValue);
  }
}

// ---- vertical

LPCTSTR CVerticalLayoutUI::GetClass() const { return _T("VerticalLayoutUI"); }

LPVOID CVerticalLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && Is(pstrName, L"VerticalLayout")) return this;
  return CContainerUI::GetInterface(pstrName);
}

void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  const RECT inner = InnerRect(m_rcItem);
  const int availW = inner.right - inner.left;
  const int availH = inner.bottom - inner.top;
  std::vector<Placed> placed;
  int used = 0;
  int stretchCount = 0;
  for (CControlUI* control : m_items) {
    if (!control->IsVisible()) continue;
    if (control->IsFloat()) {
      SetFloatPos(control);
      continue;
    }
    RECT pad = Scale(control->GetPadding());
    SIZE sz = control->EstimateSize(SIZE{availW - pad.left - pad.right, availH});
    bool stretch = sz.cy == 0;
    if (stretch)
      ++stretchCount;
    else
      sz.cy = std::clamp<LONG>(sz.cy, Scale(control->GetMinHeight()), Scale(control->GetMaxHeight()));
    used += pad.top + pad.bottom + (stretch ? 0 : sz.cy);
    placed.push_back({control, sz, pad, stretch});
  }
  const int gap = Scale(m_iChildPadding);
  if (placed.size() > 1) used += gap * static_cast<int>(placed.size() - 1);
  const int free = std::max(0, availH - used);
  const int each = stretchCount ? free / stretchCount : 0;
  int remainder = stretchCount ? free - each * stretchCount : 0;
  int y = inner.top;
  if (stretchCount == 0 && free > 0) {
    if (m_uChildVAlign == DT_VCENTER) y += free / 2;
    if (m_uChildVAlign == DT_BOTTOM) y += free;
  }
  int stretchSeen = 0;
  for (const Placed& p : placed) {
    CControlUI* control = p.control;
    int cy = p.size.cy;
    if (p.stretch) {
      cy = each + (++stretchSeen == stretchCount ? remainder : 0);
      cy = std::clamp<LONG>(cy, Scale(control->GetMinHeight()), Scale(control->GetMaxHeight()));
    }
    const int innerW = availW - p.padding.left - p.padding.right;
    int cx = p.size.cx == 0 ? innerW : p.size.cx;
    cx = std::clamp<LONG>(cx, Scale(control->GetMinWidth()), Scale(control->GetMaxWidth()));
    int x = inner.left + p.padding.left;
    if (m_uChildAlign == DT_CENTER) x += (innerW - cx) / 2;
    if (m_uChildAlign == DT_RIGHT) x = inner.right - p.padding.right - cx;
    const int top = y + p.padding.top;
    control->SetPos(RECT{x, top, x + cx, top + cy}, false);
    y = top + cy + p.padding.bottom + gap;
  }
}

// ---- horizontal

LPCTSTR CHorizontalLayoutUI::GetClass() const { return _T("HorizontalLayoutUI"); }

LPVOID CHorizontalLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && Is(pstrName, L"HorizontalLayout")) return this;
  return CContainerUI::GetInterface(pstrName);
}

void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  const RECT inner = InnerRect(m_rcItem);
  const int availW = inner.right - inner.left;
  const int availH = inner.bottom - inner.top;
  std::vector<Placed> placed;
  int used = 0;
  int stretchCount = 0;
  for (CControlUI* control : m_items) {
    if (!control->IsVisible()) continue;
    if (control->IsFloat()) {
      SetFloatPos(control);
      continue;
    }
    RECT pad = Scale(control->GetPadding());
    SIZE sz = control->EstimateSize(SIZE{availW, availH - pad.top - pad.bottom});
    bool stretch = sz.cx == 0;
    if (stretch)
      ++stretchCount;
    else
      sz.cx = std::clamp<LONG>(sz.cx, Scale(control->GetMinWidth()), Scale(control->GetMaxWidth()));
    used += pad.left + pad.right + (stretch ? 0 : sz.cx);
    placed.push_back({control, sz, pad, stretch});
  }
  const int gap = Scale(m_iChildPadding);
  if (placed.size() > 1) used += gap * static_cast<int>(placed.size() - 1);
  const int free = std::max(0, availW - used);
  const int each = stretchCount ? free / stretchCount : 0;
  int remainder = stretchCount ? free - each * stretchCount : 0;
  int x = inner.left;
  if (stretchCount == 0 && free > 0) {
    if (m_uChildAlign == DT_CENTER) x += free / 2;
    if (m_uChildAlign == DT_RIGHT) x += free;
  }
  int stretchSeen = 0;
  for (const Placed& p : placed) {
    CControlUI* control = p.control;
    int cx = p.size.cx;
    if (p.stretch) {
      cx = each + (++stretchSeen == stretchCount ? remainder : 0);
      cx = std::clamp<LONG>(cx, Scale(control->GetMinWidth()), Scale(control->GetMaxWidth()));
    }
    const int innerH = availH - p.padding.top - p.padding.bottom;
    int cy = p.size.cy == 0 ? innerH : p.size.cy;
    cy = std::clamp<LONG>(cy, Scale(control->GetMinHeight()), Scale(control->GetMaxHeight()));
    int y = inner.top + p.padding.top;
    if (m_uChildVAlign == DT_VCENTER) y += (innerH - cy) / 2;
    if (m_uChildVAlign == DT_BOTTOM) y = inner.bottom - p.padding.bottom - cy;
    const int left = x + p.padding.left;
    control->SetPos(RECT{left, y, left + cx, y + cy}, false);
    x = left + cx + p.padding.right + gap;
  }
}

// ---- tab

LPCTSTR CTabLayoutUI::GetClass() const { return _T("TabLayoutUI"); }

LPVOID CTabLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && Is(pstrName, L"TabLayout")) return this;
  return CContainerUI::GetInterface(pstrName);
}

bool CTabLayoutUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

bool CTabLayoutUI::AddAt(CControlUI* pControl, int iIndex) {
  if (!CContainerUI::AddAt(pControl, iIndex)) return false;
  if (m_iCurSel == -1 && pControl->IsOwnVisible()) {
    m_iCurSel = GetItemIndex(pControl);
  } else {
    if (m_iCurSel >= iIndex && m_iCurSel != -1) ++m_iCurSel;
    pControl->SetVisible(false);
  }
  return true;
}

bool CTabLayoutUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
  int index = GetItemIndex(pControl);
  if (index < 0) return false;
  bool wasCurrent = index == m_iCurSel;
  if (!CContainerUI::RemoveAt(index, bDoNotDestroy)) return false;
  if (wasCurrent) {
    m_iCurSel = -1;
    if (GetCount() > 0) SelectPage(std::min(index, GetCount() - 1), false);
  } else if (m_iCurSel > index) {
    --m_iCurSel;
  }
  return true;
}

void CTabLayoutUI::RemoveAll() {
  m_iCurSel = -1;
  CContainerUI::RemoveAll();
}

bool CTabLayoutUI::SelectItem(int iIndex, bool bTriggerEvent) { return SelectPage(iIndex, bTriggerEvent); }

bool CTabLayoutUI::SelectPage(int iIndex, bool bTriggerEvent) {
  if (iIndex < 0 || iIndex >= GetCount()) return false;
  if (iIndex == m_iCurSel) return true;
  int old = m_iCurSel;
  m_iCurSel = iIndex;
  for (int i = 0; i < GetCount(); ++i) m_items[static_cast<size_t>(i)]->SetVisible(i == iIndex);
  NeedUpdate();
  if (m_pManager) {
    if (CControlUI* focus = m_pManager->GetFocus()) {
      bool inOldPage = false;
      for (CControlUI* c = focus; c; c = c->GetParent())
        if (c == GetItemAt(old)) inOldPage = true;
      if (inOldPage) m_pManager->SetFocus(nullptr);
    }
    if (bTriggerEvent) m_pManager->SendNotify(this, DUI_MSGTYPE_TABSELECT, m_iCurSel, old);
  }
  return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* pControl, bool bTriggerEvent) {
  int index = GetItemIndex(pControl);
  return index >= 0 && SelectItem(index, bTriggerEvent);
}

void CTabLayoutUI::DoInit() {
  if (m_iInitSel >= 0 && m_iInitSel < GetCount()) SelectPage(m_iInitSel, false);
}

void CTabLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  RECT inner = InnerRect(m_rcItem);
  for (CControlUI* control : m_items) {
    if (!control->IsVisible()) continue;
    if (control->IsFloat()) {
      SetFloatPos(control);
      continue;
    }
    RECT pad = Scale(control->GetPadding());
    RECT child{inner.left + pad.left, inner.top + pad.top, inner.right - pad.right,
               inner.bottom - pad.bottom};
    SIZE sz = control->EstimateSize(SIZE{child.right - child.left, child.bottom - child.top});
    if (sz.cx > 0) child.right = child.left + sz.cx;
    if (sz.cy > 0) child.bottom = child.top + sz.cy;
    control->SetPos(child, false);
  }
}

void CTabLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (pstrName && Is(pstrName, L"selectedid")) {
    m_iInitSel = ParseInt(pstrValue);
    if (m_iInitSel >= 0 && m_iInitSel < GetCount()) SelectPage(m_iInitSel, false);
    return;
  }
  CContainerUI::SetAttribute(pstrName, pstrValue);
}
}  // namespace DuiLib
