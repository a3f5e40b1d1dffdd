/*
 * Creates a box window over its owner, fills in its buttons and message, and widens buttons whose
 * captions are too wide. Show creates the window, then runs SetMsgInfo and PlaceOverOwner; the
 * controls are looked up in InitWindow, and every step skips a control that is missing. The box
 * owns itself: OnFinalMessage deletes it and clears the shared alive flag, which lets Show tell
 * whether a failed Create has already deleted the box. A click or Escape closes the box with 0 for
 * Cancel or 1 for OK.
 */
#include "ui/MsgBox.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "pulib/DisplayUtils.h"
#include "pulib/StringUtils.h"
#include "ui/LanguageText.h"

namespace {
constexpr DWORD kBoxStyle =
    0x96C80000;  // WS_POPUP WS_VISIBLE WS_CLIPSIBLINGS WS_CLIPCHILDREN WS_CAPTION WS_SYSMENU

DuiLib::CButtonUI* AsButton(DuiLib::CControlUI* control) {
  return control ? static_cast<DuiLib::CButtonUI*>(control->GetInterface(L"Button")) : nullptr;
}
}  // namespace

CMsgBox::CMsgBox(HWND owner) : m_hOwner(owner) {}

CMsgBox::~CMsgBox() = default;

CMsgBox* CMsgBox::Show(HWND owner, const std::wstring& message, bool showCancel, bool showOk,
                       const std::wstring& cancelCaption, const std::wstring& okCaption) {
  CMsgBox* box = new CMsgBox(owner);
  // The flag is copied before Create because the box may delete itself inside a failed Create,
  // after which box->m_alive can no longer be read.
  const std::shared_ptr<bool> alive = box->m_alive;
  if (box->Create(owner, L"MsgBox", kBoxStyle, WS_EX_WINDOWEDGE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                  CW_USEDEFAULT) == nullptr) {
    // A window that was made and destroyed again has deleted its box already.
    if (*alive) delete box;
    return nullptr;
  }
  box->SetMsgInfo(message, showCancel, showOk, cancelCaption, okCaption);
  box->PlaceOverOwner();
  return box;
}

void CMsgBox::PlaceOverOwner() {
  RECT owner{0, 0, 0, 0};
  ::GetWindowRect(m_hOwner, &owner);
  // The box takes the fitted rectangle's top-left corner and the owner's own width and height.
  const RECT fitted = FitRectToMonitor(m_hOwner);
  ::SetWindowPos(m_hWnd, nullptr, fitted.left, fitted.top, owner.right - owner.left, owner.bottom - owner.top,
                 SWP_NOZORDER | SWP_SHOWWINDOW);
}

void CMsgBox::SetMsgInfo(const std::wstring& message, bool showCancel, bool showOk,
                         const std::wstring& cancelCaption, const std::wstring& okCaption) {
  const struct {
    DuiLib::CButtonUI* button;
    bool show;
    const std::wstring& caption;
  } buttons[] = {{m_pBtnCancel, showCancel, cancelCaption}, {m_pBtnOk, showOk, okCaption}};
  // A missing button is skipped; an empty caption keeps the layout's text.
  for (const auto& b : buttons) {
    if (b.button == nullptr) continue;
    b.button->SetVisible(b.show);
    if (!b.caption.empty()) b.button->SetText(b.caption.c_str());
  }
  // Widening runs before the padding step, so the padding check sees the final widths.
  WidenButtonsForCaptions();
  for (const auto& b : buttons) {
    if (b.button == nullptr) continue;
    const std::wstring padding = GetButtonTextPadding(b.button);
    if (!padding.empty()) b.button->SetAttribute(L"textpadding", padding.c_str());
  }
  if (m_pTextInfo != nullptr) m_pTextInfo->SetText(message.c_str());
}

