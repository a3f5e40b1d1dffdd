// The tooltip window under its owner control, and the carousel: page switches, drags, the threshold.
#include <gtest/gtest.h>

#include <vector>

#include "temp_root.h"
#include "ui/BannerLayout.h"
#include "ui/CustomToolTipWnd.h"
#include "ui_test_support.h"

namespace {
using namespace std::chrono_literals;
using DuiLib::CBannerLayoutUI;
using DuiLib::CControlUI;

// A window built from XML text, recording its notifications.
class HostWindow : public DuiLib::WindowImplBase {
 public:
  // The XML text itself serves as the skin file, through GetSkinFile.
  explicit HostWindow(std::wstring xml) : xml_(std::move(xml)) {}
  // Each carousel select note is stored as (wParam, lParam); the tests show these as (new page,
  // previous page), for example (2, 0) on a switch from 0 to 2.
  void Notify(DuiLib::TNotifyUI& msg) override {
    if (msg.sType == DUI_MSGTYPE_BANNERSELECT)
      selects.push_back({static_cast<int>(msg.wParam), static_cast<int>(msg.lParam)});
    // Base handling still runs for every note.
    WindowImplBase::Notify(msg);
  }
  std::vector<std::pair<int, int>> selects;

 protected:
  LPCTSTR GetWindowClassName() const override { return L"ZvxHostWindow"; }
  DuiLib::CDuiString GetSkinFile() override { return xml_; }

