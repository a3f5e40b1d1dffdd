// The toolkit's windows on Windows (run under wine on an X server of the test's own, see CMakeLists.txt):
// real frame-less windows, their caption, moves, frames on the screen, minimise and the system's close,
// owned boxes in modal loops, timers, the system's keys and clipboard in the toolkit's edit, DPI changes.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "duilib/clipboard.h"
#include "duilib/display.h"
#include "duilib/duilib.h"
#include "duilib/painter.h"
#include "native/native.h"

namespace {
using namespace DuiLib;

const char* const kResList = R"(<?xml version="1.0" encoding="utf-8"?>
<Resource>
  <XML id="XML_LAYERED" path="xml/layered.xml"/>
  <XML id="XML_OPAQUE" path="xml/opaque.xml"/>
</Resource>
)";

// 300 x 200: a 40-pixel caption with a close button at its right end, an edit, a button.
std::string Layout(bool layered) {
  return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,200" caption="0,0,0,40")") +
         (layered ? R"( bktrans="true")" : "") + R"(>
  <Font id="1" name="Microsoft YaHei" size="12" default="true"/>
  <VerticalLayout name="root" bkcolor="#FF202020">
    <HorizontalLayout name="captionRow" height="40">
      <Control/>
      <Button name="btnClose" width="30"/>
    </HorizontalLayout>
    <Edit name="edit" height="30"/>
    <Button name="btnOk" height="30"/>
  </VerticalLayout>
</Window>
)";
}

void Write(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The skin as a folder under the temporary folder, loaded once.
void UseSkin() {
  static const bool loaded = [] {
    WCHAR temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"zvx-win-display-skin";
    const std::filesystem::path host = native::FilePath(folder);
    Write(host / "res.xml", kResList);
    Write(host / "xml" / "layered.xml", Layout(true));
    Write(host / "xml" / "opaque.xml", Layout(false));
    CPaintManagerUI::SetInstance(::GetModuleHandleW(nullptr));
    CPaintManagerUI::SetResourceType(UILIB_FILE);
    CPaintManagerUI::SetResourcePath(folder.c_str());
    CResourceManager::GetInstance()->LoadResource(L"res.xml");
    return true;
  }();
  (void)loaded;
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    MSG msg{};
    while (display::PeekMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    display::Wait(20);
  }
}

void PumpFor(int milliseconds) {
  PumpUntil([] { return false; }, milliseconds);
}

// Counts the toolkit's timer ticks it gets.
class TimerProbe : public CControlUI {
 public:
  int ticks = 0;
  std::function<void()> onTick;
  void DoEvent(TEventUI& event) override {
    if (event.Type != UIEVENT_TIMER) return CControlUI::DoEvent(event);
    ++ticks;
    if (onTick) onTick();
  }
};

class Wnd : public WindowImplBase {
 public:
  Wnd(const wchar_t* className, const wchar_t* skin) : className_(className), skin_(skin) {}
  ~Wnd() override {
    if (::IsWindow(m_hWnd)) ::DestroyWindow(m_hWnd);
  }
  bool finalMessage = false;
  int paints = 0;
  std::vector<std::wstring> clicks;
  CPaintManagerUI& pm() { return m_pm; }
  RECT Pos(const wchar_t* name) {
    m_pm.UpdateLayout();
    CControlUI* c = m_pm.FindControl(name);
    return c ? c->GetPos() : RECT{0, 0, 0, 0};
  }
  CEditUI* Edit() { return static_cast<CEditUI*>(m_pm.FindControl(L"edit")); }

 protected:
  LPCTSTR GetWindowClassName() const override { return className_.c_str(); }
  CDuiString GetSkinXmlName() override { return skin_; }
  void OnClick(TNotifyUI& msg) override { clicks.push_back(msg.pSender ? msg.pSender->GetName() : L""); }
  void OnFinalMessage(HWND hWnd) override {
    WindowImplBase::OnFinalMessage(hWnd);
    finalMessage = true;
  }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM, BOOL& bHandled) override {
    if (uMsg == WM_PAINT) ++paints;  // and on to the toolkit
    if (uMsg != WM_DPICHANGED) return 0;
    m_pm.SetDPI(static_cast<int>(LOWORD(wParam)));  // as the installer's windows do
    bHandled = TRUE;
    return 0;
  }

 private:
  std::wstring className_;
  std::wstring skin_;
};

// A shown top-level window as the plug-in makes its main windows, at a known place.
void Open(Wnd& wnd) {
  UseSkin();
  ASSERT_NE(wnd.Create(nullptr, L"zvx display test", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                       WS_EX_APPWINDOW | WS_EX_STATICEDGE, 100, 100, 300, 200),
            nullptr);
  wnd.ShowWindow(true, true);
  ::UpdateWindow(wnd.GetHWND());
  PumpFor(100);
}

