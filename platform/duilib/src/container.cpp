/*
 * Lays out the children of containers. The base container gives each visible child its inner rect
 * minus the child's padding, vertical and horizontal layouts share the line layout in LayOutLine,
 * and a tab layout shows one page at a time. Every length from the layout goes through Scale, and
 * floating children are placed by their float position relative to the container. A container owns
 * its children and deletes them when they are removed, unless asked not to.
 */
#include "duilib/container.h"

#include <windows.h>

#include <algorithm>

#include "duilib/manager.h"
#include "native/native.h"

namespace DuiLib {
namespace {
bool Is(LPCTSTR a, LPCTSTR b) { return native::EqualsNoCase(a, b); }

// One child measured for a line layout; stretch marks a child whose size along the line is zero,
// which then takes a share of the free room.
struct Placed {
  CControlUI* control;
  SIZE size;
  RECT padding;
  bool stretch;
};
}  // namespace

// Children are owned, so destroying a container deletes its whole subtree.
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

// An index equal to the count appends. The container takes ownership, the manager initialises the
// new child, and the child's inherited visibility follows this container's.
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
  // With bDoNotDestroy the control survives and only the manager forgets it; the caller owns it
  // from then on.
  if (bDoNotDestroy) {
    if (m_pManager) m_pManager->ForgetControl(control);
  } else {
    delete control;
  }
  NeedUpdate();
  return true;
}

void CContainerUI::RemoveAll() {
  // The list is emptied before any child is deleted, so code reached from a child's destructor
  // finds this container already without children.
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
  // Children get this container's resulting visibility, so hiding a container hides its subtree
  // without changing each child's own visibility.
  for (CControlUI* control : m_items) control->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool bVisible) {
  CControlUI::SetInternVisible(bVisible);
  for (CControlUI* control : m_items) control->SetInternVisible(IsVisible());
}

void CContainerUI::SetEnabled(bool bEnable) { CControlUI::SetEnabled(bEnable); }

void CContainerUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
  // Children are moved to the manager first, then this container.
  for (CControlUI* control : m_items) control->SetManager(pManager, this, bInit);
  CControlUI::SetManager(pManager, pParent, bInit);
}