 private:
  std::wstring xml_;
};

// Each edge is checked separately, so a failure names the edge that differs.
void ExpectRect(const RECT& r, int left, int top, int right, int bottom) {
  EXPECT_EQ(r.left, left);
  EXPECT_EQ(r.top, top);
  EXPECT_EQ(r.right, right);
  EXPECT_EQ(r.bottom, bottom);
}

class ToolTipTest : public zvxtest::RootTest {};

TEST_F(ToolTipTest, KeepsItsLayoutSizeCentredUnderTheOwnerControl) {
  HostWindow host(
      L"<Window size=\"400,300\"><VerticalLayout>"
      L"<Button name=\"help\" float=\"true\" pos=\"100,50,180,80\" tooltip=\"Choose where to install\"/>"
      L"</VerticalLayout></Window>");
  // The host's client area starts at screen 200,150.
  ASSERT_NE(host.Create(nullptr, L"host", WS_VISIBLE, 0, 200, 150, 400, 300), nullptr);
  host.GetPaintManager()->UpdateLayout();
  CControlUI* owner = host.GetPaintManager()->FindControl(L"help");
  ASSERT_NE(owner, nullptr);

  DuiLib::CCustomToolTipWnd tip(owner);
  // Created with zero size; Init's layout provides the real size.
  ASSERT_NE(tip.Create(host.GetHWND(), L"", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0), nullptr);
  tip.Init(L"<Window size=\"160,36\"><HorizontalLayout><Label name=\"content\"/>"
           L"<Label name=\"fixed\" text=\"stays\"/></HorizontalLayout></Window>",
           42);
  EXPECT_EQ(tip.GetValue(), 42);
  ::SetWindowPos(tip.GetHWND(), nullptr, 0, 0, 1, 1, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  RECT r{0, 0, 0, 0};
  ::GetWindowRect(tip.GetHWND(), &r);
  // The control spans 300..380 on the screen (the host's client starts at 200): centre 340, bottom 230.
  ExpectRect(r, 340 - 80, 150 + 80, 340 + 80, 150 + 80 + 36);
  // "content" takes the owner's tooltip text, while "fixed" keeps its own text from the XML.
  EXPECT_EQ(uitest::Text(tip.GetPaintManager()->FindControl(L"content")), L"Choose where to install");
  EXPECT_EQ(uitest::Text(tip.GetPaintManager()->FindControl(L"fixed")), L"stays");
  // Any later move keeps it there.
  ::SetWindowPos(tip.GetHWND(), nullptr, 5, 5, 500, 500, SWP_NOZORDER | SWP_NOACTIVATE);
  ::GetWindowRect(tip.GetHWND(), &r);
  // 340 - 80 = 260 and 340 + 80 = 420; top 230 and bottom 230 + 36 = 266, unchanged by the 500 x
  // 500 request.
  ExpectRect(r, 260, 230, 420, 266);
  ::DestroyWindow(tip.GetHWND());
  ::DestroyWindow(host.GetHWND());
}

class CarouselTest : public zvxtest::RootTest {
 protected:
  // Registration comes before any window parses the "Carousel" tag.
  void SetUp() override { CBannerLayoutUI::RegisterControlClass(); }
  void TearDown() override {
    // Loop tests already destroy their windows, so only a live one is destroyed here.
    if (host_ && ::IsWindow(host_->GetHWND())) ::DestroyWindow(host_->GetHWND());
  }
  // A 300 x 200 window whose carousel holds three pages; the page given is the current one.
  CBannerLayoutUI* Open(int selected, const std::string& machine = R"({"dpi": 96})") {
    // The machine record is set before the window is created, so the window and the DPI call below
    // read it.
    uitest::SetMachine(machine);
    host_ = std::make_unique<HostWindow>(L"<Window size=\"300,200\"><Carousel name=\"banner\" selectedid=\"" +
                                         std::to_wstring(selected) +
                                         L"\"><Control name=\"p0\"/><Control name=\"p1\"/>"
                                         L"<Control name=\"p2\"/></Carousel></Window>");
    EXPECT_NE(host_->Create(nullptr, L"host", WS_VISIBLE, 0, 100, 100, 300, 200), nullptr);
    DuiLib::CPaintManagerUI* pm = host_->GetPaintManager();
    // The manager is given the main monitor's DPI, which the machine record sets, so the threshold
    // follows it.
    pm->SetDPI(DuiLib::CDPI::GetMainMonitorDPI());
    ::SetWindowPos(host_->GetHWND(), nullptr, 0, 0, 300, 200, SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
    // Layout is forced now so that page positions are valid as soon as Open returns.
    pm->UpdateLayout();
    auto* banner = static_cast<CBannerLayoutUI*>(pm->FindControl(L"banner")->GetInterface(L"BannerLayout"));
    EXPECT_NE(banner, nullptr);
    return banner;
  }
  CControlUI* Page(int i) { return host_->GetPaintManager()->FindControl((L"p" + std::to_wstring(i)).c_str()); }
  // Only the button press carries wParam 1; a move or a release is posted with 0.
  void Mouse(UINT msg, int x, int y) {
    ::PostMessageW(host_->GetHWND(), msg, msg == WM_LBUTTONDOWN ? 1 : 0, MAKELPARAM(x, y));
    // A 5 ms pump dispatches the posted message, so callers can check the state immediately
    // afterwards.
    uitest::PumpFor(5ms);
  }
  bool WaitStill(CBannerLayoutUI* banner) {
    return uitest::PumpUntil([&] { return !banner->IsAnimating(); }, 2s);
  }
  void ExpectOnlyPage(int i) {
    // Every page except i must be hidden.
    for (int p = 0; p < 3; ++p) EXPECT_EQ(Page(p)->IsVisible(), p == i) << "page " << p;
    host_->GetPaintManager()->UpdateLayout();
    ExpectRect(Page(i)->GetPos(), 0, 0, 300, 200);
  }
  std::unique_ptr<HostWindow> host_;
};

TEST_F(CarouselTest, SelectingAPageSlidesToItAndRefusesWhileSliding) {
  CBannerLayoutUI* banner = Open(0);
  // The current page is accepted at once and no slide starts.
  EXPECT_TRUE(banner->SelectItem(0));  // the current page
  EXPECT_FALSE(banner->IsAnimating());
  EXPECT_FALSE(banner->SelectItem(3));
  EXPECT_FALSE(banner->SelectItem(-1));
  // False here means the switch has started rather than finished: a slide runs and one note (2, 0)
  // is sent.
  EXPECT_FALSE(banner->SelectItem(2));
  EXPECT_TRUE(banner->IsAnimating());
  ASSERT_EQ(host_->selects.size(), 1u);
  EXPECT_EQ(host_->selects[0], std::make_pair(2, 0));
  // Both pages move side by side: the new one comes in from the right.
  uitest::PumpUntil([&] { return banner->GetCurrentFrame(CBannerLayoutUI::kSwitchAnimation) >= 2; });
  const RECT out = Page(0)->GetPos();
  const RECT in = Page(2)->GetPos();
  EXPECT_LT(out.left, 0);
  // The two pages stay one width (300) apart.
  EXPECT_EQ(in.left, out.left + 300);
  EXPECT_FALSE(Page(1)->IsVisible());
  // Refused while sliding; nothing changes.
  EXPECT_FALSE(banner->SelectItem(1));
  EXPECT_EQ(host_->selects.size(), 1u);
  ASSERT_TRUE(WaitStill(banner));
  EXPECT_EQ(banner->GetCurSel(), 2);
  ExpectOnlyPage(2);
  // Backwards: from the left.
  EXPECT_FALSE(banner->SelectItem(1, true));
  uitest::PumpUntil([&] { return banner->GetCurrentFrame(CBannerLayoutUI::kSwitchAnimation) >= 2; });
  EXPECT_GT(Page(2)->GetPos().left, 0);
  EXPECT_EQ(Page(1)->GetPos().left, Page(2)->GetPos().left - 300);
  ASSERT_TRUE(WaitStill(banner));
  EXPECT_EQ(banner->GetCurSel(), 1);
  ExpectOnlyPage(1);
}

TEST_F(CarouselTest, DragsAimAroundTheEndsAndSlideBackBeforeTheThreshold) {
  const struct {
    int start;
    int dx;  // one move
    int aimed;
    int endsOn;
  } cases[] = {
      {2, -40, 0, 2},  // left from the last page aims at page 0; released early, it slides back
      {0, 40, 2, 0},   // right from page 0 aims at the last page
      {1, -99, 2, 1},  // just below the threshold
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("from page " + std::to_string(c.start) + " by " + std::to_string(c.dx));
    CBannerLayoutUI* banner = Open(c.start);
    Mouse(WM_LBUTTONDOWN, 150, 100);
    // The press alone starts a drag.
    EXPECT_TRUE(banner->IsMouseMove());
    Mouse(WM_MOUSEMOVE, 150 + c.dx, 100);
    EXPECT_EQ(banner->GetTargetIndex(), c.aimed);
    EXPECT_TRUE(Page(c.aimed)->IsVisible());
    // The current page follows the mouse by dx, and the aimed page sits one width away on the
    // opposite side: for dx = -40 it is at 260.
    EXPECT_EQ(Page(c.start)->GetPos().left, c.dx);
    EXPECT_EQ(Page(c.aimed)->GetPos().left, c.dx + (c.dx < 0 ? 300 : -300));
    // SelectItem is refused during a drag.
    EXPECT_FALSE(banner->SelectItem((c.start + 1) % 3));
    Mouse(WM_LBUTTONUP, 150 + c.dx, 100);
    EXPECT_FALSE(banner->IsMouseMove());
    ASSERT_TRUE(WaitStill(banner));
    EXPECT_EQ(banner->GetCurSel(), c.endsOn);
    ExpectOnlyPage(c.endsOn);
    // A slide-back sends no select note.
    EXPECT_TRUE(host_->selects.empty());
    ::DestroyWindow(host_->GetHWND());
  }
}

TEST_F(CarouselTest, ADragThatReachesTheThresholdChangesThePage) {
  const struct {
    const char* machine;
    int threshold;
  } cases[] = {{R"({"dpi": 96})", 100}, {R"({"dpi": 144})", 150}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine);
    CBannerLayoutUI* banner = Open(1, c.machine);
    EXPECT_EQ(banner->GetDragThreshold(), c.threshold);
    Mouse(WM_LBUTTONDOWN, 200, 100);
    // Moves that stay below the threshold follow the mouse.
    Mouse(WM_MOUSEMOVE, 200 - (c.threshold - 1), 100);
    EXPECT_TRUE(banner->IsMouseMove());
    EXPECT_TRUE(host_->selects.empty());
    // Reaching the threshold exactly ends the drag and sends the note (2, 1) before the button is
    // released.
    Mouse(WM_MOUSEMOVE, 200 - c.threshold, 100);
    EXPECT_FALSE(banner->IsMouseMove());
    ASSERT_EQ(host_->selects.size(), 1u);
    EXPECT_EQ(host_->selects[0], std::make_pair(2, 1));
    Mouse(WM_LBUTTONUP, 200 - c.threshold, 100);
    ASSERT_TRUE(WaitStill(banner));
    EXPECT_EQ(banner->GetCurSel(), 2);
    ExpectOnlyPage(2);
    ::DestroyWindow(host_->GetHWND());
  }
}

TEST_F(CarouselTest, ADragThatTurnsRoundBringsInThePageItEndsOn) {
  CBannerLayoutUI* banner = Open(1);
  Mouse(WM_LBUTTONDOWN, 150, 100);
  Mouse(WM_MOUSEMOVE, 120, 100);  // aims at page 2
  EXPECT_EQ(banner->GetTargetIndex(), 2);
  // The offset turns round from -30 to +120, past the threshold, so page 0 is aimed at and
  // announced.
  Mouse(WM_MOUSEMOVE, 270, 100);  // turns round: offset +120, aims at page 0
  ASSERT_EQ(host_->selects.size(), 1u);
  EXPECT_EQ(host_->selects[0], std::make_pair(0, 1));
  Mouse(WM_LBUTTONUP, 270, 100);
  ASSERT_TRUE(WaitStill(banner));
  EXPECT_EQ(banner->GetCurSel(), 0);
  ExpectOnlyPage(0);
}

TEST_F(CarouselTest, RemovingThePagesEndsASlide) {
  CBannerLayoutUI* banner = Open(0);
  EXPECT_FALSE(banner->SelectItem(1));
  // Removing the pages stops the slide and leaves no page current.
  banner->RemoveAll();
  EXPECT_FALSE(banner->IsAnimating());
  EXPECT_EQ(banner->GetCount(), 0);
  uitest::PumpFor(400ms);
  EXPECT_EQ(banner->GetCurSel(), -1);
}
}  // namespace
