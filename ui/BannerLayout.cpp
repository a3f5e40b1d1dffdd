/*
 * Changes carousel pages by sliding two of them side by side. SelectItem or a mouse drag picks an
 * outgoing (current) and an incoming page through ChoosePages. Animation frames then move both
 * with Advance until the incoming page fills the layout. OnAnimationStop clears the pair, makes
 * m_nTargetIndex current and shows only that page. m_rcOutgoing and m_rcIncoming hold the slide
 * positions, so a relayout through SetPos doesn't snap the pages back, and m_lock guards the pair
 * and the index between event handling and animation steps.
 */
#include "ui/BannerLayout.h"

#include <cstdlib>

#include "duilib/manager.h"
#include "win32/codec.h"

namespace DuiLib {
namespace {
// Half-open bounds: points on the right or bottom edge count as outside.
bool Inside(const RECT& r, POINT pt) { return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom; }
}  // namespace

CBannerLayoutUI::CBannerLayoutUI() : CUIAnimation(this) {}

CControlUI* CBannerLayoutUI::CreateControl() { return new CBannerLayoutUI; }

void CBannerLayoutUI::RegisterControlClass() {
  // Both names create the same control, so a skin can use either tag.
  CPaintManagerUI::RegisterControl(L"CBannerLayoutUI", &CBannerLayoutUI::CreateControl);
  CPaintManagerUI::RegisterControl(L"Carousel", &CBannerLayoutUI::CreateControl);
}

LPCTSTR CBannerLayoutUI::GetClass() const { return _T("BannerLayoutUI"); }

LPVOID CBannerLayoutUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && win32::EqualsNoCase(pstrName, L"BannerLayout")) return this;
  return CTabLayoutUI::GetInterface(pstrName);
}

int CBannerLayoutUI::GetDragThreshold() const {
  // Scaled on each call, so a later DPI change is followed: 100 at 144 DPI gives 150.
  return m_pManager ? m_pManager->GetDPIObj()->Scale(m_nDragThreshold) : m_nDragThreshold;
}

// Called with m_lock held. The incoming page starts at an empty rectangle until the first frame or
// drag move places it.
void CBannerLayoutUI::ChoosePages(int target) {
  m_pIncoming = GetItemAt(target);
  m_pOutgoing = GetItemAt(m_iCurSel);
  for (CControlUI* page : m_items)
    if (page != m_pIncoming && page != m_pOutgoing) page->SetVisible(false);
  m_pIncoming->SetVisible(true);
  m_pOutgoing->SetVisible(true);
  PlacePages(m_rcItem, RECT{0, 0, 0, 0});
}

void CBannerLayoutUI::PlacePages(const RECT& outgoing, const RECT& incoming) {
  m_rcOutgoing = outgoing;
  m_rcIncoming = incoming;
  if (m_pOutgoing) m_pOutgoing->SetPos(outgoing, false);
  if (m_pIncoming) m_pIncoming->SetPos(incoming, false);
  Invalidate();
}

void CBannerLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CTabLayoutUI::SetPos(rc, bNeedInvalidate);
  // A new layout keeps the pages of a running slide where the slide has put them.
  if (m_pIncoming && m_pOutgoing) PlacePages(m_rcOutgoing, m_rcIncoming);
}

bool CBannerLayoutUI::SelectItem(int iIndex, bool bBackward) {
  int current = 0;
  bool slide = false;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // A running drag or animation refuses the change instead of queueing it.
    if (IsMouseMove() || m_bAnimating || iIndex < 0 || iIndex >= GetCount()) return false;
    if (iIndex == m_iCurSel) return true;
    current = m_iCurSel;
    if (current >= 0 && m_pManager != nullptr && m_pManager->GetPaintWindow() != nullptr) {
      m_nDirection = bBackward ? -1 : 1;
      m_nTargetIndex = iIndex;
      ChoosePages(iIndex);
      m_bAnimating = true;
      slide = true;
    }
  }
  // Without a current page or a window to time the slide (while the layout is built), the page changes at
  // once.
  if (!slide) return CTabLayoutUI::SelectItem(iIndex, false);
  NeedParentUpdate();
  AnimationSwitch();
  // lParam carries the index being left. false is returned because m_iCurSel only changes when the
  // slide stops.
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_BANNERSELECT, static_cast<WPARAM>(iIndex), current);
  return false;
}

