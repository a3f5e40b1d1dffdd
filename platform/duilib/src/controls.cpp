#include "duilib/controls.h"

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
bool Is(LPCTSTR a, LPCTSTR b) { return native::EqualsNoCase(a, b); }
bool PointIn(const RECT& rc, POINT pt) {
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}
}  // namespace

// ---- label

CLabelUI::CLabelUI() : m_uTextStyle(DT_VCENTER | DT_SINGLELINE) {}

LPCTSTR CLabelUI::GetClass() const { return _T("LabelUI"); }

LPVOID CLabelUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && Is(pstrName, L"Label")) return this;
  return CControlUI::GetInterface(pstrName);
}

void CLabelUI::SetTextStyle(UINT uStyle) {
  m_uTextStyle = uStyle;
  Invalidate();
}

void CLabelUI::SetTextColor(DWORD dwTextColor) {
  m_dwTextColor = dwTextColor;
  Invalidate();
}

void CLabelUI::SetDisabledTextColor(DWORD dwTextColor) {
  m_dwDisabledTextColor = dwTextColor;
  Invalidate();
}

void CLabelUI::SetFont(int index) {
  m_iFont = index;
  if (m_bAutoCalcWidth) NeedParentUpdate();
  Invalidate();
}

void CLabelUI::SetTextPadding(RECT rc) {
  m_rcTextPadding = rc;
  if (m_bAutoCalcWidth) NeedParentUpdate();
  Invalidate();
}

void CLabelUI::SetShowHtml(bool bShowHtml) {
  m_bShowHtml = bShowHtml;
  Invalidate();
}

void CLabelUI::SetAutoCalcWidth(bool bAutoCalcWidth) {
  m_bAutoCalcWidth = bAutoCalcWidth;
  NeedParentUpdate();
}

int CLabelUI::GetDrawnFont() const {
  if (!m_pManager) return m_iFont;
  if (const_cast<CLabelUI*>(this)->GetInterface(L"Edit") != nullptr) return m_iFont;
  const CDuiString text = GetText();
  const CDPI* dpi = m_pManager->GetDPIObj();
  const RECT pad = dpi->Scale(m_rcTextPadding);
  const int width = m_rcItem.right - m_rcItem.left - pad.left - pad.right;
  const int height = m_rcItem.bottom - m_rcItem.top - pad.top - pad.bottom;
  if (text.empty() || width <= 0 || height <= 0) return m_iFont;
  // The answer holds while text, area, scale and font stay.
  const std::wstring key = text + L'\n' + std::to_wstring(width) + L',' + std::to_wstring(height) + L',' +
                           std::to_wstring(dpi->GetDPI()) + L',' + std::to_wstring(m_iFont);
  if (key == m_sDrawnFor) return m_iDrawnFont;

  const bool wrap = (m_uTextStyle & DT_WORDBREAK) != 0 && (m_uTextStyle & DT_SINGLELINE) == 0;
  // An ending ellipsis takes care of the width.
  const bool ellipsis = (m_uTextStyle & DT_END_ELLIPSIS) != 0;
  const auto fits = [&](int font) {
    if (wrap) {
      // Whole words on lines as wide as the area, all lines inside it.
      const int wrapWidth = width * 96 / dpi->GetDPI();
      const SIZE s =
          CRenderEngine::GetTextSize(nullptr, m_pManager, text.c_str(), font, DT_WORDBREAK, wrapWidth);
      return dpi->Scale(static_cast<int>(s.cx)) <= width && dpi->Scale(static_cast<int>(s.cy)) <= height;
    }
    // One line as wide as the area whose glyphs stay inside it where the line is placed.
    const SIZE s = CRenderEngine::GetTextSize(nullptr, m_pManager, text.c_str(), font, DT_SINGLELINE);
    if (!ellipsis && dpi->Scale(static_cast<int>(s.cx)) > width) return false;
    const RECT ink = CRenderEngine::GetTextInkRect(m_pManager, text.c_str(), font, DT_SINGLELINE);
    const int line = dpi->Scale(static_cast<int>(s.cy));
    const int top = (m_uTextStyle & DT_VCENTER)  ? (height - line) / 2
                    : (m_uTextStyle & DT_BOTTOM) ? height - line
                                                 : 0;
    return top + dpi->Scale(static_cast<int>(ink.top)) >= 0 &&
           top + dpi->Scale(static_cast<int>(ink.bottom)) <= height;
  };
  int drawn = m_iFont;
  if (!fits(m_iFont)) {
    const int size = m_pManager->GetFontInfo(m_iFont)->iSize;
    const int smallest = std::min(size, m_pManager->GetSmallestFontSize());
    for (int step = size - 1; step >= smallest; --step) {
      drawn = m_pManager->GetFontOfSize(m_iFont, step);
      if (fits(drawn)) break;
    }
  }
  m_sDrawnFor = key;
  m_iDrawnFont = drawn;
  return drawn;
}

