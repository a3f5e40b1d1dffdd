// Containers: the vertical, horizontal and tab layouts. A container owns its children.
#pragma once

#include <vector>

#include "duilib/control.h"

namespace DuiLib {
class CContainerUI : public CControlUI {
 public:
  CContainerUI() = default;
  ~CContainerUI() override;

  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  CControlUI* GetItemAt(int iIndex) const;
  int GetItemIndex(CControlUI* pControl) const;
  int GetCount() const { return static_cast<int>(m_items.size()); }
  virtual bool Add(CControlUI* pControl);
  virtual bool AddAt(CControlUI* pControl, int iIndex);
  // Removes and deletes the child (unless bDoNotDestroy).
  virtual bool Remove(CControlUI* pControl, bool bDoNotDestroy = false);
  virtual bool RemoveAt(int iIndex, bool bDoNotDestroy = false);
  virtual void RemoveAll();

  RECT GetInset() const { return m_rcInset; }
  void SetInset(RECT rcInset);
  int GetChildPadding() const { return m_iChildPadding; }
  void SetChildPadding(int iPadding);
  UINT GetChildAlign() const { return m_uChildAlign; }
  void SetChildAlign(UINT uAlign);
  UINT GetChildVAlign() const { return m_uChildVAlign; }
  void SetChildVAlign(UINT uVAlign);

  void SetVisible(bool bVisible = true) override;
  void SetInternVisible(bool bVisible = true) override;
  void SetEnabled(bool bEnable = true) override;
  void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
  CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 protected:
  // Places a floating child by its pos attribute, relative to this container's rectangle.
  void SetFloatPos(CControlUI* pControl);
  // The rectangle inside the inset, in window pixels.
  RECT InnerRect(RECT rc) const;
  // Lays the visible, non-floating children out in a line (a column when vertical): fixed sizes first, the
  // rest shared by the children without one; across the line a child fills or is aligned.
  void LayOutLine(bool vertical);

  std::vector<CControlUI*> m_items;
  RECT m_rcInset{0, 0, 0, 0};
  int m_iChildPadding = 0;
  UINT m_uChildAlign = DT_LEFT;
  UINT m_uChildVAlign = DT_TOP;
};

// Children one below the other: fixed heights as given, the rest of the height shared by the children
// without one; widths fixed or the full inner width; childalign places narrower children, childvalign the
// whole column when no child stretches.
class CVerticalLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

// Children side by side, as the vertical layout with the axes swapped.
class CHorizontalLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

// Children are pages over the same area; only the selected one is visible. Selecting another page sends
// "tabselect" (wParam the new index, lParam the old one).
class CTabLayoutUI : public CContainerUI {
 public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  bool Add(CControlUI* pControl) override;
  bool AddAt(CControlUI* pControl, int iIndex) override;
  bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
  void RemoveAll() override;
  int GetCurSel() const { return m_iCurSel; }
  virtual bool SelectItem(int iIndex, bool bTriggerEvent = true);
  bool SelectItem(CControlUI* pControl, bool bTriggerEvent = true);

  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void DoInit() override;

 protected:
  // Shows the page and hides the others; the selection itself (SelectItem calls it).
  bool SelectPage(int iIndex, bool bTriggerEvent);

  int m_iCurSel = -1;
  int m_iInitSel = 0;
};
}  // namespace DuiLib