void CBannerLayoutUI::RemoveAll() {
  std::lock_guard<std::mutex> guard(m_lock);
  // A slide over pages that are gone would end on a page index that no longer exists.
  StopAnimation(kSwitchAnimation);
  StopAnimation(kSlideAnimation);
  m_bAnimating = false;
  m_bSliding = false;
  m_uFlags &= ~kDragFlag;
  // The pair is cleared after removal, so a later SetPos doesn't place removed pages.
  CTabLayoutUI::RemoveAll();
  m_pIncoming = nullptr;
  m_pOutgoing = nullptr;
}

void CBannerLayoutUI::StartOrFinish(int animation) {
  StopAnimation(animation);
  // Without a timer, the three callbacks run in order at once, leaving the same end state as a
  // finished animation.
  if (StartAnimation(kFrameElapse, kFrames, animation, false)) return;
  // No timer to run it: the slide ends at once.
  OnAnimationStart(animation, true);
  OnAnimationStep(kFrames, kFrames, animation);
  OnAnimationStop(animation);
}

void CBannerLayoutUI::AnimationSwitch() { StartOrFinish(kSwitchAnimation); }

void CBannerLayoutUI::AnimationSlider() { StartOrFinish(kSlideAnimation); }

void CBannerLayoutUI::Advance(int step, bool last) {
  // Width 400, direction 1 and 8 frames give steps of 50: the outgoing page moves from 0 to -50
  // and the incoming one from 400 to 350. Once in.left reaches 0, the incoming page takes
  // m_rcItem.
  const RECT r = m_rcItem;
  const int width = r.right - r.left;
  RECT out = m_rcOutgoing;
  out.left -= step;
  out.right -= step;
  RECT in{out.left + m_nDirection * width, r.top, out.right + m_nDirection * width, r.bottom};
  // A backward slide brings the incoming page from the left, so there it arrives when in.left has
  // risen to the layout's left.
  const bool arrived = m_nDirection > 0 ? in.left <= r.left : in.left >= r.left;
  if (last || arrived) {
    m_pOutgoing->SetVisible(false);
    // The outgoing page is hidden and parked at an empty rectangle.
    PlacePages(RECT{0, 0, 0, 0}, r);
  } else {
    PlacePages(out, in);
  }
}

void CBannerLayoutUI::SwitchProgress(int nTotalFrame, int nCurFrame) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_pIncoming || !m_pOutgoing || nTotalFrame <= 0) return;
  const int width = m_rcItem.right - m_rcItem.left;
  // A fixed width/frames per frame; integer division can leave a rest, as 405/8 = 50, which the
  // last frame's snap covers.
  Advance(m_nDirection * width / nTotalFrame, nCurFrame >= nTotalFrame);
}

void CBannerLayoutUI::SliderProgress(int nTotalFrame, int nCurFrame) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_pIncoming || !m_pOutgoing || nTotalFrame <= 0) return;
  const int width = m_rcItem.right - m_rcItem.left;
  // Width 400, a right drag of 120 (direction -1) and 8 frames give (400-120)*-1/8 = -35 per
  // frame; the arrival test ends the slide once the incoming page is in place.
  Advance((width - m_nDragOffset) * m_nDirection / nTotalFrame, nCurFrame >= nTotalFrame);
}

void CBannerLayoutUI::OnAnimationStart(int, bool) { m_bAnimating = true; }

void CBannerLayoutUI::OnAnimationStep(int nTotalFrame, int nCurFrame, int) {
  // m_bSliding, set before AnimationSlider and cleared in OnAnimationStop, picks the drag formula
  // over the fixed one.
  if (m_bSliding) {
    SliderProgress(nTotalFrame, nCurFrame);
  } else {
    SwitchProgress(nTotalFrame, nCurFrame);
  }
}

