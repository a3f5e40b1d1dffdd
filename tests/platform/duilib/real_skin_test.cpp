// The skin the plug-in ships, read from the module resource the build links in and laid out by the
// toolkit: every control the windows find by name is there, of its kind, where the layouts place it.
#include <gtest/gtest.h>

#include "duilib/duilib.h"
#include "paint_probe.h"
#include "temp_root.h"
#include "win32/resources.h"

namespace {
using namespace DuiLib;

// Fixture for the shipped skin: SetUp runs painttest::UseShippedSkin before every test, and
// TearDown calls CPaintManagerUI::Term after it so that no toolkit state from one test reaches the
// next.
class RealSkinTest : public zvxtest::RootTest {
 protected:
  void SetUp() override { painttest::UseShippedSkin(); }
  void TearDown() override { CPaintManagerUI::Term(); }

  // Builds a layout of the skin over a manager without a window.
  void Build(const wchar_t* id, int dpi = 96) {
    // Each call makes a fresh manager and drops the previous one, so one test can build several
    // layouts in turn. InstallLayouts builds two ids and then one of them again at 144 DPI.
    pm = std::make_unique<CPaintManagerUI>();
    // The DPI is set before the layout is created and laid out, so every position the tests read
    // is already scaled.
    pm->SetDPI(dpi);
    CDialogBuilder builder;
    CControlUI* root = builder.Create(id, nullptr, nullptr, pm.get());
    ASSERT_NE(root, nullptr) << id;
    pm->AttachDialog(root);
    // The GetPos values the tests check are the ones computed by this layout pass.
    pm->UpdateLayout();
  }
  CControlUI* Find(const wchar_t* name) {
    CControlUI* c = pm->FindControl(name);
    // A missing name counts as a failure and gives null. The name is narrowed code unit by code
    // unit, which is enough for the ASCII control names used here.
    EXPECT_NE(c, nullptr) << std::string(name, name + wcslen(name));
    return c;
  }
  // Every listed name must exist and report the given class. A missing control is reported once,
  // by Find, and its class is then not checked.
  void ExpectKinds(std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> kinds) {
    for (const auto& k : kinds) {
      CControlUI* c = Find(k.first);
      if (c) {
        EXPECT_STREQ(c->GetClass(), k.second) << std::string(k.first, k.first + wcslen(k.first));
      }
    }
  }
  // Compares each edge on its own, so a failure shows which side of the rectangle is off.
  static void ExpectRect(const RECT& rc, RECT want, const char* what) {
    EXPECT_EQ(rc.left, want.left) << what;
    EXPECT_EQ(rc.top, want.top) << what;
    EXPECT_EQ(rc.right, want.right) << what;
    EXPECT_EQ(rc.bottom, want.bottom) << what;
  }

