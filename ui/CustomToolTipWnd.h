// A tooltip window whose content is a small layout of its own: a control named "content" in it shows the
// hovered control's tooltip text. The window keeps the layout's size and sits centred under the control.
#pragma once

#include "duilib/duilib.h"

namespace DuiLib {
class CCustomToolTipWnd : public CWindowWnd {
 public:
  explicit CCustomToolTipWnd(CControlUI* pOwner);

  // Stores the value, builds the layout (XML text, a skin path or a res.xml id) on this window and fills it.
  void Init(LPCTSTR pstrXml, LPARAM lParam);
  // Walks the tree: a leaf named "content" gets the owner control's tooltip text when that is not empty.
  void SetContentText(CControlUI* pControl);

  CPaintManagerUI* GetPaintManager() { return &m_pm; }
  LPARAM GetValue() const { return m_lParam; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"tooltips_class32"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  CPaintManagerUI m_pm;
  CDuiString m_sXml;
  LPARAM m_lParam = 0;
  CControlUI* m_pOwner;
};
}  // namespace DuiLib
