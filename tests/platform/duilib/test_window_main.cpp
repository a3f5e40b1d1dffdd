// One window of the test skin, for the test channel tests: its buttons set the status label, open the
// folder picker or a modal box, or end the program.
#include "duilib/duilib.h"
#include "test_skin.h"
#include "win32/shell.h"

using namespace DuiLib;

// The shell's folder dialog, as the system asks for one.
static bool PickFolder(HWND owner, const wchar_t* title, const wchar_t* start, std::wstring& chosen) {
  IFileOpenDialog* dialog = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog,
                                reinterpret_cast<void**>(&dialog))))
    return false;
  FILEOPENDIALOGOPTIONS options = 0;
  if (SUCCEEDED(dialog->GetOptions(&options))) dialog->SetOptions(options | FOS_PICKFOLDERS);
  dialog->SetTitle(title);
  IShellItem* folder = nullptr;
  if (SUCCEEDED(
          ::SHCreateItemFromParsingName(start, nullptr, IID_IShellItem, reinterpret_cast<void**>(&folder)))) {
    dialog->SetFolder(folder);
    folder->Release();
  }
  IShellItem* result = nullptr;
  bool picked = false;
  if (dialog->Show(owner) == S_OK && SUCCEEDED(dialog->GetResult(&result))) {
    PWSTR path = nullptr;
    if (SUCCEEDED(result->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
      chosen = path;
      ::CoTaskMemFree(path);
      picked = true;
    }
    result->Release();
  }
  dialog->Release();
  return picked;
}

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
      std::wstring chosen;
      status(PickFolder(wnd.GetHWND(), L"Pick", L"C:\\skin", chosen) ? chosen : L"cancelled");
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
