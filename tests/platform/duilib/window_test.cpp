/*
 * Exercises the DuiLib window toolkit against a real message queue: windows built from a skin
 * written into the test root, mouse and keyboard input posted in the order Windows sends it, edit
 * caret, selection and clipboard rules, tab pages, window and control timers, modal and per-window
 * message loops, DPI scaling, tasks posted from other threads, and a skin read from a module
 * resource. Each test opens a TestWnd through the fixture's Open, posts messages, then pumps with
 * PumpFor or PumpUntil before checking control state or the notifications the window records as
 * "type:control" strings. The window fixture writes and selects the skin before each test and
 * calls CPaintManagerUI::Term after it. The module-skin test uses its own fixture and calls Term
 * itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "duilib/clipboard.h"
#include "duilib/duilib.h"
#include "duilib/painter.h"
#include "temp_root.h"
#include "test_skin.h"
#include "win32/display.h"
#include "win32/process.h"
#include "win32/resources.h"
#include "win32/shell.h"
#include "win32/system.h"

namespace {
using namespace DuiLib;
using duitest::PumpFor;
using duitest::PumpUntil;
using duitest::TestWnd;
// Pumped before a double click so that an earlier press is not paired with its first click.
constexpr int kDoubleClickGapMs = 600;  // longer than the double-click time

// Fixture for every window test: each test starts from a freshly written skin and ends with the
// paint manager's global state torn down.
class ToolkitWindowTest : public zvxtest::RootTest {
 protected:
  void SetUp() override {
    // The skin is written under the root's drive C, and the toolkit is then pointed at the same
    // folder by its C: path, so both calls must name the same place.
    duitest::WriteSkinFolder(root_.driveC() + "/skin");
    duitest::UseSkinFolder(L"C:\\skin");
  }
  // Term runs after every test so that no window, resource or timer state carries into the next
  // one.
  void TearDown() override { CPaintManagerUI::Term(); }

  // Creates the window, shows it and pumps until its first layout ("windowinit").
  void Open(TestWnd& wnd, HWND owner = nullptr) {
    // A null owner makes a top-level popup; the modal tests pass the owner window here or to
    // Create directly.
    ASSERT_NE(wnd.Create(owner, L"Test", WS_POPUP | WS_VISIBLE, 0), nullptr);
    wnd.ShowWindow(true, true);
    // Either root name may come first depending on which layout the TestWnd was built from;
    // waiting for it means the layout has been built and sized.
    ASSERT_TRUE(PumpUntil([&] { return wnd.Has(L"windowinit:root") || wnd.Has(L"windowinit:panel"); }));
  }
};

TEST_F(ToolkitWindowTest, CreationBuildsTheLayoutAndSizesTheWindow) {
  TestWnd wnd;
  Open(wnd);
  RECT rc{};
  ASSERT_TRUE(::GetWindowRect(wnd.GetHWND(), &rc));
  // The window takes the layout's initial size of 400 x 300 at 96 DPI.
  EXPECT_EQ(rc.right - rc.left, 400);
  EXPECT_EQ(rc.bottom - rc.top, 300);
  EXPECT_EQ(wnd.pm().GetInitSize().cx, 400);
  EXPECT_NE(wnd.pm().GetRoot(), nullptr);
  EXPECT_EQ(CPaintManagerUI::FromWindow(wnd.GetHWND()), &wnd.pm());
  // front() checks only the first note; "windowinit" must precede any other notification.
  EXPECT_EQ(wnd.notes.front(), L"windowinit:root") << "windowinit comes first, once";

  // At 150 % the window grows with the scale and the layout follows.
  wnd.pm().SetDPI(144);
  // 144 DPI is 150 %: 400 x 1.5 = 600 and 300 x 1.5 = 450, and the window is resized at once,
  // before any pumping.
  ASSERT_TRUE(::GetWindowRect(wnd.GetHWND(), &rc));
  EXPECT_EQ(rc.right - rc.left, 600);
  EXPECT_EQ(rc.bottom - rc.top, 450);
  // The control positions follow only after the relayout the resize triggers, hence the pump
  // before reading btnOk.
  PumpFor(30);
  EXPECT_EQ(wnd.pm().FindControl(L"btnOk")->GetPos().left, 465);

  wnd.CenterWindow();
  ASSERT_TRUE(::GetWindowRect(wnd.GetHWND(), &rc));
  // The expectation assumes a 1920-pixel-wide work area: (1920 - 600) / 2 = 660.
  EXPECT_EQ(rc.left, (1920 - 600) / 2);

  // The handle is kept because GetHWND returns null once the window is gone, and the lookup below
  // must still prove the manager was unregistered.
  HWND hwnd = wnd.GetHWND();
  ::DestroyWindow(hwnd);
  // finalMessage shows the window's last-message handler ran during DestroyWindow itself, with no
  // pumping.
  EXPECT_TRUE(wnd.finalMessage);
  EXPECT_EQ(wnd.GetHWND(), nullptr);
  EXPECT_EQ(CPaintManagerUI::FromWindow(hwnd), nullptr);
}

TEST_F(ToolkitWindowTest, MouseClicksReachTheMessageMapAndCheckBoxes) {
  TestWnd wnd;
  Open(wnd);
  // Button down and up on a button: "click" through Notify and the message map to OnClick.
  wnd.ClickAt(wnd.Centre(L"btnOk"));
  ASSERT_TRUE(PumpUntil([&] { return !wnd.clicks.empty(); }));
  EXPECT_EQ(wnd.clicks, std::vector<std::wstring>{L"btnOk"});
  EXPECT_TRUE(wnd.Has(L"click:btnOk"));

  // Down on one control and up elsewhere is no click.
  POINT down = wnd.Centre(L"btnOk");
  // The press is on btnOk and the release on btnA; a click needs both on the same control.
  POINT up = wnd.Centre(L"btnA");
  ::PostMessageW(wnd.GetHWND(), WM_LBUTTONDOWN, 1, MAKELPARAM(down.x, down.y));
  ::PostMessageW(wnd.GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM(up.x, up.y));
  PumpFor(30);
  // Still one click, the one from the first ClickAt.
  EXPECT_EQ(wnd.clicks.size(), 1u);

  // A disabled button takes no click; a disabled window takes no input.
  wnd.pm().FindControl(L"btnOk")->SetEnabled(false);
  // A disabled control gets no click even though the press lands on it.
  wnd.ClickAt(wnd.Centre(L"btnOk"));
  PumpFor(30);
  EXPECT_EQ(wnd.clicks.size(), 1u);
  ::EnableWindow(wnd.GetHWND(), FALSE);
  // With the window disabled the posted input produces no click on the enabled btnA either.
  wnd.ClickAt(wnd.Centre(L"btnA"));
  PumpFor(30);
  EXPECT_EQ(wnd.clicks.size(), 1u);
  ::EnableWindow(wnd.GetHWND(), TRUE);

  // A click on a check box toggles it and sends "selectchanged" with the sender, then "click".
  auto* box = static_cast<CCheckBoxUI*>(wnd.pm().FindControl(L"boxAgree")->GetInterface(L"CheckBox"));
  // GetInterface returns null if the control is not a check box, so the assertion guards the casts
  // below.
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->GetCheck());
  wnd.notes.clear();
  wnd.ClickAt(wnd.Centre(L"boxAgree"));
  ASSERT_TRUE(PumpUntil([&] { return wnd.Has(L"click:boxAgree"); }));
  EXPECT_TRUE(box->GetCheck());
  // The order is fixed: the selection change is reported before the click.
  EXPECT_EQ(wnd.notes, (std::vector<std::wstring>{L"selectchanged:boxAgree", L"click:boxAgree"}));
  // Selected with the event fired, and without.
  wnd.notes.clear();
  // Selected(false, true) unchecks the box and reports the change.
  box->Selected(false, true);
  EXPECT_EQ(wnd.notes, std::vector<std::wstring>{L"selectchanged:boxAgree"});
  // Selected(true, false) checks it silently; the next call asks for the same state again, so no
  // change is reported and the note count stays at one.
  box->Selected(true, false);
  box->Selected(true, true);
  EXPECT_EQ(wnd.notes.size(), 1u);
  EXPECT_TRUE(box->GetCheck());
}

TEST_F(ToolkitWindowTest, EditTypingAndKillFocus) {
  TestWnd wnd;
  Open(wnd);
  auto* edit = static_cast<CEditUI*>(wnd.pm().FindControl(L"editPath")->GetInterface(L"Edit"));
  ASSERT_NE(edit, nullptr);
  wnd.ClickAt(wnd.Centre(L"editPath"));
  ASSERT_TRUE(PumpUntil([&] { return edit->IsFocused(); }));
  // Character 0x08 is Backspace; five of them are expected to leave "C:\" ahead of the typed text.
  for (int i = 0; i < 5; ++i) ::PostMessageW(wnd.GetHWND(), WM_CHAR, 0x08, 0);
  for (wchar_t ch : std::wstring(L"D:\\Spiele 50%")) ::PostMessageW(wnd.GetHWND(), WM_CHAR, ch, 0);
  ASSERT_TRUE(PumpUntil([&] { return edit->GetText() == L"C:\\D:\\Spiele 50%"; }));
  EXPECT_TRUE(wnd.Has(L"textchanged:editPath"));
  // Typing must not take the focus away, so no killfocus yet.
  EXPECT_FALSE(wnd.Has(L"killfocus:editPath"));
  // Clicking elsewhere takes the focus away: "killfocus" from the edit.
  wnd.ClickAt(wnd.Centre(L"btnA"));
  ASSERT_TRUE(PumpUntil([&] { return wnd.Has(L"killfocus:editPath"); }));
  EXPECT_FALSE(edit->IsFocused());
  // Read-only and maximum length.
  edit->SetReadOnly(true);
  // Focus is set directly rather than by click so that only the read-only rule is tested.
  edit->SetFocus();
  ::PostMessageW(wnd.GetHWND(), WM_CHAR, L'x', 0);
  PumpFor(20);
  EXPECT_EQ(edit->GetText(), L"C:\\D:\\Spiele 50%");
  edit->SetReadOnly(false);
  // The text is now 16 characters long, so a limit of 17 admits only the first of "xyz".
  edit->SetMaxChar(17);
  for (wchar_t ch : std::wstring(L"xyz")) ::PostMessageW(wnd.GetHWND(), WM_CHAR, ch, 0);
  PumpFor(20);
  EXPECT_EQ(edit->GetText(), L"C:\\D:\\Spiele 50%x");
}

// Keyboard input as Windows sends it: the modifiers' own key messages around the key, and the control
// character TranslateMessage makes of Ctrl+letter (which types nothing).
enum : unsigned { kShift = 1, kCtrl = 2 };
// One input step: either a virtual key with modifiers, or, when chars is set, a run of WM_CHAR
// messages with no key messages at all.
struct Step {
  UINT vk;
  unsigned mods;
  const wchar_t* chars;  // WM_CHAR per character instead of a key
};
// Makes a key step; mods is a mask of kShift and kCtrl.
Step K(UINT vk, unsigned mods = 0) { return Step{vk, mods, nullptr}; }
// Makes a typing step; the string must stay alive until Post reads it.
Step T(const wchar_t* chars) { return Step{0, 0, chars}; }

// Posts a step as the queue would see it: modifier downs, key down, the control character for Ctrl
// plus a letter, key up, then modifier ups in reverse order.
void Post(HWND hwnd, const Step& step) {
  if (step.chars) {
    for (const wchar_t* p = step.chars; *p; ++p) ::PostMessageW(hwnd, WM_CHAR, *p, 0);
    return;
  }
  if (step.mods & kShift) ::PostMessageW(hwnd, WM_KEYDOWN, VK_SHIFT, 0);
  if (step.mods & kCtrl) ::PostMessageW(hwnd, WM_KEYDOWN, VK_CONTROL, 0);
  ::PostMessageW(hwnd, WM_KEYDOWN, step.vk, 0);
  // Ctrl+letter becomes a control character: for Ctrl+V, 'V' - 'A' + 1 = 22. Shift alone posts no
  // WM_CHAR, so shifted keys carry no text.
  if ((step.mods & kCtrl) && step.vk >= 'A' && step.vk <= 'Z')
    ::PostMessageW(hwnd, WM_CHAR, step.vk - 'A' + 1, 0);
  ::PostMessageW(hwnd, WM_KEYUP, step.vk, 0);
  if (step.mods & kCtrl) ::PostMessageW(hwnd, WM_KEYUP, VK_CONTROL, 0);
  if (step.mods & kShift) ::PostMessageW(hwnd, WM_KEYUP, VK_SHIFT, 0);
}

// Returns null when editPath is not an edit; callers assert on it.
CEditUI* EditOf(TestWnd& wnd) {
  return static_cast<CEditUI*>(wnd.pm().FindControl(L"editPath")->GetInterface(L"Edit"));
}

TEST_F(ToolkitWindowTest, EditKeysMoveTheCaretSelectAndUseTheClipboard) {
  // One table row: start text, steps, then the text, selection bounds and caret expected after all
  // steps are pumped.
  struct Case {
    const char* what;
    const wchar_t* text;
    std::vector<Step> steps;
    const wchar_t* expected;
    int selStart, selEnd, caret;
    // When set, placed on the clipboard before the steps run; otherwise the clipboard keeps
    // whatever the previous row left.
    const wchar_t* clipboardBefore = nullptr;
    // When set, the text the toolkit is expected to own on the clipboard afterwards; null skips
    // the check.
    const wchar_t* clipboardAfter = nullptr;
    // 260 keeps the limit above every row's text unless a row lowers it.
    UINT maxChar = 260;
    bool readOnly = false;
  };
  const std::vector<Case> cases = {
      {"typing goes where Home and End put the caret",
       L"Games",
       {K(VK_END), T(L"X"), K(VK_HOME), T(L"_")},
       L"_GamesX",
       1,
       1,
       1},
      {"Left and Right move by one and stop at the ends",
       L"abc",
       {K(VK_LEFT), K(VK_RIGHT), K(VK_RIGHT), K(VK_RIGHT), K(VK_RIGHT), K(VK_LEFT), T(L"-")},
       L"ab-c",
       3,
       3,
       3},
      {"Up and Down move as Left and Right",
       L"abc",
       {K(VK_DOWN), K(VK_DOWN), K(VK_UP), T(L"-")},
       L"a-bc",
       2,
       2,
       2},
      {"Delete removes after the caret, Backspace before",
       L"abcdef",
       {K(VK_RIGHT), K(VK_RIGHT), K(VK_DELETE), T(L"\b")},
       L"adef",
       1,
       1,
       1},
      {"nothing to remove at the ends", L"ab", {T(L"\b"), K(VK_END), K(VK_DELETE)}, L"ab", 2, 2, 2},
      {"Ctrl+Right and Ctrl+Left move by words",
       L"C:\\Program Files (x86)\\App",
       {K(VK_RIGHT, kCtrl), K(VK_RIGHT, kCtrl), K(VK_RIGHT, kCtrl), K(VK_RIGHT, kCtrl), K(VK_LEFT, kCtrl)},
       L"C:\\Program Files (x86)\\App",
       11,
       11,
       11},
      {"Ctrl+Left from the end, over blanks",
       L"one two  ",
       {K(VK_END), K(VK_LEFT, kCtrl)},
       L"one two  ",
       4,
       4,
       4},
      {"Shift+End selects, typing replaces the selection",
       L"abcdef",
       {K(VK_RIGHT), K(VK_RIGHT), K(VK_END, kShift), T(L"Z")},
       L"abZ",
       3,
       3,
       3},
      {"Shift+Ctrl+Left selects a word back, Backspace removes it",
       L"one two",
       {K(VK_END), K(VK_LEFT, kShift | kCtrl), T(L"\b")},
       L"one ",
       4,
       4,
       4},
      {"a selection grows and shrinks with Shift",
       L"abcdef",
       {K(VK_RIGHT, kShift), K(VK_RIGHT, kShift), K(VK_RIGHT, kShift), K(VK_LEFT, kShift)},
       L"abcdef",
       0,
       2,
       2},
      {"a selection made backwards keeps the caret at its start",
       L"abcdef",
       {K(VK_END), K(VK_LEFT, kShift), K(VK_LEFT, kShift)},
       L"abcdef",
       4,
       6,
       4},
      {"Left without Shift ends a selection at its start",
       L"abcdef",
       {K(VK_RIGHT), K(VK_RIGHT, kShift), K(VK_RIGHT, kShift), K(VK_LEFT)},
       L"abcdef",
       1,
       1,
       1},
      {"Right without Shift ends a selection at its end",
       L"abcdef",
       {K(VK_RIGHT), K(VK_RIGHT, kShift), K(VK_RIGHT, kShift), K(VK_RIGHT)},
       L"abcdef",
       3,
       3,
       3},
      {"Delete removes the selection",
       L"abcdef",
       {K(VK_RIGHT), K(VK_RIGHT, kShift), K(VK_DELETE)},
       L"acdef",
       1,
       1,
       1},
      {"Ctrl+A selects all and types nothing", L"abc", {K('A', kCtrl)}, L"abc", 0, 3, 3},
      {"Ctrl+X then Ctrl+V moves text",
       L"abcdef",
       {K(VK_RIGHT, kShift), K(VK_RIGHT, kShift), K('X', kCtrl), K(VK_END), K('V', kCtrl)},
       L"cdefab",
       6,
       6,
       6,
       nullptr,
       L"ab"},
      {"Ctrl+C copies, Shift+Insert pastes",
       L"ab",
       {K('A', kCtrl), K('C', kCtrl), K(VK_END), K(VK_INSERT, kShift)},
       L"abab",
       4,
       4,
       4,
       nullptr,
       L"ab"},
      {"Ctrl+Insert copies, Shift+Delete cuts",
       L"abc",
       {K(VK_END), K(VK_LEFT, kShift), K(VK_INSERT, kCtrl), K(VK_HOME), K(VK_RIGHT, kShift),
        K(VK_DELETE, kShift)},
       L"bc",
       0,
       0,
       0,
       nullptr,
       L"a"},
      {"Ctrl+V replaces the selection with the clipboard's first line",
       L"abc",
       {K(VK_RIGHT, kShift), K('V', kCtrl)},
       L"one\tbc",
       4,
       4,
       4,
       L"one\t\r\ntwo"},
      {"a paste keeps to the maximum length",
       L"abc",
       {K(VK_END), K('V', kCtrl)},
       L"abc123",
       6,
       6,
       6,
       L"12345",
       nullptr,
       6},
      {"typing keeps to the maximum length",
       L"abc",
       {K(VK_END), T(L"xyz")},
       L"abcx",
       4,
       4,
       4,
       nullptr,
       nullptr,
       4},
      {"an empty clipboard pastes nothing", L"abc", {K('V', kCtrl)}, L"abc", 0, 0, 0, L""},
      {"read-only: the caret moves and copies, the text stays",
       L"abc",
       {K('A', kCtrl), K('C', kCtrl), K('X', kCtrl), K(VK_DELETE), T(L"x\b"), K('V', kCtrl), K(VK_LEFT)},
       L"abc",
       0,
       0,
       0,
       L"zz",
       L"abc",
       260,
       true},
  };
  // Each row relies on the caret starting at 0 after SetText and SetFocus: "Left and Right" stays
  // at 0 on Left, stops at 3 after four Rights, steps back to 2 and types "-" to give "ab-c" with
  // the caret at 3.
  TestWnd wnd;
  Open(wnd);
  CEditUI* edit = EditOf(wnd);
  ASSERT_NE(edit, nullptr);
  // Every row reuses the same edit, so the loop resets read-only, limit, text and focus before
  // posting its steps.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    edit->SetReadOnly(c.readOnly);
    edit->SetMaxChar(c.maxChar);
    edit->SetText(c.text);
    edit->SetFocus();
    // Paste rows use this: "one\t\r\ntwo" pastes only "one\t", giving "one\tbc" with the caret at
    // 4, and "12345" under a limit of 6 adds only "123".
    if (c.clipboardBefore)
      clipboard::SetText(wnd.GetHWND(), clipboard::Selection::Clipboard, c.clipboardBefore);
    wnd.notes.clear();
    // All steps are posted before any pumping, so the edit must handle them in queue order.
    for (const Step& step : c.steps) Post(wnd.GetHWND(), step);
    PumpFor(40);
    EXPECT_EQ(std::wstring(edit->GetText()), c.expected);
    EXPECT_EQ(edit->GetSelStart(), c.selStart);
    EXPECT_EQ(edit->GetSelEnd(), c.selEnd);
    EXPECT_EQ(edit->GetCaret(), c.caret);
    // textchanged must be reported exactly when the text differs from the start text; rows that
    // only move or select report none.
    EXPECT_EQ(wnd.Has(L"textchanged:editPath"), std::wstring(c.text) != c.expected);
    if (c.clipboardAfter) {
      // In the read-only row Ctrl+C copies "abc" but Ctrl+X removes nothing, and the "zz" placed
      // beforehand must not be pasted.
      EXPECT_EQ(clipboard::OwnText(clipboard::Selection::Clipboard).value_or(L"<none>"), c.clipboardAfter);
    }
  }
}

TEST_F(ToolkitWindowTest, EditMouseSelectsAndMiddleClickPastesThePrimarySelection) {
  TestWnd wnd;
  Open(wnd);
  CEditUI* edit = EditOf(wnd);
  ASSERT_NE(edit, nullptr);
  // At 100 % and at 150 %.
  for (const int dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    wnd.pm().SetDPI(dpi);
    PumpFor(30);
    edit->SetText(L"alpha beta gamma");
    // x[i] is the offset of the boundary before character i, so at(i) presses exactly on boundary
    // i.
    const std::vector<int> x =
        CRenderEngine::GetCaretPositions(&wnd.pm(), L"alpha beta gamma", edit->GetFont());
    const RECT rc = edit->GetPos();
    const int y = (rc.top + rc.bottom) / 2;
    auto at = [&](int index) { return MAKELPARAM(rc.left + x[index], y); };
    const HWND hwnd = wnd.GetHWND();
    // Returns selection start, selection end and caret in that order.
    auto sel = [&] { return std::vector<int>{edit->GetSelStart(), edit->GetSelEnd(), edit->GetCaret()}; };

    // A press puts the caret at the nearest boundary; a drag selects; the release offers the selection.
    ::PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(2));
    ::PostMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, at(7));
    ::PostMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, at(8));
    ::PostMessageW(hwnd, WM_LBUTTONUP, 0, at(8));
    PumpFor(30);
    EXPECT_TRUE(edit->IsFocused());
    // A drag from boundary 2 to 8 selects "pha be", and the caret follows the drag end.
    EXPECT_EQ(sel(), (std::vector<int>{2, 8, 8}));
    // The release offers the selection as the primary selection, separate from the clipboard.
    EXPECT_EQ(clipboard::OwnText(clipboard::Selection::Primary).value_or(L""), L"pha be");
    // Shift and a press extend the selection from where it began.
    ::PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, at(11));
    ::PostMessageW(hwnd, WM_LBUTTONUP, MK_SHIFT, at(11));
    PumpFor(30);
    // Shift keeps the anchor at 2 and moves the caret to 11.
    EXPECT_EQ(sel(), (std::vector<int>{2, 11, 11}));
    // A double click selects the word under it.
    PumpFor(kDoubleClickGapMs);
    // Two press-release pairs at boundary 13, inside "gamma", which spans 11 to 16.
    for (int i = 0; i < 2; ++i) {
      ::PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(13));
      ::PostMessageW(hwnd, WM_LBUTTONUP, 0, at(13));
    }
    PumpFor(30);
    EXPECT_EQ(sel(), (std::vector<int>{11, 16, 16}));
    EXPECT_EQ(clipboard::OwnText(clipboard::Selection::Primary).value_or(L""), L"gamma");
    // A middle click pastes the primary selection where it is pressed.
    ::PostMessageW(hwnd, WM_MBUTTONDOWN, MK_MBUTTON, at(5));
    ::PostMessageW(hwnd, WM_MBUTTONUP, 0, at(5));
    PumpFor(30);
    // The middle click at boundary 5 inserts "gamma" there: "alpha" + "gamma" + " beta gamma", and
    // the caret ends at 5 + 5 = 10.
    EXPECT_EQ(std::wstring(edit->GetText()), L"alphagamma beta gamma");
    EXPECT_EQ(sel(), (std::vector<int>{10, 10, 10}));
    // A press far right of the text puts the caret at its end.
    ::PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(rc.right - 2, y));
    ::PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(rc.right - 2, y));
    PumpFor(30);
    // 21 is the new text's length, so a press past the last character puts the caret at the end.
    EXPECT_EQ(sel(), (std::vector<int>{21, 21, 21}));
  }
}

TEST_F(ToolkitWindowTest, EditCaretBlinksAndLongTextScrollsToIt) {
  TestWnd wnd;
  Open(wnd);
  CEditUI* edit = EditOf(wnd);
  ASSERT_NE(edit, nullptr);
  std::wstring text;
  // Forty "folderN\" segments make text wider than twice the box, so End must scroll.
  for (int i = 0; i < 40; ++i) text += L"folder" + std::to_wstring(i) + L"\\";
  edit->SetText(text.c_str());
  // The caret is drawn only while the edit has the focus.
  EXPECT_FALSE(edit->IsCaretShown()) << "no caret without the focus";
  edit->SetFocus();
  EXPECT_TRUE(edit->IsCaretShown());
  const RECT rc = edit->GetPos();
  const std::vector<int> x = CRenderEngine::GetCaretPositions(&wnd.pm(), text.c_str(), edit->GetFont());
  ASSERT_GT(x.back(), 2 * (rc.right - rc.left));
  EXPECT_EQ(edit->GetScrollOffset(), 0);

  // End scrolls the text so that the caret is inside the box; Home back.
  Post(wnd.GetHWND(), K(VK_END));
  PumpFor(20);
  // The caret's screen x is the box left plus its text offset minus the scroll offset.
  const int caretX = rc.left + x.back() - edit->GetScrollOffset();
  EXPECT_GT(edit->GetScrollOffset(), 0);
  EXPECT_LT(caretX, rc.right);
  // End scrolls just far enough: the caret lands within 10 pixels of the right edge, not beyond
  // it.
  EXPECT_GT(caretX, rc.right - 10);
  // The caret is drawn there, over the window's background.
  const auto shown = CPainter::PaintWindow(&wnd.pm());
  // The pixel check needs the caret in its visible phase, which the focus and recent key give it.
  EXPECT_EQ(shown->GetPixel(caretX, (rc.top + rc.bottom) / 2), 0xFF000000u);
  // Left within the view does not scroll; Home does.
  const int scroll = edit->GetScrollOffset();
  Post(wnd.GetHWND(), K(VK_LEFT));
  PumpFor(20);
  // Left moves the caret one character, still inside the view, so the offset must not change.
  EXPECT_EQ(edit->GetScrollOffset(), scroll);
  Post(wnd.GetHWND(), K(VK_HOME));
  PumpFor(20);
  EXPECT_EQ(edit->GetScrollOffset(), 0);
  // Shrinking the text leaves no blank room on the right.
  Post(wnd.GetHWND(), K(VK_END));
  // Shift+Home from the end selects all the text, and typing "abc" then replaces it.
  Post(wnd.GetHWND(), K(VK_HOME, kShift));
  Post(wnd.GetHWND(), T(L"abc"));
  PumpFor(20);
  // With the text now narrower than the box, the offset returns to 0 instead of leaving blank
  // room.
  EXPECT_EQ(edit->GetScrollOffset(), 0);

  // The caret blinks on a timer (Windows' 530 ms, passed on the clock) while the edit has the focus, and is
  // drawn only in its visible phase.
  std::vector<bool> phases{edit->IsCaretShown()};
  for (int i = 0; i < 2; ++i) {
    duitest::PassTime(530);
    phases.push_back(edit->IsCaretShown());
  }
  EXPECT_EQ(phases, (std::vector<bool>{true, false, true}));
  duitest::PassTime(530);
  // A third flip leaves the caret hidden, so the pixel at its position must not be black.
  ASSERT_FALSE(edit->IsCaretShown());
  const std::vector<int> abc = CRenderEngine::GetCaretPositions(&wnd.pm(), L"abc", edit->GetFont());
  const auto hidden = CPainter::PaintWindow(&wnd.pm());
  EXPECT_NE(hidden->GetPixel(rc.left + abc.back(), (rc.top + rc.bottom) / 2), 0xFF000000u);
  // Leaving the edit stops it.
  edit->SetSelAll();
  const auto selected = CPainter::PaintWindow(&wnd.pm());
  EXPECT_EQ(selected->GetPixel(rc.left + abc[1], rc.top + 8), 0xFF0078D7u) << "the selection is highlighted";
  // Taking the focus away hides the caret at once and stops the blinking, so 1200 ms, more than
  // two phases, must not bring it back.
  wnd.pm().SetFocus(nullptr);
  EXPECT_FALSE(edit->IsCaretShown());
  duitest::PassTime(1200);
  EXPECT_FALSE(edit->IsCaretShown());
}

TEST_F(ToolkitWindowTest, TabSwitchingShowsOnePage) {
  TestWnd wnd;
  Open(wnd);
  auto* tabs = static_cast<CTabLayoutUI*>(wnd.pm().FindControl(L"tabs")->GetInterface(L"TabLayout"));
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->GetCurSel(), 0);
  // SelectItem(1) returns true and reports "tabselect" as it changes the page.
  EXPECT_TRUE(tabs->SelectItem(1));
  EXPECT_EQ(tabs->GetCurSel(), 1);
  EXPECT_TRUE(wnd.Has(L"tabselect:tabs"));
  EXPECT_FALSE(wnd.pm().FindControl(L"page0")->IsVisible());
  // Controls on a hidden page report themselves hidden, so hit-testing skips them.
  EXPECT_FALSE(wnd.pm().FindControl(L"editPath")->IsVisible());
  EXPECT_TRUE(wnd.pm().FindControl(L"progress")->IsVisible());
  // A click where the edit was reaches the other page now.
  wnd.ClickAt(wnd.Centre(L"progress"));
  PumpFor(30);
  EXPECT_EQ(wnd.pm().GetFocus(), wnd.pm().FindControl(L"progress"));
  // Selecting the current page again still returns true; an index of -1 returns false and leaves
  // the selection unchanged.
  EXPECT_TRUE(tabs->SelectItem(1)) << "the current page";
  EXPECT_FALSE(tabs->SelectItem(-1));
  EXPECT_EQ(tabs->GetCurSel(), 1);
}

TEST_F(ToolkitWindowTest, TimersStopAfterKillTimer) {
  TestWnd wnd;
  Open(wnd);
  // A window timer reaches HandleCustomMessage; none arrives after KillTimer.
  ASSERT_NE(::SetTimer(wnd.GetHWND(), 77, 10, nullptr), 0u);
  ASSERT_TRUE(PumpUntil([&] { return wnd.timerTicks >= 3; }));
  ::KillTimer(wnd.GetHWND(), 77);
  // Ticks are counted after KillTimer and must not rise even with 60 ms of pumping.
  const int ticks = wnd.timerTicks;
  PumpFor(60);
  EXPECT_EQ(wnd.timerTicks, ticks);

  // A control timer: UIEVENT_TIMER with its own id; none after KillTimer, even one already due.
  struct Ticker : CControlUI {
    int ticks = 0;
    void DoEvent(TEventUI& event) override {
      if (event.Type == UIEVENT_TIMER && event.wParam == 5) ++ticks;
    }
  };
  auto* ticker = new Ticker;
  auto* root = static_cast<CContainerUI*>(wnd.pm().GetRoot()->GetInterface(L"Container"));
  // The root is added to as a container; the control must be in the window before it can hold a
  // timer.
  ASSERT_TRUE(root->Add(ticker));
  ASSERT_TRUE(ticker->SetTimer(5, 10));
  ASSERT_TRUE(PumpUntil([&] { return ticker->ticks >= 2; }));
  ::Sleep(30);  // a tick is due now
  ticker->KillTimer(5);
  const int seen = ticker->ticks;
  PumpFor(60);
  EXPECT_EQ(ticker->ticks, seen);
  // Removing a control stops its timers.
  ASSERT_TRUE(ticker->SetTimer(5, 10));
  // Nothing is read from ticker after Remove; the pump only gives a stray timer 40 ms to be
  // dispatched.
  root->Remove(ticker);
  PumpFor(40);
}

TEST_F(ToolkitWindowTest, ShowModalReturnsTheCloseCodeAndDisablesTheOwner) {
  TestWnd owner;
  Open(owner);
  struct Case {
    const char* how;
    int code;
  } cases[] = {{"button", 1}, {"other thread", 7}, {"minus one", -1}};
  for (const Case& c : cases) {
    TestWnd box(L"ZvxTestBox", L"XML_BOX");
    // The box closes itself with 1 for btnOk and 0 for btnCancel.
    box.onClick = [&](TNotifyUI& msg) {
      if (msg.pSender->GetName() == L"btnOk") box.Close(1);
      if (msg.pSender->GetName() == L"btnCancel") box.Close(0);
    };
    ASSERT_NE(box.Create(owner.GetHWND(), L"Box", WS_POPUP, 0), nullptr);
    std::atomic<bool> ownerDisabled{false};
    // The thread waits for the owner to be disabled, which shows ShowModal has started its loop,
    // polling up to 500 times at 2 ms before acting anyway.
    std::thread other([&] {
      for (int i = 0; i < 500 && !ownerDisabled; ++i) {
        ownerDisabled = ::IsWindowEnabled(owner.GetHWND()) == FALSE;
        ::Sleep(2);
      }
      if (std::string(c.how) == "button") {
        ::Sleep(20);
        box.ClickAt(POINT{160, 80});  // btnOk at the bottom right of the 200 x 100 box
      } else {
        // -1 cast to UINT comes back as -1 when the result is cast to int.
        box.Close(static_cast<UINT>(c.code));
      }
    });
    // ShowModal blocks on this thread until the box is closed; the other thread acts meanwhile.
    const int result = static_cast<int>(box.ShowModal());
    other.join();
    EXPECT_EQ(result, c.code) << c.how;
    EXPECT_TRUE(ownerDisabled) << c.how;
    // The owner must be enabled again once the modal loop ends, and the box destroyed with its
    // final message handled.
    EXPECT_TRUE(::IsWindowEnabled(owner.GetHWND())) << c.how;
    EXPECT_FALSE(::IsWindow(box.GetHWND())) << c.how;
    EXPECT_TRUE(box.finalMessage) << c.how;
  }
}

TEST_F(ToolkitWindowTest, ModalLoopEndsOnQuitAndPassesItOn) {
  TestWnd owner;
  Open(owner);
  TestWnd box(L"ZvxTestBox", L"XML_BOX");
  ASSERT_NE(box.Create(owner.GetHWND(), L"Box", WS_POPUP, 0), nullptr);
  ::PostQuitMessage(3);
  // A quit ends the loop with 0, and the owner is enabled again.
  EXPECT_EQ(box.ShowModal(), 0u);
  EXPECT_TRUE(::IsWindowEnabled(owner.GetHWND()));
  MSG msg{};
  // The loop puts WM_QUIT back with its exit code 3, so an outer loop still sees it.
  ASSERT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(ToolkitWindowTest, MessageLoopRunsUntilQuitAndEscapeCloses) {
  TestWnd wnd;
  Open(wnd);
  // The click posts a quit, which is all that ends the global MessageLoop.
  wnd.onClick = [](TNotifyUI&) { ::PostQuitMessage(0); };
  wnd.ClickAt(wnd.Centre(L"btnB"));
  // MessageLoop returns only after the queued click has been handled and the quit read.
  CPaintManagerUI::MessageLoop();
  EXPECT_EQ(wnd.clicks, std::vector<std::wstring>{L"btnB"});

  // Enter and Escape: the base closes on Escape; a window that answers 0 keeps open.
  wnd.closeOnEscape = false;
  ::PostMessageW(wnd.GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0);
  ::PostMessageW(wnd.GetHWND(), WM_KEYDOWN, VK_RETURN, 0);
  PumpFor(30);
  // With closeOnEscape false the window answers 0, and neither Escape nor Enter closes it.
  EXPECT_TRUE(::IsWindow(wnd.GetHWND()));
  wnd.closeOnEscape = true;
  ::PostMessageW(wnd.GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0);
  // With closeOnEscape true the Escape goes to the base, which closes the window.
  EXPECT_TRUE(PumpUntil([&] { return !::IsWindow(wnd.GetHWND()); }));
}

// The loop of one window ends when the window goes, however deep the handling that destroyed it was, and on
// WM_QUIT while the window is still there; it never waits for a message once the window is gone.
TEST_F(ToolkitWindowTest, AWindowsMessageLoopEndsWhenTheWindowGoesOrOnQuit) {
  // Each case names what the click handler does and whether the window should be gone after the
  // loop.
  const struct {
    const char* what;
    std::function<void(TestWnd&)> onClick;
    bool gone;
  } cases[] = {
      {"destroyed by the click", [](TestWnd& w) { ::DestroyWindow(w.GetHWND()); }, true},
      {"closed while the click waits with messages",
       [](TestWnd& w) {
         w.Close();
         // The wait pumps messages, so the window may be destroyed inside the click handling
         // before the outer loop regains control.
         CPaintManagerUI::WaitWithMessages(nullptr, 100);
       },
       true},
      {"a quit", [](TestWnd&) { ::PostQuitMessage(5); }, false},
  };
  for (const auto& c : cases) {
    TestWnd wnd;
    Open(wnd);
    const HWND hwnd = wnd.GetHWND();
    // The handler captures this iteration's window and case by reference; both outlive the loop
    // call below.
    wnd.onClick = [&](TNotifyUI&) { c.onClick(wnd); };
    wnd.ClickAt(wnd.Centre(L"btnB"));
    // The loop is given the handle, not the TestWnd, so it can tell when that window goes.
    CPaintManagerUI::MessageLoop(hwnd);
    EXPECT_EQ(wnd.clicks, std::vector<std::wstring>{L"btnB"}) << c.what;
    EXPECT_EQ(::IsWindow(hwnd) == FALSE, c.gone) << c.what;
    MSG msg{};
    // In no case, the quit one included, may a WM_QUIT stay in the queue after this per-window
    // loop returns.
    EXPECT_FALSE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE))
        << c.what << ": a quit left behind";
    // The quit case leaves the window open, so it is destroyed here before the next case.
    if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
  }
  // Destroyed inside a message another thread sends while the loop waits.
  TestWnd wnd;
  Open(wnd);
  const HWND hwnd = wnd.GetHWND();
  // SendMessage from another thread is delivered while the loop waits, so the close happens inside
  // the wait and the loop must notice the window is gone.
  std::thread other([hwnd] {
    ::Sleep(50);
    ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
  });
  CPaintManagerUI::MessageLoop(hwnd);
  other.join();
  EXPECT_FALSE(::IsWindow(hwnd));
  // No window: nothing to wait for.
  CPaintManagerUI::MessageLoop(nullptr);
}

TEST_F(ToolkitWindowTest, MainMonitorDpiComesFromTheDisplayRecords) {
  // 96 is the value before the display record is changed.
  EXPECT_EQ(CDPI::GetMainMonitorDPI(), 96);
  // Writing the machine record changes what GetMainMonitorDPI reads next, with no restart.
  ASSERT_TRUE(win32::UpdateMachineFile(R"({"dpi": 144})"));
  EXPECT_EQ(CDPI::GetMainMonitorDPI(), 144);
  CDPI dpi;
  dpi.SetScale(144);
  // At 144 DPI the scale is 150 %: 770 x 1.5 = 1155 and 440 x 1.5 = 660, and ScaleBack turns 1155
  // back into 770.
  EXPECT_EQ(dpi.Scale(770), 1155);
  EXPECT_EQ(dpi.Scale(440), 660);
  EXPECT_EQ(dpi.GetScale(), 150);
  EXPECT_EQ(dpi.ScaleBack(1155), 770);
}

TEST_F(ToolkitWindowTest, FolderPickerIsCancelledWithoutTheChannel) {
  TestWnd wnd;
  Open(wnd);
  std::wstring chosen = L"x";
  // The picker returns false, clears the string passed in, and leaves the owner window enabled
  // afterwards.
  EXPECT_FALSE(ShowFolderPicker(wnd.GetHWND(), L"Select", L"C:\\", chosen));
  EXPECT_TRUE(chosen.empty());
  EXPECT_TRUE(::IsWindowEnabled(wnd.GetHWND()));
  // The same through the shell's dialog.
  ASSERT_EQ(::CoInitialize(nullptr), S_OK);
  IFileOpenDialog* dialog = nullptr;
  // The shell's own file dialog is created directly to check it reports cancellation the same way.
  ASSERT_EQ(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                               reinterpret_cast<void**>(&dialog)),
            S_OK);
  EXPECT_EQ(dialog->Show(wnd.GetHWND()), HRESULT_FROM_WIN32(ERROR_CANCELLED));
  IShellItem* result = nullptr;
  // A cancelled dialog has no result, so GetResult fails and leaves result null.
  EXPECT_EQ(dialog->GetResult(&result), E_FAIL);
  dialog->Release();
  ::CoUninitialize();
}
}  // namespace

namespace {
TEST_F(ToolkitWindowTest, OtherThreadsPostTasksToTheWindowsThread) {
  TestWnd wnd;
  Open(wnd);
  // The test thread owns the window, so its id is the one the task must run on.
  const DWORD windowThread = ::GetCurrentThreadId();
  DWORD ranOn = 0;
  std::thread worker([&] {
    // PostTask returns true when the task is queued for the window; it does not run it.
    EXPECT_TRUE(CPaintManagerUI::PostTask(wnd.GetHWND(), [&] {
      ranOn = ::GetCurrentThreadId();
      wnd.pm().FindControl(L"lblStatus")->SetText(L"KEY_OK");
    }));
  });
  worker.join();
  // The worker has finished, yet the task waits until this thread pumps.
  EXPECT_EQ(ranOn, 0u) << "nothing runs before the window's thread reads its messages";
  ASSERT_TRUE(PumpUntil([&] { return ranOn != 0; }));
  EXPECT_EQ(ranOn, windowThread);
  // The task set the key "KEY_OK"; the label is expected to read back "Confirm".
  EXPECT_EQ(wnd.pm().FindControl(L"lblStatus")->GetText(), L"Confirm");

  // A task whose window goes first is dropped unrun; a gone window takes none.
  bool ran = false;
  const HWND hwnd = wnd.GetHWND();
  // The task is queued, then its window is destroyed before any pumping, so the task must be
  // discarded rather than run.
  ASSERT_TRUE(CPaintManagerUI::PostTask(hwnd, [&] { ran = true; }));
  ::DestroyWindow(hwnd);
  PumpFor(20);
  EXPECT_FALSE(ran);
  // Posting to a handle whose window no longer exists is refused.
  EXPECT_FALSE(CPaintManagerUI::PostTask(hwnd, [&] { ran = true; }));
}
}  // namespace

namespace {
// The skin linked into the program as a module resource, set up as the plug-in does at start-up: a
// window is built from it with no skin file anywhere.
using ModuleSkinTest = zvxtest::RootTest;

TEST_F(ModuleSkinTest, WindowFromTheSkinInTheModuleResource) {
  // With a null instance the resource calls below use the toolkit's default module handle.
  CPaintManagerUI::SetInstance(nullptr);
  // Selects zipped-resource mode, so skin files are read from the zip image set next rather than
  // from disk.
  CPaintManagerUI::SetResourceType(UILIB_ZIPRESOURCE);
  HRSRC res = ::FindResourceW(CPaintManagerUI::GetInstance(), L"IDR_ZIPRES", L"ZIPRES");
  ASSERT_NE(res, nullptr);
  HGLOBAL global = ::LoadResource(CPaintManagerUI::GetInstance(), res);
  const DWORD size = ::SizeofResource(CPaintManagerUI::GetInstance(), res);
  ASSERT_GT(size, 0u);
  // The locked resource bytes become the zip the toolkit reads; this must come before loading
  // "res.xml".
  CPaintManagerUI::SetResourceZip(::LockResource(global), size);
  ASSERT_EQ(CResourceManager::GetInstance()->LoadResource(L"res.xml"), TRUE);
  ::FreeResource(global);

  DWORD langSize = 0;
  std::unique_ptr<BYTE[]> lang;
  // The English language file's path comes from the resource index, and its bytes are read from
  // the zip into lang.
  ASSERT_EQ(CResourceManager::GetInstance()->GetResource(CResourceManager::GetInstance()->GetXmlPath(L"en"),
                                                         nullptr, langSize, lang),
            TRUE);
  // Loading the language lets control texts written as keys show their English strings, which the
  // window's btnOk check relies on.
  CResourceManager::GetInstance()->LoadLanguage(reinterpret_cast<const char*>(lang.get()));

  TestWnd wnd;
  // No Open here: this fixture writes no skin folder, so the window is created and pumped
  // directly.
  ASSERT_NE(wnd.Create(nullptr, L"Test", WS_POPUP | WS_VISIBLE, 0), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return wnd.Has(L"windowinit:root"); }));
  EXPECT_EQ(wnd.pm().FindControl(L"btnOk")->GetText(), L"Confirm");
  ::DestroyWindow(wnd.GetHWND());
  // This fixture has no TearDown that calls Term, so the test calls it itself.
  CPaintManagerUI::Term();
}
}  // namespace
