// The edit box under real X input (xdotool) on the test program's X server: typing, Ctrl shortcuts that
// type nothing, caret moves, selection with Shift and with the mouse, and the CLIPBOARD and PRIMARY
// selections shared with another client (xclip). Skipped without Xvfb, xdotool or xclip.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "duilib/display.h"
#include "duilib/duilib.h"
#include "temp_root.h"
#include "test_skin.h"
#include "x11_support.h"

namespace {
using namespace DuiLib;
using xtest::PumpUntil;
using xtest::RunClient;
using xtest::Xdotool;

class X11EditTest : public zvxtest::RootTest {
 protected:
  void SetUp() override {
    if (!xtest::Xvfb::Ready()) GTEST_SKIP() << "Xvfb is not installed";
    if (!xtest::HaveProgram("xdotool") || !xtest::HaveProgram("xclip"))
      GTEST_SKIP() << "xdotool or xclip is not installed";
    ASSERT_TRUE(display::IsOpen());
    duitest::WriteSkinFolder(root_.driveC() + "/skin");
    duitest::UseSkinFolder(L"C:\\skin");
  }
  void TearDown() override { CPaintManagerUI::Term(); }

  // The screen point of the caret place before the character index of the edit's text.
  std::vector<std::string> At(int index) {
    const RECT& rc = edit_->GetPos();
    const std::vector<int> x =
        CRenderEngine::GetCaretPositions(&wnd_.pm(), edit_->GetText().c_str(), edit_->GetFont());
    RECT window{0, 0, 0, 0};
    ::GetWindowRect(wnd_.GetHWND(), &window);
    return {std::to_string(window.left + rc.left + x[index] - edit_->GetScrollOffset()),
            std::to_string(window.top + (rc.top + rc.bottom) / 2)};
  }
  std::string Read(const char* selection) {
    std::string out;
    EXPECT_EQ(RunClient({"xclip", "-o", "-selection", selection}, "", &out), 0);
    return out;
  }
  bool Shows(const std::wstring& text, int selStart, int selEnd) {
    return PumpUntil([&] {
      return std::wstring(edit_->GetText()) == text && edit_->GetSelStart() == selStart &&
             edit_->GetSelEnd() == selEnd;
    });
  }
  std::string Selection() {
    return std::to_string(edit_->GetSelStart()) + "," + std::to_string(edit_->GetSelEnd());
  }

  duitest::TestWnd wnd_;
  CEditUI* edit_ = nullptr;
};

TEST_F(X11EditTest, RealKeysMouseAndOtherClientsEditTheText) {
  ASSERT_NE(wnd_.Create(nullptr, L"Edit", WS_POPUP, 0), nullptr);
  wnd_.CenterWindow();
  wnd_.ShowWindow(true, true);
  ASSERT_TRUE(PumpUntil([&] { return display::IsShown(wnd_.GetHWND()); }));
  edit_ = static_cast<CEditUI*>(wnd_.pm().FindControl(L"editPath")->GetInterface(L"Edit"));
  ASSERT_NE(edit_, nullptr);

  // A click focuses the edit with the caret at the pointer.
  std::vector<std::string> move = {"mousemove", "--sync"};
  auto at = [&](int index) {
    std::vector<std::string> args = move;
    for (const std::string& v : At(index)) args.push_back(v);
    return args;
  };
  std::vector<std::string> click = at(3);
  click.insert(click.end(), {"click", "1"});
  ASSERT_EQ(Xdotool(click), 0);
  ASSERT_TRUE(Shows(L"C:\\Games", 3, 3)) << Selection();
  EXPECT_TRUE(edit_->IsFocused());

  // Ctrl+A selects all and types no "a"; typing replaces the selection.
  ASSERT_EQ(Xdotool({"key", "ctrl+a"}), 0);
  ASSERT_TRUE(Shows(L"C:\\Games", 0, 8)) << Selection();
  ASSERT_EQ(Xdotool({"type", "D:\\Spiele"}), 0);
  ASSERT_TRUE(Shows(L"D:\\Spiele", 9, 9)) << Selection();

  // Moving, deleting at the caret, and words; Alt or Ctrl with a letter type nothing.
  ASSERT_EQ(
      Xdotool({"key", "BackSpace", "Left", "Left", "Delete", "Home", "Right", "alt+q", "ctrl+shift+w", "x"}),
      0);
  ASSERT_TRUE(Shows(L"Dx:\\Spil", 2, 2)) << Selection();
  ASSERT_EQ(Xdotool({"key", "Home", "shift+ctrl+Right", "shift+ctrl+Right"}), 0);
  ASSERT_TRUE(Shows(L"Dx:\\Spil", 0, 4)) << Selection();

  // The selection is the primary selection; Ctrl+C puts it on the clipboard for another client.
  EXPECT_EQ(Read("primary"), "Dx:\\");
  ASSERT_EQ(Xdotool({"key", "ctrl+c"}), 0);
  EXPECT_EQ(Read("clipboard"), "Dx:\\");
  ASSERT_EQ(Xdotool({"key", "ctrl+x", "End", "ctrl+v"}), 0);
  ASSERT_TRUE(Shows(L"SpilDx:\\", 8, 8)) << Selection();

  // Another client's clipboard: Ctrl+V pastes its first line over the selection.
  ASSERT_EQ(RunClient({"xclip", "-i", "-selection", "clipboard"}, "E:\\Spiele\nzweite Zeile"), 0);
  ASSERT_EQ(Xdotool({"key", "ctrl+a", "ctrl+v"}), 0);
  ASSERT_TRUE(Shows(L"E:\\Spiele", 9, 9)) << Selection();

  // A drag selects and offers the primary selection; another client's primary selection is pasted by a
  // middle click where it is pressed.
  std::vector<std::string> drag = at(3);
  drag.insert(drag.end(), {"mousedown", "1"});
  std::vector<std::string> to = at(6);
  drag.insert(drag.end(), to.begin(), to.end());
  drag.insert(drag.end(), {"mouseup", "1"});
  ASSERT_EQ(Xdotool(drag), 0);
  ASSERT_TRUE(Shows(L"E:\\Spiele", 3, 6)) << Selection();
  EXPECT_EQ(Read("primary"), "Spi");
  ASSERT_EQ(RunClient({"xclip", "-i", "-selection", "primary"}, "D:"), 0);
  std::vector<std::string> middle = at(0);
  middle.insert(middle.end(), {"click", "2"});
  ASSERT_EQ(Xdotool(middle), 0);
  ASSERT_TRUE(Shows(L"D:E:\\Spiele", 2, 2)) << Selection();
}
}  // namespace
