// The painter as both builds draw (this program also runs under wine): colours, images with nine-grid
// corners, state images, progress and rounded corners land where the layout puts them, text stays inside
// its box and ends in an ellipsis when it does not fit, a PNG reads back as written, the snapshot folder
// takes a Windows path, and the layout gives the same rectangles in both builds, for a small window and
// for every page of the shipped skin (skin_rects.inc, what the Linux build lays out).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "duilib/duilib.h"
#include "duilib/painter.h"
#include "native/native.h"
#include "paint_probe.h"
#ifndef _WIN32
#include "temp_root.h"
#endif

using namespace DuiLib;
using namespace painttest;

namespace {
constexpr DWORD kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

#ifdef _WIN32
using Base = ::testing::Test;
#else
using Base = zvxtest::RootTest;
#endif

std::string HostPath(const std::wstring& windowsPath) { return native::FilePath(windowsPath).u8string(); }

// A PNG of cells: fill(x, y) gives each pixel's colour (opaque, or fully transparent).
template <typename F>
bool WriteImage(const std::wstring& windowsPath, int w, int h, F fill) {
  CPaintSurface image(w, h);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<DWORD*>(image.GetBits() + y * image.GetStride());
    for (int x = 0; x < w; ++x) row[x] = fill(x, y);
  }
  return image.WritePng(HostPath(windowsPath));
}

std::string Hex(DWORD v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(v));
  return text;
}

class PaintDeviceTest : public Base {
 protected:
  void SetUp() override {
#ifdef _WIN32
    WCHAR temp[MAX_PATH] = {0};
    ::GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"zvx-paint-" + std::to_wstring(::GetCurrentProcessId());
#else
    folder_ = L"C:\\paint";
#endif
    std::filesystem::create_directories(native::FilePath(folder_ + L"\\img"));
    std::ofstream(native::FilePath(folder_ + L"\\res.xml"))
        << "<Resource><LANG id=\"en\" path=\"lang/en.js\"/></Resource>";
    std::filesystem::create_directories(native::FilePath(folder_ + L"\\lang"));
    std::ofstream(native::FilePath(folder_ + L"\\lang\\en.js")) << "{\"KEY_LONG\": \"aaaa\"}";
    // 30 x 30: red corners of 10, green edges, blue middle.
    ASSERT_TRUE(WriteImage(folder_ + L"\\img\\grid.png", 30, 30, [](int x, int y) {
      const bool edgeX = x < 10 || x >= 20, edgeY = y < 10 || y >= 20;
      return edgeX && edgeY ? kRed : (edgeX || edgeY) ? kGreen : kBlue;
    }));
    for (const auto& [name, color] : std::vector<std::pair<std::wstring, DWORD>>{
             {L"normal", 0xFF808080}, {L"hot", 0xFFFFFF00}, {L"fore", 0xFFFF8000}, {L"back", 0xFF202020}})
      ASSERT_TRUE(
          WriteImage(folder_ + L"\\img\\" + name + L".png", 10, 10, [c = color](int, int) { return c; }));
    CPaintManagerUI::SetResourceType(UILIB_FILE);
    CPaintManagerUI::SetResourcePath(folder_.c_str());
    ASSERT_EQ(CResourceManager::GetInstance()->LoadResource(L"res.xml"), TRUE);
  }
  void TearDown() override {
    if (wnd_ && ::IsWindow(wnd_->GetHWND())) ::DestroyWindow(wnd_->GetHWND());
    wnd_.reset();
    pm_.reset();
    CPaintManagerUI::Term();
#ifdef _WIN32
    std::error_code ignored;
    std::filesystem::remove_all(native::FilePath(folder_), ignored);
#endif
  }

  // The layout over a manager without a window (wine has no display driver headless), drawn.
  std::unique_ptr<CPaintSurface> Paint(const std::string& xml, int dpi = 96,
                                       const TPaintOptions& options = {}) {
    pm_ = std::make_unique<CPaintManagerUI>();
    pm_->SetDPI(dpi);
    CDialogBuilder builder;
    const std::wstring text = native::Utf8ToWide(xml);
    CControlUI* root = builder.Create(text.c_str(), nullptr, nullptr, pm_.get());
    if (!root) return nullptr;
    pm_->AttachDialog(root);
    return CPainter::PaintWindow(pm_.get(), options);
  }
  CControlUI* Find(const wchar_t* name) { return pm_->FindControl(name); }

