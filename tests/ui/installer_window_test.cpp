// The skeleton both installer windows share (ui/InstallerWindow.h), on the real install and uninstall
// windows over the plug-in's skin, with the test's application object: the class name from the application
// name, Escape and Enter that do nothing, a DPI change, the single-instance check's bring-to-front
// request, which restores, shows and raises the window whether it was minimised or hidden, and GDI objects
// that stay flat across layouts.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "fake_launcher_app.h"
#include "temp_root.h"
#include "ui/InstallWnd.h"
#include "ui/LanguageText.h"
#include "ui/UninstallWnd.h"
#include "ui_test_support.h"

namespace {
using namespace std::chrono_literals;

struct Kind {
  const char* name;
  const wchar_t* className;
  std::function<std::unique_ptr<CInstallerWindow>(ILauncherApp&)> make;
};

void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }

class InstallerWindowTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    uitest::SetMachine(R"({"screen": [1920, 1080], "dpi": 96})");
    uitest::UseEmbeddedSkin();
    ASSERT_TRUE(LoadLanguageTexts(L"en"));
    window_ = GetParam().make(app_);
    ASSERT_NE(window_->Create(nullptr, L"Game Launcher", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_APPWINDOW,
                              100, 100, CW_USEDEFAULT, CW_USEDEFAULT),
              nullptr);
    hwnd_ = window_->GetHWND();
    uitest::PumpFor(50ms);
  }
  void TearDown() override {
    // The window's tasks end before the window goes.
    app_.StopWorkers();
    if (::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
    uitest::PumpFor(10ms);
    window_.reset();
    DuiLib::CPaintManagerUI::Term();
  }
  int Page() {
    auto* tab = static_cast<DuiLib::CTabLayoutUI*>(
        window_->GetPaintManager()->FindControl(L"wizardTab")->GetInterface(L"TabLayout"));
    return tab != nullptr ? tab->GetCurSel() : -1;
  }

  zvxtest::TempRoot root_;
  uitest::FakeLauncherApp app_;
  std::unique_ptr<CInstallerWindow> window_;
  HWND hwnd_ = nullptr;
};

TEST_P(InstallerWindowTest, ItsClassNameIsTheApplicationsNameAndItsKind) {
  wchar_t name[128] = {};
  ASSERT_GT(::GetClassNameW(hwnd_, name, 128), 0);
  EXPECT_STREQ(name, GetParam().className);
  EXPECT_STREQ(window_->GetWindowClassName(), GetParam().className);
}

TEST_P(InstallerWindowTest, EscapeAndEnterDoNothing) {
  for (WPARAM key : {VK_ESCAPE, VK_RETURN}) {
    ::PostMessageW(hwnd_, WM_KEYDOWN, key, 0);
    ::PostMessageW(hwnd_, WM_KEYUP, key, 0);
    uitest::PumpFor(50ms);
    ASSERT_TRUE(::IsWindow(hwnd_)) << key;
    EXPECT_TRUE(::IsWindowVisible(hwnd_)) << key;
    EXPECT_EQ(Page(), 0) << key;
  }
  EXPECT_EQ(app_.stops.load(), 0);
}

TEST_P(InstallerWindowTest, ADpiChangeSetsTheDpiOfItsContent) {
  for (int dpi : {144, 120, 96}) {
    EXPECT_EQ(::SendMessageW(hwnd_, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), 0), 0);
    EXPECT_EQ(window_->GetPaintManager()->GetDPIObj()->GetDPI(), dpi);
  }
}

TEST_P(InstallerWindowTest, TheBringToFrontRequestRestoresShowsAndRaisesIt) {
  // Another window of the process holds the foreground meanwhile.
  uitest::Inbox other;
  const struct {
    const char* what;
    int show;
  } cases[] = {{"minimised", SW_MINIMIZE}, {"hidden", SW_HIDE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ::ShowWindow(hwnd_, c.show);
    const HWND helper = ::CreateWindowExW(0, L"ZvxTestInbox", L"", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                          nullptr, nullptr);
    ASSERT_TRUE(::SetForegroundWindow(helper));
    EXPECT_TRUE(c.show == SW_MINIMIZE ? ::IsIconic(hwnd_) : !::IsWindowVisible(hwnd_));
    ASSERT_TRUE(::PostMessageW(hwnd_, WM_BRING_TO_FRONT, 0, 0));
    EXPECT_TRUE(uitest::PumpUntil([&] { return ::GetForegroundWindow() == hwnd_; }));
    EXPECT_FALSE(::IsIconic(hwnd_));
    EXPECT_TRUE(::IsWindowVisible(hwnd_));
    EXPECT_EQ(::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST, 0) << "topmost only for a moment";
    EXPECT_EQ(Page(), 0);
    ::DestroyWindow(helper);
  }
}

// Text is measured at every layout (each auto-sized label): the window keeps one measuring context, so GDI
// objects stay flat however often it lays out and switches pages.
TEST_P(InstallerWindowTest, LayoutsAndPageSwitchesLeaveNoGdiObjectBehind) {
  auto* tab = static_cast<DuiLib::CTabLayoutUI*>(
      window_->GetPaintManager()->FindControl(L"wizardTab")->GetInterface(L"TabLayout"));
  ASSERT_NE(tab, nullptr);
  DuiLib::CPaintManagerUI* pm = window_->GetPaintManager();
  const auto passes = [&](int count) {
    for (int i = 0; i < count; ++i) {
      tab->SelectItem(i % tab->GetCount());
      pm->NeedUpdate();
      pm->UpdateLayout();
      ::InvalidateRect(hwnd_, nullptr, FALSE);
      ::UpdateWindow(hwnd_);
    }
    tab->SelectItem(0);
    pm->NeedUpdate();
    pm->UpdateLayout();
  };
  passes(1);
  const DWORD before = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS);
  EXPECT_GT(before, 0u) << "the measuring context";
  passes(200);
  EXPECT_EQ(::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS), before);
  // The window gives its context back when it goes.
  app_.StopWorkers();
  ::DestroyWindow(hwnd_);
  uitest::PumpFor(10ms);
  EXPECT_LT(::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS), before);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, InstallerWindowTest,
    ::testing::Values(Kind{"Install", L"QXJLauncherInstaller",
                           [](ILauncherApp& app) { return std::make_unique<CInstallWnd>(app); }},
                      Kind{"Uninstall", L"QXJLauncherUninstaller",
                           [](ILauncherApp& app) { return std::make_unique<CUninstallWnd>(app); }}),
    [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });
}  // namespace