// A hidden or disabled container excludes its whole subtree when those flags are given. Hit
// testing uses the half-open rect, so a point on the right or bottom edge misses. With
// UIFIND_ME_FIRST this container is tried before its children, otherwise after them, and
// UIFIND_TOP_FIRST walks the children from last to first.
CControlUI* CContainerUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
  if ((uFlags & UIFIND_VISIBLE) != 0 && !IsVisible()) return nullptr;
  if ((uFlags & UIFIND_ENABLED) != 0 && !IsEnabled()) return nullptr;
  if ((uFlags & UIFIND_HITTEST) != 0) {
    // With UIFIND_HITTEST, pData must point to a POINT.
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

// The scaled inset is taken from each side, and an inset larger than the rect collapses it to zero
// size, never to a negative one: a rect 10 wide with an inset of 8 on each side gives left 8,
// right 8.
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

// The float position is an offset from the container's top left; its right and bottom are used
// only when they exceed left and top, and otherwise the fixed size is used. Example: float
// position (10,5,0,0), a fixed size of 40x20 and a container left of 100 give a left of 110 and a
// right of 150.
void CContainerUI::SetFloatPos(CControlUI* pControl) {
  RECT xy = Scale(pControl->GetFloatPos());
  SIZE fixed{Scale(pControl->GetFixedWidth()), Scale(pControl->GetFixedHeight())};
  RECT rc;
  rc.left = m_rcItem.left + xy.left;
  rc.top = m_rcItem.top + xy.top;
  rc.right = xy.right > xy.left ? m_rcItem.left + xy.right : rc.left + fixed.cx;
  rc.bottom = xy.bottom > xy.top ? m_rcItem.top + xy.bottom : rc.top + fixed.cy;
  // Scaled edges are rounded one by one: a floating child ends at its parent's edge at the latest.
  rc.right = std::min(rc.right, m_rcItem.right);
  rc.bottom = std::min(rc.bottom, m_rcItem.bottom);
  pControl->SetPos(rc, false);
}

// Every visible child that is not floating fills the inner rect minus its padding; the children's
// estimated sizes are not used here.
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
  // A null value is read as empty; for childalign and childvalign any unknown value falls back to
  // left or top.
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
    // Both "vcenter" and "center" mean vertical centring.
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

// ---- a line of children (vertical and horizontal layouts)

void CContainerUI::LayOutLine(bool vertical) {
  // "Main" runs along the line, "cross" across it; a vertical line's main axis is y.
  const RECT inner = InnerRect(m_rcItem);
  // Room inside the inset; main is along the line and cross is across it.
  const int availW = inner.right - inner.left;
  const int availH = inner.bottom - inner.top;
  const int availMain = vertical ? availH : availW;
  const int availCross = vertical ? availW : availH;
  const auto main = [vertical](const SIZE& s) -> LONG { return vertical ? s.cy : s.cx; };
  const auto cross = [vertical](const SIZE& s) -> LONG { return vertical ? s.cx : s.cy; };
  const auto mainBefore = [vertical](const RECT& r) { return static_cast<int>(vertical ? r.top : r.left); };
  const auto mainAfter = [vertical](const RECT& r) {
    return static_cast<int>(vertical ? r.bottom : r.right);
  };
  const auto crossBefore = [vertical](const RECT& r) { return static_cast<int>(vertical ? r.left : r.top); };
  const auto crossAfter = [vertical](const RECT& r) {
    return static_cast<int>(vertical ? r.right : r.bottom);
  };
  // Sizes are held between the child's scaled minimum and maximum for that axis.
  const auto clampMain = [&](CControlUI* c, int v) -> int {
    return vertical ? std::clamp<LONG>(v, Scale(c->GetMinHeight()), Scale(c->GetMaxHeight()))
                    : std::clamp<LONG>(v, Scale(c->GetMinWidth()), Scale(c->GetMaxWidth()));
  };
  const auto clampCross = [&](CControlUI* c, int v) -> int {
    return vertical ? std::clamp<LONG>(v, Scale(c->GetMinWidth()), Scale(c->GetMaxWidth()))
                    : std::clamp<LONG>(v, Scale(c->GetMinHeight()), Scale(c->GetMaxHeight()));
  };
  // Alignment along and across the line: 0 start, 1 centre, 2 end.
  const auto alignOf = [](UINT align, UINT centre, UINT end) {
    // Any alignment other than the centre or end value counts as start.
    return align == centre ? 1 : align == end ? 2 : 0;
  };
  const int hAlign = alignOf(m_uChildAlign, DT_CENTER, DT_RIGHT);
  const int vAlign = alignOf(m_uChildVAlign, DT_VCENTER, DT_BOTTOM);
  const int mainAlign = vertical ? vAlign : hAlign;
  const int crossAlign = vertical ? hAlign : vAlign;

  std::vector<Placed> placed;
  int used = 0;
  int stretchCount = 0;
  for (CControlUI* control : m_items) {
    if (!control->IsVisible()) continue;
    if (control->IsFloat()) {
      SetFloatPos(control);
      continue;
    }
    const RECT pad = Scale(control->GetPadding());
    // A child is measured against the whole inner size, less its padding across the line.
    SIZE sz = control->EstimateSize(vertical ? SIZE{availW - pad.left - pad.right, availH}
                                             : SIZE{availW, availH - pad.top - pad.bottom});
    // A size of zero along the line marks a stretch child; any other size is first held to the
    // child's minimum and maximum.
    const bool stretch = main(sz) == 0;
    if (stretch) {
      ++stretchCount;
    } else {
      (vertical ? sz.cy : sz.cx) = clampMain(control, main(sz));
    }
    // Used room sums every child's padding along the line plus the sizes of the children that do
    // not stretch; the gaps are added next.
    used += mainBefore(pad) + mainAfter(pad) + (stretch ? 0 : main(sz));
    placed.push_back({control, sz, pad, stretch});
  }
  const int gap = Scale(m_iChildPadding);
  // A line of n children has n-1 gaps between them.
  if (placed.size() > 1) used += gap * static_cast<int>(placed.size() - 1);
  // Free room is never negative; an overfull line leaves 0 for the stretch children.
  const int free = std::max(0, availMain - used);
  // Free room is split evenly among the stretch children, and the last one also gets the
  // remainder: 101 pixels over 3 children give 33, 33 and 35.
  const int each = stretchCount ? free / stretchCount : 0;
  const int remainder = stretchCount ? free - each * stretchCount : 0;
  int pos = vertical ? inner.top : inner.left;
  // Alignment along the line applies only when no child stretches, since otherwise the stretch
  // children take the free room; with 40 free and centring the first child starts 20 in.
  if (stretchCount == 0 && free > 0) pos += mainAlign == 1 ? free / 2 : mainAlign == 2 ? free : 0;
  const int crossStart = vertical ? inner.left : inner.top;
  const int crossEnd = vertical ? inner.right : inner.bottom;
  const int mainEnd = vertical ? inner.bottom : inner.right;
  int stretchSeen = 0;
  for (const Placed& p : placed) {
    CControlUI* control = p.control;
    int mainSize = main(p.size);
    // A stretch share is held to the child's minimum and maximum, and room left by that hold is
    // not given to the other children.
    if (p.stretch) mainSize = clampMain(control, each + (++stretchSeen == stretchCount ? remainder : 0));
    // A child never passes its line: an overfull line ends its last children at the line's end, and a child
    // is never wider across the line than the room there.
    mainSize = std::max(0, std::min(mainSize, mainEnd - (pos + mainBefore(p.padding))));
    // Room across the line for this child, between its padding on both sides.
    const int innerCross = std::max(0, availCross - crossBefore(p.padding) - crossAfter(p.padding));
    // A size of zero across the line fills the room; after the minimum and maximum hold, the room
    // still wins, so a minimum larger than the room is cut.
    const int crossSize =
        std::min(clampCross(control, cross(p.size) == 0 ? innerCross : cross(p.size)), innerCross);
    int crossPos = crossStart + crossBefore(p.padding);
    if (crossAlign == 1) crossPos += (innerCross - crossSize) / 2;
    // End alignment measures back from the far edge, less the padding after the child.
    if (crossAlign == 2) crossPos = crossEnd - crossAfter(p.padding) - crossSize;
    const int mainPos = pos + mainBefore(p.padding);
    control->SetPos(vertical ? RECT{crossPos, mainPos, crossPos + crossSize, mainPos + mainSize}
                             : RECT{mainPos, crossPos, mainPos + mainSize, crossPos + crossSize},
                    false);
    // The next child starts after this child's padding and the gap.
    pos = mainPos + mainSize + mainAfter(p.padding) + gap;
  }
}

// ---- vertical

LPCTSTR CVerticalLayoutUI::GetClass() const { return _T("VerticalLayoutUI"); }

LPVOID CVerticalLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && Is(pstrName, L"VerticalLayout")) return this;
  return CContainerUI::GetInterface(pstrName);
}