  std::unique_ptr<CPaintManagerUI> pm;
};

TEST_F(RealSkinTest, InstallLayouts) {
  for (const wchar_t* id : {L"XML_INSTALL", L"XML_INSTALL_WIN7"}) {
    Build(id);
    EXPECT_EQ(pm->GetInitSize().cx, 770);
    EXPECT_EQ(pm->GetInitSize().cy, 440);
    ExpectKinds({{L"wizardTab", L"TabLayoutUI"},
                 {L"btnMin", L"ButtonUI"},
                 {L"btnClose", L"ButtonUI"},
                 {L"btnInstall", L"ButtonUI"},
                 {L"btnCustom", L"ButtonUI"},
                 {L"btnCustomDown", L"ButtonUI"},
                 {L"btnCustomUp", L"ButtonUI"},
                 {L"btnSelect", L"ButtonUI"},
                 {L"btnOpen", L"ButtonUI"},
                 {L"btnLicense", L"ButtonUI"},
                 {L"btnPrivate", L"ButtonUI"},
                 {L"boxAgreement", L"CheckBoxUI"},
                 {L"boxAutoStartup", L"CheckBoxUI"},
                 {L"editSelectPath", L"EditUI"},
                 {L"progressInfo", L"LabelUI"},
                 {L"progressInstall", L"ProgressUI"},
                 {L"progressDownload", L"ProgressUI"},
                 {L"lbDownloadtext", L"LabelUI"},
                 {L"labelNeedDisk", L"LabelUI"},
                 {L"labelFreeDisk", L"LabelUI"},
                 {L"labelAnd", L"LabelUI"},
                 {L"layoutUser", L"HorizontalLayoutUI"},
                 {L"layoutCustom", L"HorizontalLayoutUI"},
                 {L"layoutCustum", L"VerticalLayoutUI"},
                 {L"layoutStart", L"VerticalLayoutUI"}});
    // Both caption buttons are 30 x 30 and sit 4 px apart. The close button ends at 758, 12 px
    // inside the 770-wide window.
    ExpectRect(Find(L"btnMin")->GetPos(), {694, 10, 724, 40}, "btnMin");
    ExpectRect(Find(L"btnClose")->GetPos(), {728, 10, 758, 40}, "btnClose");
    // 300..470 is 170 px wide, and its middle, (300 + 470) / 2 = 385, is half of 770.
    ExpectRect(Find(L"btnInstall")->GetPos(), {300, 292, 470, 348}, "btnInstall, centred in the inset page");
    // The point (740, 25) lies inside the close button's 728..758 x 10..40 rectangle. The control
    // found at it must be that button and not anything beneath it.
    EXPECT_EQ(pm->FindControl(POINT{740, 25}), Find(L"btnClose")) << "the close button is on top";
    EXPECT_EQ(static_cast<CTabLayoutUI*>(Find(L"wizardTab"))->GetCurSel(), 0);
    EXPECT_EQ(Find(L"btnInstall")->GetText(), L"Install");
    EXPECT_EQ(Find(L"boxAgreement")->GetText(), L"I have read and agree");
    // The default states: auto start-up is checked and the agreement is not, so the user must tick
    // it.
    EXPECT_TRUE(static_cast<CCheckBoxUI*>(Find(L"boxAutoStartup"))->GetCheck());
    EXPECT_FALSE(static_cast<CCheckBoxUI*>(Find(L"boxAgreement"))->GetCheck());
    EXPECT_FALSE(Find(L"layoutCustum")->IsVisible());
    EXPECT_FALSE(Find(L"btnCustomUp")->IsVisible());
    // The custom panel is hidden and still keeps its fixed height of 150.
    EXPECT_EQ(Find(L"layoutCustum")->GetFixedHeight(), 150);
    EXPECT_EQ(Find(L"editSelectPath")->GetText(), L"C:\\Program Files (x86)\\QXJ2Launcher");
    // The agreement row: widths from the texts, side by side from the left.
    const RECT box = Find(L"boxAgreement")->GetPos();
    const RECT license = Find(L"btnLicense")->GetPos();
    EXPECT_GT(box.right - box.left, 32 + 100);
    // The licence link starts 5 px to the right of the checkbox's right edge.
    EXPECT_EQ(license.left, box.right + 5);
  }
  Build(L"XML_INSTALL", 144);
  // 144 DPI is 150 %. Each edge scales by 1.5: 728 → 1092, 10 → 15, 758 → 1137, 40 → 60.
  ExpectRect(Find(L"btnClose")->GetPos(), {1092, 15, 1137, 60}, "btnClose at 150 %");
}

TEST_F(RealSkinTest, UninstallLayouts) {
  for (const wchar_t* id : {L"XML_UNINSTALL", L"XML_UNINSTALL_WIN7"}) {
    Build(id);
    EXPECT_EQ(pm->GetInitSize().cx, 770);
    ExpectKinds({{L"wizardTab", L"TabLayoutUI"},
                 {L"btnMin", L"ButtonUI"},
                 {L"btnClose", L"ButtonUI"},
                 {L"btnCancel", L"ButtonUI"},
                 {L"btnUninstall", L"ButtonUI"},
                 {L"btnBye", L"ButtonUI"},
                 {L"btnDeleteGame", L"CheckBoxUI"},
                 {L"btnDeleteUserData", L"CheckBoxUI"},
                 {L"progressUninstall", L"ProgressUI"},
                 {L"textTitle", L"LabelUI"}});
    EXPECT_EQ(static_cast<CTabLayoutUI*>(Find(L"wizardTab"))->GetCount(), 3);
    // Unlike the install layouts, these buttons sit at y 15..45 and the close button starts at
    // 729.
    ExpectRect(Find(L"btnMin")->GetPos(), {694, 15, 724, 45}, "btnMin");
    ExpectRect(Find(L"btnClose")->GetPos(), {729, 15, 759, 45}, "btnClose");
    EXPECT_EQ(Find(L"btnUninstall")->GetWidth(), 170);
    EXPECT_EQ(Find(L"btnUninstall")->GetHeight(), 56);
    // The progress bar's value starts at 100.
    EXPECT_EQ(static_cast<CProgressUI*>(Find(L"progressUninstall"))->GetValue(), 100);
    EXPECT_EQ(Find(L"btnUninstall")->GetText(), L"UNINSTALL");
  }
}

TEST_F(RealSkinTest, MessageBoxLayout) {
  Build(L"XML_MSGBOX");
  EXPECT_EQ(pm->GetInitSize().cx, 500);
  EXPECT_EQ(pm->GetInitSize().cy, 590);
  ExpectKinds({{L"btnCancel", L"ButtonUI"}, {L"btnOk", L"ButtonUI"}, {L"textInfo", L"TextUI"}});
  // The 400 x 205 panel in the middle; the buttons at its bottom right.
  CControlUI* panel = Find(L"textInfo")->GetParent();
  ASSERT_NE(panel, nullptr);
  // A 400 x 205 panel centred in the 500-wide box: (500 − 400) / 2 = 50, so it spans 50..450; it
  // spans 192..397 vertically.
  ExpectRect(panel->GetPos(), {50, 192, 450, 397}, "panel");
  const RECT ok = Find(L"btnOk")->GetPos();
  // The OK button ends 30 px inside the panel's right edge at 450, and Cancel ends 20 px left of
  // OK.
  EXPECT_EQ(ok.right, 420);
  EXPECT_EQ(ok.right - ok.left, 96);
  EXPECT_EQ(ok.bottom - ok.top, 40);
  EXPECT_EQ(Find(L"btnCancel")->GetPos().right, ok.left - 20);
  EXPECT_EQ(Find(L"btnOk")->GetText(), L"Confirm");
  EXPECT_EQ(Find(L"btnCancel")->GetText(), L"Cancel");
  EXPECT_EQ(Find(L"textInfo")->GetText(), L"Quit installation?");
}
}  // namespace