void CLabelUI::SetText(LPCTSTR pstrText) {
  CControlUI::SetText(pstrText);
  if (m_bAutoCalcWidth) NeedParentUpdate();
}

SIZE CLabelUI::EstimateSize(SIZE szAvailable) {
  SIZE sz = CControlUI::EstimateSize(szAvailable);
  if (m_bAutoCalcWidth && m_pManager) {
    const CDuiString text = GetText();
    SIZE textSize = CRenderEngine::GetTextSize(m_pManager->GetPaintDC(), m_pManager, text.c_str(), m_iFont,
                                               DT_CALCRECT | DT_SINGLELINE);
    sz.cx = Scale(textSize.cx + m_rcTextPadding.left + m_rcTextPadding.right);
  }
  return sz;
}

void CLabelUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (!pstrName) return;
  if (!pstrValue) pstrValue = L"";
  if (Is(pstrName, L"align")) {
    m_uTextStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
    if (Is(pstrValue, L"center")) m_uTextStyle |= DT_CENTER;
    if (Is(pstrValue, L"right")) m_uTextStyle |= DT_RIGHT;
  } else if (Is(pstrName, L"valign")) {
    m_uTextStyle &= ~(DT_TOP | DT_VCENTER | DT_BOTTOM);
    if (Is(pstrValue, L"vcenter") || Is(pstrValue, L"center")) m_uTextStyle |= DT_VCENTER;
    if (Is(pstrValue, L"bottom")) m_uTextStyle |= DT_BOTTOM;
  } else if (Is(pstrName, L"endellipsis")) {
    if (ParseBool(pstrValue))
      m_uTextStyle |= DT_END_ELLIPSIS;
    else
      m_uTextStyle &= ~DT_END_ELLIPSIS;
  } else if (Is(pstrName, L"wordbreak")) {
    if (ParseBool(pstrValue)) {
      m_uTextStyle &= ~DT_SINGLELINE;
      m_uTextStyle |= DT_WORDBREAK;
    } else {
      m_uTextStyle &= ~DT_WORDBREAK;
      m_uTextStyle |= DT_SINGLELINE;
    }
  } else if (Is(pstrName, L"font")) {
    SetFont(ParseInt(pstrValue, -1));
  } else if (Is(pstrName, L"textcolor")) {
    SetTextColor(ParseColor(pstrValue));
  } else if (Is(pstrName, L"disabledtextcolor")) {
    SetDisabledTextColor(ParseColor(pstrValue));
  } else if (Is(pstrName, L"textpadding")) {
    SetTextPadding(ParseRect(pstrValue));
  } else if (Is(pstrName, L"showhtml")) {
    SetShowHtml(ParseBool(pstrValue));
  } else if (Is(pstrName, L"autocalcwidth")) {
    SetAutoCalcWidth(ParseBool(pstrValue));
  } else {
    CControlUI::SetAttribute(pstrName, pstrValue);
  }
}

// ---- text

CTextUI::CTextUI() { m_uTextStyle = DT_WORDBREAK; }

LPCTSTR CTextUI::GetClass() const { return _T("TextUI"); }

LPVOID CTextUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && Is(pstrName, L"Text")) return this;
  return CLabelUI::GetInterface(pstrName);
}

// ---- button

CButtonUI::CButtonUI() { m_uTextStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER; }

