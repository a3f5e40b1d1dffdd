// The painter on small layouts and images made here: nine-grid corners, source and destination parts,
// state images, text alignment, word break and ellipsis, progress, rounded corners, the shadow, 150 % DPI,
// and the snapshot folder.
#include "duilib/painter.h"

#include <cairo.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "duilib/duilib.h"
#include "paint_probe.h"
#include "temp_root.h"
#include "test_skin.h"
#include "win32/codec.h"

using namespace DuiLib;
using namespace painttest;

namespace {
// Colours are 0xAARRGGBB and all three are fully opaque, so probes can compare painted pixels
// against them exactly, or with the Near tolerance where scaling blends.
constexpr DWORD kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

// A PNG of cells: fill(x, y) gives each pixel's colour.
template <typename F>
void WritePng(const std::string& path, int w, int h, F fill) {
  // Each pixel is filled as its own 1 x 1 rectangle, with the DWORD split into cairo's 0..1
  // channels: bits 16-23 red, 8-15 green, 0-7 blue and 24-31 alpha. For example, 0x80000000
  // becomes black at alpha 128/255.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const DWORD c = fill(x, y);
      cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                            (c >> 24) / 255.0);
      cairo_rectangle(cr, x, y, 1, 1);
      cairo_fill(cr);
    }
  // The context is released before the surface is written, so every fill has reached the surface's
  // pixels when the PNG is saved.
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
}

// Fixture whose skin lives on the root's drive C. Each test gets a fresh LayoutWnd through Paint,
// or builds one itself for the snapshot tests.
class PainterTest : public zvxtest::RootTest {
 protected:
  void SetUp() override {
    const std::string skin = root_.driveC() + "/skin";
    zvxtest::WriteHostFile(skin + "/res.xml", "<Resource><LANG id=\"en\" path=\"lang/en.js\"/></Resource>");
    // KEY_LONG is the text a Label with text="KEY_LONG" shows in the ellipsis test. At 600 pixels
    // wide its ink reaches past 119.
    zvxtest::WriteHostFile(skin + "/lang/en.js",
                           "{\"KEY_LONG\": \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"}");
    ::mkdir((skin + "/img").c_str(), 0700);
    // 30 x 30: red corners of 10, green edges, blue middle.
    WritePng(skin + "/img/grid.png", 30, 30, [](int x, int y) {
      // A column or row is an edge when it lies outside the middle 10..19. Both together give a
      // red corner, one gives green and neither gives blue: (5, 15) is edgeX only, so green.
      const bool edgeX = x < 10 || x >= 20, edgeY = y < 10 || y >= 20;
      return edgeX && edgeY ? kRed : (edgeX || edgeY) ? kGreen : kBlue;
    });
    // One flat 10 x 10 image per state. The shadow is half-transparent black, so the shadow test
    // can tell it apart from the window's opaque fill.
    for (const auto& [name, color] : std::vector<std::pair<std::string, DWORD>>{{"normal", 0xFF808080},
                                                                                {"hot", 0xFFFFFF00},
                                                                                {"pushed", 0xFF00FFFF},
                                                                                {"disabled", 0xFF404040},
                                                                                {"selected", 0xFFFF00FF},
                                                                                {"fore", 0xFFFF8000},
                                                                                {"back", 0xFF202020},
                                                                                {"shadow", 0x80000000}})
      WritePng(skin + "/img/" + name + ".png", 10, 10, [c = color](int, int) { return c; });
    // The host folder written above is read back as the Windows path C:\skin.
    duitest::UseSkinFolder(L"C:\\skin");
  }
  // Term runs after every test, so the next SetUp loads its skin into a fresh state.
  void TearDown() override { CPaintManagerUI::Term(); }

  // The window of the layout, drawn.
  std::unique_ptr<CPaintSurface> Paint(const std::string& xml, int dpi = 96,
                                       const TPaintOptions& options = {}) {
    // Assigning wnd_ drops any earlier window object. Tests that paint more than once destroy the
    // previous HWND first. LayoutWnd sets the DPI in InitWindow, which Create runs before
    // painting.
    wnd_ = std::make_unique<LayoutWnd>(xml, dpi);
    // A failed Create gives nullptr, and each caller asserts on it before probing.
    if (!wnd_->Create(nullptr, L"Paint", WS_POPUP, 0)) return nullptr;
    return CPainter::PaintWindow(&wnd_->pm(), options);
  }
  // Draws the current window again with default options. It needs a prior successful Paint,
  // because it reads wnd_.
  std::unique_ptr<CPaintSurface> Repaint() { return CPainter::PaintWindow(&wnd_->pm()); }

