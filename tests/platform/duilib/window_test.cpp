#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "duilib/duilib.h"
#include "temp_root.h"
#include "test_skin.h"
#include "win32/display.h"
#include "win32/process.h"
#include "win32/resources.h"
#include "win32/shell.h"
#include "win32/system.h"

namespace {
using namespace DuiLib;
using duitest::PumpFor;
using duitest::PumpUntil;
using duitest::TestWnd;

class ToolkitWindowTest : public zvxtest::RootTest {
 protected:
  void SetUp() override {
    duitest::WriteSkinFolder(root_.driveC() + "/skin");
    duitest::UseSkinFolder(L"C:\\skin");
  }
  void TearDown() override { CPaintManagerUI::Term(); }

  // Creates the window, shows it and pumps until its first layout ("windowinit").
  void Open(TestWnd& wnd, HWND owner = nullptr) {
    ASSERT_NE(wnd.Create(owner, L"Test", WS_POPUP | WS_VISIBLE, 0), nullptr);
    wnd.ShowWindow(true, true);
    ASSERT_TRUE(PumpUntil([&] { return wnd.Has(L"windowinit:root") || wnd.Has(L"windowinit:panel"); }));
  }
};

TEST_F(ToolkitWindowTest, CreationBuildsTheLayoutAndSizesTheWindow) {
  TestWnd wnd;
  Open(wnd);
  RECT rc{};
  ASSERT_TRUE(::GetWindowRect(wnd.GetHWND(), &rc));
  EXPECT_EQ(rc.right - rc.left, 400);
  EXPECT_EQ(rc.bottom - rc.top, 300);
  EXPECT_EQ(wnd.pm().GetInitSize().cx, 400);
  EXPECT_NE(wnd.pm().GetRoot(), nullptr);
  EXPECT_EQ(CPaintManagerUI::FromWindow(wnd.GetHWND()), &wnd.pm());
  EXPECT_EQ(wnd.notes.front(), L"windowinit:root") << "windowinit comes first, once";

  // At 150 % the window grows with the scale and the layout follows.
  wnd.pm().SetDPI(144);
  ASSERT_TRUE(::GetWindowRect(wnd.GetHWND(), &rc));
  EXPECT_EQ(rc.right - rc.left, 600);
  EXPECT_EQ(rc.bottom - rc.top, 450);
  PumpFor(30);
  EXPECT_EQ(wnd.pm().FindControl(L"btnOk")->GetPos().left, 465);

  wnd.CenterWindow();
  ASSERT_TRUE(::GetWindowRect(wnd.GetHWND(), &rc));
  EXPECT_EQ(rc.left, (1920 - 600) / 2);

  HWND hwnd = wnd.GetHWND();
  ::DestroyWindow(hwnd);
  EXPECT_TRUE(wnd.finalMessage);
  EXPECT_EQ(wnd.GetHWND(), nullptr);
  EXPECT_EQ(CPaintManagerUI::FromWindow(hwnd), nullptr);
}

TEST_F(ToolkitWindowTest, MouseClicksReachTheMessageMapAndCheckBoxes) {
  TestWnd wnd;
  Open(wnd);
  // Button down and up on a button: "click" through Notify and the message map to OnClick.
  wnd.ClickAt(wnd.Centre(L"btnOk"));
  ASSERT_TRUE(PumpUntil([&] { return !wnd.clicks.empty(); }));
  EXPECT_EQ(wnd.clicks, std::vector<std::wstring>{L"btnOk"});
  EXPECT_TRUE(wnd.Has(L"click:btnOk"));

  // Down on one control and up elsewhere is no click.
  POINT down = wnd.Centre(L"btnOk");
  POINT up = wnd.Centre(L"btnA");
  ::PostMessageW(wnd.GetHWND(), WM_LBUTTONDOWN, 1, MAKELPARAM(down.x, down.y));
  ::PostMessageW(wnd.GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM(up.x, up.y));
  PumpFor(30);
  EXPECT_EQ(wnd.clicks.size(), 1u);

  // A disabled button takes no click; a disabled window takes no input.
  wnd.pm().FindControl(L"btnOk")->SetEnabled(false);
  wnd.ClickAt(wnd.Centre(L"btnOk"));
  PumpFor(30);
  EXPECT_EQ(wnd.clicks.size(), 1u);
  ::EnableWindow(wnd.GetHWND(), FALSE);
  wnd.ClickAt(wnd.Centre(L"btnA"));
  PumpFor(30);
  EXPECT_EQ(wnd.clicks.size(), 1u);
  ::EnableWindow(wnd.GetHWND(), TRUE);

  // A click on a check box toggles it and sends "selectchanged" with the sender, then "click".
  auto* box = static_cast<CCheckBoxUI*>(wnd.pm().FindControl(L"boxAgree")->GetInterface(L"CheckBox"));
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->GetCheck());
  wnd.notes.clear();
  wnd.ClickAt(wnd.Centre(L"boxAgree"));
  ASSERT_TRUE(PumpUntil([&] { return wnd.Has(L"click:boxAgree"); }));
  EXPECT_TRUE(box->GetCheck());
  EXPECT_EQ(wnd.notes, (std::vector<std::wstring>{L"selectchanged:boxAgree", L"click:boxAgree"}));
  // Selected with the event fired, and without.
  wnd.notes.clear();
  box->Selected(false, true);
  EXPECT_EQ(wnd.notes, std::vector<std::wstring>{L"selectchanged:boxAgree"});
  box->Selected(true, false);
  box->Selected(true, true);
  EXPECT_EQ(wnd.notes.size(), 1u);
  EXPECT_TRUE(box->GetCheck());
}

