/*
 * Builds the test skin's layout into a CPaintManagerUI with no window, at 96 and at 144 DPI, and
 * checks what the manager computes from it. The checks cover each control's rectangle, widths
 * taken from text, lookup by point and by name, and tab page switching. They also cover the
 * attribute values a painter reads, text measurement, and how layout clips overfull children and
 * shrinks fonts for text that does not fit. LayoutTest rebuilds the skin layout for each test and
 * resets the resource map after it. OwnLayout builds a layout from its own XML the same way.
 */
#include <gtest/gtest.h>

#include "duilib/duilib.h"
#include "test_skin.h"
#include "win32/codec.h"

namespace {
using namespace DuiLib;

// The test layout built without a window: the manager lays it out over its scaled "size".
class LayoutTest : public ::testing::TestWithParam<int> {
 protected:
  // The language is loaded and the DPI set before the dialog is built and laid out, so texts and
  // rectangles come out at this test's scale; the root then spans the scaled size, 600 by 450 at
  // 144 DPI.
  void SetUp() override {
    CResourceManager::GetInstance()->LoadLanguage(duitest::kLanguage);
    pm.SetDPI(GetParam());
    CDialogBuilder builder;
    CControlUI* root = builder.Create(win32::Utf8ToWide(duitest::kLayout).c_str(), nullptr, nullptr, &pm);
    ASSERT_NE(root, nullptr);
    pm.AttachDialog(root);
    pm.UpdateLayout();
  }
  // Resetting the resource map keeps the loaded language from carrying into the next test or
  // parameter.
  void TearDown() override { CResourceManager::GetInstance()->ResetResourceMap(); }

  RECT Pos(const wchar_t* name) {
    CControlUI* c = pm.FindControl(name);
    EXPECT_NE(c, nullptr) << name;
    // A missing control fails the test and yields -1 on every side, so the rectangle checks that
    // follow fail as well instead of using a null pointer.
    return c ? c->GetPos() : RECT{-1, -1, -1, -1};
  }
  // Turns layout units into pixels at the current DPI; at 144 DPI, S(10) is 15.
  int S(int v) { return pm.GetDPIObj()->Scale(v); }
  // The width comes back in layout units, which is why callers wrap it in S().
  int TextWidth(const wchar_t* text, int font) {
    return CRenderEngine::GetTextSize(pm.GetPaintDC(), &pm, text, font, DT_CALCRECT | DT_SINGLELINE).cx;
  }