LPCTSTR CButtonUI::GetClass() const { return _T("ButtonUI"); }

LPVOID CButtonUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && Is(pstrName, L"Button")) return this;
  return CLabelUI::GetInterface(pstrName);
}

UINT CButtonUI::GetControlFlags() const { return IsEnabled() ? UIFLAG_TABSTOP | UIFLAG_SETCURSOR : 0; }

UINT CButtonUI::GetControlState() const {
  UINT state = CControlUI::GetControlState();
  return state | (m_uButtonState & (UISTATE_HOT | UISTATE_PUSHED | UISTATE_CAPTURED));
}

bool CButtonUI::Activate() {
  if (!CControlUI::Activate()) return false;
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK);
  return true;
}

void CButtonUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  if (!IsEnabled()) m_uButtonState = 0;
}

void CButtonUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      if (PointIn(m_rcItem, event.ptMouse) && IsEnabled()) {
        m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSEMOVE:
      if ((m_uButtonState & UISTATE_CAPTURED) != 0) {
        if (PointIn(m_rcItem, event.ptMouse))
          m_uButtonState |= UISTATE_PUSHED;
        else
          m_uButtonState &= ~UISTATE_PUSHED;
        Invalidate();
      }
      return;
    case UIEVENT_BUTTONUP:
      if ((m_uButtonState & UISTATE_CAPTURED) != 0) {
        m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
        Invalidate();
        if (PointIn(m_rcItem, event.ptMouse)) Activate();
      }
      return;
    case UIEVENT_MOUSEENTER:
      if (IsEnabled()) {
        m_uButtonState |= UISTATE_HOT;
        Invalidate();
      }
      return;
    case UIEVENT_MOUSELEAVE:
      m_uButtonState &= ~UISTATE_HOT;
      Invalidate();
      return;
    case UIEVENT_KEYDOWN:
      if (IsEnabled() && (event.chKey == L' ' || event.chKey == 0x0D)) Activate();
      return;
    default:
      CLabelUI::DoEvent(event);
  }
}

void CButtonUI::SetNormalImage(LPCTSTR pStrImage) {
  m_sNormalImage = pStrImage ? pStrImage : L"";
  Invalidate();
}
void CButtonUI::SetHotImage(LPCTSTR pStrImage) {
  m_sHotImage = pStrImage ? pStrImage : L"";
  Invalidate();
}
void CButtonUI::SetPushedImage(LPCTSTR pStrImage) {
  m_sPushedImage = pStrImage ? pStrImage : L"";
  Invalidate();
}
void CButtonUI::SetFocusedImage(LPCTSTR pStrImage) {
  m_sFocusedImage = pStrImage ? pStrImage : L"";
  Invalidate();
}
void CButtonUI::SetDisabledImage(LPCTSTR pStrImage) {
  m_sDisabledImage = pStrImage ? pStrImage : L"";
  Invalidate();
}

TDrawInfo CButtonUI::GetStateImage() const {
  const UINT state = GetControlState();
  const CDuiString* pick = &m_sNormalImage;
  if ((state & UISTATE_DISABLED) != 0 && !m_sDisabledImage.empty())
    pick = &m_sDisabledImage;
  else if ((state & UISTATE_PUSHED) != 0 && !m_sPushedImage.empty())
    pick = &m_sPushedImage;
  else if ((state & UISTATE_HOT) != 0 && !m_sHotImage.empty())
    pick = &m_sHotImage;
  else if ((state & UISTATE_FOCUSED) != 0 && !m_sFocusedImage.empty())
    pick = &m_sFocusedImage;
  return ParseDrawInfo(pick->c_str());
}

void CButtonUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (!pstrName) return;
  if (!pstrValue) pstrValue = L"";
  if (Is(pstrName, L"normalimage"))
    SetNormalImage(pstrValue);
  else if (Is(pstrName, L"hotimage"))
    SetHotImage(pstrValue);
  else if (Is(pstrName, L"pushedimage"))
    SetPushedImage(pstrValue);
  else if (Is(pstrName, L"focusedimage"))
    SetFocusedImage(pstrValue);
  else if (Is(pstrName, L"disabledimage"))
    SetDisabledImage(pstrValue);
  else if (Is(pstrName, L"hottextcolor"))
    m_dwHotTextColor = ParseColor(pstrValue);
  else if (Is(pstrName, L"pushedtextcolor"))
    m_dwPushedTextColor = ParseColor(pstrValue);
  else if (Is(pstrName, L"focusedtextcolor"))
    m_dwFocusedTextColor = ParseColor(pstrValue);
  else
    CLabelUI::SetAttribute(pstrName, pstrValue);
}

// ---- option

LPCTSTR COptionUI::GetClass() const { return _T("OptionUI"); }

LPVOID COptionUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && Is(pstrName, L"Option")) return this;
  return CButtonUI::GetInterface(pstrName);
}

UINT COptionUI::GetControlState() const {
  return CButtonUI::GetControlState() | (m_bSelected ? UISTATE_SELECTED : 0);
}

void COptionUI::Selected(bool bSelected, bool bTriggerEvent) {
  if (m_bSelected == bSelected) return;
  m_bSelected = bSelected;
  Invalidate();
  if (bTriggerEvent && m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
}

bool COptionUI::Activate() {
  if (!CControlUI::Activate()) return false;
  Selected(!m_bSelected, true);
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK);
  return true;
}

void COptionUI::SetSelectedImage(LPCTSTR pStrImage) {
  m_sSelectedImage = pStrImage ? pStrImage : L"";
  Invalidate();
}

TDrawInfo COptionUI::GetStateImage() const {
  if (!m_bSelected) return CButtonUI::GetStateImage();
  const UINT state = GetControlState();
  const CDuiString* pick = &m_sSelectedImage;
  if ((state & UISTATE_PUSHED) != 0 && !m_sSelectedPushedImage.empty())
    pick = &m_sSelectedPushedImage;
  else if ((state & UISTATE_HOT) != 0 && !m_sSelectedHotImage.empty())
    pick = &m_sSelectedHotImage;
  if (pick->empty()) return CButtonUI::GetStateImage();
  return ParseDrawInfo(pick->c_str());
}

void COptionUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (!pstrName) return;
  if (!pstrValue) pstrValue = L"";
  if (Is(pstrName, L"selected"))
    Selected(ParseBool(pstrValue), false);
  else if (Is(pstrName, L"selectedimage"))
    SetSelectedImage(pstrValue);
  else if (Is(pstrName, L"selectedhotimage"))
    m_sSelectedHotImage = pstrValue;
  else if (Is(pstrName, L"selectedpushedimage"))
    m_sSelectedPushedImage = pstrValue;
  else if (Is(pstrName, L"selectedtextcolor"))
    m_dwSelectedTextColor = ParseColor(pstrValue);
  else
    CButtonUI::SetAttribute(pstrName, pstrValue);
}

LPCTSTR CCheckBoxUI::GetClass() const { return _T("CheckBoxUI"); }

LPVOID CCheckBoxUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && Is(pstrName, L"CheckBox")) return this;
  return COptionUI::GetInterface(pstrName);
}

// ---- edit

namespace {
constexpr UINT kCaretTimer = 0xEC;
constexpr UINT kCaretBlinkMs = 530;    // Windows' default caret blink time
constexpr DWORD kDoubleClickMs = 500;  // Windows' default double-click time
constexpr int kDoubleClickSlop = 2;    // half of Windows' double-click rectangle

bool KeyDown(int vk) { return ::GetKeyState(vk) < 0; }

// Word classes for Ctrl+Left / Ctrl+Right and double clicks: blanks, letters and digits, the rest.
int CharClass(wchar_t ch) {
  if (std::iswspace(ch)) return 0;
  if (std::iswalnum(ch) || ch == L'_' || ch > 0x7F) return 1;
  return 2;
}

// The text up to its first line break.
std::wstring FirstLine(const std::wstring& text) { return text.substr(0, text.find_first_of(L"\r\n")); }
}  // namespace

CEditUI::CEditUI() : m_self(std::make_shared<CEditUI*>(this)) { m_uTextStyle = DT_VCENTER | DT_SINGLELINE; }