  std::unique_ptr<LayoutWnd> wnd_;
};

TEST_F(PainterTest, NineGridKeepsCornersAndStretchesTheRest) {
  // The 30 x 30 grid is stretched over 100 x 60, so the corners keep 10 pixels and the edges and
  // middle stretch. At 96 DPI, (90, 50) is the first pixel of the bottom-right corner (100-10,
  // 60-10), and (89, 49) is the last pixel of the middle.
  const std::string xml = Window("100,60", "<Control bkimage=\"file='img/grid.png' corner='10,10,10,10'\"/>");
  struct Probe {
    int x, y;
    DWORD color;
  };
  // At 96 DPI the parts are copied pixel for pixel; at 150 % the corners grow to 15 pixels.
  const struct {
    int dpi;
    // At 144 DPI the window is 150 x 90 and the corners 15 pixels. So (12, 12) is still red and
    // (145, 85) lies in the corner that starts at 135, 75.
    int width;
    std::vector<Probe> probes;
  } cases[] = {
      {96,
       100,
       {{0, 0, kRed},
        {9, 9, kRed},
        {10, 10, kBlue},
        {50, 0, kGreen},
        {0, 30, kGreen},
        {90, 50, kRed},
        {89, 49, kBlue},
        {99, 59, kRed}}},
      {144,
       150,
       {{7, 7, kRed}, {12, 12, kRed}, {30, 30, kBlue}, {75, 5, kGreen}, {145, 85, kRed}, {75, 45, kBlue}}},
  };
  for (const auto& c : cases) {
    auto image = Paint(xml, c.dpi);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetWidth(), c.width);
    // A tolerance of 8 per channel allows for the blending that scaling causes near part
    // boundaries. The HWND is destroyed so the next case's Paint starts without the old window.
    for (const Probe& p : c.probes)
      EXPECT_PRED3(Near, image->GetPixel(p.x, p.y), p.color, 8) << c.dpi << " DPI at " << p.x << "," << p.y;
    ::DestroyWindow(wnd_->GetHWND());
  }
}

TEST_F(PainterTest, SourceAndDestinationPickThePartAndItsPlace) {
  // The source 20,20,30,30 is the grid's bottom-right red cell. dest places it at 40,20 to 60,40,
  // doubling it from 10 to 20 pixels.
  auto image = Paint(
      Window("100,60", "<Control bkimage=\"file='img/grid.png' source='20,20,30,30' dest='40,20,60,40'\"/>"));
  ASSERT_TRUE(image);
  // With no background colour the rest stays transparent, so the ink box over the whole picture is
  // exactly the destination rectangle.
  const Box ink = Ink(*image);
  EXPECT_EQ(ink.left, 40);
  EXPECT_EQ(ink.top, 20);
  EXPECT_EQ(ink.right, 60);
  EXPECT_EQ(ink.bottom, 40);
  EXPECT_EQ(image->GetPixel(50, 30), kRed);  // the bottom-right corner cell, stretched
}

