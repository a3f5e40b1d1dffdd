// The window base sizes a window on its first layout: the layout's size scaled by the DPI, kept inside the
// monitor, before the derived window's hook runs; content that the monitor made the window too small for is
// laid out at the scale that fits. The process is per-monitor DPI aware, so each window asks for its DPI.
#include <gtest/gtest.h>

#include "pulib/DisplayUtils.h"
#include "temp_root.h"
#include "ui/WindowImplBaseEx.h"
#include "ui_test_support.h"

namespace {
// The process is per-monitor DPI aware (asked once, by the first window of any test of this program), so
// that each window takes the DPI of its case's machine.
class PerMonitorAware : public ::testing::Environment {
 public:
  void SetUp() override {
    zvxtest::TempRoot root;
    uitest::SetMachine(R"({"dpi_awareness": 2})");
    ASSERT_TRUE(QueryDpiAwareness());
  }
};
[[maybe_unused]] const auto* const kAware = ::testing::AddGlobalTestEnvironment(new PerMonitorAware);

// A window of a 770 x 440 layout that records its rectangle when the hook runs and does not centre itself.
class SizedWindow : public WindowImplBaseEx {
 public:
  void OnWindowInitialized() override {
    ++hookCalls;
    ::GetWindowRect(m_hWnd, &atHook);
    dpiAtHook = m_pm.GetDPIObj()->GetDPI();
  }
  int hookCalls = 0;
  RECT atHook{0, 0, 0, 0};
  int dpiAtHook = 0;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ZvxSizedWindow"; }
  DuiLib::CDuiString GetSkinFile() override {
    return L"<Window size=\"770,440\" caption=\"0,0,0,60\"><VerticalLayout name=\"root\"/></Window>";
  }
};

struct SizingCase {
  const char* name;
  const char* machine;
  POINT created;
  RECT expected;
  int contentDpi;  // the scale the content is laid out at
};

void PrintTo(const SizingCase& c, std::ostream* os) { *os << c.name; }

class WindowBaseSizing : public ::testing::TestWithParam<SizingCase> {
 protected:
  zvxtest::TempRoot root_;
};

TEST_P(WindowBaseSizing, FitsTheScaledLayoutIntoTheMonitorBeforeTheHook) {
  const SizingCase& c = GetParam();
  uitest::SetMachine(c.machine);
  SizedWindow window;
  ASSERT_NE(window.Create(nullptr, L"sized", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_APPWINDOW, c.created.x,
                          c.created.y, CW_USEDEFAULT, CW_USEDEFAULT),
            nullptr);
  ASSERT_TRUE(uitest::PumpUntil([&] { return window.hookCalls > 0; }));
  uitest::PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(window.hookCalls, 1);
  RECT now{0, 0, 0, 0};
  ::GetWindowRect(window.GetHWND(), &now);
  for (const RECT& r : {window.atHook, now}) {
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
  EXPECT_EQ(window.dpiAtHook, c.contentDpi);
  ::DestroyWindow(window.GetHWND());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowBaseSizing,
    ::testing::Values(
        // 100 %: the layout's size at the window's place.
        SizingCase{"Dpi96", R"({"screen": [1920, 1080], "dpi": 96})", {100, 100}, {100, 100, 870, 540}, 96},
        // 125 %: 962 x 550 (962.5 truncated); the content at 119 DPI, as at 120 its 963 would pass the 962.
        SizingCase{
            "Dpi120", R"({"screen": [1920, 1080], "dpi": 120})", {100, 100}, {100, 100, 1062, 650}, 119},
        // 150 %: 1155 x 660.
        SizingCase{
            "Dpi144", R"({"screen": [1920, 1080], "dpi": 144})", {100, 100}, {100, 100, 1255, 760}, 144},
        // 150 % on 1024 x 768: too wide, so x 10 and the monitor's width less 20; the height fits. The
        // content is laid out at 125 DPI: 770 x 125 / 96 = 1003 fits in 1004.
        SizingCase{"Dpi144On1024x768",
                   R"({"screen": [1024, 768], "dpi": 144})",
                   {100, 100},
                   {10, 100, 1014, 760},
                   125},
        // Too high as well: y 10 and the monitor's height less 20; 440 x 125 / 96 = 573 fits 580.
        SizingCase{"Dpi144On1024x600",
                   R"({"screen": [1024, 600], "dpi": 144})",
                   {100, 100},
                   {10, 10, 1014, 590},
                   125},
        // A scale below 1 is raised to the layout's size.
        SizingCase{"Dpi72", R"({"screen": [1920, 1080], "dpi": 72})", {100, 100}, {100, 100, 870, 540}, 72},
        // The right edge would pass the monitor's: x = (1920 - 770) / 2.
        SizingCase{
            "RightEdge", R"({"screen": [1920, 1080], "dpi": 96})", {1500, 100}, {575, 100, 1345, 540}, 96},
        // The bottom edge likewise: y = (1080 - 660) / 2 at 150 %.
        SizingCase{"BottomEdgeDpi144",
                   R"({"screen": [1920, 1080], "dpi": 144})",
                   {100, 600},
                   {100, 210, 1255, 870},
                   144},
        // A second monitor right of the first: its right edge counts, and the re-centring uses the screen
        // coordinate, not the monitor's own left edge.
        SizingCase{"SecondMonitor",
                   R"({"monitors": [{"rect": [0, 0, 1920, 1080]}, {"rect": [1920, 0, 3200, 1024]}]})",
                   {2800, 100},
                   {1215, 100, 1985, 540},
                   96}),
    [](const ::testing::TestParamInfo<SizingCase>& info) { return std::string(info.param.name); });
}  // namespace
