/*
 * Slides between the pages of a tab layout, either on SelectItem or following a horizontal mouse
 * drag. PreparePages sets the outgoing (current) and incoming page. Each animation frame moves
 * both through Step, starting from the outgoing page's own position. OnAnimationStop makes
 * m_nTarget current and shows only that page. While a pair is set, SetPos leaves the page
 * placement to the slide, and m_lock guards the pair against the animation callbacks.
 */
#include "BannerLayoutUI.h"

#include <cstdlib>

namespace DuiLib {
CBannerLayoutUI::CBannerLayoutUI() : CUIAnimation(this) {}

CControlUI* CBannerLayoutUI::CreateControl() { return new CBannerLayoutUI; }

void CBannerLayoutUI::Register() {
  // Three tag names create the same control.
  for (LPCTSTR name : {_T("Carousel"), _T("BannerLayout"), _T("CBannerLayoutUI")})
    CPaintManagerUI::RegisterControl(name, &CBannerLayoutUI::CreateControl);
}

LPCTSTR CBannerLayoutUI::GetClass() const { return _T("BannerLayoutUI"); }

LPVOID CBannerLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && std::wstring(pstrName) == L"BannerLayout") return this;
  return CTabLayoutUI::GetInterface(pstrName);
}

void CBannerLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  CTabLayoutUI::SetAttribute(pstrName, pstrValue);
}

int CBannerLayoutUI::GetDragThreshold() const {
  return m_pManager ? m_pManager->GetDPIObj()->Scale(m_nThreshold) : m_nThreshold;
}

void CBannerLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  if (m_pIncoming && m_pOutgoing) {
    CControlUI::SetPos(rc, bNeedInvalidate);  // the pages keep the places the slide gives them
    return;
  }
  CTabLayoutUI::SetPos(rc, bNeedInvalidate);
}

// Pages are placed by left, top and size without their own invalidation; callers invalidate once
// after moving both.
void CBannerLayoutUI::MovePage(CControlUI* page, int left, int top, int width, int height) {
  page->SetPos(RECT{left, top, left + width, top + height}, false);
}

// A page is null for an index out of range. The incoming page starts at an empty rectangle until
// the first move places it, and the outgoing one at the layout's rectangle.
void CBannerLayoutUI::PreparePages(int target) {
  m_pIncoming = GetItemAt(target);
  m_pOutgoing = GetItemAt(m_iCurSel);
  for (CControlUI* page : m_items)
    if (page != m_pIncoming && page != m_pOutgoing) page->SetVisible(false);
  if (m_pIncoming) {
    m_pIncoming->SetVisible(true);
    m_pIncoming->SetPos(RECT{0, 0, 0, 0}, false);
  }
  if (m_pOutgoing) {
    m_pOutgoing->SetVisible(true);
    m_pOutgoing->SetPos(m_rcItem, false);
  }
  NeedParentUpdate();
}

bool CBannerLayoutUI::SelectItem(int iIndex, bool bBackward) {
  int previous;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (IsMouseMove() || m_bAnimating || iIndex < 0 || iIndex >= GetCount()) return false;
    if (iIndex == m_iCurSel) return true;
    if (m_iCurSel >= 0) {
      m_nDirection = bBackward ? -1 : 1;
      m_nTarget = iIndex;
      previous = m_iCurSel;
      PreparePages(iIndex);
    } else {
      previous = -1;
    }
  }
  if (previous < 0) return SelectPage(iIndex, true);  // nothing shown yet: no slide
  AnimationSwitch();
  // Sent after the animation starts, with the page being left as lParam; false because the index
  // changes only when the slide stops.
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_BANNERSELECT, m_nTarget, previous);
  return false;
}

void CBannerLayoutUI::RemoveAll() {
  // A slide over pages that are gone would end on a page index that no longer exists: it ends first.
  StopAnimation(kSwitchAnimation);
  StopAnimation(kSlideAnimation);
  std::lock_guard<std::mutex> guard(m_lock);
  m_uFlags &= ~kDragFlag;
  CTabLayoutUI::RemoveAll();
  m_pIncoming = nullptr;
  m_pOutgoing = nullptr;
}

void CBannerLayoutUI::AnimationSwitch() {
  // A running switch is stopped first, so only one animation of this id runs.
  StopAnimation(kSwitchAnimation);
  StartAnimation(kFrameElapse, kFrames, kSwitchAnimation, false);
}

void CBannerLayoutUI::AnimationSlider() {
  StopAnimation(kSlideAnimation);
  StartAnimation(kFrameElapse, kFrames, kSlideAnimation, false);
}

