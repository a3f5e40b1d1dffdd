/*
 * Keeps one record per animation id, timed by the owner control's timer of that id: StartAnimation
 * arms it, OnAnimationElapse advances the frame and runs the hooks, StopAnimation kills the timer
 * and drops the record.
 */
#include "ui/UIAnimation.h"

namespace DuiLib {
CUIAnimation::CUIAnimation(CControlUI* pOwner) : m_pOwner(pOwner) {}

CUIAnimation::~CUIAnimation() = default;

bool CUIAnimation::StartAnimation(int nElapse, int nTotalFrame, int nAnimationID, bool bLoop) {
  if (nElapse <= 0 || nTotalFrame <= 0 || m_pOwner == nullptr) return false;
  // Stopping first kills any timer of this id, so a restart begins again at frame 0.
  StopAnimation(nAnimationID);
  if (!m_pOwner->SetTimer(static_cast<UINT>(nAnimationID), static_cast<UINT>(nElapse))) return false;
  m_animations[nAnimationID] = Animation{nElapse, nTotalFrame, 0, bLoop};
  OnAnimationStart(nAnimationID, true);
  return true;
}

void CUIAnimation::StopAnimation(int nAnimationID) {
  auto it = m_animations.find(nAnimationID);
  if (it == m_animations.end()) return;
  m_pOwner->KillTimer(static_cast<UINT>(nAnimationID));
  m_animations.erase(it);
}

bool CUIAnimation::IsAnimationRunning(int nAnimationID) const {
  return m_animations.find(nAnimationID) != m_animations.end();
}

int CUIAnimation::GetCurrentFrame(int nAnimationID) const {
  auto it = m_animations.find(nAnimationID);
  return it == m_animations.end() ? 0 : it->second.currentFrame;
}

bool CUIAnimation::OnAnimationElapse(int nAnimationID) {
  auto it = m_animations.find(nAnimationID);
  if (it == m_animations.end()) return false;
  Animation& a = it->second;
  ++a.currentFrame;
  const int total = a.totalFrames;
  const int frame = a.currentFrame;
  OnAnimationStep(total, frame, nAnimationID);
  it = m_animations.find(nAnimationID);  // the step may have stopped or restarted it
  // A changed frame means the step restarted it; with 3 frames, frames 1 and 2 return here, frame
  // 3 loops or stops.
  if (it == m_animations.end() || it->second.currentFrame != frame || frame < total) return true;
  if (it->second.loop) {
    it->second.currentFrame = 0;
    OnAnimationStart(nAnimationID, false);
    return true;
  }
  // Stopped before the hook, so OnAnimationStop sees it no longer running and may start it again.
  StopAnimation(nAnimationID);
  OnAnimationStop(nAnimationID);
  return true;
}
}  // namespace DuiLib
