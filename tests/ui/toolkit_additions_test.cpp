/*
 * Tests two toolkit additions, each in a window built from XML text: the carousel and the custom
 * tooltip window. CarouselTest registers the carousel, opens a 300 x 200 window, waits for its
 * init note and reaches the carousel through its "BannerLayout" interface. Drag only posts mouse
 * messages, which take effect once PumpUntil or PumpFor dispatches them, so every drag is followed
 * by a pump. Selects counts the "bannerselect" notes that the window records. The tooltip test
 * checks that the tip keeps its layout size and sits centred under its owner control, whatever
 * size is asked for.
 */
#include <gtest/gtest.h>

#include "BannerLayoutUI.h"
#include "CustomToolTipWnd.h"
#include "temp_root.h"
#include "test_skin.h"

namespace {
using namespace DuiLib;
using duitest::PumpFor;
using duitest::PumpUntil;
using duitest::TestWnd;

// Three pages in a carousel 100 pixels high; the trailing Control takes the rest of the 200-pixel
// height, so y = 50 lies on the carousel.
const wchar_t* const kCarousel =
    LR"(<Window size="300,200">
  <VerticalLayout name="root">
    <Carousel name="banner" height="100">
      <VerticalLayout name="page0"><Label name="l0" text="zero"/></VerticalLayout>
      <VerticalLayout name="page1"><Label name="l1" text="one"/></VerticalLayout>
      <VerticalLayout name="page2"><Label name="l2" text="two"/></VerticalLayout>
    </Carousel>
    <Control/>
  </VerticalLayout>
</Window>)";

class CarouselTest : public zvxtest::RootTest {
 protected:
  void SetUp() override {
    CBannerLayoutUI::Register();
    ASSERT_NE(wnd.Create(nullptr, L"Carousel", WS_POPUP | WS_VISIBLE, 0), nullptr);
    // Controls are looked up only after the window has recorded "windowinit:root", so FindControl
    // sees the built layout.
    ASSERT_TRUE(PumpUntil([&] { return wnd.Has(L"windowinit:root"); }));
    banner = static_cast<CBannerLayoutUI*>(wnd.pm().FindControl(L"banner")->GetInterface(L"BannerLayout"));
    ASSERT_NE(banner, nullptr);
  }
  // wParam 1 marks the left button held for the press and each move; the release lands on the last
  // move, or on fromX when there are no moves.
  void Drag(int fromX, std::initializer_list<int> moves) {
    const HWND hwnd = wnd.GetHWND();
    ::PostMessageW(hwnd, WM_LBUTTONDOWN, 1, MAKELPARAM(fromX, 50));
    for (int x : moves) ::PostMessageW(hwnd, WM_MOUSEMOVE, 1, MAKELPARAM(x, 50));
    ::PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(moves.size() ? *(moves.end() - 1) : fromX, 50));
  }
  // A page counts as settled only when neither a slide nor a drag is in progress.
  bool Settled() { return !banner->IsAnimating() && !banner->IsMouseMove(); }
  int Selects() {
    int n = 0;
    // Each matching note adds 1, because the comparison converts to 0 or 1.
    for (const auto& note : wnd.notes) n += note == L"bannerselect:banner";
    return n;
  }

  TestWnd wnd{L"ZvxCarouselWnd", kCarousel};
  CBannerLayoutUI* banner = nullptr;
};

TEST_F(CarouselTest, SelectItemSlidesToThePage) {
  EXPECT_STREQ(banner->GetClass(), L"BannerLayoutUI");
  EXPECT_EQ(banner->GetCurSel(), 0);
  // Selecting the current page succeeds at once without a slide; index 3 is past the three pages.
  EXPECT_TRUE(banner->SelectItem(0));
  EXPECT_FALSE(banner->SelectItem(3));
  EXPECT_FALSE(banner->SelectItem(2)) << "another page starts the switch";
  EXPECT_TRUE(banner->IsAnimating());
  EXPECT_EQ(Selects(), 1);
  EXPECT_FALSE(banner->SelectItem(1)) << "refused while animating";
  ASSERT_TRUE(PumpUntil([&] { return Settled(); }));
  EXPECT_EQ(banner->GetCurSel(), 2);
  EXPECT_EQ(Selects(), 1);
  // Layout runs on later messages, so positions are read only after a short pump.
  PumpFor(20);
  const RECT& page = wnd.pm().FindControl(L"page2")->GetPos();
  EXPECT_EQ(page.left, 0);
  EXPECT_EQ(page.right, 300);
  EXPECT_FALSE(wnd.pm().FindControl(L"page0")->IsVisible());
}

