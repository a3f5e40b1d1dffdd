// The real windows fit every screen, DPI and language of the skin: on every page of the install window
// (folder pane open and closed), the uninstall window and every message box the installer shows, each visible
// control lies inside the window and inside its parent, no two sibling controls that the layout lines up
// overlap, and every text fits its control as drawn (an end ellipsis stands where the layout allows one; a
// wrapped text keeps its words whole). One case per DPI and screen; each lays out every language and page.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Gallery.h"
#include "temp_root.h"
#include "ui_test_support.h"
#include "win32/codec.h"

namespace {
using namespace DuiLib;

// One root for the program: the application starts once per process.
class FitRoot : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<zvxtest::TempRoot>();
    // Per-monitor awareness: every window takes the machine's DPI of the moment.
    uitest::SetMachine(R"({"dpi_awareness": 2})");
  }
  void TearDown() override {
    gallery::Stop();
    root_.reset();
  }

 private:
  std::unique_ptr<zvxtest::TempRoot> root_;
};
[[maybe_unused]] const auto* const kRoot = ::testing::AddGlobalTestEnvironment(new FitRoot);

struct Screen {
  int dpi;
  int width;
  int height;
};

void PrintTo(const Screen& s, std::ostream* os) { *os << s.dpi << "dpi_" << s.width << "x" << s.height; }

std::string Name(CControlUI* c) {
  std::string name = win32::WideToUtf8(c->GetName());
  if (name.empty())
    name = "(" + win32::WideToUtf8(c->GetClass()) + " " + win32::WideToUtf8(c->GetText()) + ")";
  return name;
}

