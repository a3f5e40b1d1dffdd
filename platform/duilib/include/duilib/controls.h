// The common controls of the skin: label, text, button, option / check box, progress (the edit control is in
// duilib/edit.h).
#pragma once

#include <string>

#include "duilib/control.h"

namespace DuiLib {
class CLabelUI : public CControlUI {
 public:
  CLabelUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  UINT GetTextStyle() const { return m_uTextStyle; }
  void SetTextStyle(UINT uStyle);
  DWORD GetTextColor() const { return m_dwTextColor; }
  void SetTextColor(DWORD dwTextColor);
  DWORD GetDisabledTextColor() const { return m_dwDisabledTextColor; }
  void SetDisabledTextColor(DWORD dwTextColor);
  // The font id (-1: the window's default font).
  int GetFont() const { return m_iFont; }
  void SetFont(int index);
  // The font the text is drawn in at the label's place: its own font; or, when the text does not fit the
  // text area, the largest smaller size of it (one pixel a step, down to the smallest size of the window's
  // fonts) at which it fits: one line as wide as the area with its glyphs inside the area's height where the
  // line is placed, or wrapped text with whole words on lines as wide as the area and all lines inside it.
  // A text with an end ellipsis is cut to the width instead of made smaller for it; the text of an edit
  // keeps its font.
  int GetDrawnFont() const;
  RECT GetTextPadding() const { return m_rcTextPadding; }
  void SetTextPadding(RECT rc);
  bool IsShowHtml() const { return m_bShowHtml; }
  void SetShowHtml(bool bShowHtml = true);
  bool GetAutoCalcWidth() const { return m_bAutoCalcWidth; }
  void SetAutoCalcWidth(bool bAutoCalcWidth);
  void SetText(LPCTSTR pstrText) override;

  SIZE EstimateSize(SIZE szAvailable) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 protected:
  UINT m_uTextStyle;
  DWORD m_dwTextColor = 0;
  DWORD m_dwDisabledTextColor = 0;
  int m_iFont = -1;
  // GetDrawnFont's last answer and what it was for.
  mutable int m_iDrawnFont = -1;
  mutable std::wstring m_sDrawnFor;
  RECT m_rcTextPadding{0, 0, 0, 0};
  bool m_bShowHtml = false;
  bool m_bAutoCalcWidth = false;
};

// A multi-line label.
class CTextUI : public CLabelUI {
 public:
  CTextUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
};

// A label that can be pressed: a click is a button-down and a button-up on it, and sends "click".
class CButtonUI : public CLabelUI {
 public:
  CButtonUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;
  UINT GetControlState() const override;

  bool Activate() override;
  void SetEnabled(bool bEnable = true) override;
  void DoEvent(TEventUI& event) override;

  LPCTSTR GetNormalImage() const { return m_sNormalImage.c_str(); }
  void SetNormalImage(LPCTSTR pStrImage);
  LPCTSTR GetHotImage() const { return m_sHotImage.c_str(); }
  void SetHotImage(LPCTSTR pStrImage);
  LPCTSTR GetPushedImage() const { return m_sPushedImage.c_str(); }
  void SetPushedImage(LPCTSTR pStrImage);
  LPCTSTR GetFocusedImage() const { return m_sFocusedImage.c_str(); }
  void SetFocusedImage(LPCTSTR pStrImage);
  LPCTSTR GetDisabledImage() const { return m_sDisabledImage.c_str(); }
  void SetDisabledImage(LPCTSTR pStrImage);
  DWORD GetHotTextColor() const { return m_dwHotTextColor; }
  DWORD GetPushedTextColor() const { return m_dwPushedTextColor; }
  // The image for the current state (disabled, pushed, hot, focused, else normal), as a painter uses it.
  virtual TDrawInfo GetStateImage() const;

  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 protected:
  UINT m_uButtonState = 0;
  DWORD m_dwHotTextColor = 0;
  DWORD m_dwPushedTextColor = 0;
  DWORD m_dwFocusedTextColor = 0;
  CDuiString m_sNormalImage;
  CDuiString m_sHotImage;
  CDuiString m_sPushedImage;
  CDuiString m_sFocusedImage;
  CDuiString m_sDisabledImage;
};

// A button with a selected state; a click toggles it. A change sends "selectchanged" (when fired).
class COptionUI : public CButtonUI {
 public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlState() const override;

  bool IsSelected() const { return m_bSelected; }
  virtual void Selected(bool bSelected, bool bTriggerEvent = true);
  bool Activate() override;

  LPCTSTR GetSelectedImage() const { return m_sSelectedImage.c_str(); }
  void SetSelectedImage(LPCTSTR pStrImage);
  TDrawInfo GetStateImage() const override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 protected:
  bool m_bSelected = false;
  DWORD m_dwSelectedTextColor = 0;
  CDuiString m_sSelectedImage;
  CDuiString m_sSelectedHotImage;
  CDuiString m_sSelectedPushedImage;
};

class CCheckBoxUI : public COptionUI {
 public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  bool GetCheck() const { return IsSelected(); }
  void SetCheck(bool bCheck, bool bTriggerEvent = true) { Selected(bCheck, bTriggerEvent); }
};

// A bar from min to max; the filled part is foreimage.
class CProgressUI : public CLabelUI {
 public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  bool IsHorizontal() const { return m_bHorizontal; }
  void SetHorizontal(bool bHorizontal = true);
  int GetMinValue() const { return m_nMin; }
  void SetMinValue(int nMin);
  int GetMaxValue() const { return m_nMax; }
  void SetMaxValue(int nMax);
  int GetValue() const { return m_nValue; }
  // Kept within min and max.
  void SetValue(int nValue);
  LPCTSTR GetForeImage() const { return m_sForeImage.c_str(); }
  void SetForeImage(LPCTSTR pStrImage);
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 protected:
  bool m_bHorizontal = true;
  int m_nMin = 0;
  int m_nMax = 100;
  int m_nValue = 0;
  CDuiString m_sForeImage;
};
}  // namespace DuiLib