TEST_F(CarouselTest, DragsChangeThePageOrSlideBack) {
  // A short drag (below 100 pixels at 96 DPI) slides back.
  Drag(200, {180, 150});
  ASSERT_TRUE(PumpUntil([&] { return banner->IsAnimating(); }));
  ASSERT_TRUE(PumpUntil([&] { return Settled(); }));
  EXPECT_EQ(banner->GetCurSel(), 0);
  EXPECT_EQ(wnd.pm().FindControl(L"page0")->GetPos().left, 0) << "back in its place";
  EXPECT_EQ(Selects(), 0);
  // Past the threshold: "bannerselect" and the next page; right from page 0 aims at the last page.
  Drag(250, {200, 140});
  ASSERT_TRUE(PumpUntil([&] { return Selects() == 1 && Settled(); }));
  EXPECT_EQ(banner->GetCurSel(), 1);
  // From page 1, 50 to 170 is 120 pixels rightwards, giving page 0.
  Drag(50, {100, 170});
  ASSERT_TRUE(PumpUntil([&] { return Selects() == 2 && Settled(); }));
  EXPECT_EQ(banner->GetCurSel(), 0);
  // 110 pixels rightwards from page 0 wraps to page 2.
  Drag(50, {160});
  ASSERT_TRUE(PumpUntil([&] { return Selects() == 3 && Settled(); }));
  EXPECT_EQ(banner->GetCurSel(), 2);
  // Left from the last page aims at page 0.
  Drag(250, {120});
  ASSERT_TRUE(PumpUntil([&] { return Selects() == 4 && Settled(); }));
  EXPECT_EQ(banner->GetCurSel(), 0);
}

TEST_F(CarouselTest, ADragThatTurnsRoundEndsOnThePageItShows) {
  // Left first (aiming at page 1), then right past the threshold: page 2 comes in and becomes current.
  Drag(150, {120, 270});
  // Net offset is +120 (150 to 270), past the threshold, so the note names page 2.
  ASSERT_TRUE(PumpUntil([&] { return Selects() == 1 && Settled(); }));
  EXPECT_EQ(banner->GetCurSel(), 2);
  PumpFor(20);
  EXPECT_TRUE(wnd.pm().FindControl(L"page2")->IsVisible());
  EXPECT_EQ(wnd.pm().FindControl(L"page2")->GetPos().left, 0);
  EXPECT_FALSE(wnd.pm().FindControl(L"page1")->IsVisible());
}

TEST_F(CarouselTest, RemovingThePagesEndsASlide) {
  EXPECT_FALSE(banner->SelectItem(1));
  // RemoveAll stops the running slide, and once time passes no page is current.
  banner->RemoveAll();
  EXPECT_FALSE(banner->IsAnimating());
  duitest::PassTime(400);
  EXPECT_EQ(banner->GetCurSel(), -1);
}

TEST_F(CarouselTest, ThresholdFollowsTheDpi) {
  EXPECT_EQ(banner->GetDragThreshold(), 100);
  wnd.pm().SetDPI(144);
  // The threshold scales with the DPI: 100 x 144 / 96 = 150.
  EXPECT_EQ(banner->GetDragThreshold(), 150);
  PumpFor(20);
  Drag(400, {280});  // 120 pixels: below the scaled threshold
  ASSERT_TRUE(PumpUntil([&] { return banner->IsAnimating(); }));
  ASSERT_TRUE(PumpUntil([&] { return Settled(); }));
  EXPECT_EQ(banner->GetCurSel(), 0);
  EXPECT_EQ(Selects(), 0);
  // 160 pixels reaches the scaled threshold of 150, so page 1 comes in.
  Drag(400, {240});
  ASSERT_TRUE(PumpUntil([&] { return Selects() == 1 && Settled(); }));
  EXPECT_EQ(banner->GetCurSel(), 1);
}

using ToolTipTest = zvxtest::RootTest;

TEST_F(ToolTipTest, KeepsItsLayoutSizeUnderItsOwner) {
  duitest::WriteSkinFolder(root_.driveC() + "/skin");
  duitest::UseSkinFolder(L"C:\\skin");
  TestWnd owner;
  ASSERT_NE(owner.Create(nullptr, L"Owner", WS_POPUP | WS_VISIBLE, 0), nullptr);
  ::SetWindowPos(owner.GetHWND(), nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  owner.pm().UpdateLayout();
  CControlUI* link = owner.pm().FindControl(L"btnLink");  // tooltip KEY_LINK
  ASSERT_NE(link, nullptr);
  CCustomToolTipWnd tip(link);
  ASSERT_NE(tip.Create(owner.GetHWND(), L"", WS_POPUP, WS_EX_TOOLWINDOW), nullptr);
  // The tip's layout is 120 x 30; Init also stores the value 7 and fills "content" with the
  // owner's tooltip text.
  tip.Init(
      LR"(<Window size="120,30"><HorizontalLayout><Label name="content" text="none"/></HorizontalLayout></Window>)",
      7);
  EXPECT_EQ(tip.GetValue(), 7);
  EXPECT_EQ(tip.GetPaintManager()->FindControl(L"content")->GetText(), L"Terms");
  ::SetWindowPos(tip.GetHWND(), nullptr, 0, 0, 10, 10, SWP_NOZORDER | SWP_NOACTIVATE);
  RECT rc{};
  ASSERT_TRUE(::GetWindowRect(tip.GetHWND(), &rc));
  const RECT& at = link->GetPos();
  EXPECT_EQ(rc.right - rc.left, 120);
  EXPECT_EQ(rc.bottom - rc.top, 30);
  // Centred under the link: screen left 100, plus the link's centre, less half the tip's width,
  // 60.
  EXPECT_EQ(rc.left, 100 + at.left + (at.right - at.left) / 2 - 60);
  EXPECT_EQ(rc.top, 100 + at.bottom);
  ::DestroyWindow(tip.GetHWND());
  CPaintManagerUI::Term();
}
}  // namespace
