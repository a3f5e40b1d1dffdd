/*
 * A single-line text box control built on the label. It keeps the text, a selection between an
 * anchor index and a caret index, and a horizontal scroll offset in pixels, and it turns mouse,
 * key and character events into edits. Every edit goes through ReplaceSel, which applies the
 * character limit and then calls TextChanged to scroll the caret into view, restart the blink,
 * repaint and notify. Caret pixel offsets come from a cache that HitTest and ScrollToCaret both
 * read. Clipboard reads are asynchronous and reach the control through a weak handle, and
 * selections are also offered as the primary selection.
 */
#include "duilib/edit.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <string>

#include "duilib/clipboard.h"
#include "duilib/manager.h"
#include "native/native.h"

namespace DuiLib {
namespace {
// Case-insensitive name comparison, used for interface and attribute names.
bool Is(LPCTSTR a, LPCTSTR b) { return native::EqualsNoCase(a, b); }

// Timer id local to this control; the manager maps it to a window timer id.
constexpr UINT kCaretTimer = 0xEC;
constexpr UINT kCaretBlinkMs = 530;    // Windows' default caret blink time
constexpr DWORD kDoubleClickMs = 500;  // Windows' default double-click time
constexpr int kDoubleClickSlop = 2;    // half of Windows' double-click rectangle

bool KeyDown(int vk) { return ::GetKeyState(vk) < 0; }

// Word classes for Ctrl+Left / Ctrl+Right and double clicks: blanks, letters and digits, the rest.
int CharClass(wchar_t ch) {
  if (std::iswspace(ch)) return 0;
  // Any character above 0x7F counts as a word character, so runs of non-ASCII letters are treated
  // as one word.
  if (std::iswalnum(ch) || ch == L'_' || ch > 0x7F) return 1;
  return 2;
}

// The text up to its first line break.
std::wstring FirstLine(const std::wstring& text) { return text.substr(0, text.find_first_of(L"\r\n")); }
}  // namespace

// m_self holds a pointer to this edit and is shared with pending clipboard callbacks through weak
// pointers. Text is drawn on one line and centred vertically.
CEditUI::CEditUI() : m_self(std::make_shared<CEditUI*>(this)) { m_uTextStyle = DT_VCENTER | DT_SINGLELINE; }

// Nulling the shared pointer first means a clipboard reply still holding a lock on the handle
// finds no edit to write to.
CEditUI::~CEditUI() { *m_self = nullptr; }

LPCTSTR CEditUI::GetClass() const { return _T("EditUI"); }

LPVOID CEditUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && Is(pstrName, L"Edit")) return this;
  return CLabelUI::GetInterface(pstrName);
}

// A disabled edit is neither a tab stop nor given the text cursor.
UINT CEditUI::GetControlFlags() const { return IsEnabled() ? UIFLAG_TABSTOP | UIFLAG_SETCURSOR : 0; }

UINT CEditUI::GetControlState() const {
  return CControlUI::GetControlState() | (m_bReadOnly ? UISTATE_READONLY : 0);
}

CDuiString CEditUI::GetText() const { return m_sText; }

void CEditUI::SetText(LPCTSTR pstrText) {
  m_sText = CDuiString(pstrText);
  // Replacing the text puts the caret and the empty selection at the start and scrolls back to the
  // left edge.
  m_nAnchor = m_nCaret = 0;
  m_nScroll = 0;
  if (m_bAutoCalcWidth) NeedParentUpdate();
  Invalidate();
}

void CEditUI::SetSel(int nStart, int nEnd) {
  const int length = static_cast<int>(m_sText.size());
  // Any index out of range, including -1, means the end of the text: on "abc", SetSel(0, -1)
  // selects 0..3.
  auto clamp = [&](int i) { return i < 0 || i > length ? length : i; };
  m_nAnchor = clamp(nStart);
  m_nCaret = clamp(nEnd);
  ScrollToCaret();
  Invalidate();
}

CDuiString CEditUI::GetSelText() const { return m_sText.substr(GetSelStart(), GetSelEnd() - GetSelStart()); }

void CEditUI::ReplaceSel(LPCTSTR pstrText) {
  std::wstring insert = pstrText ? pstrText : L"";
  const int start = GetSelStart();
  const int selected = GetSelEnd() - start;
  // With a limit set, the insert is cut to the room the kept text leaves. With limit 10, text of 8
  // characters and 2 selected, kept is 6 and at most 4 characters go in, so "hello" becomes
  // "hell". A limit of 0 means no limit.
  if (m_uMaxChar > 0) {
    const size_t kept = m_sText.size() - static_cast<size_t>(selected);
    insert.resize(std::min(insert.size(), m_uMaxChar > kept ? m_uMaxChar - kept : 0));
  }
  // Nothing to remove and nothing to add: return without a TEXTCHANGED notification.
  if (insert.empty() && selected == 0) return;
  m_sText.replace(static_cast<size_t>(start), static_cast<size_t>(selected), insert);
  // After the edit the selection collapses to just after the inserted text.
  m_nAnchor = m_nCaret = start + static_cast<int>(insert.size());
  TextChanged();
}