// A frame of one opaque colour (0xRRGGBB) over the whole client area.
std::unique_ptr<CPaintSurface> Solid(HWND hwnd, DWORD rgb) {
  RECT client{};
  ::GetClientRect(hwnd, &client);
  auto frame = std::make_unique<CPaintSurface>(client.right, client.bottom);
  auto* pixels = reinterpret_cast<DWORD*>(frame->GetBits());
  std::fill(pixels, pixels + static_cast<size_t>(client.right) * client.bottom, 0xFF000000 | rgb);
  return frame;
}

COLORREF ScreenPixel(POINT pt) {
  const HDC screen = ::GetDC(nullptr);
  const COLORREF c = ::GetPixel(screen, pt.x, pt.y);
  ::ReleaseDC(nullptr, screen);
  return c;
}

// Real mouse input at screen points: each step moves the pointer there, then does the flags' action. Queued
// at once, since a press on the caption starts the system's move loop, which returns at the release.
void Mouse(const std::vector<std::pair<POINT, DWORD>>& steps) {
  const int width = ::GetSystemMetrics(SM_CXSCREEN);
  const int height = ::GetSystemMetrics(SM_CYSCREEN);
  std::vector<INPUT> inputs;
  for (const auto& [pt, flags] : steps) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = static_cast<LONG>((pt.x * 65536LL + width / 2) / width);
    in.mi.dy = static_cast<LONG>((pt.y * 65536LL + height / 2) / height);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags;
    inputs.push_back(in);
  }
  ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void Keys(const std::vector<std::pair<WORD, bool>>& keys) {  // virtual key, down
  for (const auto& [vk, down] : keys) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    ::SendInput(1, &in, sizeof in);
  }
}

void Type(WORD vk) { Keys({{vk, true}, {vk, false}}); }
void Chord(WORD modifier, WORD vk) { Keys({{modifier, true}, {vk, true}, {vk, false}, {modifier, false}}); }

TEST(WinDisplay, WindowsShowFramelessWithTheSkinsCaptionAndTheirFrames) {
  struct Case {
    const wchar_t* skin;
    bool layered;
    DWORD colour;
  } cases[] = {{L"XML_OPAQUE", false, 0x3366CC}, {L"XML_LAYERED", true, 0xCC6633}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "layered " << k.layered);
    Wnd wnd(L"ZvxWinDisplayTest", k.skin);
    Open(wnd);
    const HWND hwnd = wnd.GetHWND();

    // The system's frame is gone; minimise and the system menu stay.
    const LONG_PTR style = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
    const LONG_PTR exStyle = ::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
    EXPECT_EQ(style & (WS_SYSMENU | WS_MINIMIZEBOX), WS_SYSMENU | WS_MINIMIZEBOX);
    EXPECT_EQ(exStyle & WS_EX_STATICEDGE, 0);
    EXPECT_EQ((exStyle & WS_EX_LAYERED) != 0, k.layered);
    RECT window{}, client{};
    ::GetWindowRect(hwnd, &window);
    ::GetClientRect(hwnd, &client);
    EXPECT_EQ(window.right - window.left, client.right);
    EXPECT_EQ(window.bottom - window.top, client.bottom);
    EXPECT_TRUE(display::IsShown(hwnd));

    // The frame reaches the screen.
    display::Present(hwnd, *Solid(hwnd, k.colour));
    const POINT middle{window.left + 150, window.top + 120};
    EXPECT_TRUE(PumpUntil(
        [&] { return ScreenPixel(middle) == RGB(k.colour >> 16, (k.colour >> 8) & 0xFF, k.colour & 0xFF); },
        3000))
        << std::hex << ScreenPixel(middle);

    // A frame does not stop the window's paint messages: the toolkit's next change is painted too.
    const int paints = wnd.paints;
    wnd.pm().Invalidate();
    EXPECT_TRUE(PumpUntil([&] { return wnd.paints > paints; }, 3000));

    // The caption area is the system's caption, less the controls there.
    const RECT closeButton = wnd.Pos(L"btnClose");
    display::SetCaption(hwnd, RECT{0, 0, client.right, 40}, {closeButton});
    struct Hit {
      POINT client;
      LRESULT expected;
    } hits[] = {{{150, 20}, HTCAPTION},
                {{(closeButton.left + closeButton.right) / 2, 20}, HTCLIENT},
                {{150, 100}, HTCLIENT},
                {{2, 2}, HTCAPTION}};
    for (const Hit& h : hits) {
      const LPARAM at = MAKELPARAM(window.left + h.client.x, window.top + h.client.y);
      EXPECT_EQ(::SendMessageW(hwnd, WM_NCHITTEST, 0, at), h.expected) << h.client.x << "," << h.client.y;
    }

    // A real press in the caption drags the window.
    ::SetForegroundWindow(hwnd);
    const POINT grip{window.left + 150, window.top + 20};
    Mouse({{grip, 0},
           {grip, MOUSEEVENTF_LEFTDOWN},
           {POINT{grip.x + 20, grip.y + 15}, 0},
           {POINT{grip.x + 40, grip.y + 30}, 0},
           {POINT{grip.x + 40, grip.y + 30}, MOUSEEVENTF_LEFTUP}});
    RECT moved{};
    EXPECT_TRUE(PumpUntil(
        [&] {
          ::GetWindowRect(hwnd, &moved);
          // (absolute input is in 1/65536 of the screen: a pixel either way)
          return std::abs(moved.left - (window.left + 40)) <= 1 &&
                 std::abs(moved.top - (window.top + 30)) <= 1;
        },
        3000))
        << moved.left << "," << moved.top;

    // A real click in the client area reaches the control under it.
    ::GetWindowRect(hwnd, &window);
    const RECT ok = wnd.Pos(L"btnOk");
    const POINT button{window.left + (ok.left + ok.right) / 2, window.top + (ok.top + ok.bottom) / 2};
    Mouse({{button, 0}, {button, MOUSEEVENTF_LEFTDOWN}, {button, MOUSEEVENTF_LEFTUP}});
    EXPECT_TRUE(PumpUntil([&] { return !wnd.clicks.empty(); }, 3000));
    EXPECT_EQ(wnd.clicks, std::vector<std::wstring>{L"btnOk"});
    EXPECT_EQ(::GetCapture(), nullptr);  // the press let the mouse go with its release
  }
}