  CPaintManagerUI pm;
};

void ExpectRect(const RECT& rc, int l, int t, int r, int b, const char* what) {
  EXPECT_EQ(rc.left, l) << what;
  EXPECT_EQ(rc.top, t) << what;
  EXPECT_EQ(rc.right, r) << what;
  EXPECT_EQ(rc.bottom, b) << what;
}

TEST_P(LayoutTest, EveryControlGetsItsRectangle) {
  // The initial size is the layout's own 400 by 300 at either DPI.
  EXPECT_EQ(pm.GetInitSize().cx, 400);
  EXPECT_EQ(pm.GetInitSize().cy, 300);
  const int dpi = GetParam();
  struct Case {
    const char* name;
    RECT at96;
    RECT at144;
  } cases[] = {
      // The root fills the client area; inset 10 and child padding 5 (8 at 150 %).
      {"root", {0, 0, 400, 300}, {0, 0, 600, 450}},
      // Floating: pos relative to the parent's rectangle.
      {"btnClose", {360, 5, 390, 35}, {540, 8, 585, 53}},
      // Fixed heights, one below the other; the filler takes the rest.
      {"row", {10, 10, 390, 40}, {15, 15, 585, 60}},
      {"tabs", {10, 45, 390, 145}, {15, 68, 585, 218}},
      {"centerRow", {10, 150, 390, 190}, {15, 226, 585, 286}},
      {"filler", {10, 195, 390, 290}, {15, 294, 585, 435}},
      // Right of a stretching spacer: at the row's right edge.
      {"btnOk", {310, 10, 390, 40}, {465, 15, 585, 60}},
      // Centred row (childalign center, childvalign vcenter), with a left padding between.
      {"btnA", {145, 160, 205, 180}, {217, 241, 307, 271}},
      {"btnB", {215, 155, 255, 185}, {322, 233, 382, 278}},
      // The selected page of the tab layout, and its children.
      {"page0", {10, 45, 390, 145}, {15, 68, 585, 218}},
      {"editPath", {10, 45, 390, 75}, {15, 68, 585, 113}},
      {"lblStatus", {10, 75, 390, 95}, {15, 113, 585, 143}},
  };
  for (const Case& c : cases) {
    // Only 96 and 144 are instantiated, and any value other than 96 takes the 144 column.
    const RECT& want = dpi == 96 ? c.at96 : c.at144;
    // Widens the ASCII name one char to one wchar_t, which is enough for these control names.
    std::wstring name(c.name, c.name + std::char_traits<char>::length(c.name));
    ExpectRect(Pos(name.c_str()), want.left, want.top, want.right, want.bottom, c.name);
  }
}

TEST_P(LayoutTest, WidthFromTextAndHiddenControls) {
  // autocalcwidth: the text's width in its font plus the text padding, scaled.
  const int agree = S(TextWidth(L"I agree", 2) + 32);
  const int link = S(TextWidth(L"Terms", 2));
  EXPECT_GT(TextWidth(L"I agree", 2), 30);
  const int x0 = S(10);
  ExpectRect(Pos(L"boxAgree"), x0, S(10), x0 + agree, S(40), "boxAgree");
  // btnLink starts one scaled unit after boxAgree and is as wide as its scaled text.
  ExpectRect(Pos(L"btnLink"), x0 + agree + S(1), S(10), x0 + agree + S(1) + link, S(40), "btnLink");

  // A hidden control takes no room; shown, it does after the next layout.
  CControlUI* hidden = pm.FindControl(L"lblHidden");
  ASSERT_NE(hidden, nullptr);
  EXPECT_FALSE(hidden->IsVisible());
  // While lblHidden is hidden, the point 20,20 still hits boxAgree.
  EXPECT_EQ(pm.FindControl(POINT{S(20), S(20)}), pm.FindControl(L"boxAgree"));
  hidden->SetVisible(true);
  // SetVisible marks the layout dirty; positions change only at the next UpdateLayout.
  EXPECT_TRUE(pm.IsUpdateNeeded());
  pm.UpdateLayout();
  // Shown, lblHidden takes 50 units right after btnLink, while btnOk, right of the stretching
  // spacer, keeps the row's end.
  ExpectRect(Pos(L"lblHidden"), x0 + agree + S(1) + link, S(10), x0 + agree + S(1) + link + S(50), S(40),
             "lblHidden");
  ExpectRect(Pos(L"btnOk"), S(310), S(10), S(390), S(40), "btnOk stays");

  // A longer text widens its control at the next layout.
  CControlUI* link2 = pm.FindControl(L"btnLink");
  link2->SetText(L"Terms of Service and more words");
  pm.UpdateLayout();
  // The new width is the scaled width of the longer text.
  EXPECT_EQ(link2->GetWidth(), S(TextWidth(L"Terms of Service and more words", 2)));
}

TEST_P(LayoutTest, FindControlByNameAndByPoint) {
  EXPECT_EQ(pm.FindControl(L"nothing"), nullptr);
  EXPECT_EQ(pm.FindControl(L""), nullptr);
  CControlUI* ok = pm.FindControl(L"btnOk");
  ASSERT_NE(ok, nullptr);
  EXPECT_STREQ(ok->GetClass(), L"ButtonUI");
  EXPECT_EQ(ok->GetName(), L"btnOk");
  EXPECT_EQ(pm.FindSubControlByName(pm.FindControl(L"row"), L"btnOk"), ok);
  // The search covers only the given control's subtree, and btnOk lies in row, not in tabs.
  EXPECT_EQ(pm.FindSubControlByName(pm.FindControl(L"tabs"), L"btnOk"), nullptr);

  // By point: the deepest visible control, the last drawn first (the floating close button is the root's
  // last child); never a control of a hidden page.
  EXPECT_EQ(pm.FindControl(POINT{S(350), S(20)}), ok);
  // At x 375 both btnOk and the floating close button cover the point; the close button is found
  // as the root's last child.
  EXPECT_EQ(pm.FindControl(POINT{S(375), S(20)}), pm.FindControl(L"btnClose"));
  EXPECT_EQ(pm.FindControl(POINT{S(100), S(50)}), pm.FindControl(L"editPath"));
  // The point 5,5 lies in the root's inset, outside every child, so the root itself is found.
  EXPECT_EQ(pm.FindControl(POINT{S(5), S(5)}), pm.FindControl(L"root"));
  CControlUI* progress = pm.FindControl(L"progress");
  ASSERT_NE(progress, nullptr);
  // progress is on the unselected second page, so it is hidden.
  EXPECT_FALSE(progress->IsVisible());

  // Switching the page: the other page's controls become visible and take the area.
  auto* tabs = static_cast<CTabLayoutUI*>(pm.FindControl(L"tabs")->GetInterface(L"TabLayout"));
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->GetCurSel(), 0);
  EXPECT_TRUE(tabs->SelectItem(1));
  EXPECT_EQ(tabs->GetCurSel(), 1);
  // With only two pages, index 2 fails and the selection stays at 1.
  EXPECT_FALSE(tabs->SelectItem(2));
  EXPECT_EQ(tabs->GetCurSel(), 1);
  pm.UpdateLayout();
  EXPECT_TRUE(progress->IsVisible());
  EXPECT_FALSE(pm.FindControl(L"editPath")->IsVisible());
  // The point that hit editPath on page 0 now hits progress, which holds the top 14 units of the
  // page.
  EXPECT_EQ(pm.FindControl(POINT{S(100), S(50)}), progress);
  ExpectRect(progress->GetPos(), S(10), S(45), S(390), S(45) + S(14), "progress");
}