std::string Rect(const RECT& r) {
  std::ostringstream os;
  os << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  return os.str();
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
bool Inside(const RECT& in, const RECT& out) {
  return in.left >= out.left && in.top >= out.top && in.right <= out.right && in.bottom <= out.bottom;
}
bool Overlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

class Checker {
 public:
  Checker(CPaintManagerUI* pm, std::string where) : pm_(pm), where_(std::move(where)) {}

  void Check() {
    const SIZE client = pm_->GetClientSize();
    window_ = RECT{0, 0, client.cx, client.cy};
    if (CControlUI* root = pm_->GetRoot()) Walk(root, nullptr);
  }
  const std::vector<std::string>& Faults() const { return faults_; }

 private:
  void Fault(CControlUI* c, const std::string& what) {
    faults_.push_back(where_ + " " + Name(c) + ": " + what);
  }

  void Walk(CControlUI* c, CControlUI* parent) {
    if (!c->IsVisible()) return;
    const RECT rc = c->GetPos();
    if (!Empty(rc)) {
      if (!Inside(rc, window_)) Fault(c, "at " + Rect(rc) + " outside the window " + Rect(window_));
      if (parent && !Inside(rc, parent->GetPos()))
        Fault(c, "at " + Rect(rc) + " outside its parent " + Name(parent) + " " + Rect(parent->GetPos()));
      CheckText(c, rc);
    }
    auto* container = static_cast<CContainerUI*>(c->GetInterface(L"Container"));
    if (container == nullptr) return;
    std::vector<CControlUI*> lined;
    for (int i = 0; i < container->GetCount(); ++i) {
      CControlUI* child = container->GetItemAt(i);
      Walk(child, c);
      // Floating controls stand where the layout puts them; the lined-up ones must not overlap.
      if (child->IsVisible() && !child->IsFloat() && !Empty(child->GetPos())) lined.push_back(child);
    }
    if (c->GetInterface(L"TabLayout") != nullptr) return;
    for (size_t i = 0; i < lined.size(); ++i)
      for (size_t j = i + 1; j < lined.size(); ++j)
        if (Overlap(lined[i]->GetPos(), lined[j]->GetPos()))
          Fault(lined[i], "overlaps " + Name(lined[j]) + " " + Rect(lined[i]->GetPos()) + " / " +
                              Rect(lined[j]->GetPos()));
  }

  // The text as drawn: measured in the drawn font (layout units, scaled by the DPI) against the text area.
  void CheckText(CControlUI* c, const RECT& rc) {
    auto* label = static_cast<CLabelUI*>(c->GetInterface(L"Label"));
    if (label == nullptr || c->GetInterface(L"Edit") != nullptr) return;
    const std::wstring text = label->GetText();
    if (text.empty()) return;
    const CDPI* dpi = pm_->GetDPIObj();
    const RECT pad = dpi->Scale(label->GetTextPadding());
    const int width = rc.right - rc.left - pad.left - pad.right;
    const int height = rc.bottom - rc.top - pad.top - pad.bottom;
    const UINT style = label->GetTextStyle();
    const bool wrap = (style & DT_WORDBREAK) != 0 && (style & DT_SINGLELINE) == 0;
    const int font = label->GetDrawnFont();
    const auto measure = [&](const std::wstring& t, UINT how, int wrapWidth) {
      const SIZE s = CRenderEngine::GetTextSize(nullptr, pm_, t.c_str(), font, how, wrapWidth);
      return SIZE{dpi->Scale(static_cast<int>(s.cx)), dpi->Scale(static_cast<int>(s.cy))};
    };
    const std::string shown = "\"" + win32::WideToUtf8(text) + "\"";
    if (wrap) {
      // Whole words: a word longer than a line makes the text wider than the area.
      const SIZE all = measure(text, DT_WORDBREAK | DT_CALCRECT, width * 96 / dpi->GetDPI());
      if (all.cx > width + 1)
        Fault(c, shown + " has a word " + std::to_string(all.cx) + " wide in " + std::to_string(width));
      if (all.cy > height + 1)
        Fault(c, shown + " " + std::to_string(all.cy) + " high in " + std::to_string(height));
      return;
    }
    const SIZE s = measure(text, DT_SINGLELINE | DT_CALCRECT, 0);
    if (s.cx > width + 1 && (style & DT_END_ELLIPSIS) == 0)
      Fault(c, shown + " " + std::to_string(s.cx) + " wide in " + std::to_string(width));
    // Its glyphs stay inside the area: the line is placed at the area's top, centre or bottom as drawn.
    const RECT inkUnits = CRenderEngine::GetTextInkRect(pm_, text.c_str(), font, DT_SINGLELINE);
    const int inkTop = dpi->Scale(static_cast<int>(inkUnits.top));
    const int inkBottom = dpi->Scale(static_cast<int>(inkUnits.bottom));
    int lineTop = 0;
    if (style & DT_VCENTER) lineTop = (height - s.cy) / 2;
    if (style & DT_BOTTOM) lineTop = height - s.cy;
    if (lineTop + inkTop < -1 || lineTop + inkBottom > height + 1)
      Fault(c, shown + " glyphs from " + std::to_string(lineTop + inkTop) + " to " +
                   std::to_string(lineTop + inkBottom) + " in " + std::to_string(height));
  }

  CPaintManagerUI* pm_;
  std::string where_;
  RECT window_{0, 0, 0, 0};
  std::vector<std::string> faults_;
};

class WindowFit : public ::testing::TestWithParam<Screen> {};

TEST_P(WindowFit, EveryPageFitsInEveryLanguage) {
  const Screen& s = GetParam();
  uitest::SetMachine("{\"dpi\": " + std::to_string(s.dpi) + ", \"screen\": [" + std::to_string(s.width) +
                     ", " + std::to_string(s.height) + "]}");
  std::vector<std::string> faults;
  // Windows 7 has layouts of its own.
  const std::pair<const char*, const char*> systems[] = {
      {"", R"({"os_major": 10, "os_minor": 0, "os_build": 19045})"},
      {"win7 ", R"({"os_major": 6, "os_minor": 1, "os_build": 7601})"},
  };
  for (const auto& system : systems)
    for (const std::string& language : gallery::SkinLanguages()) {
      uitest::SetMachine(system.second);
      ASSERT_TRUE(gallery::UseLanguage(language)) << language;
      gallery::Windows windows;
      for (const gallery::Page& page : gallery::Pages()) {
        CPaintManagerUI* pm = windows.Show(page);
        ASSERT_NE(pm, nullptr) << language << " " << page.window << " " << page.name;
        Checker checker(pm, system.first + language + " " + page.window + "/" + page.name);
        checker.Check();
        // The window stays on the screen, so that every control of it can be reached.
        RECT window{0, 0, 0, 0};
        ::GetWindowRect(pm->GetPaintWindow(), &window);
        if (window.left < 0 || window.top < 0 || window.right > s.width || window.bottom > s.height)
          faults.push_back(system.first + language + " " + page.window + "/" + page.name + ": the window " +
                           Rect(window) + " leaves the screen");
        faults.insert(faults.end(), checker.Faults().begin(), checker.Faults().end());
        if (std::string(page.window) == "msgbox") {
          // The box covers its owner exactly.
          RECT box{0, 0, 0, 0}, owner{0, 0, 0, 0};
          ::GetWindowRect(pm->GetPaintWindow(), &box);
          ::GetWindowRect(::GetWindow(pm->GetPaintWindow(), GW_OWNER), &owner);
          EXPECT_EQ(Rect(box), Rect(owner)) << language << " " << page.name;
        }
      }
    }
  std::string report;
  for (size_t i = 0; i < faults.size() && i < 40; ++i) report += faults[i] + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first ones:\n" << report;
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowFit, ::testing::ValuesIn([] {
                           std::vector<Screen> all;
                           for (int dpi : {96, 120, 144, 192})
                             for (const auto& size : {std::make_pair(1024, 600), std::make_pair(1024, 768),
                                                      std::make_pair(1366, 768), std::make_pair(1920, 1080)})
                               all.push_back(Screen{dpi, size.first, size.second});
                           return all;
                         }()),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                           std::ostringstream os;
                           PrintTo(info.param, &os);
                           return os.str();
                         });
}  // namespace