TEST_F(PainterTest, ButtonAndCheckBoxDrawTheImageOfTheirState) {
  const std::string images =
      "normalimage=\"img/normal.png\" hotimage=\"img/hot.png\" pushedimage=\"img/pushed.png\" "
      "disabledimage=\"img/disabled.png\" ";
  // The button takes the left 50 pixels and the check box the right 50, so x = 25 and x = 75 probe
  // one control each.
  auto image = Paint(Window("100,40", "<HorizontalLayout><Button name=\"b\" width=\"50\" " + images +
                                          "/><CheckBox name=\"c\" width=\"50\" " + images +
                                          "selectedimage=\"img/selected.png\"/></HorizontalLayout>"));
  ASSERT_TRUE(image);
  const HWND hwnd = wnd_->GetHWND();
  auto* check = static_cast<CCheckBoxUI*>(wnd_->Find(L"c")->GetInterface(L"CheckBox"));
  // The steps run in order, and each starts from the state the previous one left. Moving away to
  // 200,200 with the button held and releasing there leaves the button normal. The last step
  // disables only the button, so the box keeps its selected image.
  const struct {
    const char* step;
    std::function<void()> act;
    DWORD button, box;
  } steps[] = {
      {"normal", [] {}, 0xFF808080, 0xFF808080},
      {"hot", [&] { ::SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(25, 20)); }, 0xFFFFFF00, 0xFF808080},
      {"pushed", [&] { ::SendMessageW(hwnd, WM_LBUTTONDOWN, 1, MAKELPARAM(25, 20)); }, 0xFF00FFFF,
       0xFF808080},
      {"released away",
       [&] {
         ::SendMessageW(hwnd, WM_MOUSEMOVE, 1, MAKELPARAM(200, 200));
         ::SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(200, 200));
       },
       0xFF808080, 0xFF808080},
      {"selected", [&] { check->SetCheck(true, false); }, 0xFF808080, 0xFFFF00FF},
      {"disabled", [&] { wnd_->Find(L"b")->SetEnabled(false); }, 0xFF404040, 0xFFFF00FF},
  };
  // Exact equality holds because at 96 DPI the 10 x 10 images are copied without blending.
  for (const auto& s : steps) {
    s.act();
    auto frame = Repaint();
    EXPECT_EQ(frame->GetPixel(25, 20), s.button) << s.step;
    EXPECT_EQ(frame->GetPixel(75, 20), s.box) << s.step;
  }
}

TEST_F(PainterTest, TextFollowsAlignmentAndPadding) {
  // The Label fills the 200 x 80 window. A centred text's ink middle is therefore near x = 100,
  // and the default vertical centre near y = 40. A padding of 60 moves the left edge to 60 or the
  // right edge to 140.
  const struct {
    const char* attrs;
    std::function<bool(const Box&)> where;
  } cases[] = {
      {"align=\"left\"", [](const Box& b) { return b.left < 6 && std::abs(b.cy() - 40) <= 3; }},
      {"align=\"center\"", [](const Box& b) { return std::abs(b.cx() - 100) <= 3; }},
      {"align=\"right\"", [](const Box& b) { return b.right > 192 && b.right <= 200; }},
      {"align=\"left\" valign=\"top\"", [](const Box& b) { return b.top < 10; }},
      {"align=\"left\" valign=\"bottom\"", [](const Box& b) { return b.bottom > 70; }},
      {"align=\"left\" textpadding=\"60,0,0,0\"", [](const Box& b) { return b.left >= 60 && b.left < 66; }},
      {"align=\"right\" textpadding=\"0,0,60,0\"",
       [](const Box& b) { return b.right <= 140 && b.right > 132; }},
  };
  // Each case paints in a new window and destroys it at the end, so one case's Label never shows
  // in the next.
  for (const auto& c : cases) {
    auto image = Paint(Window(
        "200,80", std::string("<Label text=\"Hx\" font=\"2\" textcolor=\"#FFFFFFFF\" ") + c.attrs + "/>"));
    ASSERT_TRUE(image);
    const Box ink = Ink(*image);
    ASSERT_FALSE(ink.empty()) << c.attrs;
    EXPECT_TRUE(c.where(ink)) << c.attrs << ": " << ink.left << "," << ink.top << "," << ink.right << ","
                              << ink.bottom;
    ::DestroyWindow(wnd_->GetHWND());
  }
}

