// The carousel: a tab layout that changes pages by sliding them sideways and follows mouse drags. The skin
// names it <Carousel> (or <CBannerLayoutUI>); RegisterControlClass tells the toolkit's control factory.
#pragma once

#include <mutex>

#include "duilib/container.h"
#include "ui/UIAnimation.h"

#define DUI_MSGTYPE_BANNERSELECT (_T("bannerselect"))

namespace DuiLib {
class CBannerLayoutUI : public CTabLayoutUI, public CUIAnimation {
 public:
  static constexpr int kSwitchAnimation = 21;
  static constexpr int kSlideAnimation = 22;
  static constexpr int kFrames = 8;
  static constexpr int kFrameElapse = 40;  // ms

  CBannerLayoutUI();
  static CControlUI* CreateControl();
  static void RegisterControlClass();

  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoEvent(TEventUI& event) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;

  using CTabLayoutUI::SelectItem;
  // Slides to the page (from the left when bBackward) and answers false; true for the current page; false
  // and nothing changes during a drag or an animation or for an index out of range. "bannerselect" (wParam
  // the index, lParam the current index) is sent when the slide starts.
  bool SelectItem(int iIndex, bool bBackward = false) override;
  void RemoveAll() override;

  bool IsMouseMove() const { return (m_uFlags & kDragFlag) != 0; }
  bool IsAnimating() const { return m_bAnimating; }
  int GetTargetIndex() const { return m_nTargetIndex; }
  // The distance a drag must cover to change the page: 100 pixels at 96 DPI, scaled to the window's DPI.
  int GetDragThreshold() const;

  void AnimationSwitch();
  void AnimationSlider();
  void SwitchProgress(int nTotalFrame, int nCurFrame);
  void SliderProgress(int nTotalFrame, int nCurFrame);

 protected:
  void OnAnimationStart(int nAnimationID, bool bFirstLoop) override;
  void OnAnimationStep(int nTotalFrame, int nCurFrame, int nAnimationID) override;
  void OnAnimationStop(int nAnimationID) override;

 private:
  static constexpr UINT kDragFlag = 0x10;

  // Shows the target page at an empty rectangle beside the current one at the layout's rectangle and hides
  // the others (the caller holds the lock).
  void ChoosePages(int target);
  void PlacePages(const RECT& outgoing, const RECT& incoming);
  // One frame: the outgoing page moves against the direction by step, the incoming one follows beside it; at
  // the last frame, or once the incoming page reaches the layout's left edge, it takes the layout's place.
  void Advance(int step, bool last);
  void StartOrFinish(int animation);

  int m_nDirection = 1;
  CControlUI* m_pIncoming = nullptr;
  CControlUI* m_pOutgoing = nullptr;
  int m_nTargetIndex = 0;
  bool m_bAnimating = false;
  std::mutex m_lock;
  UINT m_uFlags = 0;
  int m_nLastX = 0;
  int m_nStartY = 0;
  int m_nDragOffset = 0;
  bool m_bSliding = false;
  int m_nDragThreshold = 100;
  RECT m_rcOutgoing{0, 0, 0, 0};
  RECT m_rcIncoming{0, 0, 0, 0};
};
}  // namespace DuiLib
