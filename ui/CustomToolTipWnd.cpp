/*
 * Builds a tooltip window from a layout of its own and places it centred under its owner. Init
 * attaches the built tree to the window's paint manager, then SetContentText walks it to put the
 * owner's tooltip text into controls named "content". HandleMessage forces each size change to the
 * layout's initial size.
 */
#include "CustomToolTipWnd.h"

namespace DuiLib {
CCustomToolTipWnd::CCustomToolTipWnd(CControlUI* pOwner) : m_pOwner(pOwner) {}

LPCTSTR CCustomToolTipWnd::GetWindowClassName() const { return _T("tooltips_class32"); }

void CCustomToolTipWnd::Init(LPCTSTR pstrXml, LPARAM value) {
  m_value = value;
  // Needs m_hWnd, so Init only works once the window exists.
  m_pm.Init(m_hWnd);
  CDialogBuilder builder;
  CControlUI* root = builder.Create(pstrXml, nullptr, nullptr, &m_pm);
  if (!root) return;
  m_pm.AttachDialog(root);
  SetContentText(root);
}

void CCustomToolTipWnd::SetContentText(CControlUI* pControl) {
  if (!pControl) return;
  // A container only passes the walk to its children and is never filled itself.
  if (auto* container = static_cast<CContainerUI*>(pControl->GetInterface(_T("Container")))) {
    for (int i = 0; i < container->GetCount(); ++i) SetContentText(container->GetItemAt(i));
    return;
  }
  if (pControl->GetName() != L"content" || !m_pOwner) return;
  const CDuiString tip = m_pOwner->GetToolTip();
  if (!tip.empty()) pControl->SetText(tip.c_str());
}

LRESULT CCustomToolTipWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_PAINT || uMsg == WM_ERASEBKGND) {
    LRESULT lRes = 0;
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
  } else if ((uMsg == WM_WINDOWPOSCHANGING || uMsg == WM_WINDOWPOSCHANGED) && lParam) {
    auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
    const SIZE size = m_pm.GetInitSize();
    pos->cx = size.cx;
    pos->cy = size.cy;
    // Clearing SWP_NOSIZE makes the forced size apply even when the caller only moved the window.
    pos->flags &= ~static_cast<UINT>(SWP_NOSIZE);
    const HWND parent = ::GetParent(m_hWnd);
    if (::IsWindow(parent) && m_pOwner) {
      const RECT& rc = m_pOwner->GetPos();
      POINT topLeft{rc.left, rc.top};
      POINT bottomRight{rc.right, rc.bottom};
      ::ClientToScreen(parent, &topLeft);
      ::ClientToScreen(parent, &bottomRight);
      // Owner spanning screen x 100 to 300 with a width of 80 gives x = 100 + 100 - 40 = 160.
      pos->x = topLeft.x + (bottomRight.x - topLeft.x) / 2 - size.cx / 2;
      pos->y = bottomRight.y;
      pos->flags &= ~static_cast<UINT>(SWP_NOMOVE);
    }
  }
  return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}
}  // namespace DuiLib