// The own rect is set directly and the children are laid out as a line, in place of the base
// container's fill.
void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  LayOutLine(true);
}

// ---- horizontal

LPCTSTR CHorizontalLayoutUI::GetClass() const { return _T("HorizontalLayoutUI"); }

LPVOID CHorizontalLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && Is(pstrName, L"HorizontalLayout")) return this;
  return CContainerUI::GetInterface(pstrName);
}

void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CControlUI::SetPos(rc, bNeedInvalidate);
  LayOutLine(false);
}

// ---- tab

LPCTSTR CTabLayoutUI::GetClass() const { return _T("TabLayoutUI"); }

LPVOID CTabLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && Is(pstrName, L"TabLayout")) return this;
  return CContainerUI::GetInterface(pstrName);
}

bool CTabLayoutUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

// The first child added while nothing is selected and that is visible on its own becomes the
// current page; every other added child is hidden. Inserting at or before the current page shifts
// it: with the current page at 2, an insert at 1 makes it 3.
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

// Removing the current page selects the page now at the same index, or the last page when it was
// the last one, with no notification; removing an earlier page moves the current index back by
// one.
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
  // The selection is cleared before the pages are deleted.
  m_iCurSel = -1;
  CContainerUI::RemoveAll();
}

bool CTabLayoutUI::SelectItem(int iIndex, bool bTriggerEvent) { return SelectPage(iIndex, bTriggerEvent); }

// Selecting the current page again succeeds with no notification. Every page's visibility is set
// so that only the chosen one shows, and the focus is cleared when it lies inside the page being
// left. The notification carries the new index and the old one, which is -1 when nothing was
// selected.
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

// The "selectedid" page is selected again once the tab is initialised, for a value that named a
// page not yet added when the attribute was set.
void CTabLayoutUI::DoInit() {
  if (m_iInitSel >= 0 && m_iInitSel < GetCount()) SelectPage(m_iInitSel, false);
}

// Each visible page starts at the inner rect minus its padding and is cut to its estimated width
// and height when those are positive, so a smaller page stays anchored at the top left.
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
  // "selectedid" selects the page at once if it already exists and is kept for DoInit either way,
  // with no notification.
  if (pstrName && Is(pstrName, L"selectedid")) {
    m_iInitSel = ParseInt(pstrValue);
    if (m_iInitSel >= 0 && m_iInitSel < GetCount()) SelectPage(m_iInitSel, false);
    return;
  }
  CContainerUI::SetAttribute(pstrName, pstrValue);
}
}  // namespace DuiLib
