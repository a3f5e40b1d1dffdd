/*
 * Implements the stock widgets on top of CControlUI. A label stores text style, colors, font and
 * padding and can shrink its font until the text fits. A text variant wraps words, and a button
 * tracks hot, pushed and captured states from mouse and key events and sends a click notification.
 * An option toggles selection and picks selected images; a check box and a progress bar that keeps
 * its value in range complete the set. Each GetInterface and each SetAttribute handles its own
 * name or keys first and defers the rest to its base, ending in CControlUI.
 */
#include "duilib/controls.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "duilib/manager.h"
#include "native/native.h"

namespace DuiLib {
namespace {
bool Is(LPCTSTR a, LPCTSTR b) { return native::EqualsNoCase(a, b); }
// The rectangle is half-open, matching the hit test in CControlUI::FindControl.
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

// With auto width on, font and padding change the measured width, so the parent must relayout as
// well as repaint.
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

// Returns the set font when the text fits the padded area; otherwise it steps down one size at a
// time to the first size of the same font that fits. With no manager, an object that answers to
// Edit, empty text, or no room left after padding, the set font is returned unchanged.
int CLabelUI::GetDrawnFont() const {
  if (!m_pManager) return m_iFont;
  if (const_cast<CLabelUI*>(this)->GetInterface(L"Edit") != nullptr) return m_iFont;
  const CDuiString text = GetText();
  const CDPI* dpi = m_pManager->GetDPIObj();
  const RECT pad = dpi->Scale(m_rcTextPadding);
  // The area is the item rectangle minus the scaled padding: a 200-pixel item with 10 on each side
  // at unit scale leaves 180.
  const int width = m_rcItem.right - m_rcItem.left - pad.left - pad.right;
  const int height = m_rcItem.bottom - m_rcItem.top - pad.top - pad.bottom;
  if (text.empty() || width <= 0 || height <= 0) return m_iFont;
  // The answer holds while text, area, scale and font stay.
  const std::wstring key = text + L'\n' + std::to_wstring(width) + L',' + std::to_wstring(height) + L',' +
                           std::to_wstring(dpi->GetDPI()) + L',' + std::to_wstring(m_iFont);
  // m_sDrawnFor and m_iDrawnFont form a one-entry cache, so repeated paints with the same key skip
  // all measuring.
  if (key == m_sDrawnFor) return m_iDrawnFont;

  // Wrapping applies only when word break is set and single line is not.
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
    // Without an ellipsis, a line wider than the area fails. With one, the width is not checked
    // and only the vertical fit counts.
    if (!ellipsis && dpi->Scale(static_cast<int>(s.cx)) > width) return false;
    const RECT ink = CRenderEngine::GetTextInkRect(m_pManager, text.c_str(), font, DT_SINGLELINE);
    const int line = dpi->Scale(static_cast<int>(s.cy));
    // The line's top offset follows the vertical alignment: a 20-pixel line in a 30-pixel area
    // with DT_VCENTER starts at 5.
    const int top = (m_uTextStyle & DT_VCENTER)  ? (height - line) / 2
                    : (m_uTextStyle & DT_BOTTOM) ? height - line
                                                 : 0;
    // The ink must stay inside the area. At offset 5, an ink top of -2 gives 3, which is not below
    // 0, so it fits.
    return top + dpi->Scale(static_cast<int>(ink.top)) >= 0 &&
           top + dpi->Scale(static_cast<int>(ink.bottom)) <= height;
  };
  int drawn = m_iFont;
  if (!fits(m_iFont)) {
    // With size 14 and smallest 10, sizes 13 down to 10 are tried. If none fits, the last one
    // tried is kept. When the set size is at or below the smallest, the loop never runs and the
    // set font stays.
    const int size = m_pManager->GetFontInfo(m_iFont)->iSize;
    const int smallest = std::min(size, m_pManager->GetSmallestFontSize());
    for (int step = size - 1; step >= smallest; --step) {
      drawn = m_pManager->GetFontOfSize(m_iFont, step);
      if (fits(drawn)) break;
    }
  }
  // The result is cached even when no size fitted.
  m_sDrawnFor = key;
  m_iDrawnFont = drawn;
  return drawn;
}

void CLabelUI::SetText(LPCTSTR pstrText) {
  CControlUI::SetText(pstrText);
  // Relayout is requested even when the base call returned early for unchanged text.
  if (m_bAutoCalcWidth) NeedParentUpdate();
}

// With auto width on, the width becomes the measured single-line text plus padding, and the sum is
// scaled once because the padding is stored unscaled. The height stays at the fixed size.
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
  // The horizontal bits are cleared first, so left or any unknown value leaves left alignment,
  // since DT_LEFT is zero.
  if (Is(pstrName, L"align")) {
    m_uTextStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
    if (Is(pstrValue, L"center")) m_uTextStyle |= DT_CENTER;
    if (Is(pstrValue, L"right")) m_uTextStyle |= DT_RIGHT;
  } else if (Is(pstrName, L"valign")) {
    m_uTextStyle &= ~(DT_TOP | DT_VCENTER | DT_BOTTOM);
    // Both vcenter and center give vertical centring; top or any unknown value leaves top
    // alignment.
    if (Is(pstrValue, L"vcenter") || Is(pstrValue, L"center")) m_uTextStyle |= DT_VCENTER;
    if (Is(pstrValue, L"bottom")) m_uTextStyle |= DT_BOTTOM;
  } else if (Is(pstrName, L"endellipsis")) {
    if (ParseBool(pstrValue))
      m_uTextStyle |= DT_END_ELLIPSIS;
    else
      m_uTextStyle &= ~DT_END_ELLIPSIS;
  } else if (Is(pstrName, L"wordbreak")) {
    // Word break and single line are kept mutually exclusive, which is what GetDrawnFont's wrap
    // test relies on.
    if (ParseBool(pstrValue)) {
      m_uTextStyle &= ~DT_SINGLELINE;
      m_uTextStyle |= DT_WORDBREAK;
    } else {
      m_uTextStyle &= ~DT_WORDBREAK;
      m_uTextStyle |= DT_SINGLELINE;
    }
  } else if (Is(pstrName, L"font")) {
    // A value with no leading number yields -1.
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

// A disabled button is neither a tab stop nor sets the cursor.
UINT CButtonUI::GetControlFlags() const { return IsEnabled() ? UIFLAG_TABSTOP | UIFLAG_SETCURSOR : 0; }

UINT CButtonUI::GetControlState() const {
  UINT state = CControlUI::GetControlState();
  // Only the hot, pushed and captured bits of the button's own state are added to the base state.
  return state | (m_uButtonState & (UISTATE_HOT | UISTATE_PUSHED | UISTATE_CAPTURED));
}

// The click notification is sent only when attached, but the method still returns true without a
// manager.
bool CButtonUI::Activate() {
  if (!CControlUI::Activate()) return false;
  if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_CLICK);
  return true;
}

void CButtonUI::SetEnabled(bool bEnable) {
  CControlUI::SetEnabled(bEnable);
  // Clearing the state means a disabled button shows no leftover hot or pushed look.
  if (!IsEnabled()) m_uButtonState = 0;
}

// A press inside the button captures it. Moves while captured set or clear pushed depending on
// whether the pointer is inside. Release clears both bits and clicks only if the pointer is still
// inside, so dragging off before release cancels the click. Other events go to the label and then
// the base, which handles focus.
void CButtonUI::DoEvent(TEventUI& event) {
  switch (event.Type) {
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_DBLCLICK:
      // A double click starts a press just as a button-down does.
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
      // Leaving clears hot even on a disabled button.
      m_uButtonState &= ~UISTATE_HOT;
      Invalidate();
      return;
    case UIEVENT_KEYDOWN:
      // Space or carriage return activates an enabled button.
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

// The order of priority is disabled, pushed, hot, focused, then normal. A state with no image
// falls through, so a pushed button with no pushed image but with a hot one shows the hot image.
// The chosen string is parsed on every call.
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
  // The hot, pushed and focused text colors are stored without a repaint.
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

// Goes straight to CControlUI::Activate, skipping the button's, so only one click notification is
// sent after the selection change.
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

// For a selected option, pushed beats hot beats the plain selected image. If the chosen string is
// empty, the unselected rules apply. Disabled state is not tested on this path.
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
  // The selected hot and pushed images are stored without a repaint.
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

// Adds only the CheckBox name; all behaviour comes from the option.
LPVOID CCheckBoxUI::GetInterface(LPCTSTR pstrName) {
  if (pstrName && Is(pstrName, L"CheckBox")) return this;
  return COptionUI::GetInterface(pstrName);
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

// The current value is passed through SetValue again so it is re-clamped to the new range; the
// same happens in SetMaxValue.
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
  // Clamping applies only to a valid range: with 0..100, 150 becomes 100. When max is below min,
  // the value is stored as given.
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