TEST_F(ToolkitWindowTest, EditTypingAndKillFocus) {
  TestWnd wnd;
  Open(wnd);
  auto* edit = static_cast<CEditUI*>(wnd.pm().FindControl(L"editPath")->GetInterface(L"Edit"));
  ASSERT_NE(edit, nullptr);
  wnd.ClickAt(wnd.Centre(L"editPath"));
  ASSERT_TRUE(PumpUntil([&] { return edit->IsFocused(); }));
  for (int i = 0; i < 5; ++i) ::PostMessageW(wnd.GetHWND(), WM_CHAR, 0x08, 0);
  for (wchar_t ch : std::wstring(L"D:\\Spiele 50%")) ::PostMessageW(wnd.GetHWND(), WM_CHAR, ch, 0);
  ASSERT_TRUE(PumpUntil([&] { return edit->GetText() == L"C:\\D:\\Spiele 50%"; }));
  EXPECT_TRUE(wnd.Has(L"textchanged:editPath"));
  EXPECT_FALSE(wnd.Has(L"killfocus:editPath"));
  // Clicking elsewhere takes the focus away: "killfocus" from the edit.
  wnd.ClickAt(wnd.Centre(L"btnA"));
  ASSERT_TRUE(PumpUntil([&] { return wnd.Has(L"killfocus:editPath"); }));
  EXPECT_FALSE(edit->IsFocused());
  // Read-only and maximum length.
  edit->SetReadOnly(true);
  edit->SetFocus();
  ::PostMessageW(wnd.GetHWND(), WM_CHAR, L'x', 0);
  PumpFor(20);
  EXPECT_EQ(edit->GetText(), L"C:\\D:\\Spiele 50%");
  edit->SetReadOnly(false);
  edit->SetMaxChar(17);
  for (wchar_t ch : std::wstring(L"xyz")) ::PostMessageW(wnd.GetHWND(), WM_CHAR, ch, 0);
  PumpFor(20);
  EXPECT_EQ(edit->GetText(), L"C:\\D:\\Spiele 50%x");
}

TEST_F(ToolkitWindowTest, TabSwitchingShowsOnePage) {
  TestWnd wnd;
  Open(wnd);
  auto* tabs = static_cast<CTabLayoutUI*>(wnd.pm().FindControl(L"tabs")->GetInterface(L"TabLayout"));
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->GetCurSel(), 0);
  EXPECT_TRUE(tabs->SelectItem(1));
  EXPECT_EQ(tabs->GetCurSel(), 1);
  EXPECT_TRUE(wnd.Has(L"tabselect:tabs"));
  EXPECT_FALSE(wnd.pm().FindControl(L"page0")->IsVisible());
  EXPECT_FALSE(wnd.pm().FindControl(L"editPath")->IsVisible());
  EXPECT_TRUE(wnd.pm().FindControl(L"progress")->IsVisible());
  // A click where the edit was reaches the other page now.
  wnd.ClickAt(wnd.Centre(L"progress"));
  PumpFor(30);
  EXPECT_EQ(wnd.pm().GetFocus(), wnd.pm().FindControl(L"progress"));
  EXPECT_TRUE(tabs->SelectItem(1)) << "the current page";
  EXPECT_FALSE(tabs->SelectItem(-1));
  EXPECT_EQ(tabs->GetCurSel(), 1);
}