TEST_F(PainterTest, WordBreakWrapsAndEndEllipsisCutsWithinTheBox) {
  // The single-line Label gives the height of one line, which the wrapped Text must exceed twice
  // over (at least three lines) while staying within its 120 pixels.
  auto line = Paint(Window(
      "120,80",
      "<Label text=\"one two three four five six\" font=\"2\" textcolor=\"#FFFFFFFF\" valign=\"top\"/>"));
  const Box single = Ink(*line);
  ::DestroyWindow(wnd_->GetHWND());
  auto wrapped = Paint(Window(
      "120,80",
      "<Text text=\"one two three four five six\" font=\"2\" textcolor=\"#FFFFFFFF\" wordbreak=\"true\"/>"));
  const Box lines = Ink(*wrapped);
  ::DestroyWindow(wnd_->GetHWND());
  EXPECT_GT(lines.bottom - lines.top, 2 * (single.bottom - single.top));
  EXPECT_LE(lines.right, 120);

  // The long text cut with an ellipsis starts as the whole text does (in its own font: an ellipsis stands
  // where the text does not fit), and ends inside the box with the ellipsis where the whole text runs on.
  const std::string label = "<Label text=\"KEY_LONG\" font=\"2\" textcolor=\"#FFFFFFFF\" ";
  // The same label is drawn 600 wide, where it runs on, and 120 wide with an ellipsis. Both
  // pictures are 30 high, and the loop below reads only columns 0..119 of each.
  auto whole = Paint(Window("600,30", label + "/>"));
  ::DestroyWindow(wnd_->GetHWND());
  auto cut = Paint(Window("120,30", label + "endellipsis=\"true\"/>"));
  ::DestroyWindow(wnd_->GetHWND());
  EXPECT_GE(Ink(*whole).right, 119);
  EXPECT_LT(Ink(*cut).right, 119);
  // The first 60 columns must match pixel for pixel, and the last 60 must differ in more than 20
  // pixels where the ellipsis replaces the text. Each comparison adds 0 or 1 to the counter the
  // ternary picks.
  int differ = 0, differAtEnd = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 120; ++x)
      (x < 60 ? differ : differAtEnd) += whole->GetPixel(x, y) != cut->GetPixel(x, y);
  EXPECT_EQ(differ, 0);
  EXPECT_GT(differAtEnd, 20);
}

TEST_F(PainterTest, TextScalesWithTheDpi) {
  const std::string xml = Window("200,80", "<Label text=\"Hx\" font=\"2\" textcolor=\"#FFFFFFFF\"/>");
  // The painted surface lives until the end of the full expression, long enough for Ink to read
  // it.
  const Box small = Ink(*Paint(xml, 96));
  ::DestroyWindow(wnd_->GetHWND());
  const Box large = Ink(*Paint(xml, 144));
  // The ink's height and width must both grow by 1.5, within 0.15, from 96 to 144 DPI.
  const double ratio = double(large.bottom - large.top) / (small.bottom - small.top);
  EXPECT_NEAR(ratio, 1.5, 0.15);
  EXPECT_NEAR(double(large.right - large.left) / (small.right - small.left), 1.5, 0.15);
}

TEST_F(PainterTest, ProgressFillsItsValuesShare) {
  // With no min or max given, the probes expect the fore image to end near x = 30, which is 30 of
  // the bar's 100 pixels: 28 is fore and 32 is back.
  auto image =
      Paint(Window("100,20", "<Progress bkimage=\"img/back.png\" foreimage=\"img/fore.png\" value=\"30\"/>"));
  ASSERT_TRUE(image);
  EXPECT_PRED3(Near, image->GetPixel(10, 10), 0xFFFF8000, 4);
  EXPECT_PRED3(Near, image->GetPixel(28, 10), 0xFFFF8000, 4);
  EXPECT_PRED3(Near, image->GetPixel(32, 10), 0xFF202020, 4);
  EXPECT_PRED3(Near, image->GetPixel(90, 10), 0xFF202020, 4);
}

TEST_F(PainterTest, RoundedCornersAndShadowFrameTheWindow) {
  const std::string xml = Window("100,60", "<Control bkcolor=\"#FF336699\"/>",
                                 "roundcorner=\"20,20\" shadowimage=\"img/shadow.png\" shadowsize=\"10\" "
                                 "shadowcorner=\"3,3,3,3\"");
  TPaintOptions framed;
  framed.bShadow = true;
  // Without the shadow the picture is the window's 100 pixels wide. Only the corner pixel is cut
  // away, while (0, 30) and (50, 0), on the straight edges, stay opaque.
  auto plain = Paint(xml);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->GetWidth(), 100);
  EXPECT_EQ(plain->GetPixel(0, 0) >> 24, 0u);
  EXPECT_EQ(plain->GetPixel(50, 30), 0xFF336699u);
  EXPECT_EQ(plain->GetPixel(0, 30), 0xFF336699u);
  EXPECT_EQ(plain->GetPixel(50, 0), 0xFF336699u);
  // The same manager is drawn again with bShadow set, which adds the shadowsize of 10 on every
  // side. The picture becomes 120 x 80, and the window's (50, 30) moves to (60, 40).
  auto shadowed = CPainter::PaintWindow(&wnd_->pm(), framed);
  EXPECT_EQ(shadowed->GetWidth(), 120);
  EXPECT_EQ(shadowed->GetHeight(), 80);
  // (3, 40) lies in the 10-pixel shadow band, outside its 3-pixel corners, so it takes the shadow
  // image's colour.
  EXPECT_PRED3(Near, shadowed->GetPixel(3, 40), 0x80000000, 2);
  EXPECT_EQ(shadowed->GetPixel(60, 40), 0xFF336699u);
}