  std::wstring folder_;
  std::unique_ptr<CPaintManagerUI> pm_;
  std::unique_ptr<LayoutWnd> wnd_;
};

TEST_F(PaintDeviceTest, PngReadsBackAsWritten) {
  const std::wstring path = folder_ + L"\\round.png";
  ASSERT_TRUE(WriteImage(path, 3, 2, [](int x, int y) { return x == 0 ? kRed : y == 0 ? kGreen : 0u; }));
  std::unique_ptr<CPaintSurface> back = CPaintSurface::FromPng(HostPath(path));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetWidth(), 3);
  EXPECT_EQ(back->GetHeight(), 2);
  EXPECT_EQ(back->GetStride(), 12);
  EXPECT_EQ(back->GetPixel(0, 1), kRed);
  EXPECT_EQ(back->GetPixel(1, 0), kGreen);
  EXPECT_EQ(back->GetPixel(2, 1), 0u);
  EXPECT_EQ(CPaintSurface::FromPng(HostPath(folder_ + L"\\missing.png")), nullptr);
}

TEST_F(PaintDeviceTest, ColoursImagesAndNineGridLandWhereTheLayoutPutsThem) {
  const std::string xml =
      Window("100,100",
             "<VerticalLayout>"
             "<Control name=\"fill\" height=\"20\" bkcolor=\"#FF0000FF\"/>"
             "<Control name=\"grid\" height=\"60\" bkimage=\"file='img/grid.png' corner='10,10,10,10'\"/>"
             "<Control name=\"half\" height=\"20\" bkimage=\"file='img/normal.png' fade='128'\"/>"
             "</VerticalLayout>");
  struct Probe {
    int x, y;
    DWORD color;
  };
  const struct {
    int dpi;
    std::vector<Probe> probes;
  } cases[] = {
      {96,
       {{50, 10, kBlue},
        {0, 20, kRed},
        {9, 29, kRed},
        {99, 79, kRed},
        {50, 21, kGreen},
        {50, 50, kBlue},
        {95, 50, kGreen},
        {50, 90, 0x80808080}}},
      // At 150 % the window is 150 x 150 and the corners 15 pixels.
      {144,
       {{75, 15, kBlue}, {2, 32, kRed}, {14, 44, kRed}, {147, 117, kRed}, {75, 35, kGreen}, {75, 75, kBlue}}},
  };
  for (const auto& c : cases) {
    std::unique_ptr<CPaintSurface> image = Paint(xml, c.dpi);
    ASSERT_NE(image, nullptr);
    for (const Probe& p : c.probes)
      EXPECT_TRUE(Near(image->GetPixel(p.x, p.y), p.color))
          << "dpi " << c.dpi << " at " << p.x << "," << p.y << ": " << Hex(image->GetPixel(p.x, p.y));
  }
}