TEST_P(LayoutTest, AttributesAreResolvedForAPainter) {
  // GetInterface gives the control as the named type, or null when it is not one, which ASSERT_NE
  // checks before use.
  auto* box = static_cast<CCheckBoxUI*>(pm.FindControl(L"boxAgree")->GetInterface(L"CheckBox"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetFont(), 2);
  const TFontInfo* font = pm.GetFontInfo(box->GetFont());
  EXPECT_EQ(font->iSize, 16);
  EXPECT_TRUE(font->bBold);
  EXPECT_TRUE(font->bUnderline);
  // Font id -1 means the default font, size 12.
  EXPECT_EQ(pm.GetFontInfo(-1)->iSize, 12) << "the default font";
  RECT pad = box->GetTextPadding();
  EXPECT_EQ(pad.left, 32);
  EXPECT_EQ(pad.top, 3);
  EXPECT_EQ(box->GetTextColor(), 0xFFFFFFFFu);
  EXPECT_EQ(box->GetStateImage().sImageName, L"img/box.png");
  box->Selected(true, false);
  // Selecting the box swaps in the selected state image and sets UISTATE_SELECTED.
  EXPECT_EQ(box->GetStateImage().sImageName, L"img/box_on.png");
  EXPECT_NE(box->GetControlState() & UISTATE_SELECTED, 0u);

  auto* link = static_cast<CButtonUI*>(pm.FindControl(L"btnLink")->GetInterface(L"Button"));
  EXPECT_EQ(link->GetTextColor(), 0xFFF8AA1Fu) << "#RRGGBB is opaque";
  EXPECT_EQ(link->GetToolTip(), L"Terms");
  EXPECT_EQ(static_cast<CLabelUI*>(pm.FindControl(L"btnOk"))->GetDisabledTextColor(), 0xFF2E2E2Eu);

  CControlUI* root = pm.FindControl(L"root");
  EXPECT_EQ(root->GetBkColor(), 0xFF202020u);
  TDrawInfo bg = root->GetBkImageInfo();
  EXPECT_EQ(bg.sImageName, L"img/bg.png");
  EXPECT_EQ(bg.rcCorner.left, 4);
  EXPECT_EQ(bg.rcCorner.bottom, 4);

  auto* edit = static_cast<CEditUI*>(pm.FindControl(L"editPath")->GetInterface(L"Edit"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->GetText(), L"C:\\Games");
  EXPECT_EQ(edit->GetNativeEditBkColor(), 0xFFF4F4F5u);
  EXPECT_EQ(edit->GetMaxChar(), 260u);

  auto* progress = static_cast<CProgressUI*>(pm.FindControl(L"progress")->GetInterface(L"Progress"));
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->GetForeImage(), std::wstring(L"img/fore.png"));
  // Each set clamps to 0..100: 150 gives 100, and the last set, -5, leaves 0.
  for (int v : {50, 100, 150, -5}) progress->SetValue(v);
  EXPECT_EQ(progress->GetValue(), 0);
  progress->SetValue(150);
  EXPECT_EQ(progress->GetValue(), 100);

  auto* text = static_cast<CTextUI*>(pm.FindControl(L"txtInfo")->GetInterface(L"Text"));
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->IsShowHtml());
  EXPECT_NE(text->GetTextStyle() & DT_WORDBREAK, 0u);
  EXPECT_EQ(text->GetText(), L"100% done, %d%% and %s");

  auto* status = static_cast<CLabelUI*>(pm.FindControl(L"lblStatus"));
  EXPECT_NE(status->GetTextStyle() & DT_CENTER, 0u);
  EXPECT_NE(status->GetTextStyle() & DT_END_ELLIPSIS, 0u);

  const TWindowAttributes& wa = pm.GetWindowAttributes();
  EXPECT_EQ(wa.rcCaption.bottom, 40);
  EXPECT_TRUE(wa.bLayered);
  EXPECT_EQ(wa.sShadowImage, L"img/shadow.png");
  EXPECT_EQ(wa.iShadowSize, 44);
  EXPECT_EQ(wa.rcShadowCorner.right, 128);

  // Sizes are answered in layout units at every DPI; SetFixedWidth takes them too.
  EXPECT_EQ(pm.FindControl(L"btnOk")->GetFixedWidth(), 80);
  pm.FindControl(L"btnOk")->SetFixedWidth(100);
  pm.UpdateLayout();
  // The fixed width 100 is in layout units, so the laid-out width is S(100), 150 pixels at 144
  // DPI.
  EXPECT_EQ(pm.FindControl(L"btnOk")->GetWidth(), S(100));
}