void CBannerLayoutUI::DoEvent(TEventUI& event) {
  const POINT pt = event.ptMouse;
  switch (event.Type) {
    case UIEVENT_TIMER:
      if (event.pSender == this) {
        OnAnimationElapse(static_cast<int>(event.wParam));
        return;
      }
      break;
    case UIEVENT_BUTTONDOWN:
      // A press inside the layout arms a drag only while no slide runs.
      if (pt.x >= m_rcItem.left && pt.x < m_rcItem.right && pt.y >= m_rcItem.top && pt.y < m_rcItem.bottom &&
          !m_bSliding) {
        m_uFlags |= kDragFlag;
        m_nLastX = pt.x;
        m_nStartY = pt.y;
        m_nDragOffset = 0;
        return;
      }
      break;
    case UIEVENT_MOUSEMOVE:
      if (IsMouseMove() && GetCount() >= 2) {
        const int dx = pt.x - m_nLastX;
        if (dx == 0) return;
        m_nLastX = pt.x;
        m_nDragOffset += dx;
        const int count = GetCount();
        if (dx < 0) {
          // The target wraps by modulo: with 3 pages and current 0, a right drag gives (0-1+3)%3 =
          // 2.
          m_nTarget = (m_iCurSel + 1) % count;
          m_nDirection = 1;
        } else {
          m_nTarget = (m_iCurSel - 1 + count) % count;
          m_nDirection = -1;
        }
        if (!m_pIncoming || !m_pOutgoing) {
          PreparePages(m_nTarget);
        } else if (m_pIncoming != GetItemAt(m_nTarget)) {
          // The drag turned round: the page now aimed at comes in, so that the page shown at the end is the
          // one that becomes current.
          m_pIncoming->SetVisible(false);
          m_pIncoming = GetItemAt(m_nTarget);
          m_pIncoming->SetVisible(true);
        }
        const int w = m_rcItem.right - m_rcItem.left;
        const int h = m_rcItem.bottom - m_rcItem.top;
        // Below the threshold both pages follow the pointer by dx from where the outgoing page
        // stands now.
        if (std::abs(m_nDragOffset) < GetDragThreshold()) {
          const RECT out = m_pOutgoing->GetPos();
          MovePage(m_pOutgoing, out.left + dx, m_rcItem.top, w, h);
          MovePage(m_pIncoming, out.left + dx + m_nDirection * w, m_rcItem.top, w, h);
          Invalidate();
        } else {
          // Announced once, when the threshold is crossed; clearing the drag flag keeps later
          // moves from starting the slide again.
          if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_BANNERSELECT, m_nTarget, m_iCurSel);
          m_bSliding = true;
          m_uFlags &= ~kDragFlag;
          AnimationSlider();
        }
        return;
      }
      break;
    case UIEVENT_BUTTONUP:
      if (IsMouseMove()) {
        // Released short of the threshold: after the swap the current page comes back in, and
        // m_nTarget = m_iCurSel keeps the selection as it was.
        if (!m_bSliding && m_pIncoming && m_pOutgoing && std::abs(m_nDragOffset) < GetDragThreshold()) {
          std::swap(m_pIncoming, m_pOutgoing);
          m_nDirection = -m_nDirection;
          m_nTarget = m_iCurSel;
          m_bSliding = true;
          AnimationSlider();
        }
        m_uFlags &= ~kDragFlag;
        return;
      }
      break;
    default:
      break;
  }
  CTabLayoutUI::DoEvent(event);
}

void CBannerLayoutUI::OnAnimationStart(int, bool) { m_bAnimating = true; }

void CBannerLayoutUI::OnAnimationStep(int nTotalFrame, int nCurFrame, int) {
  if (m_bSliding)
    SliderProgress(nTotalFrame, nCurFrame);
  else
    SwitchProgress(nTotalFrame, nCurFrame);
}

void CBannerLayoutUI::SwitchProgress(int nTotalFrame, int nCurFrame) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_pIncoming || !m_pOutgoing) return;
  const int w = m_rcItem.right - m_rcItem.left;
  Step(m_nDirection * w / nTotalFrame, nTotalFrame, nCurFrame);
}

void CBannerLayoutUI::SliderProgress(int nTotalFrame, int nCurFrame) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_pIncoming || !m_pOutgoing) return;
  const int w = m_rcItem.right - m_rcItem.left;
  // The step splits width minus the drag offset over the frames: width 400, a right drag of 120
  // (direction -1) and 8 frames give -35 per frame.
  Step((w - m_nDragOffset) * m_nDirection / nTotalFrame, nTotalFrame, nCurFrame);
}

// The outgoing page moves against the direction by the step; the incoming one keeps beside it.
void CBannerLayoutUI::Step(int step, int nTotalFrame, int nCurFrame) {
  // Positions come from GetPos, so a slide carries on from wherever the drag left the pages. Width
  // 400, step 50 and the outgoing page at -120 move it to -170 and the incoming one to 230.
  const int w = m_rcItem.right - m_rcItem.left;
  const int h = m_rcItem.bottom - m_rcItem.top;
  const int outLeft = m_pOutgoing->GetPos().left - step;
  const int inLeft = outLeft + m_nDirection * w;
  MovePage(m_pOutgoing, outLeft, m_rcItem.top, w, h);
  MovePage(m_pIncoming, inLeft, m_rcItem.top, w, h);
  // The incoming page arrives on reaching the layout's left edge; at the last frame it snaps into
  // place anyway.
  const bool arrived = m_nDirection > 0 ? inLeft <= m_rcItem.left : inLeft >= m_rcItem.left;
  if (nCurFrame >= nTotalFrame || arrived) {
    m_pIncoming->SetPos(m_rcItem, false);
    m_pOutgoing->SetVisible(false);
  }
  Invalidate();
}

void CBannerLayoutUI::OnAnimationStop(int) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pIncoming = nullptr;
    m_pOutgoing = nullptr;
    m_bAnimating = false;
    m_bSliding = false;
    // The target becomes current; the loop below then shows only it, and NeedUpdate lays the
    // layout out again without the pair.
    m_iCurSel = m_nTarget;
  }
  for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->SetVisible(i == m_iCurSel);
  NeedUpdate();
}
}  // namespace DuiLib
