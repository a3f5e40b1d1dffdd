/*
 * Tests DisplayUtils against a machine that win32::UpdateMachineFile describes: two monitors, one
 * of them at 144 DPI, a DPI-awareness setting and a UI language. The fixture registers a plain
 * window class, makes windows through Window and destroys every one of them in TearDown. Rects are
 * compared as text, so a failure prints all four edges.
 */
#include <gtest/gtest.h>

#include <string>

#include "pulib/DisplayUtils.h"
#include "temp_root.h"
#include "win32/system.h"
#include "win32/window.h"

namespace {
// Lets the monitor entries below be compared with their expected rects directly.
bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::string Text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// Two monitors: the primary at the origin, a second one to its left.
class DisplayTest : public zvxtest::RootTest {
 protected:
  void SetUp() override {
    // Only the primary gives a dpi, 144, which is a 1.5 scale. The left monitor gives none, and
    // the DPI test expects 1.0 for windows there.
    ASSERT_TRUE(win32::UpdateMachineFile(R"({"monitors": [{"rect": [0, 0, 1920, 1080], "dpi": 144},
                                                         {"rect": [-1280, 0, 0, 1024]}],
                                            "dpi_awareness": 2})"));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"ZvxDisplayTest";
    // The result is not checked; the class name is the one that Window uses for every window.
    RegisterClassExW(&wc);
  }
  void TearDown() override {
    for (HWND w : windows_) DestroyWindow(w);
  }
  HWND Window(int x, int y, int width, int height, DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE) {
    const HWND w = CreateWindowExW(0, L"ZvxDisplayTest", L"", style, x, y, width, height, nullptr, nullptr,
                                   nullptr, nullptr);
    windows_.push_back(w);
    return w;
  }
  std::vector<HWND> windows_;
};

TEST_F(DisplayTest, MonitorOfAWindowAndFittingItInside) {
  const RECT primary{0, 0, 1920, 1080}, left{-1280, 0, 0, 1024}, none{0, 0, 0, 0};
  // Worked from the cases: at x 1800 a 400-wide window ends at 2200, past 1920, so it moves to
  // 1920 - 400 = 1520. At y 900 it ends at 1200, so it rises to 1080 - 300 = 780, or 1024 - 300 =
  // 724 on the left monitor. Off every monitor, the monitor rect is empty and the fitted rect is
  // the window's size at the origin.
  const struct {
    int x, y, width, height;
    RECT monitor, fitted;
  } cases[] = {
      {100, 100, 400, 300, primary, {100, 100, 500, 400}},
      {1800, 100, 400, 300, primary, {1520, 100, 1920, 400}},
      {1800, 900, 400, 300, primary, {1520, 780, 1920, 1080}},
      {-300, 100, 400, 300, primary, {0, 100, 400, 400}},  // the primary is enumerated first
      {-900, 900, 400, 300, left, {-900, 724, -500, 1024}},
      {5000, 5000, 400, 300, none, {0, 0, 400, 300}},
  };
  for (const auto& c : cases) {
    const HWND w = Window(c.x, c.y, c.width, c.height);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Text(GetMonitorRectOfWindow(w)), Text(c.monitor)) << c.x << "," << c.y;
    EXPECT_EQ(Text(FitRectToMonitor(w)), Text(c.fitted)) << c.x << "," << c.y;
  }
  std::vector<MonitorEntry> monitors;
  // EnumMonitorProc appends one entry per monitor to the vector passed as LPARAM, the primary
  // first.
  EnumDisplayMonitors(nullptr, nullptr, EnumMonitorProc, reinterpret_cast<LPARAM>(&monitors));
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_TRUE(monitors[0].primary && monitors[0].rect == primary);
  EXPECT_TRUE(!monitors[1].primary && monitors[1].rect == left);
}

TEST_F(DisplayTest, DpiScaleOfAPerMonitorAwareProcess) {
  EXPECT_TRUE(QueryDpiAwareness());
  EXPECT_FLOAT_EQ(GetWindowDpiScale(Window(100, 100, 10, 10)), 1.5f);
  // A window on the left monitor, which gives no dpi of its own.
  EXPECT_FLOAT_EQ(GetWindowDpiScale(Window(-900, 100, 10, 10)), 1.0f);
  EXPECT_FLOAT_EQ(GetWindowDpiScale(nullptr), 1.5f) << "the system DPI";
}

TEST_F(DisplayTest, BringWindowToFrontRestoresShowsAndRaises) {
  const HWND minimized = Window(10, 10, 100, 100);
  ShowWindow(minimized, SW_MINIMIZE);
  const HWND hidden = Window(10, 10, 100, 100, WS_OVERLAPPEDWINDOW);
  for (HWND w : {minimized, hidden}) {
    BringWindowToFront(w);
    EXPECT_FALSE(IsIconic(w));
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_EQ(GetForegroundWindow(), w);
    EXPECT_EQ(GetWindowLongPtrW(w, GWL_EXSTYLE) & WS_EX_TOPMOST, 0) << "topmost only for a moment";
  }
}

TEST_F(DisplayTest, UiLanguageCodes) {
  const struct {
    int language;
    const wchar_t* code;
  } cases[] = {
      {0x0409, L"en"},    {0x0809, L"en"},    {0x0407, L"de"},    {0x0804, L"zh_CN"}, {0x1004, L"zh_CN"},
      {0x0C04, L"zh_TW"}, {0x0404, L"zh_TW"}, {0x0416, L"pt_BR"}, {0x0816, L"pt_BR"}, {0x0421, L"id"},
      {0x0464, L"tl"},    {0x0813, nullptr},  {0x0405, nullptr},
  };
  for (const auto& c : cases) {
    // The language id is written as a decimal number. 0x0813 and 0x0405 have no code: the call
    // returns false and clears the output, as the "stale" start value shows.
    ASSERT_TRUE(win32::UpdateMachineFile("{\"ui_language\": " + std::to_string(c.language) + "}"));
    std::wstring code = L"stale";
    EXPECT_EQ(GetUiLanguageCode(code), c.code != nullptr) << std::hex << c.language;
    EXPECT_EQ(code, c.code != nullptr ? c.code : L"") << std::hex << c.language;
  }
}
}  // namespace