TEST_F(PaintDeviceTest, StateImagesProgressAndRoundedCorners) {
  const std::string xml = Window("100,100",
                                 "<VerticalLayout bkcolor=\"#FFFFFFFF\">"
                                 "<Button name=\"btn\" height=\"20\" normalimage=\"file='img/normal.png'\" "
                                 "disabledimage=\"file='img/hot.png'\"/>"
                                 "<Progress name=\"bar\" height=\"20\" bkimage=\"file='img/back.png'\" "
                                 "foreimage=\"file='img/fore.png'\" "
                                 "min=\"0\" max=\"100\" value=\"25\"/>"
                                 "</VerticalLayout>",
                                 "roundcorner=\"20,20\"");
  std::unique_ptr<CPaintSurface> image = Paint(xml);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(Near(image->GetPixel(50, 10), 0xFF808080)) << Hex(image->GetPixel(50, 10));
  EXPECT_TRUE(Near(image->GetPixel(12, 30), 0xFFFF8000)) << Hex(image->GetPixel(12, 30));
  EXPECT_TRUE(Near(image->GetPixel(24, 30), 0xFFFF8000)) << Hex(image->GetPixel(24, 30));
  EXPECT_TRUE(Near(image->GetPixel(26, 30), 0xFF202020)) << Hex(image->GetPixel(26, 30));
  EXPECT_TRUE(Near(image->GetPixel(50, 60), 0xFFFFFFFF)) << Hex(image->GetPixel(50, 60));
  // Outside the rounded corners nothing; on their edge partly covered.
  for (const POINT& p : {POINT{0, 0}, POINT{99, 0}, POINT{0, 99}, POINT{99, 99}})
    EXPECT_EQ(image->GetPixel(p.x, p.y) >> 24, 0u) << p.x << "," << p.y;
  const DWORD edge = image->GetPixel(6, 0) >> 24;
  EXPECT_GT(edge, 0u);
  EXPECT_LT(edge, 255u);

  Find(L"btn")->SetEnabled(false);
  image = CPainter::PaintWindow(pm_.get());
  EXPECT_TRUE(Near(image->GetPixel(50, 10), 0xFFFFFF00)) << Hex(image->GetPixel(50, 10));
}

TEST_F(PaintDeviceTest, TextStaysInItsBoxAndEndsInAnEllipsisWhenItDoesNotFit) {
  const std::string xml = Window(
      "300,120",
      "<VerticalLayout>"
      "<Label name=\"left\" height=\"30\" text=\"Install\" textcolor=\"#FF000000\" textpadding=\"10,0,0,0\" "
      "align=\"left\" valign=\"vcenter\"/>"
      "<Label name=\"right\" height=\"30\" text=\"Install\" textcolor=\"#FF000000\" align=\"right\"/>"
      "<Label name=\"cut\" height=\"30\" width=\"60\" text=\"Install to another folder\" "
      "textcolor=\"#FF000000\" "
      "endellipsis=\"true\"/>"
      "<Label name=\"whole\" height=\"30\" text=\"Install to another folder\" textcolor=\"#FF000000\"/>"
      "</VerticalLayout>");
  std::unique_ptr<CPaintSurface> image = Paint(xml);
  ASSERT_NE(image, nullptr);
  const Box left = Ink(*image, RECT{0, 0, 300, 30});
  ASSERT_FALSE(left.empty());
  EXPECT_GE(left.left, 10);
  EXPECT_LT(left.left, 14);
  EXPECT_LT(left.right, 150);
  EXPECT_GE(left.top, 4);
  EXPECT_LE(left.bottom, 26);
  const Box right = Ink(*image, RECT{0, 30, 300, 60});
  ASSERT_FALSE(right.empty());
  EXPECT_GT(right.left, 150);
  EXPECT_GE(right.right, 295);
  // The cut text stays inside its 60 pixels and ends in the ellipsis' dots: its ink is narrower than the
  // whole text's, which runs past 60.
  const Box cut = Ink(*image, RECT{0, 60, 300, 90});
  const Box whole = Ink(*image, RECT{0, 90, 300, 120});
  ASSERT_FALSE(cut.empty());
  ASSERT_FALSE(whole.empty());
  EXPECT_LE(cut.right, 60);
  EXPECT_GT(whole.right, 100);
  EXPECT_GT(cut.right, 40);
}