TEST(WinDisplay, MinimiseRestoreAndTheSystemsClose) {
  Wnd wnd(L"ZvxWinDisplayTest", L"XML_LAYERED");
  Open(wnd);
  const HWND hwnd = wnd.GetHWND();
  ::SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(::IsIconic(hwnd));
  EXPECT_FALSE(display::IsShown(hwnd));
  ::SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_FALSE(::IsIconic(hwnd));
  EXPECT_TRUE(display::IsShown(hwnd));
  // Alt+F4 or the task bar's close: the window closes as the system closes it.
  ::PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(PumpUntil([&] { return wnd.finalMessage; }));
  EXPECT_FALSE(::IsWindow(hwnd));
}

TEST(WinDisplay, AnOwnedBoxRunsModallyOverItsDisabledOwnerWithItsTimers) {
  Wnd owner(L"ZvxWinDisplayTest", L"XML_LAYERED");
  Open(owner);
  auto* box = new Wnd(L"ZvxWinDisplayBox", L"XML_LAYERED");
  box->Create(owner.GetHWND(), L"MsgBox", 0x96C80000, WS_EX_WINDOWEDGE, 0, 0, 0, 0);
  const HWND boxWnd = box->GetHWND();
  ASSERT_NE(boxWnd, nullptr);
  EXPECT_EQ(::GetWindow(boxWnd, GW_OWNER), owner.GetHWND());
  EXPECT_EQ(::GetWindowLongPtrW(boxWnd, GWL_STYLE) & WS_CAPTION, 0);

  auto* probe = new TimerProbe;
  static_cast<CContainerUI*>(box->pm().GetRoot())->Add(probe);
  bool ownerDisabledMeanwhile = false;
  probe->onTick = [&] {
    ownerDisabledMeanwhile = !::IsWindowEnabled(owner.GetHWND());
    if (probe->ticks == 3) box->Close(7);
  };
  ASSERT_TRUE(box->pm().SetTimer(probe, 1, 30));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(box->ShowModal(), 7u);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(60));
  EXPECT_TRUE(ownerDisabledMeanwhile);
  EXPECT_TRUE(::IsWindowEnabled(owner.GetHWND()));
  PumpUntil([&] { return !::IsWindow(boxWnd); });
  EXPECT_FALSE(::IsWindow(boxWnd));
  delete box;
}

// A CF_UNICODETEXT block of `units` letters 'x' and no terminator, as another program may leave it. The block
// is big enough to be a mapping of its own; what follows it there up to the mapping's end (the heap's slack,
// no other block's) is filled with 'y', so that a read past the block's end finds letters, not a zero.
HGLOBAL UnterminatedBlock(SIZE_T& units) {
  const SIZE_T bytes = SIZE_T(1) << 20;
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
  auto* data = static_cast<WCHAR*>(::GlobalLock(memory));
  units = ::GlobalSize(memory) / sizeof(WCHAR);
  std::fill(data, data + units, L'x');
  MEMORY_BASIC_INFORMATION region{};
  if (::VirtualQuery(data, &region, sizeof region) == sizeof region &&
      reinterpret_cast<const char*>(data) - static_cast<const char*>(region.AllocationBase) < 4096) {
    auto* const regionEnd =
        reinterpret_cast<WCHAR*>(static_cast<char*>(region.BaseAddress) + region.RegionSize);
    std::fill(data + units, regionEnd, L'y');
  }
  ::GlobalUnlock(memory);
  return memory;
}