// A snapshot folder that does not exist yet, nested, is made with the first picture.
TEST_F(PainterTest, SnapshotFolderIsMadeWhenMissing) {
  // The nested folder is not created beforehand. The variable is set before the window exists, so
  // its first paint already finds it.
  const std::string folder = root_.path() + "/not/yet/shots";
  ::setenv(kSnapshotDirVariable, folder.c_str(), 1);
  wnd_ = std::make_unique<LayoutWnd>(Window("40,20", "<Control name=\"red\" bkcolor=\"#FFFF0000\"/>"), 96);
  ASSERT_TRUE(wnd_->Create(nullptr, L"Paint", WS_POPUP | WS_VISIBLE, 0));
  auto pictures = [&] {
    int count = 0;
    // Counts entries whose name contains .png. While the folder does not exist yet the count is
    // zero.
    if (DIR* d = ::opendir(folder.c_str())) {
      while (dirent* e = ::readdir(d)) count += std::string(e->d_name).find(".png") != std::string::npos;
      ::closedir(d);
    }
    return count;
  };
  EXPECT_TRUE(duitest::PumpUntil([&] { return pictures() == 1; }));
  ::unsetenv(kSnapshotDirVariable);
}

TEST_F(PainterTest, SnapshotFolderGetsOnePictureForEveryPageShownWithItsLayout) {
  const std::string folder = root_.path() + "/shots";
  // mkdir must succeed, so the folder starts empty and holds only this test's files.
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ::setenv(kSnapshotDirVariable, folder.c_str(), 1);
  wnd_ = std::make_unique<LayoutWnd>(
      Window("80,40",
             "<TabLayout name=\"pages\"><Control name=\"red\" bkcolor=\"#FFFF0000\"/>"
             "<HorizontalLayout><Control width=\"30\"/><Button name=\"go\" "
             "enabled=\"false\" bkcolor=\"#FF00FF00\"/></HorizontalLayout>"
             "</TabLayout>"),
      96);
  ASSERT_TRUE(wnd_->Create(nullptr, L"Paint", WS_POPUP | WS_VISIBLE, 0));
  auto files = [&](const std::string& ext) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        // Skips names starting with a dot, among them . and .., and keeps names ending in ext. The
        // sort puts the zero-padded sequence numbers in order.
        if (name[0] != '.' && name.size() > ext.size() &&
            name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
          names.push_back(name);
      }
      ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  // Page 0 gives the first picture, and selecting page 1 must add exactly one more.
  EXPECT_TRUE(duitest::PumpUntil([&] { return files(".png").size() == 1; }));
  static_cast<CTabLayoutUI*>(wnd_->Find(L"pages")->GetInterface(L"TabLayout"))->SelectItem(1);
  EXPECT_TRUE(duitest::PumpUntil([&] { return files(".png").size() == 2; }));
  wnd_->Find(L"pages")->SetBkColor(0xFF0000FF);  // a repaint of the same page writes nothing
  // Nothing new should appear, so the test waits a fixed time instead of until a condition.
  duitest::PumpFor(100);
  ::unsetenv(kSnapshotDirVariable);
  // Numbered in the order of the process's snapshots: two pictures in a row, one per page.
  const auto names = files(".png");
  ASSERT_EQ(names.size(), 2u);
  // atoi reads the leading sequence number. With %03d a first picture numbered 7 is expected as
  // 007-ZvxPaintTest-pages0 and the next as 008-ZvxPaintTest-pages1.
  const int first = std::atoi(names[0].c_str());
  EXPECT_GE(first, 1);
  char expected[2][64];
  std::snprintf(expected[0], sizeof expected[0], "%03d-ZvxPaintTest-pages0", first);
  std::snprintf(expected[1], sizeof expected[1], "%03d-ZvxPaintTest-pages1", first + 1);
  EXPECT_EQ(names,
            (std::vector<std::string>{std::string(expected[0]) + ".png", std::string(expected[1]) + ".png"}));
  auto second = CPaintSurface::FromPng(folder + "/" + names[1]);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->GetWidth(), 80);
  // (40, 20) lies inside the button at 30..80, so the second picture shows page 1.
  EXPECT_EQ(second->GetPixel(40, 20), 0xFF00FF00u);

  // Beside each picture its page's named, visible controls in client pixels: the hidden page's are left out.
  EXPECT_EQ(files(".json"), (std::vector<std::string>{std::string(expected[0]) + ".json",
                                                      std::string(expected[1]) + ".json"}));
  // Parsing without exceptions turns a bad file into a discarded value, which then fails the
  // comparison instead of throwing.
  const auto layout = [&](int i) {
    std::ifstream in(folder + "/" + expected[i] + ".json");
    return nlohmann::json::parse(in, nullptr, false);
  };
  const nlohmann::json pages = {
      {"name", "pages"}, {"class", "TabLayoutUI"}, {"rect", {0, 0, 80, 40}}, {"enabled", true}};
  // The unnamed spacer is not listed. It still pushes the button to start at x = 30, and the
  // disabled button shows enabled false.
  EXPECT_EQ(layout(0),
            (nlohmann::json{
                {"client", {80, 40}},
                {"controls",
                 {pages,
                  {{"name", "red"}, {"class", "ControlUI"}, {"rect", {0, 0, 80, 40}}, {"enabled", true}}}}}));
  EXPECT_EQ(layout(1),
            (nlohmann::json{
                {"client", {80, 40}},
                {"controls",
                 {pages,
                  {{"name", "go"}, {"class", "ButtonUI"}, {"rect", {30, 0, 80, 40}}, {"enabled", false}}}}}));
  ::DestroyWindow(wnd_->GetHWND());
}