// Wrapped text is measured as broken between words and between CJK characters, never inside a word.
TEST_F(PaintDeviceTest, WrappedTextBreaksBetweenWordsOnly) {
  ASSERT_NE(Paint(Window("100,100", "<Control/>")), nullptr);
  const SIZE line = CRenderEngine::GetTextSize(nullptr, pm_.get(), L"a", 1, DT_SINGLELINE);
  const SIZE word = CRenderEngine::GetTextSize(nullptr, pm_.get(), L"internationalisation", 1, DT_SINGLELINE);
  const struct {
    const wchar_t* text;
    int wrapWidth;
    int lines;  // at least
    bool widerThanWrap;
  } cases[] = {
      {L"internationalisation", word.cx / 2, 1, true},
      {L"internationalisation internationalisation", word.cx + 4, 2, false},
      {L"\u5b89\u88c5\u5230\u53e6\u4e00\u4e2a\u6587\u4ef6\u5939\u5b89\u88c5\u5230\u53e6\u4e00\u4e2a", 60, 2,
       false},
  };
  for (const auto& c : cases) {
    const SIZE s = CRenderEngine::GetTextSize(nullptr, pm_.get(), c.text, 1, DT_WORDBREAK, c.wrapWidth);
    const std::string text = native::WideToUtf8(c.text);
    EXPECT_GE(s.cy, c.lines * line.cy - 1) << text;
    if (c.lines == 1) {
      EXPECT_LT(s.cy, 2 * line.cy) << text;
    }
    EXPECT_EQ(s.cx > c.wrapWidth, c.widerThanWrap) << text << " " << s.cx;
  }
}

#ifdef _WIN32
// A label as wide as its text shows the whole text at any DPI: measured as drawn there, it needs no
// ellipsis. (Pango's widths at other sizes are not quite proportional either: on Linux such a label may
// lose its last letters above 96 DPI; that is left as it is.)
TEST_F(PaintDeviceTest, ALabelSizedByItsTextShowsItWhole) {
  for (int dpi : {96, 120, 144, 192}) {
    const std::string xml = Window(
        "400,60",
        "<VerticalLayout><HorizontalLayout height=\"30\">"
        "<Label autocalcwidth=\"true\" font=\"2\" text=\"Privacy Policy and Terms\" textcolor=\"#FF000000\" "
        "endellipsis=\"true\"/><Control/></HorizontalLayout>"
        "<Label height=\"30\" font=\"2\" text=\"Privacy Policy and Terms\" textcolor=\"#FF000000\"/>"
        "</VerticalLayout>");
    std::unique_ptr<CPaintSurface> image = Paint(xml, dpi);
    ASSERT_NE(image, nullptr);
    const int row = 30 * dpi / 96;
    const Box sized = Ink(*image, RECT{0, 0, image->GetWidth(), row});
    const Box wide = Ink(*image, RECT{0, row, image->GetWidth(), 2 * row});
    EXPECT_EQ(sized.left, wide.left) << dpi;
    EXPECT_EQ(sized.right, wide.right) << dpi;
  }
}
#endif

TEST_F(PaintDeviceTest, TheSnapshotFolderTakesAWindowsPath) {
  wnd_ = std::make_unique<LayoutWnd>(Window("50,40", "<Control bkcolor=\"#FF00FF00\"/>"), 96);
  if (!wnd_->Create(nullptr, L"Paint", WS_POPUP, 0)) GTEST_SKIP() << "no window without a display driver";
  wnd_->ShowWindow(true, false);
  const std::wstring shots = folder_ + L"\\shots";
  std::filesystem::create_directories(native::FilePath(shots));
  const std::string value = native::WideToUtf8(shots);
#ifdef _WIN32
  _putenv_s(kSnapshotDirVariable, value.c_str());
#else
  // The stand-in's folder is a host path.
  ::setenv(kSnapshotDirVariable, native::FilePath(shots).c_str(), 1);
#endif
  CPainter::OnPaint(&wnd_->pm());
#ifdef _WIN32
  _putenv_s(kSnapshotDirVariable, "");
#else
  ::unsetenv(kSnapshotDirVariable);
#endif
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(native::FilePath(shots)))
    if (entry.path().extension() == ".png") files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  // Beside the picture, the page's layout file.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(files[0]).replace_extension(".json")));
  const std::string name = files[0].filename().u8string();
  EXPECT_NE(name.find("-ZvxPaintTest-main.png"), std::string::npos) << name;
  std::unique_ptr<CPaintSurface> shot = CPaintSurface::FromPng(files[0].u8string());
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(shot->GetPixel(25, 20), 0xFF00FF00);
}
}  // namespace

