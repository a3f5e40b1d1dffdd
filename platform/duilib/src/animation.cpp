/*
 * Runs frame-counted animations on the owner control, one control timer per animation id, with
 * each id's elapse, frame count, current frame and loop flag kept in a map. StartAnimation arms
 * the timer and records the run, and each call to OnAnimationElapse advances it by one frame. At
 * the last frame a looping run restarts from frame 0, and any other run is stopped. Stopping
 * erases the record, kills the timer and calls OnAnimationStop.
 */
#include "duilib/animation.h"

namespace DuiLib {
CUIAnimation::CUIAnimation(CControlUI* pOwner) : m_pControl(pOwner) {}

bool CUIAnimation::StartAnimation(int nElapse, int nTotalFrame, int nAnimationID, bool bLoop) {
  if (nElapse <= 0 || nTotalFrame <= 0 || !m_pControl) return false;
  // Starting an id that already runs first stops it, so its timer is killed and OnAnimationStop
  // fires before the new run begins at frame 0.
  StopAnimation(nAnimationID);
  if (!m_pControl->SetTimer(static_cast<UINT>(nAnimationID), static_cast<UINT>(nElapse))) return false;
  m_animations[nAnimationID] = Animation{nElapse, nTotalFrame, 0, bLoop};
  OnAnimationStart(nAnimationID, true);
  return true;
}

void CUIAnimation::StopAnimation(int nAnimationID) {
  auto it = m_animations.find(nAnimationID);
  if (it == m_animations.end()) return;
  m_animations.erase(it);
  if (m_pControl) m_pControl->KillTimer(static_cast<UINT>(nAnimationID));
  OnAnimationStop(nAnimationID);
}

bool CUIAnimation::IsAnimationRunning(int nAnimationID) const {
  return m_animations.find(nAnimationID) != m_animations.end();
}

int CUIAnimation::GetCurrentFrame(int nAnimationID) const {
  auto it = m_animations.find(nAnimationID);
  return it == m_animations.end() ? -1 : it->second.currentFrame;
}

bool CUIAnimation::SetCurrentFrame(int nFrame, int nAnimationID) {
  auto it = m_animations.find(nAnimationID);
  // Frames run from 0 to totalFrames inclusive; an unknown id or a frame outside that range leaves
  // the run unchanged.
  if (it == m_animations.end() || nFrame < 0 || nFrame > it->second.totalFrames) return false;
  it->second.currentFrame = nFrame;
  return true;
}

void CUIAnimation::OnAnimationElapse(int nAnimationID) {
  auto it = m_animations.find(nAnimationID);
  if (it == m_animations.end()) return;
  Animation& a = it->second;
  const int total = a.totalFrames;
  const int frame = ++a.currentFrame;
  OnAnimationStep(total, frame, nAnimationID);
  // OnAnimationStep may stop this animation and erase its entry, which leaves `it` and `a`
  // dangling, so the entry is looked up again before it is used.
  it = m_animations.find(nAnimationID);  // the step may have stopped it
  // With 3 total frames, the calls reaching frames 1 and 2 return here and the call reaching frame
  // 3 ends or restarts the run; a frame set beyond that by SetCurrentFrame also ends it on the
  // next call.
  if (it == m_animations.end() || frame < total) return;
  if (it->second.loop) {
    it->second.currentFrame = 0;
    OnAnimationStart(nAnimationID, false);
  } else {
    StopAnimation(nAnimationID);
  }
}
}  // namespace DuiLib