TEST_F(ToolkitWindowTest, TimersStopAfterKillTimer) {
  TestWnd wnd;
  Open(wnd);
  // A window timer reaches HandleCustomMessage; none arrives after KillTimer.
  ASSERT_NE(::SetTimer(wnd.GetHWND(), 77, 10, nullptr), 0u);
  ASSERT_TRUE(PumpUntil([&] { return wnd.timerTicks >= 3; }));
  ::KillTimer(wnd.GetHWND(), 77);
  const int ticks = wnd.timerTicks;
  PumpFor(60);
  EXPECT_EQ(wnd.timerTicks, ticks);

  // A control timer: UIEVENT_TIMER with its own id; none after KillTimer, even one already due.
  struct Ticker : CControlUI {
    int ticks = 0;
    void DoEvent(TEventUI& event) override {
      if (event.Type == UIEVENT_TIMER && event.wParam == 5) ++ticks;
    }
  };
  auto* ticker = new Ticker;
  auto* root = static_cast<CContainerUI*>(wnd.pm().GetRoot()->GetInterface(L"Container"));
  ASSERT_TRUE(root->Add(ticker));
  ASSERT_TRUE(ticker->SetTimer(5, 10));
  ASSERT_TRUE(PumpUntil([&] { return ticker->ticks >= 2; }));
  ::Sleep(30);  // a tick is due now
  ticker->KillTimer(5);
  const int seen = ticker->ticks;
  PumpFor(60);
  EXPECT_EQ(ticker->ticks, seen);
  // Removing a control stops its timers.
  ASSERT_TRUE(ticker->SetTimer(5, 10));
  root->Remove(ticker);
  PumpFor(40);
}

TEST_F(ToolkitWindowTest, ShowModalReturnsTheCloseCodeAndDisablesTheOwner) {
  TestWnd owner;
  Open(owner);
  struct Case {
    const char* how;
    int code;
  } cases[] = {{"button", 1}, {"other thread", 7}, {"minus one", -1}};
  for (const Case& c : cases) {
    TestWnd box(L"ZvxTestBox", L"XML_BOX");
    box.onClick = [&](TNotifyUI& msg) {
      if (msg.pSender->GetName() == L"btnOk") box.Close(1);
      if (msg.pSender->GetName() == L"btnCancel") box.Close(0);
    };
    ASSERT_NE(box.Create(owner.GetHWND(), L"Box", WS_POPUP, 0), nullptr);
    std::atomic<bool> ownerDisabled{false};
    std::thread other([&] {
      for (int i = 0; i < 500 && !ownerDisabled; ++i) {
        ownerDisabled = ::IsWindowEnabled(owner.GetHWND()) == FALSE;
        ::Sleep(2);
      }
      if (std::string(c.how) == "button") {
        ::Sleep(20);
        box.ClickAt(POINT{160, 80});  // btnOk at the bottom right of the 200 x 100 box
      } else {
        box.Close(static_cast<UINT>(c.code));
      }
    });
    const int result = static_cast<int>(box.ShowModal());
    other.join();
    EXPECT_EQ(result, c.code) << c.how;
    EXPECT_TRUE(ownerDisabled) << c.how;
    EXPECT_TRUE(::IsWindowEnabled(owner.GetHWND())) << c.how;
    EXPECT_FALSE(::IsWindow(box.GetHWND())) << c.how;
    EXPECT_TRUE(box.finalMessage) << c.how;
  }
}

TEST_F(ToolkitWindowTest, ModalLoopEndsOnQuitAndPassesItOn) {
  TestWnd owner;
  Open(owner);
  TestWnd box(L"ZvxTestBox", L"XML_BOX");
  ASSERT_NE(box.Create(owner.GetHWND(), L"Box", WS_POPUP, 0), nullptr);
  ::PostQuitMessage(3);
  EXPECT_EQ(box.ShowModal(), 0u);
  EXPECT_TRUE(::IsWindowEnabled(owner.GetHWND()));
  MSG msg{};
  ASSERT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(ToolkitWindowTest, MessageLoopRunsUntilQuitAndEscapeCloses) {
  TestWnd wnd;
  Open(wnd);
  wnd.onClick = [](TNotifyUI&) { ::PostQuitMessage(0); };
  wnd.ClickAt(wnd.Centre(L"btnB"));
  CPaintManagerUI::MessageLoop();
  EXPECT_EQ(wnd.clicks, std::vector<std::wstring>{L"btnB"});

  // Enter and Escape: the base closes on Escape; a window that answers 0 keeps open.
  wnd.closeOnEscape = false;
  ::PostMessageW(wnd.GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0);
  ::PostMessageW(wnd.GetHWND(), WM_KEYDOWN, VK_RETURN, 0);
  PumpFor(30);
  EXPECT_TRUE(::IsWindow(wnd.GetHWND()));
  wnd.closeOnEscape = true;
  ::PostMessageW(wnd.GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(wnd.GetHWND()); }));
}

