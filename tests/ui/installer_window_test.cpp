// The skeleton both installer windows share (ui/InstallerWindow.h), on the real install and uninstall
// windows over the plug-in's skin, with the test's application object: the class name from the application
// name, Escape and Enter that do nothing, a DPI change, the single-instance check's bring-to-front
// request, which restores, shows and raises the window whether it was minimised or hidden, and GDI objects
// that stay flat across layouts.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fake_launcher_app.h"
#include "temp_root.h"
#include "ui/InstallWnd.h"
#include "ui/InstallerRegistry.h"
#include "ui/LanguageText.h"
#include "ui/SelfMessage.h"
#include "ui/UninstallWnd.h"
#include "ui_test_support.h"
#include "win32/clock.h"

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

// One window of a single test, over the skin in English, shown and laid out. It goes at the end with the
// application's tasks (held ones run first) and the toolkit.
template <typename Window>
class ShownWindow {
 public:
  explicit ShownWindow(uitest::FakeLauncherApp& app) : app_(app), textsLoaded_(Prepare()), window(app) {
    created =
        textsLoaded_ && window.Create(nullptr, L"Game Launcher", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                                      WS_EX_APPWINDOW, 100, 100, CW_USEDEFAULT, CW_USEDEFAULT) != nullptr;
    hwnd = window.GetHWND();
    uitest::PumpFor(50ms);
  }
  ~ShownWindow() {
    app_.holdTasks = false;
    app_.RunHeldTasks();
    app_.StopWorkers();
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
    uitest::PumpFor(10ms);
    DuiLib::CPaintManagerUI::Term();
  }
  ShownWindow(const ShownWindow&) = delete;
  ShownWindow& operator=(const ShownWindow&) = delete;

  template <typename Control>
  Control* Find(const wchar_t* name, const wchar_t* kind) {
    DuiLib::CControlUI* control = window.GetPaintManager()->FindControl(name);
    return control != nullptr ? static_cast<Control*>(control->GetInterface(kind)) : nullptr;
  }

 private:
  static bool Prepare() {
    uitest::SetMachine(R"({"screen": [1920, 1080], "dpi": 96})");
    uitest::UseEmbeddedSkin();
    return LoadLanguageTexts(L"en");
  }
  uitest::FakeLauncherApp& app_;
  const bool textsLoaded_;

 public:
  Window window;
  bool created = false;
  HWND hwnd = nullptr;
};

// The script's install function runs on the window's thread, and the entry points it calls let the window
// take its messages meanwhile: a second start asked for then does not run the function again, and the timer
// that finds the install at 100 leaves the finish page to the function's return.
TEST(InstallWindowScriptCallback, NoSecondCallbackAndNoFinishWhileTheScriptWorks) {
  zvxtest::TempRoot root;
  uitest::FakeLauncherApp app;
  ShownWindow<CInstallWnd> shown(app);
  ASSERT_TRUE(shown.created);
  CInstallWnd& window = shown.window;
  const HWND hwnd = shown.hwnd;
  auto* tab = shown.Find<DuiLib::CTabLayoutUI>(L"wizardTab", L"TabLayout");
  shown.Find<DuiLib::CCheckBoxUI>(L"boxAgreement", L"CheckBox")->SetCheck(true, false);

  const SelfMessageKey& key = GetSelfMessageKey();
  std::vector<int> pagesWhileWorking;
  app.onFire = [&](const std::wstring& name) {
    if (name != L"btnInstall") return;
    ASSERT_TRUE(::PostMessageW(hwnd, WM_START_INSTALL, key.wParam, key.lParam));
    window.SetProgress(100);
    for (int i = 0; i < 5; ++i) {
      win32::AdvanceClock(300ms);  // a tick of the install timer
      DuiLib::CPaintManagerUI::PumpMessages();
      pagesWhileWorking.push_back(tab->GetCurSel());
    }
  };
  ASSERT_TRUE(::PostMessageW(hwnd, WM_START_INSTALL, key.wParam, key.lParam));
  ASSERT_TRUE(uitest::PumpUntil([&] { return !app.Copy(app.fired).empty(); }));
  EXPECT_EQ(pagesWhileWorking, std::vector<int>(5, 2));
  // Returned: the next tick finishes.
  win32::AdvanceClock(300ms);
  EXPECT_TRUE(uitest::PumpUntil([&] { return tab->GetCurSel() == 3; }));
  EXPECT_EQ(app.Copy(app.fired), std::vector<std::wstring>{L"btnInstall"});
}