CEditUI::~CEditUI() { *m_self = nullptr; }

LPCTSTR CEditUI::GetClass() const { return _T("EditUI"); }

LPVOID CEditUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && Is(pstrName, L"Edit")) return this;
  return CLabelUI::GetInterface(pstrName);
}

UINT CEditUI::GetControlFlags() const { return IsEnabled() ? UIFLAG_TABSTOP | UIFLAG_SETCURSOR : 0; }

UINT CEditUI::GetControlState() const {
  return CControlUI::GetControlState() | (m_bReadOnly ? UISTATE_READONLY : 0);
}

CDuiString CEditUI::GetText() const { return m_sText; }

void CEditUI::SetText(LPCTSTR pstrText) {
  m_sText = CDuiString(pstrText);
  m_nAnchor = m_nCaret = 0;
  m_nScroll = 0;
  if (m_bAutoCalcWidth) NeedParentUpdate();
  Invalidate();
}

void CEditUI::SetSel(int nStart, int nEnd) {
  const int length = static_cast<int>(m_sText.size());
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
  if (m_uMaxChar > 0) {
    const size_t kept = m_sText.size() - static_cast<size_t>(selected);
    insert.resize(std::min(insert.size(), m_uMaxChar > kept ? m_uMaxChar - kept : 0));
  }
  if (insert.empty() && selected == 0) return;
  m_sText.replace(static_cast<size_t>(start), static_cast<size_t>(selected), insert);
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
  std::weak_ptr<CEditUI*> self = m_self;
  clipboard::RequestText(m_pManager->GetPaintWindow(),
                         bPrimary ? clipboard::Selection::Primary : clipboard::Selection::Clipboard,
                         [self](const std::wstring& text) {
                           if (auto edit = self.lock())
                             if (*edit) (*edit)->InsertPasted(text);
                         });
}

void CEditUI::InsertPasted(const std::wstring& text) {
  if (m_bReadOnly || !IsEnabled()) return;
  ReplaceSel(FirstLine(text).c_str());
}

void CEditUI::OfferPrimary() {
  if (GetSelEnd() == GetSelStart() || !m_pManager) return;
  clipboard::SetText(m_pManager->GetPaintWindow(), clipboard::Selection::Primary, GetSelText());
}

const std::vector<int>& CEditUI::CaretPositions() {
  const int dpi = m_pManager ? m_pManager->GetDPIObj()->GetDPI() : 96;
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
  const int x = pt.x - TextBox().left + m_nScroll;
  int best = 0;
  for (size_t i = 1; i < positions.size(); ++i)
    if (std::abs(positions[i] - x) < std::abs(positions[best] - x)) best = static_cast<int>(i);
  return best;
}

void CEditUI::ScrollToCaret() {
  const RECT box = TextBox();
  const int width = box.right - box.left;
  if (width <= 0 || !m_pManager) return;
  const std::vector<int>& positions = CaretPositions();
  const int caretWidth = std::max(1, Scale(1));
  const int x = positions[static_cast<size_t>(m_nCaret)];
  if (x < m_nScroll) m_nScroll = x;
  if (x + caretWidth > m_nScroll + width) m_nScroll = x + caretWidth - width;
  // No blank room on the right while the text could fill it.
  m_nScroll = std::max(0, std::min(m_nScroll, positions.back() + caretWidth - width));
}

void CEditUI::MoveCaret(int nIndex, bool bExtend) {
  m_nCaret = std::clamp(nIndex, 0, static_cast<int>(m_sText.size()));
  if (!bExtend) m_nAnchor = m_nCaret;
  ScrollToCaret();
  RestartBlink();
  Invalidate();
}

void CEditUI::RestartBlink() {
  if (!m_bFocused) return;
  m_bCaretOn = true;
  SetTimer(kCaretTimer, kCaretBlinkMs);
}

