// The carousel: a tab layout that changes pages by sliding them sideways, and follows mouse drags.
#pragma once

#include <mutex>

#include "duilib/duilib.h"

namespace DuiLib {
// Sent when the carousel changes page (sender the layout, wParam the target index, lParam the page that
// was current).
#define DUI_MSGTYPE_BANNERSELECT (_T("bannerselect"))

class CBannerLayoutUI : public CTabLayoutUI, public CUIAnimation {
 public:
  enum { kSwitchAnimation = 21, kSlideAnimation = 22, kFrames = 8, kFrameElapse = 40, kDragFlag = 0x10 };

  CBannerLayoutUI();
  static CControlUI* CreateControl();
  // Lets layouts create it: <Carousel>, <BannerLayout> and the class name "CBannerLayoutUI".
  static void Register();

  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;

  // Slides to the page: the current index answers true and changes nothing; another valid index starts the
  // switch, sends "bannerselect" and answers false; refused (false) during a drag or an animation.
  bool SelectItem(int iIndex, bool bBackward = false) override;
  void RemoveAll() override;

  bool IsMouseMove() const { return (m_uFlags & kDragFlag) != 0; }
  bool IsAnimating() const { return m_bAnimating; }
  int GetDragThreshold() const;
  void AnimationSwitch();
  void AnimationSlider();

 protected:
  void OnAnimationStart(int nAnimationID, bool bFirstLoop) override;
  void OnAnimationStep(int nTotalFrame, int nCurFrame, int nAnimationID) override;
  void OnAnimationStop(int nAnimationID) override;
  void SwitchProgress(int nTotalFrame, int nCurFrame);
  void SliderProgress(int nTotalFrame, int nCurFrame);

 private:
  // Incoming at an empty rectangle, outgoing (the current page) at the layout's rectangle, the rest hidden.
  void PreparePages(int target);
  void Step(int step, int nTotalFrame, int nCurFrame);
  static void MovePage(CControlUI* page, int left, int top, int width, int height);

  int m_nDirection = 1;
  CControlUI* m_pIncoming = nullptr;
  CControlUI* m_pOutgoing = nullptr;
  int m_nTarget = 0;
  bool m_bAnimating = false;
  std::mutex m_lock;
  UINT m_uFlags = 0;
  int m_nLastX = 0;
  int m_nStartY = 0;
  int m_nDragOffset = 0;
  bool m_bSliding = false;
  int m_nThreshold = 100;
};
}  // namespace DuiLib
