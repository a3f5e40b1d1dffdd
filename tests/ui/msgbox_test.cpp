// The message box over a real owner window: its place, its answers, its texts in the chosen language, and
// the rule that a window on its way out closes its boxes with -1 so that no one waits on a box for ever.
#include "ui/MsgBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "pulib/ThreadPool.h"
#include "temp_root.h"
#include "ui/LanguageText.h"
#include "ui/WindowImplBaseEx.h"
#include "ui_test_support.h"
#include "win32/process.h"

namespace {
using namespace std::chrono_literals;

class OwnerWindow : public WindowImplBaseEx {
 protected:
  LPCTSTR GetWindowClassName() const override { return L"ZvxOwnerWindow"; }
  DuiLib::CDuiString GetSkinFile() override {
    return L"<Window size=\"770,440\"><VerticalLayout bkcolor=\"#FF101010\"/></Window>";
  }
};

RECT WindowRect(HWND hwnd) {
  RECT r{0, 0, 0, 0};
  ::GetWindowRect(hwnd, &r);
  return r;
}

// A box window of this process, when one is shown.
HWND FindBox() { return ::FindWindowW(L"msg box", nullptr); }

class MsgBoxTest : public zvxtest::RootTest {
 protected:
  void SetUp() override {
    uitest::SetMachine(R"({"screen": [1920, 1080], "dpi": 96})");
    uitest::UseEmbeddedSkin();
    ASSERT_TRUE(LoadLanguageTexts(L"en"));
  }
  void TearDown() override {
    if (::IsWindow(owner_.GetHWND())) ::DestroyWindow(owner_.GetHWND());
    DuiLib::CPaintManagerUI::Term();
  }
  HWND CreateOwner(int x, int y) {
    HWND hwnd = owner_.Create(nullptr, L"owner", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, x, y, 770, 440);
    uitest::PumpFor(30ms);
    ::SetWindowPos(hwnd, nullptr, x, y, 770, 440, SWP_NOZORDER | SWP_NOACTIVATE);
    return hwnd;
  }

