// The common controls of the skin: label, text, button, option / check box, edit, progress.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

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

// A one-line text field that edits as a Windows edit control does. Its text is what the user typed (not a
// language key). A click takes the focus and puts the caret at the character boundary nearest to it; a
// drag, or a click with Shift, selects; a double click selects a word. Keys (WM_KEYDOWN, modifiers by
// GetKeyState): Left, Right (Up, Down alike), Home, End move the caret, by words with Ctrl, selecting with
// Shift; Delete and Backspace (WM_CHAR 8) remove the selection or the character after / before the caret;
// Ctrl+A selects all; Ctrl+C / Ctrl+Insert copy, Ctrl+X / Shift+Delete cut, Ctrl+V / Shift+Insert paste
// the clipboard's first line; a middle click pastes the primary selection where it is pressed. Typed
// characters (WM_CHAR from 0x20) replace the selection, within the maximum length. A selection made with
// the mouse or Shift is offered as the primary selection. While focused the caret blinks and the text
// scrolls to keep it in view; unfocused, the text is drawn as a label. Leaving it sends "killfocus", Enter
// "return" and every change of the text by the user "textchanged".
class CEditUI : public CLabelUI {
 public:
  CEditUI();
  ~CEditUI() override;
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;
  UINT GetControlState() const override;

  CDuiString GetText() const override;
  // Replaces the text (no "textchanged"): the caret goes to its start, the view to its left end.
  void SetText(LPCTSTR pstrText) override;
  void SetMaxChar(UINT uMax) { m_uMaxChar = uMax; }
  UINT GetMaxChar() const { return m_uMaxChar; }
  void SetReadOnly(bool bReadOnly) { m_bReadOnly = bReadOnly; }
  bool IsReadOnly() const { return m_bReadOnly; }
  DWORD GetNativeEditBkColor() const { return m_dwEditbkColor; }
  void SetNativeEditBkColor(DWORD dwBkColor) { m_dwEditbkColor = dwBkColor; }

  // The selection as character indices; nEnd is where the caret is (it may be below nStart). -1 (or an
  // index past the text) stands for the text's end: SetSel(0, -1) selects all.
  void SetSel(int nStart, int nEnd);
  void SetSelAll() { SetSel(0, -1); }
  int GetSelStart() const { return std::min(m_nAnchor, m_nCaret); }
  int GetSelEnd() const { return std::max(m_nAnchor, m_nCaret); }
  int GetCaret() const { return m_nCaret; }
  CDuiString GetSelText() const;
  // Replaces the selection as typing does (within the maximum length; "textchanged" when it changed).
  void ReplaceSel(LPCTSTR pstrText);
  void Copy();
  void Cut();
  // The clipboard's text arrives later (see duilib/clipboard.h).
  void Paste();

  // For a painter: how far (window pixels) the text is scrolled left, and whether the caret is shown now
  // (focused, in the visible phase of its blink).
  int GetScrollOffset() const { return m_nScroll; }
  bool IsCaretShown() const { return m_bFocused && m_bCaretOn; }

  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void DoEvent(TEventUI& event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

 protected:
  // The caret's x (window pixels from the text's start) before every character and after the last.
  const std::vector<int>& CaretPositions();
  RECT TextBox() const;
  int HitTest(POINT pt);
  void MoveCaret(int nIndex, bool bExtend);
  void ScrollToCaret();
  void RestartBlink();
  void OfferPrimary();
  void PasteFrom(bool bPrimary);
  void InsertPasted(const std::wstring& text);
  int WordLeft(int nIndex) const;
  int WordRight(int nIndex) const;
  void SelectWordAt(int nIndex);
  void OnKeyDown(UINT vk);
  void TextChanged();

  UINT m_uMaxChar = 255;
  bool m_bReadOnly = false;
  DWORD m_dwEditbkColor = 0xFFFFFFFF;
  int m_nAnchor = 0;
  int m_nCaret = 0;
  int m_nScroll = 0;
  bool m_bCaretOn = false;
  bool m_bDragging = false;
  DWORD m_dwLastDown = 0;
  POINT m_ptLastDown{0, 0};
  std::vector<int> m_positions;
  CDuiString m_positionsText;
  int m_positionsFont = -2;
  int m_positionsDpi = 0;
  // Tells a pasted text that arrives late whether the edit is still there.
  std::shared_ptr<CEditUI*> m_self;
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