namespace {
// The shipped skin, from the module resource the build links in, in English.
class ShippedSkinTest : public Base {
 protected:
  void SetUp() override { UseShippedSkin(); }
  void TearDown() override { CPaintManagerUI::Term(); }
};

// Every visible named control's rectangle, a line each.
void ListRects(CControlUI* c, const std::string& prefix, std::string& out) {
  if (!c || !c->IsVisible()) return;
  const std::string name = native::WideToUtf8(c->GetName());
  if (!name.empty()) {
    const RECT rc = c->GetPos();
    out += prefix + " " + name + " " + std::to_string(rc.left) + "," + std::to_string(rc.top) + "," +
           std::to_string(rc.right) + "," + std::to_string(rc.bottom) + "\n";
  }
  if (auto* container = static_cast<CContainerUI*>(c->GetInterface(L"Container")))
    for (int i = 0; i < container->GetCount(); ++i) ListRects(container->GetItemAt(i), prefix, out);
}

TEST_F(ShippedSkinTest, EveryPageLaysOutAsOnLinux) {
  std::string rects;
  for (const wchar_t* id :
       {L"XML_INSTALL", L"XML_INSTALL_WIN7", L"XML_UNINSTALL", L"XML_UNINSTALL_WIN7", L"XML_MSGBOX"}) {
    for (int dpi : {96, 144}) {
      CPaintManagerUI pm;
      pm.SetDPI(dpi);
      CDialogBuilder builder;
      CControlUI* root = builder.Create(id, nullptr, nullptr, &pm);
      ASSERT_NE(root, nullptr);
      pm.AttachDialog(root);
      auto* tab = static_cast<CTabLayoutUI*>(pm.FindControl(L"wizardTab"));
      const int pages = tab ? tab->GetCount() : 1;
      for (int page = 0; page < pages; ++page) {
        if (tab) tab->SelectItem(page, false);
        pm.NeedUpdate();
        // Drawn as a window is, which lays it out.
        ASSERT_NE(CPainter::PaintWindow(&pm), nullptr);
        ListRects(root, native::WideToUtf8(id) + " " + std::to_string(dpi) + " " + std::to_string(page),
                  rects);
      }
    }
  }
  const std::string expected =
#include "skin_rects.inc"
      ;
  // Each build measures text with its own engine (GDI+ under wine advances glyphs by whole pixels, pango
  // by fractions), so a control sized by its text, and those after it in its row, may end a few pixels
  // apart; everything else is the same.
#ifdef _WIN32
  constexpr int kTextSlack = 6;
#else
  constexpr int kTextSlack = 0;
#endif
  std::istringstream want(expected.substr(expected.find('\n') + 1)), got(rects);
  std::string wantLine, gotLine;
  int lines = 0;
  while (std::getline(want, wantLine)) {
    ++lines;
    ASSERT_TRUE(std::getline(got, gotLine)) << "missing: " << wantLine;
    std::istringstream w(wantLine), g(gotLine);
    std::string wantWhere[4], gotWhere[4], wantBox, gotBox;
    for (int i = 0; i < 4; ++i) w >> wantWhere[i], g >> gotWhere[i];
    w >> wantBox;
    g >> gotBox;
    ASSERT_TRUE(std::equal(wantWhere, wantWhere + 4, gotWhere))
        << "want " << wantLine << "\n got  " << gotLine;
    const auto parse = [](const std::string& text) {
      int v[4] = {0, 0, 0, 0};
      std::sscanf(text.c_str(), "%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3]);
      return RECT{v[0], v[1], v[2], v[3]};
    };
    const RECT a = parse(wantBox), b = parse(gotBox);
    EXPECT_TRUE(a.top == b.top && a.bottom == b.bottom && std::abs(a.left - b.left) <= kTextSlack &&
                std::abs(a.right - b.right) <= kTextSlack)
        << "want " << wantLine << "\n got  " << gotLine;
  }
  EXPECT_FALSE(std::getline(got, gotLine)) << "more controls than on Linux: " << gotLine;
  EXPECT_GT(lines, 100);
}
}  // namespace