// A progress bar's new value is a new picture of the same page, its layout file giving the value.
TEST_F(PainterTest, SnapshotFolderGetsAPictureForEveryValueAProgressBarShows) {
  const std::string folder = root_.path() + "/shots";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ::setenv(kSnapshotDirVariable, folder.c_str(), 1);
  wnd_ = std::make_unique<LayoutWnd>(
      Window("80,40",
             "<VerticalLayout><Progress name=\"bar\" min=\"0\" max=\"100\" value=\"10\"/></VerticalLayout>"),
      96);
  ASSERT_TRUE(wnd_->Create(nullptr, L"Paint", WS_POPUP | WS_VISIBLE, 0));
  // Reads the value of each layout's first listed control, which is the bar because the layout
  // around it has no name. It gives -1 when the file does not parse or has no value. Sorting by
  // file name keeps the pictures' order.
  auto layouts = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() == ".json") names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    std::vector<int> values;
    for (const auto& name : names) {
      std::ifstream in(name);
      const auto doc = nlohmann::json::parse(in, nullptr, false);
      values.push_back(doc.is_discarded() ? -1 : doc["controls"][0].value("value", -1));
    }
    return values;
  };
  auto* bar = static_cast<CProgressUI*>(wnd_->Find(L"bar")->GetInterface(L"Progress"));
  EXPECT_TRUE(duitest::PumpUntil([&] { return layouts().size() == 1; }));
  bar->SetValue(40);
  EXPECT_TRUE(duitest::PumpUntil([&] { return layouts().size() == 2; }));
  bar->SetValue(40);  // the same value: no picture
  // NeedUpdate forces a repaint, and the fixed wait then shows that an unchanged value writes no
  // picture.
  bar->NeedUpdate();
  duitest::PumpFor(100);
  bar->SetValue(70);
  EXPECT_TRUE(duitest::PumpUntil([&] { return layouts().size() == 3; }));
  ::unsetenv(kSnapshotDirVariable);
  // Exactly three pictures, 10, 40 and 70, in the order the values were set.
  EXPECT_EQ(layouts(), (std::vector<int>{10, 40, 70}));
  ::DestroyWindow(wnd_->GetHWND());
}
}  // namespace