// The uninstall timer counts the files left on a worker while the script's function deletes them and reports
// its own progress: a count never lowers the value, never brings the bar to 100 by itself (only the script's
// report does), and a count's value that arrives after that report never takes the bar back.
TEST(UninstallWindowScriptCallback, TheCountOfFilesLeftOnlyRaisesTheBarAndNeverFinishesIt) {
  zvxtest::TempRoot root;
  const std::wstring folder = root.windowsPath(L"C:\\Games\\Launcher");
  for (int i = 0; i < 10; ++i)
    zvxtest::WriteHostFile(root.driveC() + "/Games/Launcher/f" + std::to_string(i), "x");
  HKEY key = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, UninstallKey(L"chan").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(
      ::RegSetValueExW(key, L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
      ERROR_SUCCESS);
  ::RegCloseKey(key);

  uitest::FakeLauncherApp app;
  app.holdTasks = true;
  ShownWindow<CUninstallWnd> shown(app);
  ASSERT_TRUE(shown.created);
  CUninstallWnd& window = shown.window;
  const HWND hwnd = shown.hwnd;
  auto* tab = shown.Find<DuiLib::CTabLayoutUI>(L"wizardTab", L"TabLayout");
  auto* bar = shown.Find<DuiLib::CProgressUI>(L"progressUninstall", L"Progress");
  ASSERT_NE(bar, nullptr);

  const auto deleteFiles = [&](int from, int to) {
    for (int i = from; i < to; ++i) ::DeleteFileW((folder + L"\\f" + std::to_wstring(i)).c_str());
  };
  // A tick of the timer, its count run here, its value taken by the window: {bar, page}.
  const auto count = [&] {
    app.RunHeldTasks();
    win32::AdvanceClock(600ms);
    EXPECT_TRUE(uitest::PumpUntil([&] { return app.HeldTasks() > 0; }));
    app.RunHeldTasks();
    uitest::PumpFor(30ms);
    return std::vector<int>{bar->GetValue(), tab->GetCurSel()};
  };
  std::vector<std::vector<int>> seen;
  app.onFire = [&](const std::wstring& name) {
    if (name != L"btnUninstall") return;
    app.RunHeldTasks();  // the count of files at the start
    deleteFiles(0, 3);
    seen.push_back(count());  // 3 of 10 gone
    window.SetProgress(60);
    deleteFiles(3, 5);
    seen.push_back(count());  // half gone, the script said 60
    deleteFiles(5, 10);
    seen.push_back(count());  // all gone, the script still works
    window.SetProgress(100);
    ::PostMessageW(hwnd, WM_UNINSTALL_PROGRESS, 99, GetSelfMessageKey().lParam);  // a count's value, late
    uitest::PumpFor(30ms);
    seen.push_back({bar->GetValue(), tab->GetCurSel()});
  };
  uitest::PostClick(window.GetPaintManager()->FindControl(L"btnUninstall"));
  ASSERT_TRUE(uitest::PumpUntil([&] { return tab->GetCurSel() == 2; }));
  EXPECT_EQ(seen, (std::vector<std::vector<int>>{{30, 1}, {60, 1}, {99, 1}, {100, 1}}));
  EXPECT_EQ(bar->GetValue(), 100);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, InstallerWindowTest,
    ::testing::Values(Kind{"Install", L"QXJLauncherInstaller",
                           [](ILauncherApp& app) { return std::make_unique<CInstallWnd>(app); }},
                      Kind{"Uninstall", L"QXJLauncherUninstaller",
                           [](ILauncherApp& app) { return std::make_unique<CUninstallWnd>(app); }}),
    [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });
}  // namespace