void CEditUI::TextChanged() {
  ScrollToCaret();
  RestartBlink();
  Invalidate();
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
}

void CEditUI::Copy() {
  if (GetSelEnd() == GetSelStart() || !m_pManager) return;
  clipboard::SetText(m_pManager->GetPaintWindow(), clipboard::Selection::Clipboard, GetSelText());
}

void CEditUI::Cut() {
  if (m_bReadOnly || GetSelEnd() == GetSelStart()) return;
  Copy();
  ReplaceSel(L"");
}

void CEditUI::Paste() { PasteFrom(false); }

void CEditUI::PasteFrom(bool bPrimary) {
  if (m_bReadOnly || !m_pManager) return;
  // The request may complete after this edit is gone; the callback checks both that the handle is
  // still alive and that the destructor has not nulled it.
  std::weak_ptr<CEditUI*> self = m_self;
  clipboard::RequestText(m_pManager->GetPaintWindow(),
                         bPrimary ? clipboard::Selection::Primary : clipboard::Selection::Clipboard,
                         [self](const std::wstring& text) {
                           if (auto edit = self.lock())
                             if (*edit) (*edit)->InsertPasted(text);
                         });
}

void CEditUI::InsertPasted(const std::wstring& text) {
  // Read-only state and enabled state are checked again when the text arrives, since either may
  // have changed while waiting. Only the first line of the pasted text is inserted.
  if (m_bReadOnly || !IsEnabled()) return;
  ReplaceSel(FirstLine(text).c_str());
}

void CEditUI::OfferPrimary() {
  if (GetSelEnd() == GetSelStart() || !m_pManager) return;
  clipboard::SetText(m_pManager->GetPaintWindow(), clipboard::Selection::Primary, GetSelText());
}

const std::vector<int>& CEditUI::CaretPositions() {
  const int dpi = m_pManager ? m_pManager->GetDPIObj()->GetDPI() : 96;
  // The cached offsets are rebuilt when the text, font or DPI differ from when they were taken, or
  // when the cache does not hold exactly one entry per caret index (text length plus one).
  if (m_positionsText != m_sText || m_positionsFont != m_iFont || m_positionsDpi != dpi ||
      m_positions.size() != m_sText.size() + 1) {
    m_positions = CRenderEngine::GetCaretPositions(m_pManager, m_sText.c_str(), m_iFont);
    m_positionsText = m_sText;
    m_positionsFont = m_iFont;
    m_positionsDpi = dpi;
  }
  return m_positions;
}

RECT CEditUI::TextBox() const {
  const RECT pad = Scale(m_rcTextPadding);
  return RECT{m_rcItem.left + pad.left, m_rcItem.top + pad.top, m_rcItem.right - pad.right,
              m_rcItem.bottom - pad.bottom};
}

int CEditUI::HitTest(POINT pt) {
  const std::vector<int>& positions = CaretPositions();
  // Turns the point into an x offset within the scrolled text.
  const int x = pt.x - TextBox().left + m_nScroll;
  int best = 0;
  // Picks the caret index whose offset is nearest; on a tie the lower index wins. With offsets {0,
  // 7, 14} and x = 10, index 1 is chosen (distance 3 against 4).
  for (size_t i = 1; i < positions.size(); ++i)
    if (std::abs(positions[i] - x) < std::abs(positions[best] - x)) best = static_cast<int>(i);
  return best;
}

void CEditUI::ScrollToCaret() {
  const RECT box = TextBox();
  const int width = box.right - box.left;
  // No room or no manager means no measurement, so the scroll is left as it is.
  if (width <= 0 || !m_pManager) return;
  const std::vector<int>& positions = CaretPositions();
  // The caret is at least one pixel wide and grows with DPI.
  const int caretWidth = std::max(1, Scale(1));
  const int x = positions[static_cast<size_t>(m_nCaret)];
  // The view moves only far enough to show the caret at the left or the right edge. With width
  // 100, the text ending at 150 and the caret there, the scroll becomes 151 - 100 = 51.
  if (x < m_nScroll) m_nScroll = x;
  if (x + caretWidth > m_nScroll + width) m_nScroll = x + caretWidth - width;
  // No blank room on the right while the text could fill it.
  m_nScroll = std::max(0, std::min(m_nScroll, positions.back() + caretWidth - width));
}