  OwnerWindow owner_;
};

TEST_F(MsgBoxTest, AnswersOkCancelAndACloseFromOutside) {
  const HWND owner = CreateOwner(200, 150);
  const struct {
    bool showCancel;
    bool showOk;
    const char* action;  // "btnOk", "btnCancel", "close", "escape"
    int expected;
  } cases[] = {
      {false, true, "btnOk", 1},  {true, true, "btnOk", 1},   {true, true, "btnCancel", 0},
      {true, true, "close", -1},  {false, true, "close", -1}, {true, true, "escape", 0},
      {false, true, "escape", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + (c.showCancel ? " with Cancel" : " OK only"));
    CMsgBox* box = CMsgBox::Show(owner, L"INSTALL_MSGBOX_QUIT", c.showCancel, c.showOk, L"", L"");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetCancelButton()->IsVisible(), c.showCancel);
    EXPECT_EQ(box->GetOkButton()->IsVisible(), c.showOk);
    const std::string action = c.action;
    if (action == "btnOk") uitest::PostClick(box->GetOkButton());
    if (action == "btnCancel") uitest::PostClick(box->GetCancelButton());
    if (action == "close") box->Close(static_cast<UINT>(-1));
    if (action == "escape") ::PostMessageW(box->GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(static_cast<int>(box->ShowModal()), c.expected);
    EXPECT_EQ(FindBox(), nullptr);
    EXPECT_TRUE(::IsWindowEnabled(owner));
  }
}

TEST_F(MsgBoxTest, LiesOverItsOwnerInsideTheOwnersMonitor) {
  const struct {
    int x;
    int y;
    RECT expected;
  } cases[] = {
      {200, 150, {200, 150, 970, 590}},
      // The owner's right edge passes the monitor's: the box moves left, keeping the owner's size.
      {1500, 100, {1150, 100, 1920, 540}},
  };
  for (const auto& c : cases) {
    const HWND owner = CreateOwner(c.x, c.y);
    CMsgBox* box = CMsgBox::Show(owner, L"INSTALL_MSGBOX_QUIT", true, true, L"", L"");
    ASSERT_NE(box, nullptr);
    const RECT r = WindowRect(box->GetHWND());
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
    EXPECT_TRUE(::IsWindowVisible(box->GetHWND()));
    // The dark layer covers the owner: the root fills the box, the panel sits in its middle.
    box->GetPaintManager()->UpdateLayout();
    const RECT root = box->GetPaintManager()->GetRoot()->GetPos();
    EXPECT_EQ(root.right - root.left, 770);
    EXPECT_EQ(root.bottom - root.top, 440);
    const RECT panel = box->GetOkButton()->GetParent()->GetParent()->GetPos();
    EXPECT_EQ((panel.left + panel.right) / 2, 385);
    EXPECT_NEAR((panel.top + panel.bottom) / 2, 220, 1);
    box->Close(static_cast<UINT>(-1));
    EXPECT_EQ(static_cast<int>(box->ShowModal()), -1);
    ::DestroyWindow(owner);
  }
}

TEST_F(MsgBoxTest, ShowsItsTextsInTheChosenLanguage) {
  ASSERT_TRUE(LoadLanguageTexts(L"de"));
  const HWND owner = CreateOwner(200, 150);
  const struct {
    const wchar_t* message;
    const wchar_t* cancelCaption;
    const wchar_t* okCaption;
    const wchar_t* shownMessage;
    const wchar_t* shownCancel;
    const wchar_t* shownOk;
  } cases[] = {
      // Empty captions keep the layout's keys.
      {L"INSTALL_MSGBOX_QUIT", L"", L"", L"Installation beenden?", L"Abbrechen", L"Bestätigen"},
      {L"DOWNLOAD_FAILED_TIPS", L"REINSTALL", L"RETRY",
       L"Download fehlgeschlagen. Bitte überprüfe deine Netzwerkeinstellungen und versuche es erneut.",
       L"Neu installieren", L" Wiederholen "},
      // A text that is no key stands for itself; one with "%" shows as written: it is never a format.
      {L"100% %s %d %n done", L"Later", L"", L"100% %s %d %n done", L"Later", L"Bestätigen"},
  };
  for (const auto& c : cases) {
    CMsgBox* box = CMsgBox::Show(owner, c.message, true, true, c.cancelCaption, c.okCaption);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(uitest::Text(box->GetTextInfo()), c.shownMessage);
    EXPECT_EQ(uitest::Text(box->GetCancelButton()), c.shownCancel);
    EXPECT_EQ(uitest::Text(box->GetOkButton()), c.shownOk);
    // The title, the panel's first line.
    auto* panel = static_cast<DuiLib::CContainerUI*>(
        box->GetOkButton()->GetParent()->GetParent()->GetInterface(L"Container"));
    EXPECT_EQ(uitest::Text(panel->GetItemAt(0)), L"Hinweis");
    if (*c.okCaption == L'\0') {
      EXPECT_EQ(box->GetOkButton()->GetTextKey(), L"INSTALL_MSGBOX_CONFIRM");
    }
    box->Close(static_cast<UINT>(-1));
    box->ShowModal();
  }
}

TEST_F(MsgBoxTest, AWideCaptionGetsItsOwnTextPadding) {
  const HWND owner = CreateOwner(200, 150);
  const std::wstring wide = L"A caption far wider than the button";
  const struct {
    int dpi;
    const char* language;
    const wchar_t* caption;
    RECT padding;
  } cases[] = {
      {96, "en", wide.c_str(), {12, -15, 14, 0}}, {120, "en", wide.c_str(), {12, -15, 13, 0}},
      {96, "hi", wide.c_str(), {12, -15, 12, 0}}, {144, "hi", wide.c_str(), {12, -15, 10, 0}},
      {96, "id", wide.c_str(), {12, -15, 12, 0}}, {96, "en", L"OK", {10, 0, 10, 0}},
      {144, "tl", L"OK", {10, 0, 10, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dpi) + " " + c.language);
    uitest::SetMachine("{\"dpi\": " + std::to_string(c.dpi) + "}");
    const std::string language = c.language;
    SetUiLanguageSource([language] { return language; });
    CMsgBox* box = CMsgBox::Show(owner, L"INSTALL_MSGBOX_QUIT", true, true, c.caption, c.caption);
    ASSERT_NE(box, nullptr);
    for (DuiLib::CButtonUI* button : {box->GetCancelButton(), box->GetOkButton()}) {
      const RECT p = button->GetTextPadding();
      EXPECT_EQ(p.left, c.padding.left);
      EXPECT_EQ(p.top, c.padding.top);
      EXPECT_EQ(p.right, c.padding.right);
      EXPECT_EQ(p.bottom, c.padding.bottom);
    }
    box->Close(static_cast<UINT>(-1));
    box->ShowModal();
  }
  SetUiLanguageSource(nullptr);
}

CMsgBox* BoxOf(HWND hwnd) {
  return static_cast<CMsgBox*>(
      reinterpret_cast<DuiLib::CWindowWnd*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
}

TEST_F(MsgBoxTest, AWorkersBoxIsShownOnTheWindowsThreadAndAnswered) {
  CreateOwner(200, 150);
  uitest::Inbox inbox;
  DWORD boxThread = 0;
  // Once the box shows, a click on OK arrives through the window's own queue, inside the box's modal loop.
  std::thread user = uitest::WhenReady([] { return FindBox() != nullptr; },
                                       [&] {
                                         inbox.Post([&] {
                                           CMsgBox* box = BoxOf(FindBox());
                                           boxThread = ::GetWindowThreadProcessId(box->GetHWND(), nullptr);
                                           EXPECT_EQ(uitest::Text(box->GetOkButton()), L" Retry ");
                                           uitest::PostClick(box->GetOkButton());
                                         });
                                       });
  std::future<int> answer = std::async(std::launch::async, [this] {
    return owner_.AskMsgBox(L"DOWNLOAD_FAILED_TIPS", true, true, L"REINSTALL", L"RETRY");
  });
  ASSERT_TRUE(uitest::PumpUntil([&] { return answer.wait_for(0s) == std::future_status::ready; }));
  user.join();
  EXPECT_EQ(answer.get(), 1);
  EXPECT_EQ(boxThread, ::GetCurrentThreadId());
}

// Every way out: the window's exit path, its destruction, the application's stop before it joins its workers;
// whether the box is shown already (the exit then runs inside the box's modal loop, as the window's own
// handlers do) or its request still waits in the queue of a window's thread that does not pump.
TEST_F(MsgBoxTest, AWindowOnItsWayOutAnswersMinusOneToEveryWaitingWorker) {
  const struct {
    const char* exit;
    bool shown;
  } cases[] = {
      {"CloseMsgBoxes", true},  {"CloseMsgBoxes", false}, {"DestroyWindow", true},
      {"DestroyWindow", false}, {"ShutdownAll", true},    {"ShutdownAll", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.exit) + (c.shown ? " shown" : " queued"));
    OwnerWindow owner;
    ASSERT_NE(owner.Create(nullptr, L"owner", WS_VISIBLE, 0, 100, 100, 770, 440), nullptr);
    PULIB::CThreadPool pool;
    pool.Start(1);
    std::promise<int> answer;
    std::future<int> answered = answer.get_future();
    pool.Enqueue([&] { answer.set_value(owner.AskMsgBox(L"DOWNLOAD_FAILED_TIPS", true, true)); });
    // The way out, as the application takes it: close the boxes, then join the workers on the window's
    // thread without pumping.
    std::atomic<bool> out{false};
    auto wayOut = [&] {
      const std::string exit = c.exit;
      if (exit == "CloseMsgBoxes") owner.CloseMsgBoxes();
      if (exit == "DestroyWindow") ::DestroyWindow(owner.GetHWND());
      if (exit == "ShutdownAll") CMsgBoxHost::ShutdownAll();
      if (answered.wait_for(5s) != std::future_status::ready) {
        // The join below would wait for ever.
        ADD_FAILURE() << "the worker still waits on its box";
        std::fflush(nullptr);
        std::_Exit(1);
      }
      pool.Stop(false);
      out = true;
    };
    uitest::Inbox inbox;
    std::thread user;
    if (c.shown) {
      user = uitest::WhenReady([] { return FindBox() != nullptr; }, [&] { inbox.Post(wayOut); });
      ASSERT_TRUE(uitest::PumpUntil([&] { return out.load(); }));
      user.join();
    } else {
      std::this_thread::sleep_for(50ms);
      EXPECT_EQ(FindBox(), nullptr);
      wayOut();
    }
    EXPECT_EQ(answered.get(), -1);
    // A box asked for afterwards answers -1 at once, from a worker and on the window's thread alike.
    EXPECT_EQ(owner.AskMsgBox(L"INSTALL_MSGBOX_QUIT", true, true), -1);
    EXPECT_EQ(
        std::async(std::launch::async, [&] { return owner.AskMsgBox(L"INSTALL_MSGBOX_QUIT", true, true); })
            .get(),
        -1);
    ASSERT_TRUE(uitest::PumpUntil([] { return FindBox() == nullptr; }));
    if (::IsWindow(owner.GetHWND())) ::DestroyWindow(owner.GetHWND());
  }
}

TEST_F(MsgBoxTest, AnExitFromInsideAModalBoxEndsItWithMinusOne) {
  CreateOwner(200, 150);
  // The window's own thread asks; while the box runs, a message to the owner takes a way out.
  ::SetTimer(owner_.GetHWND(), 7, 20, nullptr);
  struct Exit : DuiLib::IMessageFilterUI {
    OwnerWindow* owner;
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM, bool& bHandled) override {
      if (uMsg == WM_TIMER && wParam == 7) {
        ::KillTimer(owner->GetHWND(), 7);
        owner->CloseMsgBoxes();
        bHandled = true;
      }
      return 0;
    }
  } exit;
  exit.owner = &owner_;
  owner_.GetPaintManager()->AddMessageFilter(&exit);
  EXPECT_EQ(owner_.AskMsgBox(L"INSTALL_MSGBOX_QUIT", true, true), -1);
  EXPECT_EQ(FindBox(), nullptr);
  owner_.GetPaintManager()->RemoveMessageFilter(&exit);
}
}  // namespace