TEST_F(ToolkitWindowTest, MainMonitorDpiComesFromTheDisplayRecords) {
  EXPECT_EQ(CDPI::GetMainMonitorDPI(), 96);
  ASSERT_TRUE(win32::UpdateMachineFile(R"({"dpi": 144})"));
  EXPECT_EQ(CDPI::GetMainMonitorDPI(), 144);
  CDPI dpi;
  dpi.SetScale(144);
  EXPECT_EQ(dpi.Scale(770), 1155);
  EXPECT_EQ(dpi.Scale(440), 660);
  EXPECT_EQ(dpi.GetScale(), 150);
  EXPECT_EQ(dpi.ScaleBack(1155), 770);
}

TEST_F(ToolkitWindowTest, FolderPickerIsCancelledWithoutTheChannel) {
  TestWnd wnd;
  Open(wnd);
  std::wstring chosen = L"x";
  EXPECT_FALSE(ShowFolderPicker(wnd.GetHWND(), L"Select", L"C:\\", chosen));
  EXPECT_TRUE(chosen.empty());
  EXPECT_TRUE(::IsWindowEnabled(wnd.GetHWND()));
  // The same through the shell's dialog.
  ASSERT_EQ(::CoInitialize(nullptr), S_OK);
  IFileOpenDialog* dialog = nullptr;
  ASSERT_EQ(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                               reinterpret_cast<void**>(&dialog)),
            S_OK);
  EXPECT_EQ(dialog->Show(wnd.GetHWND()), HRESULT_FROM_WIN32(ERROR_CANCELLED));
  IShellItem* result = nullptr;
  EXPECT_EQ(dialog->GetResult(&result), E_FAIL);
  dialog->Release();
  ::CoUninitialize();
}
}  // namespace

namespace {
TEST_F(ToolkitWindowTest, OtherThreadsPostTasksToTheWindowsThread) {
  TestWnd wnd;
  Open(wnd);
  const DWORD windowThread = ::GetCurrentThreadId();
  DWORD ranOn = 0;
  std::thread worker([&] {
    EXPECT_TRUE(CPaintManagerUI::PostTask(wnd.GetHWND(), [&] {
      ranOn = ::GetCurrentThreadId();
      wnd.pm().FindControl(L"lblStatus")->SetText(L"KEY_OK");
    }));
  });
  worker.join();
  EXPECT_EQ(ranOn, 0u) << "nothing runs before the window's thread reads its messages";
  ASSERT_TRUE(PumpUntil([&] { return ranOn != 0; }));
  EXPECT_EQ(ranOn, windowThread);
  EXPECT_EQ(wnd.pm().FindControl(L"lblStatus")->GetText(), L"Confirm");

  // A task whose window goes first is dropped unrun; a gone window takes none.
  bool ran = false;
  const HWND hwnd = wnd.GetHWND();
  ASSERT_TRUE(CPaintManagerUI::PostTask(hwnd, [&] { ran = true; }));
  ::DestroyWindow(hwnd);
  PumpFor(20);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(CPaintManagerUI::PostTask(hwnd, [&] { ran = true; }));
}
}  // namespace

namespace {
// The skin linked into the program as a module resource, set up as the plug-in does at start-up: a
// window is built from it with no skin file anywhere.
using ModuleSkinTest = zvxtest::RootTest;

TEST_F(ModuleSkinTest, WindowFromTheSkinInTheModuleResource) {
  CPaintManagerUI::SetInstance(nullptr);
  CPaintManagerUI::SetResourceType(UILIB_ZIPRESOURCE);
  HRSRC res = ::FindResourceW(CPaintManagerUI::GetInstance(), L"IDR_ZIPRES", L"ZIPRES");
  ASSERT_NE(res, nullptr);
  HGLOBAL global = ::LoadResource(CPaintManagerUI::GetInstance(), res);
  const DWORD size = ::SizeofResource(CPaintManagerUI::GetInstance(), res);
  ASSERT_GT(size, 0u);
  CPaintManagerUI::SetResourceZip(::LockResource(global), size);
  ASSERT_EQ(CResourceManager::GetInstance()->LoadResource(L"res.xml"), TRUE);
  ::FreeResource(global);

  DWORD langSize = 0;
  std::unique_ptr<BYTE[]> lang;
  ASSERT_EQ(CResourceManager::GetInstance()->GetResource(CResourceManager::GetInstance()->GetXmlPath(L"en"),
                                                         nullptr, langSize, lang),
            TRUE);
  CResourceManager::GetInstance()->LoadLanguage(reinterpret_cast<const char*>(lang.get()));

  TestWnd wnd;
  ASSERT_NE(wnd.Create(nullptr, L"Test", WS_POPUP | WS_VISIBLE, 0), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return wnd.Has(L"windowinit:root"); }));
  EXPECT_EQ(wnd.pm().FindControl(L"btnOk")->GetText(), L"Confirm");
  ::DestroyWindow(wnd.GetHWND());
  CPaintManagerUI::Term();
}
}  // namespace