void CEditUI::MoveCaret(int nIndex, bool bExtend) {
  // The index is clamped, so callers may pass one past either end.
  m_nCaret = std::clamp(nIndex, 0, static_cast<int>(m_sText.size()));
  if (!bExtend) m_nAnchor = m_nCaret;
  ScrollToCaret();
  RestartBlink();
  Invalidate();
}

void CEditUI::RestartBlink() {
  // Only a focused edit blinks. Restarting shows the caret at once and begins a fresh interval, so
  // the caret stays visible while keys are pressed.
  if (!m_bFocused) return;
  m_bCaretOn = true;
  SetTimer(kCaretTimer, kCaretBlinkMs);
}

int CEditUI::WordLeft(int nIndex) const {
  // Skips blanks to the left, then one run of the class found there. In "foo bar" from 7 this
  // gives 4, and from 4 it gives 0.
  int i = nIndex;
  while (i > 0 && CharClass(m_sText[i - 1]) == 0) --i;
  if (i > 0) {
    const int cls = CharClass(m_sText[i - 1]);
    while (i > 0 && CharClass(m_sText[i - 1]) == cls) --i;
  }
  return i;
}

// Skips the run of the class under the caret unless it is blanks, then any blanks after it. In
// "foo bar" from 0 this gives 4.
int CEditUI::WordRight(int nIndex) const {
  const int length = static_cast<int>(m_sText.size());
  int i = nIndex;
  if (i < length) {
    const int cls = CharClass(m_sText[i]);
    if (cls != 0)
      while (i < length && CharClass(m_sText[i]) == cls) ++i;
  }
  while (i < length && CharClass(m_sText[i]) == 0) ++i;
  return i;
}

void CEditUI::SelectWordAt(int nIndex) {
  const int length = static_cast<int>(m_sText.size());
  if (length == 0) return;
  // A point past the end selects the word of the last character. The run may be blanks or
  // punctuation, whichever class is under the point.
  const int at = std::min(nIndex, length - 1);
  const int cls = CharClass(m_sText[at]);
  int start = at, end = at;
  while (start > 0 && CharClass(m_sText[start - 1]) == cls) --start;
  while (end < length && CharClass(m_sText[end]) == cls) ++end;
  // The anchor is set first so that MoveCaret, extending, keeps it as the other end.
  m_nAnchor = start;
  MoveCaret(end, true);
  OfferPrimary();
}

void CEditUI::OnKeyDown(UINT vk) {
  const bool shift = KeyDown(VK_SHIFT);
  const bool ctrl = KeyDown(VK_CONTROL);
  const bool selected = GetSelEnd() != GetSelStart();
  switch (vk) {
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
      // Up and Down act as Left and Right on a single line.
      const bool back = vk == VK_LEFT || vk == VK_UP;
      // Without modifiers, an arrow key collapses an existing selection to its left or right edge
      // instead of moving one character.
      if (selected && !shift && !ctrl)
        MoveCaret(back ? GetSelStart() : GetSelEnd(), false);
      else if (ctrl)
        MoveCaret(back ? WordLeft(m_nCaret) : WordRight(m_nCaret), shift);
      else
        MoveCaret(m_nCaret + (back ? -1 : 1), shift);
      break;
    }
    case VK_HOME:
      MoveCaret(0, shift);
      break;
    case VK_END:
      MoveCaret(static_cast<int>(m_sText.size()), shift);
      break;
    case VK_DELETE:
      if (shift && !ctrl) {
        Cut();
      } else if (!m_bReadOnly) {
        // With no selection, the anchor is put one past the caret so that ReplaceSel removes the
        // next character. At the end of the text anchor equals caret and nothing is removed.
        if (!selected) m_nAnchor = std::min(m_nCaret + 1, static_cast<int>(m_sText.size()));
        ReplaceSel(L"");
      }
      // The clipboard and delete keys return here and skip the primary offer below; only caret
      // movement and Ctrl+A reach it.
      return;
    case VK_INSERT:
      if (ctrl && !shift) Copy();
      if (shift && !ctrl) Paste();
      return;
    case 'A':
      if (ctrl) SetSelAll();
      break;
    case 'C':
      if (ctrl) Copy();
      return;
    case 'X':
      if (ctrl) Cut();
      return;
    case 'V':
      if (ctrl) Paste();
      return;
    default:
      return;
  }
  // A selection made with Shift or Ctrl keys is offered as the primary selection, as a mouse
  // selection is.
  if (shift || ctrl) OfferPrimary();
}

void CEditUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CLabelUI::SetPos(rc, bNeedInvalidate);
  // A new size changes the visible width, so the scroll is checked again.
  ScrollToCaret();
}

void CEditUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_SETFOCUS:
      m_bFocused = true;
      ScrollToCaret();
      RestartBlink();
      Invalidate();
      if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_SETFOCUS);
      return;
    case UIEVENT_KILLFOCUS:
      m_bFocused = false;
      m_bCaretOn = false;
      m_bDragging = false;
      KillTimer(kCaretTimer);
      Invalidate();
      if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_KILLFOCUS);
      return;
    case UIEVENT_TIMER:
      if (event.wParam == kCaretTimer) {
        // A tick after focus is lost leaves the caret hidden.
        m_bCaretOn = m_bFocused && !m_bCaretOn;
        Invalidate();
      }
      return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK: {
      if (!IsEnabled() || !m_pManager) return;
      if (!m_bFocused) m_pManager->SetFocus(this);
      const int at = HitTest(event.ptMouse);
      // A second press counts as a double click when it comes within kDoubleClickMs of the first
      // and within kDoubleClickSlop pixels in both directions. The DWORD subtraction still gives
      // the right gap when the tick count wraps.
      const bool again = event.Type == UIEVENT_DBLCLICK ||
                         (m_dwLastDown != 0 && event.dwTimestamp - m_dwLastDown <= kDoubleClickMs &&
                          std::abs(event.ptMouse.x - m_ptLastDown.x) <= kDoubleClickSlop &&
                          std::abs(event.ptMouse.y - m_ptLastDown.y) <= kDoubleClickSlop);
      if (again) {
        // Clearing the last press makes a third click start a new sequence instead of another
        // double click.
        m_dwLastDown = 0;
        m_bDragging = false;
        SelectWordAt(at);
        return;
      }
      // 0 means no earlier press, so a timestamp of 0 is stored as 1.
      m_dwLastDown = std::max<DWORD>(event.dwTimestamp, 1);
      m_ptLastDown = event.ptMouse;
      // Shift+click extends the selection from the existing anchor; dragging then extends it
      // further on mouse moves.
      MoveCaret(at, (event.wKeyState & MK_SHIFT) != 0);
      m_bDragging = true;
      return;
    }
    case UIEVENT_MOUSEMOVE:
      if (m_bDragging) MoveCaret(HitTest(event.ptMouse), true);
      return;
    case UIEVENT_BUTTONUP:
      if (m_bDragging) {
        m_bDragging = false;
        OfferPrimary();
      }
      return;
    // A middle click moves the caret to the point without selecting and pastes the primary
    // selection there.
    case UIEVENT_MBUTTONDOWN:
      if (!IsEnabled() || !m_pManager) return;
      if (!m_bFocused) m_pManager->SetFocus(this);
      MoveCaret(HitTest(event.ptMouse), false);
      PasteFrom(true);
      return;
    case UIEVENT_MOUSEENTER:
    case UIEVENT_MOUSELEAVE:
      return;
    case UIEVENT_KEYDOWN:
      if (IsEnabled()) OnKeyDown(static_cast<UINT>(event.wParam));
      return;
    case UIEVENT_CHAR: {
      if (!IsEnabled()) return;
      const TCHAR ch = event.chKey;
      // Enter is reported to the notifiers even when the edit is read-only.
      if (ch == 0x0D) {
        if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_RETURN);
        return;
      }
      if (m_bReadOnly) return;
      if (ch == 0x08) {
        // Backspace without a selection removes the character before the caret; at index 0 nothing
        // is removed.
        if (GetSelEnd() == GetSelStart()) m_nAnchor = std::max(m_nCaret - 1, 0);
        ReplaceSel(L"");
      } else if (ch >= 0x20 && ch != 0x7F) {
        const TCHAR typed[2] = {ch, 0};
        ReplaceSel(typed);
      }
      return;
    }
    default:
      CLabelUI::DoEvent(event);
  }
}

void CEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (!pstrName) return;
  if (!pstrValue) pstrValue = L"";
  // A negative maxchar becomes 0, which ReplaceSel treats as no limit.
  if (Is(pstrName, L"readonly"))
    SetReadOnly(ParseBool(pstrValue));
  else if (Is(pstrName, L"maxchar"))
    SetMaxChar(static_cast<UINT>(std::max(0, ParseInt(pstrValue, 255))));
  else if (Is(pstrName, L"nativebkcolor"))
    SetNativeEditBkColor(ParseColor(pstrValue));
  else
    CLabelUI::SetAttribute(pstrName, pstrValue);
}
}  // namespace DuiLib
