// A tooltip window whose content is a small layout of its own: it keeps the layout's size and sits centred
// under its owner control; a control named "content" shows the owner's tooltip.
#pragma once

#include "duilib/duilib.h"

namespace DuiLib {
class CCustomToolTipWnd : public CWindowWnd {
 public:
  explicit CCustomToolTipWnd(CControlUI* pOwner);

  // Builds the layout (a res.xml id, skin path or XML text) on the created window and fills it.
  void Init(LPCTSTR pstrXml, LPARAM value = 0);
  // Walks the tree: a leaf control named "content" gets the owner's tooltip when there is one.
  void SetContentText(CControlUI* pControl);
  CPaintManagerUI* GetPaintManager() { return &m_pm; }
  LPARAM GetValue() const { return m_value; }

 protected:
  LPCTSTR GetWindowClassName() const override;
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

 private:
  CPaintManagerUI m_pm;
  CDuiString m_sText;
  LPARAM m_value = 0;
  CControlUI* m_pOwner;
};
}  // namespace DuiLib
