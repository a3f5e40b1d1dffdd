// Frame animations of a control: each animation id runs its frames on the owner control's timer of the
// same id. The owner passes its timer events to OnAnimationElapse.
#pragma once

#include <map>

#include "duilib/control.h"

namespace DuiLib {
class CUIAnimation {
 public:
  explicit CUIAnimation(CControlUI* pOwner);
  virtual ~CUIAnimation() = default;

  // Starts the animation (stopping a running one of the id first): OnAnimationStart, then OnAnimationStep
  // for frames 1 to nTotalFrame, one every nElapse ms, then OnAnimationStop (with bLoop: again from frame 1
  // until stopped). False when the owner has no window for its timer.
  bool StartAnimation(int nElapse, int nTotalFrame, int nAnimationID = 0, bool bLoop = false);
  // Stops a running animation (OnAnimationStop).
  void StopAnimation(int nAnimationID = 0);
  bool IsAnimationRunning(int nAnimationID) const;
  int GetCurrentFrame(int nAnimationID = 0) const;
  bool SetCurrentFrame(int nFrame, int nAnimationID = 0);
  // The next frame of the animation (the owner's timer of that id).
  void OnAnimationElapse(int nAnimationID);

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
  CControlUI* m_pControl;
  std::map<int, Animation> m_animations;
};
}  // namespace DuiLib
