// Frame animations of a control: each animation id runs a number of frames at a fixed interval on the
// control's timer (timer id = animation id) and calls the step hooks on the window's thread. The control
// hands its timer events to OnAnimationElapse.
#pragma once

#include <map>

#include "duilib/control.h"

namespace DuiLib {
class CUIAnimation {
 public:
  explicit CUIAnimation(CControlUI* pOwner);
  virtual ~CUIAnimation();
  CUIAnimation(const CUIAnimation&) = delete;
  CUIAnimation& operator=(const CUIAnimation&) = delete;

  // Starts (or restarts) the animation: OnAnimationStart, then one OnAnimationStep per nElapse ms, frames 1
  // to nTotalFrame, then OnAnimationStop (or again from frame 1 when looping). False when the control has no
  // window to time it.
  bool StartAnimation(int nElapse, int nTotalFrame, int nAnimationID = 0, bool bLoop = false);
  // Stops it without OnAnimationStop.
  void StopAnimation(int nAnimationID = 0);
  bool IsAnimationRunning(int nAnimationID) const;
  int GetCurrentFrame(int nAnimationID = 0) const;

  // One timer tick of the animation whose id is the timer's; false when no such animation runs.
  bool OnAnimationElapse(int nAnimationID);

 protected:
  virtual void OnAnimationStart(int /*nAnimationID*/, bool /*bFirstLoop*/) {}
  virtual void OnAnimationStep(int /*nTotalFrame*/, int /*nCurFrame*/, int /*nAnimationID*/) {}
  virtual void OnAnimationStop(int /*nAnimationID*/) {}

 private:
  struct Animation {
    int elapse;
    int totalFrames;
    int currentFrame;
    bool loop;
  };
  CControlUI* m_pOwner;
  std::map<int, Animation> m_animations;
};
}  // namespace DuiLib