void CMsgBox::WidenButtonsForCaptions() {
  struct Wish {
    DuiLib::CButtonUI* button;
    int width;
  };
  std::vector<Wish> wishes;
  DuiLib::CControlUI* row = nullptr;
  int total = 0;
  for (DuiLib::CButtonUI* button : {m_pBtnCancel, m_pBtnOk}) {
    if (button == nullptr || !button->IsVisible()) continue;
    row = button->GetParent();
    const DuiLib::CDuiString text = button->GetText();
    const SIZE size = DuiLib::CRenderEngine::GetTextSize(m_pm.GetPaintDC(), &m_pm, text.c_str(),
                                                         button->GetFont(), DT_CALCRECT);
    // The width at which the caption is no longer wide for the button (0.8 of it).
    const int wanted = std::max(button->GetFixedWidth(), static_cast<int>(std::ceil(size.cx / 0.8)));
    wishes.push_back({button, wanted});
    total += wanted;
  }
  // row is the parent of the last shown button; with no shown button, or a row without a parent,
  // no width changes.
  if (row == nullptr || row->GetParent() == nullptr) return;
  auto* line = static_cast<DuiLib::CContainerUI*>(row->GetInterface(L"Container"));
  const RECT rowPadding = row->GetPadding();
  const int rowWidth = row->GetParent()->GetFixedWidth() - rowPadding.left - rowPadding.right;
  // Child padding sits between each pair of shown buttons: two buttons leave one gap.
  const int gaps = line ? line->GetChildPadding() * static_cast<int>(wishes.size() - 1) : 0;
  const int room = rowWidth - gaps;
  for (const Wish& w : wishes) {
    int width = w.width;
    // A row without room for every wish shares it in their proportion.
    if (total > room && total > 0) width = std::max(w.button->GetFixedWidth(), room * w.width / total);
    if (width != w.button->GetFixedWidth()) w.button->SetFixedWidth(width);
  }
}

std::wstring CMsgBox::GetButtonTextPadding(DuiLib::CButtonUI* button) {
  const DuiLib::CDuiString text = button->GetText();
  if (text.empty()) return std::wstring();
  const SIZE size = DuiLib::CRenderEngine::GetTextSize(m_pm.GetPaintDC(), &m_pm, text.c_str(),
                                                       button->GetFont(), DT_CALCRECT);
  // A caption at or below 0.8 of the width keeps the layout's padding.
  if (static_cast<double>(size.cx) <= 0.8 * static_cast<double>(button->GetFixedWidth()))
    return std::wstring();
  const bool lowDpi = DuiLib::CDPI::GetMainMonitorDPI() <= USER_DEFAULT_SCREEN_DPI;
  const std::string language = GetUiLanguage();
  int right = lowDpi ? 14 : 13;
  // These three language codes get a narrower right padding.
  if (language == "tl" || language == "hi" || language == "id") right = lowDpi ? 12 : 10;
  return FormatWString(L"%d,%d,%d,%d", 12, -15, right, 0);
}

LRESULT CMsgBox::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // A double click on the caption area neither maximises nor restores.
  if (uMsg == WM_NCLBUTTONDBLCLK) return 0;
  return WindowImplBase::HandleMessage(uMsg, wParam, lParam);
}

void CMsgBox::OnFinalMessage(HWND hWnd) {
  WindowImplBase::OnFinalMessage(hWnd);
  *m_alive = false;
  delete this;
}

void CMsgBox::InitWindow() {
  m_pm.SetDPI(DuiLib::CDPI::GetMainMonitorDPI());
  m_pBtnCancel = AsButton(m_pm.FindControl(L"btnCancel"));
  m_pBtnOk = AsButton(m_pm.FindControl(L"btnOk"));
  m_pTextInfo = m_pm.FindControl(L"textInfo");
}

void CMsgBox::Notify(DuiLib::TNotifyUI& msg) {
  if (msg.sType == DUI_MSGTYPE_CLICK) {
    if (m_pBtnCancel != nullptr && msg.pSender == m_pBtnCancel) {
      // Close(0) for Cancel and Close(1) for OK; ShowModal returns this code.
      Close(0);
    } else if (m_pBtnOk != nullptr && msg.pSender == m_pBtnOk) {
      Close(1);
    }
  }
  WindowImplBase::Notify(msg);
}

LRESULT CMsgBox::ResponseDefaultKeyEvent(WPARAM wParam) {
  if (wParam != VK_ESCAPE) return FALSE;
  const bool cancelShown = m_pBtnCancel != nullptr && m_pBtnCancel->IsVisible();
  Close(cancelShown ? 0 : 1);
  return TRUE;
}