INSTANTIATE_TEST_SUITE_P(Dpi, LayoutTest, ::testing::Values(96, 144));

TEST(TextSize, GrowsWithTextAndFontAndScalesLinearly) {
  CPaintManagerUI pm;
  pm.AddFont(1, L"Microsoft YaHei", 12, false, false, false, true);
  pm.AddFont(2, L"Microsoft YaHei", 24, true, false, false);
  const auto width = [&](const wchar_t* text, int font) {
    return CRenderEngine::GetTextSize(pm.GetPaintDC(), &pm, text, font, DT_CALCRECT | DT_SINGLELINE).cx;
  };
  EXPECT_EQ(width(L"", 1), 0);
  EXPECT_GT(width(L"Install", 1), 20);
  EXPECT_GT(width(L"Install now", 1), width(L"Install", 1));
  // The bold size-24 font must be more than half again as wide as the size-12 one for the same
  // text.
  EXPECT_GT(width(L"Install", 2), width(L"Install", 1) * 3 / 2);
  EXPECT_GE(width(L"安装安装", 1), 40) << "CJK glyphs come from the CJK font";
  EXPECT_EQ(width(L"Install", 7), width(L"Install", 1)) << "an unknown font id is the default font";
}
}  // namespace

namespace {
// A layout of its own, built without a window at a DPI.
class OwnLayout {
 public:
  OwnLayout(const std::string& xml, int dpi) {
    pm.SetDPI(dpi);
    CDialogBuilder builder;
    CControlUI* root = builder.Create(win32::Utf8ToWide(xml).c_str(), nullptr, nullptr, &pm);
    EXPECT_NE(root, nullptr);
    if (root) pm.AttachDialog(root);
    pm.UpdateLayout();
  }
  RECT Pos(const wchar_t* name) {
    CControlUI* c = pm.FindControl(name);
    EXPECT_NE(c, nullptr);
    return c ? c->GetPos() : RECT{-1, -1, -1, -1};
  }
  CPaintManagerUI pm;
};

// The 200-wide window minus 10 units of inset on each side leaves 180 across. So wide is cut from
// 300 to that, a keeps its 120, b is cut to end at 190 after 60, and c gets zero width at 190. The
// floating f at x 150 of pane starts at 160 and is cut at 190.
TEST(LayoutFit, ChildrenStayInsideTheirLineAndTheirParent) {
  const std::string xml =
      "<Window size=\"200,100\"><Font id=\"1\" name=\"Microsoft YaHei\" size=\"12\" default=\"true\"/>"
      "<VerticalLayout name=\"root\" inset=\"10,0,10,0\">"
      // Wider than the room across the line, and overfull along its own line.
      "<HorizontalLayout name=\"wide\" width=\"300\" height=\"30\">"
      "<Control name=\"a\" width=\"120\"/><Control name=\"b\" width=\"120\"/><Control name=\"c\" "
      "width=\"20\"/>"
      "</HorizontalLayout>"
      // A floating child placed past its parent's right edge.
      "<VerticalLayout name=\"pane\" height=\"50\"><Control name=\"f\" float=\"true\" pos=\"150,0,190,20\"/>"
      "</VerticalLayout></VerticalLayout></Window>";
  for (int dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    OwnLayout layout(xml, dpi);
    const auto s = [&](int v) { return layout.pm.GetDPIObj()->Scale(v); };
    ExpectRect(layout.Pos(L"wide"), s(10), 0, s(200) - s(10), s(30), "wide: the room across the line");
    ExpectRect(layout.Pos(L"a"), s(10), 0, s(10) + s(120), s(30), "a");
    ExpectRect(layout.Pos(L"b"), s(10) + s(120), 0, s(200) - s(10), s(30), "b: ends at the line's end");
    ExpectRect(layout.Pos(L"c"), s(200) - s(10), 0, s(200) - s(10), s(30), "c: no room left");
    ExpectRect(layout.Pos(L"f"), s(10) + s(150), s(30), s(200) - s(10), s(30) + s(20),
               "f: ends at the parent");
  }
}

TEST(LayoutFit, ATextThatDoesNotFitIsDrawnInASmallerSizeOfItsFont) {
  const struct {
    const char* name;
    const char* attrs;
    const char* text;
    // Every label uses font 2, size 24.
    bool smaller;  // drawn in a smaller size than its own font
  } cases[] = {
      {"fits", "width=\"200\"", "Install", false},
      {"tooWide", "width=\"100\"", "Install all", true},
      {"ellipsis", "width=\"100\" endellipsis=\"true\"", "Install everything", false},
      // Wrapped: a word longer than the line would be cut; the font gets smaller until it is whole.
      {"longWord", "width=\"100\" height=\"90\" wordbreak=\"true\"", "Reinstallation now", true},
      {"wrapped", "width=\"100\" height=\"90\" wordbreak=\"true\"", "one two three", false},
      // Too high for its glyphs.
      {"tooLow", "width=\"200\" height=\"14\"", "Install", true},
  };
  std::string xml =
      "<Window size=\"300,400\"><Font id=\"1\" name=\"Microsoft YaHei\" size=\"12\" default=\"true\"/>"
      "<Font id=\"2\" name=\"Microsoft YaHei\" size=\"24\" bold=\"true\"/><VerticalLayout>";
  // One Label per case, in font 2, with the case's attributes written after the shared height.
  for (const auto& c : cases)
    xml += std::string("<Label name=\"") + c.name + "\" font=\"2\" height=\"40\" text=\"" + c.text + "\" " +
           c.attrs + "/>";
  xml += "</VerticalLayout></Window>";
  for (int dpi : {96, 144}) {
    OwnLayout layout(xml, dpi);
    const CDPI* scale = layout.pm.GetDPIObj();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(dpi));
      auto* label = static_cast<CLabelUI*>(layout.pm.FindControl(win32::Utf8ToWide(c.name).c_str()));
      ASSERT_NE(label, nullptr);
      const int drawn = label->GetDrawnFont();
      const int size = layout.pm.GetFontInfo(drawn)->iSize;
      // A drawn size below 24 means the font was shrunk, which must match the case's expectation.
      EXPECT_EQ(size < 24, c.smaller) << size;
      EXPECT_GE(size, 12) << "never below the window's smallest font";
      if (!c.smaller) continue;
      const RECT rc = label->GetPos();
      const std::wstring text = label->GetText();
      const bool wrap = (label->GetTextStyle() & DT_WORDBREAK) != 0;
      const int width = rc.right - rc.left;
      const int height = rc.bottom - rc.top;
      const UINT how = wrap ? DT_WORDBREAK : DT_SINGLELINE;
      const SIZE measured =
          CRenderEngine::GetTextSize(nullptr, &layout.pm, text.c_str(), drawn, how, width * 96 / dpi);
      EXPECT_LE(scale->Scale(measured.cx), width);
      if (wrap) {
        EXPECT_LE(scale->Scale(measured.cy), height);
      } else {
        // The glyphs of the centred line stay inside the height.
        const RECT ink = CRenderEngine::GetTextInkRect(&layout.pm, text.c_str(), drawn, how);
        // top is where the vertically centred line starts; adding the ink rectangle's top and
        // bottom gives the glyphs' extent, which must lie within 0..height.
        const int top = (height - scale->Scale(measured.cy)) / 2;
        EXPECT_GE(top + scale->Scale(ink.top), 0);
        EXPECT_LE(top + scale->Scale(ink.bottom), height);
      }
    }
  }
}
}  // namespace
