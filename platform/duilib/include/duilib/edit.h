// The skin's edit control.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "duilib/controls.h"

namespace DuiLib {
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
}  // namespace DuiLib
