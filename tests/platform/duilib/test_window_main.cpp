// One window of the test skin, for the test channel tests: its buttons set the status label, open the
// folder picker (through the system's SelectFolderDialog) or a modal box, or end the program.
#include "duilib/duilib.h"
#include "pulib/FileUtils.h"
#include "test_skin.h"
#include "win32/system.h"

using namespace DuiLib;

int main() {
  ::CoInitialize(nullptr);
  duitest::UseSkinFolder(L"C:\\skin");
  duitest::TestWnd wnd;
  auto status = [&](const std::wstring& text) { wnd.pm().FindControl(L"lblStatus")->SetText(text.c_str()); };
  wnd.onClick = [&](TNotifyUI& msg) {
    const std::wstring name = msg.pSender->GetName();
    if (name == L"btnOk") {
      status(L"KEY_OK");
    } else if (name == L"btnA") {
      const std::wstring chosen = SelectFolderDialog(wnd.GetHWND(), L"Pick", L"C:\\skin");
      status(chosen.empty() ? L"cancelled" : chosen);
    } else if (name == L"btnB") {
      duitest::TestWnd box(L"ZvxTestBox", L"XML_BOX");
      box.onClick = [&](TNotifyUI& m) { box.Close(m.pSender->GetName() == L"btnOk" ? 1 : 0); };
      box.Create(wnd.GetHWND(), L"Box", WS_POPUP, 0);
      status(L"box:" + std::to_wstring(box.ShowModal()));
    } else if (name == L"btnClose") {
      ::PostQuitMessage(0);
    }
  };
  if (!wnd.Create(nullptr, L"Test window", WS_POPUP | WS_VISIBLE, 0)) return 2;
  wnd.ShowWindow(true, true);
  CPaintManagerUI::MessageLoop();
  ::DestroyWindow(wnd.GetHWND());
  CPaintManagerUI::Term();
  return 0;
}