TEST(WinDisplay, TheSystemsKeysAndClipboardReachTheFocusedEdit) {
  Wnd wnd(L"ZvxWinDisplayTest", L"XML_OPAQUE");
  Open(wnd);
  const HWND hwnd = wnd.GetHWND();
  CEditUI* edit = wnd.Edit();
  ASSERT_NE(edit, nullptr);
  ::SetForegroundWindow(hwnd);
  ::SetFocus(hwnd);
  wnd.pm().SetFocus(edit);
  PumpFor(50);

  Type('A');
  Type('B');
  Type(VK_BACK);
  Type('C');
  Chord(VK_SHIFT, 'D');
  EXPECT_TRUE(PumpUntil([&] { return edit->GetText() == L"acD"; })) << std::wstring(edit->GetText());

  // Copy goes to the system's clipboard, and paste takes another program's text from it.
  Chord(VK_CONTROL, 'A');
  Chord(VK_CONTROL, 'C');
  std::wstring copied;
  PumpUntil([&] {
    if (!::OpenClipboard(nullptr)) return false;
    if (HANDLE h = ::GetClipboardData(CF_UNICODETEXT)) {
      if (const auto* text = static_cast<const WCHAR*>(::GlobalLock(h))) copied = text;
      ::GlobalUnlock(h);
    }
    ::CloseClipboard();
    return copied == L"acD";
  });
  EXPECT_EQ(copied, L"acD");

  ASSERT_TRUE(::OpenClipboard(nullptr));
  ::EmptyClipboard();
  const std::wstring other = L"D:\\Games";
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, (other.size() + 1) * sizeof(WCHAR));
  std::copy(other.c_str(), other.c_str() + other.size() + 1, static_cast<WCHAR*>(::GlobalLock(memory)));
  ::GlobalUnlock(memory);
  ::SetClipboardData(CF_UNICODETEXT, memory);
  ::CloseClipboard();
  Chord(VK_CONTROL, 'A');
  Chord(VK_CONTROL, 'V');
  EXPECT_TRUE(PumpUntil([&] { return edit->GetText() == other; })) << std::wstring(edit->GetText());

  // Another program's block without a terminator is read to its end and no further. (Wine's clipboard
  // hands out its own copy of a text block, ending in a zero; the block's own reading is checked first.)
  SIZE_T units = 0;
  HGLOBAL block = UnterminatedBlock(units);
  const std::optional<std::wstring> read = display::ClipboardBlockText(block);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), units);
  EXPECT_EQ(read->find_first_not_of(L'x'), std::wstring::npos);
  ASSERT_TRUE(::OpenClipboard(nullptr));
  ::EmptyClipboard();
  ::SetClipboardData(CF_UNICODETEXT, block);
  ::CloseClipboard();
  std::optional<std::wstring> received;
  clipboard::RequestText(hwnd, clipboard::Selection::Clipboard,
                         [&](const std::wstring& text) { received = text; });
  EXPECT_TRUE(PumpUntil([&] { return received.has_value(); }));
  ASSERT_TRUE(received.has_value());
  EXPECT_GE(received->size(), units - 1);
  EXPECT_LE(received->size(), units);
  EXPECT_EQ(received->find_first_not_of(L'x'), std::wstring::npos);
}

TEST(WinDisplay, ADpiChangeTakesTheSuggestedPlaceAndScale) {
  Wnd wnd(L"ZvxWinDisplayTest", L"XML_LAYERED");
  Open(wnd);
  const HWND hwnd = wnd.GetHWND();
  RECT suggested{120, 80, 120 + 450, 80 + 300};
  ::SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  RECT window{};
  ::GetWindowRect(hwnd, &window);
  EXPECT_EQ(window.left, 120);
  EXPECT_EQ(window.top, 80);
  EXPECT_EQ(window.right - window.left, 450);
  EXPECT_EQ(window.bottom - window.top, 300);
  EXPECT_EQ(wnd.pm().GetDPIObj()->GetDPI(), 144);
  // The layout follows the scale: the 40-pixel caption row is 60 pixels high now.
  const RECT row = wnd.Pos(L"captionRow");
  EXPECT_EQ(row.bottom - row.top, 60);
}
}  // namespace
