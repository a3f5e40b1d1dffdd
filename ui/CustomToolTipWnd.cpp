#include "ui/CustomToolTipWnd.h"

namespace DuiLib {
CCustomToolTipWnd::CCustomToolTipWnd(CControlUI* pOwner) : m_pOwner(pOwner) {}

void CCustomToolTipWnd::Init(LPCTSTR pstrXml, LPARAM lParam) {
  m_lParam = lParam;
  m_sXml = pstrXml ? pstrXml : L"";
  m_pm.Init(m_hWnd);
  CDialogBuilder builder;
  CControlUI* root = builder.Create(STRINGorID(m_sXml.c_str()), nullptr, nullptr, &m_pm);
  if (root == nullptr) return;
  m_pm.AttachDialog(root);
  SetContentText(root);
}

void CCustomToolTipWnd::SetContentText(CControlUI* pControl) {
  if (pControl == nullptr) return;
  if (auto* container = static_cast<CContainerUI*>(pControl->GetInterface(L"Container"))) {
    for (int i = 0; i < container->GetCount(); ++i) SetContentText(container->GetItemAt(i));
    return;
  }
  if (pControl->GetName() != L"content" || m_pOwner == nullptr) return;
  const CDuiString tip = m_pOwner->GetToolTip();
  if (!tip.empty()) pControl->SetText(tip.c_str());
}

LRESULT CCustomToolTipWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_PAINT || uMsg == WM_ERASEBKGND) {
    LRESULT lRes = 0;
    return m_pm.MessageHandler(uMsg, wParam, lParam, lRes) ? TRUE : FALSE;
  }
  if ((uMsg == WM_WINDOWPOSCHANGING || uMsg == WM_WINDOWPOSCHANGED) && lParam != 0) {
    auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
    const SIZE size = m_pm.GetDPIObj()->Scale(m_pm.GetInitSize());
    pos->cx = size.cx;
    pos->cy = size.cy;
    pos->flags &= ~static_cast<UINT>(SWP_NOSIZE);
    const HWND parent = ::GetParent(m_hWnd);
    if (parent != nullptr && ::IsWindow(parent) && m_pOwner != nullptr) {
      const RECT owner = m_pOwner->GetPos();
      POINT topLeft{owner.left, owner.top};
      POINT bottomRight{owner.right, owner.bottom};
      ::ClientToScreen(parent, &topLeft);
      ::ClientToScreen(parent, &bottomRight);
      pos->x = topLeft.x + (bottomRight.x - topLeft.x) / 2 - pos->cx / 2;
      pos->y = bottomRight.y;
      pos->flags &= ~static_cast<UINT>(SWP_NOMOVE);
    }
  }
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}
}  // namespace DuiLib