int CEditUI::WordLeft(int nIndex) const {
  int i = nIndex;
  while (i > 0 && CharClass(m_sText[i - 1]) == 0) --i;
  if (i > 0) {
    const int cls = CharClass(m_sText[i - 1]);
    while (i > 0 && CharClass(m_sText[i - 1]) == cls) --i;
  }
  return i;
}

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
  const int at = std::min(nIndex, length - 1);
  const int cls = CharClass(m_sText[at]);
  int start = at, end = at;
  while (start > 0 && CharClass(m_sText[start - 1]) == cls) --start;
  while (end < length && CharClass(m_sText[end]) == cls) ++end;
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
      const bool back = vk == VK_LEFT || vk == VK_UP;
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
        if (!selected) m_nAnchor = std::min(m_nCaret + 1, static_cast<int>(m_sText.size()));
        ReplaceSel(L"");
      }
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
  if (shift || ctrl) OfferPrimary();
}

void CEditUI::SetPos(RECT rc, bool bNeedInvalidate) {
  CLabelUI::SetPos(rc, bNeedInvalidate);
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
        m_bCaretOn = m_bFocused && !m_bCaretOn;
        Invalidate();
      }
      return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK: {
      if (!IsEnabled() || !m_pManager) return;
      if (!m_bFocused) m_pManager->SetFocus(this);
      const int at = HitTest(event.ptMouse);
      const bool again = event.Type == UIEVENT_DBLCLICK ||
                         (m_dwLastDown != 0 && event.dwTimestamp - m_dwLastDown <= kDoubleClickMs &&
                          std::abs(event.ptMouse.x - m_ptLastDown.x) <= kDoubleClickSlop &&
                          std::abs(event.ptMouse.y - m_ptLastDown.y) <= kDoubleClickSlop);
      if (again) {
        m_dwLastDown = 0;
        m_bDragging = false;
        SelectWordAt(at);
        return;
      }
      m_dwLastDown = std::max<DWORD>(event.dwTimestamp, 1);
      m_ptLastDown = event.ptMouse;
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
      if (ch == 0x0D) {
        if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_RETURN);
        return;
      }
      if (m_bReadOnly) return;
      if (ch == 0x08) {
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
  if (Is(pstrName, L"readonly"))
    SetReadOnly(ParseBool(pstrValue));
  else if (Is(pstrName, L"maxchar"))
    SetMaxChar(static_cast<UINT>(std::max(0, ParseInt(pstrValue, 255))));
  else if (Is(pstrName, L"nativebkcolor"))
    SetNativeEditBkColor(ParseColor(pstrValue));
  else
    CLabelUI::SetAttribute(pstrName, pstrValue);
}

// ---- progress

LPCTSTR CProgressUI::GetClass() const { return _T("ProgressUI"); }

LPVOID CProgressUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && Is(pstrName, L"Progress")) return this;
  return CLabelUI::GetInterface(pstrName);
}

void CProgressUI::SetHorizontal(bool bHorizontal) {
  m_bHorizontal = bHorizontal;
  Invalidate();
}

void CProgressUI::SetMinValue(int nMin) {
  m_nMin = nMin;
  SetValue(m_nValue);
}

void CProgressUI::SetMaxValue(int nMax) {
  m_nMax = nMax;
  SetValue(m_nValue);
}

void CProgressUI::SetValue(int nValue) {
  int value = nValue;
  if (m_nMax >= m_nMin) value = std::clamp(nValue, m_nMin, m_nMax);
  if (value == m_nValue) return;
  m_nValue = value;
  Invalidate();
}

void CProgressUI::SetForeImage(LPCTSTR pStrImage) {
  m_sForeImage = pStrImage ? pStrImage : L"";
  Invalidate();
}

void CProgressUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
  if (!pstrName) return;
  if (!pstrValue) pstrValue = L"";
  if (Is(pstrName, L"hor"))
    SetHorizontal(ParseBool(pstrValue));
  else if (Is(pstrName, L"min"))
    SetMinValue(ParseInt(pstrValue));
  else if (Is(pstrName, L"max"))
    SetMaxValue(ParseInt(pstrValue));
  else if (Is(pstrName, L"value"))
    SetValue(ParseInt(pstrValue));
  else if (Is(pstrName, L"foreimage"))
    SetForeImage(pstrValue);
  else
    CLabelUI::SetAttribute(pstrName, pstrValue);
}
}  // namespace DuiLib