void CBannerLayoutUI::OnAnimationStop(int) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pIncoming = nullptr;
    m_pOutgoing = nullptr;
    m_bAnimating = false;
    m_bSliding = false;
    // The target is committed only while still in range, since pages may have been removed in the
    // meantime.
    if (m_nTargetIndex >= 0 && m_nTargetIndex < GetCount()) m_iCurSel = m_nTargetIndex;
    for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->SetVisible(i == m_iCurSel);
  }
  // Called outside the lock; it lays the layout out again with just the one visible page.
  NeedUpdate();
}

void CBannerLayoutUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
      // A press inside the layout arms the drag and skips the base handler; no drag starts while
      // an animation runs.
      if (Inside(m_rcItem, event.ptMouse) && !m_bAnimating) {
        m_uFlags |= kDragFlag;
        m_nLastX = event.ptMouse.x;
        m_nStartY = event.ptMouse.y;
        m_nDragOffset = 0;
        return;
      }
      break;
    case UIEVENT_MOUSEMOVE: {
      // Pages move only with a drag armed, two or more pages and a current page.
      if (!IsMouseMove() || GetCount() < 2 || m_iCurSel < 0) break;
      const int dx = event.ptMouse.x - m_nLastX;
      if (dx == 0) return;
      m_nLastX = event.ptMouse.x;
      m_nDragOffset += dx;
      const int count = GetCount();
      if (dx < 0) {
        // A left drag aims at the next page and wraps from the last to the first; a right drag
        // aims at the previous one and wraps to the last. With 3 pages and current 2, a left drag
        // targets 0.
        m_nTargetIndex = m_iCurSel + 1 < count ? m_iCurSel + 1 : 0;
        m_nDirection = 1;
      } else {
        m_nTargetIndex = m_iCurSel > 0 ? m_iCurSel - 1 : count - 1;
        m_nDirection = -1;
      }
      const int width = m_rcItem.right - m_rcItem.left;
      {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_pIncoming || !m_pOutgoing) {
          ChoosePages(m_nTargetIndex);
        } else if (m_pIncoming != GetItemAt(m_nTargetIndex)) {
          // The drag turned round: the page now aimed at comes in, so the page shown at the end is the
          // current index.
          m_pIncoming->SetVisible(false);
          m_pIncoming = GetItemAt(m_nTargetIndex);
          m_pIncoming->SetVisible(true);
        }
      }
      // Below the threshold the pages follow the mouse, and the incoming page sits one width
      // beside the outgoing one, on the side given by m_nDirection.
      if (std::abs(m_nDragOffset) < GetDragThreshold()) {
        std::lock_guard<std::mutex> guard(m_lock);
        RECT out = m_rcOutgoing;
        out.left += dx;
        out.right += dx;
        PlacePages(out, RECT{out.left + m_nDirection * width, m_rcItem.top, out.right + m_nDirection * width,
                             m_rcItem.bottom});
        return;
      }
      // Past the threshold the drag ends and the slide finishes on its own, even while the button
      // is still down.
      m_uFlags &= ~kDragFlag;
      if (m_pManager)
        m_pManager->SendNotify(this, DUI_MSGTYPE_BANNERSELECT, static_cast<WPARAM>(m_nTargetIndex), m_iCurSel);
      m_bSliding = true;
      AnimationSlider();
      return;
    }
    case UIEVENT_BUTTONUP:
      if (!IsMouseMove()) break;
      m_uFlags &= ~kDragFlag;
      // Swapping the pair and their rectangles and aiming at m_iCurSel makes the stop leave the
      // same page shown.
      if (!m_bSliding && m_pIncoming && m_pOutgoing && std::abs(m_nDragOffset) < GetDragThreshold()) {
        // Released before the threshold: the page slides back.
        {
          std::lock_guard<std::mutex> guard(m_lock);
          std::swap(m_pIncoming, m_pOutgoing);
          std::swap(m_rcIncoming, m_rcOutgoing);
          m_nDirection = -m_nDirection;
          m_nTargetIndex = m_iCurSel;
        }
        m_bSliding = true;
        AnimationSlider();
      }
      return;
    case UIEVENT_TIMER:
      // Timer events of this control drive the animation; unclaimed ones go to the base class.
      if (event.pSender == this && OnAnimationElapse(static_cast<int>(event.wParam))) return;
      break;
    default:
      break;
  }
  CTabLayoutUI::DoEvent(event);
}
}  // namespace DuiLib
