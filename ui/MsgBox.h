// The installer's notice and question box: a toolkit window built from the skin layout "XML_MSGBOX", laid
// exactly over its owner window (a dark layer over the owner, a panel in its middle with a title, the message
// and one or two buttons). ShowModal answers 1 for OK, 0 for Cancel, or the code another party gave Close.
// A box belongs to the thread that creates it, which must be its owner's thread; CMsgBoxHost (MsgBoxHost.h)
// carries requests from other threads there.
#pragma once

#include <memory>
#include <string>

#include "duilib/duilib.h"

class CMsgBox : public DuiLib::WindowImplBase {
 public:
  // Creates, fills, places and shows the box over the owner without waiting; null when the window cannot be
  // made. Message and captions are language keys or plain texts; an empty caption keeps the layout's.
  static CMsgBox* Show(HWND owner, const std::wstring& message, bool showCancel, bool showOk,
                       const std::wstring& cancelCaption, const std::wstring& okCaption);

  // Shows the buttons asked for with their captions, widens a shown button whose caption is wide for it
  // (within its row), sets the text padding of a caption still wide for its button, and the message.
  void SetMsgInfo(const std::wstring& message, bool showCancel, bool showOk,
                  const std::wstring& cancelCaption, const std::wstring& okCaption);
  // "12,-15,r,0" for a caption wider than 0.8 x the button's width, else empty (the layout's padding stays).
  std::wstring GetButtonTextPadding(DuiLib::CButtonUI* button);

  DuiLib::CButtonUI* GetCancelButton() const { return m_pBtnCancel; }
  DuiLib::CButtonUI* GetOkButton() const { return m_pBtnOk; }
  DuiLib::CControlUI* GetTextInfo() const { return m_pTextInfo; }

 protected:
  LPCTSTR GetWindowClassName() const override { return L"msg box"; }
  LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
  // The toolkit's handling, then the box deletes itself.
  void OnFinalMessage(HWND hWnd) override;
  void InitWindow() override;
  DuiLib::CDuiString GetSkinFile() override { return L"XML_MSGBOX"; }
  void Notify(DuiLib::TNotifyUI& msg) override;
  // Escape answers as the Cancel button when it is shown, else as OK.
  LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;

 private:
  explicit CMsgBox(HWND owner);
  ~CMsgBox() override;
  void PlaceOverOwner();
  // Shown buttons whose caption is wider than 0.8 x the button get that room, as far as their row has it.
  void WidenButtonsForCaptions();

  DuiLib::CButtonUI* m_pBtnCancel = nullptr;
  DuiLib::CButtonUI* m_pBtnOk = nullptr;
  DuiLib::CControlUI* m_pTextInfo = nullptr;
  HWND m_hOwner = nullptr;
  // False once the box has deleted itself.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
