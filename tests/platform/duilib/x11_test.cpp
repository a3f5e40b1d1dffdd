// The real install window (CInstallWnd with the skin the plug-in ships) on an X server of its own (Xvfb,
// x11_support.h): it appears with its geometry and title, a real pointer click (xdotool)
// on Customize opens the folder pane, the screen shows what the PNG snapshot shows, the caption moves the
// window, the window manager's close asks with the message box (transient for its owner and covering it),
// and minimising iconifies. Skipped when Xvfb is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Gallery.h"
#include "duilib/display.h"
#include "duilib/painter.h"
#include "duilib/test_channel.h"
#include "temp_root.h"
#include "win32/codec.h"
#include "x11_support.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {
using namespace DuiLib;

using xtest::PumpUntil;
using xtest::Xdotool;
using xtest::Xvfb;

// The application the windows started ends before the process does, after the last repetition.
class StopGalleryAtTheEnd : public ::testing::EmptyTestEventListener {
  void OnTestProgramEnd(const ::testing::UnitTest&) override { gallery::Stop(); }
};
[[maybe_unused]] const bool kStopGallery =
    (::testing::UnitTest::GetInstance()->listeners().Append(new StopGalleryAtTheEnd), true);

std::vector<Window> WindowsOf(Display* d, pid_t pid);

class X11Test : public zvxtest::RootTest {
 protected:
  void SetUp() override {
    if (!Xvfb::Ready()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(display::IsOpen());
    probe_ = XOpenDisplay(nullptr);
    ASSERT_NE(probe_, nullptr);
    ASSERT_TRUE(gallery::UseLanguage("en"));
  }
  void TearDown() override {
    windows_.reset();
    if (probe_) XCloseDisplay(probe_);
  }

  // The install window on its first page, once the X server shows it.
  void OpenInstallWindow() {
    windows_ = std::make_unique<gallery::Windows>();
    ASSERT_NE(windows_->Show({"install", "start"}), nullptr);
    wnd_ = windows_->Install();
    wnd_->ShowWindow(true, true);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(Xid(wnd_->GetHWND())); }));
    PumpUntil([] { return false; }, 150);  // the first frame
  }
  CControlUI* Find(const wchar_t* name) { return wnd_->GetPaintManager()->FindControl(name); }

  Window Xid(HWND hwnd) { return static_cast<Window>(display::NativeWindow(hwnd)); }
  bool Viewable(Window xid) {
    XWindowAttributes attrs{};
    return xid != 0 && XGetWindowAttributes(probe_, xid, &attrs) && attrs.map_state == IsViewable;
  }
  // The X window's place and size on the screen.
  RECT XRect(Window xid) { return XRectOn(probe_, xid); }
  static RECT XRectOn(Display* d, Window xid) {
    XWindowAttributes attrs{};
    XGetWindowAttributes(d, xid, &attrs);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d, xid, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return RECT{x, y, x + attrs.width, y + attrs.height};
  }
  RECT WindowRect() {
    RECT rc{0, 0, 0, 0};
    ::GetWindowRect(wnd_->GetHWND(), &rc);
    return rc;
  }
  // A control's centre in screen coordinates.
  POINT ScreenCentre(const wchar_t* name) {
    const RECT& pos = Find(name)->GetPos();
    const RECT rc = WindowRect();
    return POINT{rc.left + (pos.left + pos.right) / 2, rc.top + (pos.top + pos.bottom) / 2};
  }

  Display* probe_ = nullptr;
  std::unique_ptr<gallery::Windows> windows_;
  CInstallWnd* wnd_ = nullptr;
};

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(X11Test, InstallWindowAppearsWithItsPlaceSizeAndTitle) {
  OpenInstallWindow();
  const RECT rc = WindowRect();
  EXPECT_EQ(rc.right - rc.left, 770);
  EXPECT_EQ(rc.bottom - rc.top, 440);
  EXPECT_PRED2(SameRect, XRect(Xid(wnd_->GetHWND())), rc);
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* title = nullptr;
  XGetWindowProperty(probe_, Xid(wnd_->GetHWND()), XInternAtom(probe_, "_NET_WM_NAME", False), 0, 256, False,
                     XInternAtom(probe_, "UTF8_STRING", False), &type, &format, &count, &after, &title);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(title), count), "QXJ Launcher");
  XFree(title);
}

TEST_F(X11Test, RealPointerClickOnCustomizeOpensTheFolderPane) {
  OpenInstallWindow();
  const POINT at = ScreenCentre(L"btnCustom");
  ASSERT_EQ(Xdotool({"mousemove", "--sync", std::to_string(at.x), std::to_string(at.y)}), 0);
  EXPECT_TRUE(PumpUntil([&] { return (Find(L"btnCustom")->GetControlState() & UISTATE_HOT) != 0; }));
  ASSERT_EQ(Xdotool({"click", "1"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return Find(L"layoutCustum")->IsVisible(); }));
  // The window grows by the pane's height, on the screen too.
  EXPECT_TRUE(
      PumpUntil([&] { return XRect(Xid(wnd_->GetHWND())).bottom - XRect(Xid(wnd_->GetHWND())).top == 590; }));
  EXPECT_TRUE(Find(L"btnCustomUp")->IsVisible());
}

TEST_F(X11Test, ScreenShowsWhatTheSnapshotShows) {
  const std::string channel = Xvfb::ChannelFolder();
  const struct {
    gallery::Page page;
    SIZE size;
  } cases[] = {
      {{"install", "start"}, {770, 440}},      {{"install", "custom"}, {770, 590}},
      {{"install", "download"}, {770, 440}},   {{"uninstall", "confirm"}, {770, 440}},
      {{"uninstall", "progress"}, {770, 440}},
  };
  windows_ = std::make_unique<gallery::Windows>();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.page.window) + "/" + c.page.name);
    CPaintManagerUI* pm = windows_->Show(c.page);
    ASSERT_NE(pm, nullptr);
    const HWND hwnd = pm->GetPaintWindow();
    ::ShowWindow(hwnd, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(Xid(hwnd)); }));
    const RECT placed = XRect(Xid(hwnd));
    ASSERT_EQ(placed.right - placed.left, c.size.cx);
    PumpUntil([&] { return XRect(Xid(hwnd)).bottom - XRect(Xid(hwnd)).top == c.size.cy; });
    PumpUntil([] { return false; }, 150);  // the frame of the page

    wchar_t className[256] = {};
    ::GetClassNameW(hwnd, className, 256);
    const std::string name = win32::WideToUtf8(className);
    const std::string png = root_.path() + "/" + c.page.window + "-" + c.page.name + ".png";
    std::atomic<bool> written{false};
    std::thread asker([&] {
      testchannel::Client client(testchannel::SocketPath(channel, ::getpid()));
      written = client.Connect() && client.Snapshot(name, png);
    });
    PumpUntil([&] { return written.load(); }, 5000);
    asker.join();
    ASSERT_TRUE(written);
    auto snapshot = CPaintSurface::FromPng(png);
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->GetWidth(), c.size.cx);
    ASSERT_EQ(snapshot->GetHeight(), c.size.cy);

    XImage* screen = XGetImage(probe_, Xid(hwnd), 0, 0, c.size.cx, c.size.cy, AllPlanes, ZPixmap);
    ASSERT_NE(screen, nullptr);
    int differ = 0;
    for (int y = 0; y < c.size.cy; ++y)
      for (int x = 0; x < c.size.cx; ++x) {
        const unsigned long shown = XGetPixel(screen, x, y) & 0xFFFFFF;
        const DWORD drawn = snapshot->GetPixel(x, y);
        ASSERT_EQ(drawn >> 24, 0xFFu) << x << "," << y;  // the skin's windows are opaque
        differ += shown != (drawn & 0xFFFFFF);
      }
    XDestroyImage(screen);
    EXPECT_EQ(differ, 0);
  }
}

TEST_F(X11Test, CaptionAreaMovesTheWindow) {
  OpenInstallWindow();
  const RECT before = WindowRect();
  const int x = before.left + 100, y = before.top + 20;  // in the caption, on no button
  ASSERT_EQ(Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "mousedown", "1",
                     "mousemove", "--sync", std::to_string(x + 60), std::to_string(y + 40), "mouseup", "1"}),
            0);
  const RECT expected{before.left + 60, before.top + 40, before.right + 60, before.bottom + 40};
  EXPECT_TRUE(PumpUntil([&] { return SameRect(WindowRect(), expected); }));
  EXPECT_PRED2(SameRect, XRect(Xid(wnd_->GetHWND())), expected);
  EXPECT_FALSE(Find(L"layoutCustum")->IsVisible());
}

TEST_F(X11Test, WindowManagersCloseAsksWithABoxTransientForItsOwnerAndCoveringIt) {
  OpenInstallWindow();
  const Window owner = Xid(wnd_->GetHWND());
  const RECT ownerRect = XRect(owner);
  // The box runs modally inside the close: a helper with an X connection of its own watches for it and
  // answers Cancel with the real pointer.
  Window transientFor = 0;
  RECT boxRect{0, 0, 0, 0};
  std::atomic<bool> answered{false};
  std::atomic<bool> done{false};
  std::thread helper([&] {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    Window box = 0;
    while (box == 0 && std::chrono::steady_clock::now() < deadline) {
      for (Window w : WindowsOf(d, ::getpid()))
        if (w != owner) box = w;
      if (box == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (box != 0) {
      XGetTransientForHint(d, box, &transientFor);
      // Mapped first, then laid over its owner.
      while ((boxRect = XRectOn(d, box)).left != ownerRect.left &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // Cancel: the left of the two buttons, right-aligned 30 from the panel's right edge, 20 above its
      // bottom, 20 apart (at 96 DPI).
      const int panelRight = (boxRect.left + boxRect.right) / 2 + 200;
      const int panelBottom = (boxRect.top + boxRect.bottom + 205) / 2;
      const int x = panelRight - 30 - 96 - 20 - 48, y = panelBottom - 20 - 23;
      std::vector<std::string> args = {"xdotool",         "mousemove", "--sync", std::to_string(x),
                                       std::to_string(y), "click",     "1"};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      pid_t pid = -1;
      if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) == 0)
        ::waitpid(pid, nullptr, 0);
      const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (WindowsOf(d, ::getpid()).size() > 1 && std::chrono::steady_clock::now() < gone)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      answered = WindowsOf(d, ::getpid()).size() == 1;
    }
    // A box the pointer did not answer is closed here, so that the test fails instead of waiting for ever.
    if (!answered)
      if (HWND left = ::FindWindowW(L"msg box", nullptr)) ::PostMessageW(left, WM_CLOSE, 0, 0);
    done = true;
    XCloseDisplay(d);
  });
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = owner;
  ev.xclient.message_type = XInternAtom(probe_, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(probe_, "WM_DELETE_WINDOW", False));
  XSendEvent(probe_, owner, False, NoEventMask, &ev);
  XFlush(probe_);
  // The close runs the box's loop inside this pump until Cancel ends it.
  PumpUntil([&] { return done.load(); }, 20000);
  helper.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(transientFor, owner);
  EXPECT_PRED2(SameRect, boxRect, ownerRect);
  // Cancel keeps the window, on its first page.
  EXPECT_TRUE(PumpUntil([&] { return WindowsOf(probe_, ::getpid()).size() == 1; }));
  EXPECT_TRUE(::IsWindow(wnd_->GetHWND()));
  EXPECT_TRUE(Find(L"btnInstall")->IsVisible());
}
}  // namespace

namespace {
// zvx-host in a child process, with or without the display.
pid_t StartHost(const std::vector<std::string>& extraEnv, bool withDisplay) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!withDisplay && entry.rfind("DISPLAY=", 0) == 0) continue;
    if (entry.rfind("ZVX_TEST_CHANNEL=", 0) == 0) continue;
    env.push_back(entry);
  }
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {ZVX_HOST_PROGRAM, "run", "show", "en"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  return posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
}

// Ends the child when the test leaves early.
struct ChildGuard {
  pid_t& pid;
  ~ChildGuard() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

// The exit code; the child is gone afterwards (pid set to -1).
int WaitExit(pid_t& pid, int timeoutMs) {
  int status = 0;
  const bool ended = PumpUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs);
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  pid = -1;
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The viewable top-level windows of a process (by _NET_WM_PID), in stacking order.
std::vector<Window> WindowsOf(Display* d, pid_t pid) {
  std::vector<Window> out;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return out;
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
  for (unsigned i = 0; i < count; ++i) {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    XWindowAttributes attrs{};
    if (XGetWindowAttributes(d, children[i], &attrs) && attrs.map_state == IsViewable &&
        XGetWindowProperty(d, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                           &data) == Success &&
        data && n == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid)
      out.push_back(children[i]);
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return out;
}
}  // namespace

TEST_F(X11Test, HostShowsTheInstallWindowForAPersonAndClosesAfterAsking) {
  // Without a display: the pages as PNG files.
  const std::string shots = root_.path() + "/shots";
  pid_t host = StartHost({"ZVX_SNAPSHOT_DIR=" + shots}, false);
  ChildGuard guard{host};
  ASSERT_GT(host, 0);
  ASSERT_EQ(WaitExit(host, 20000), 0);
  EXPECT_TRUE(zvxtest::HostExists(shots + "/en-96-install-start.png"));
  EXPECT_TRUE(zvxtest::HostExists(shots + "/en-96-msgbox-quit.png"));

  // With one: a real window (its start-up takes seconds on a loaded machine); the window manager's close asks
  // first, and Confirm ends the program.
  host = StartHost({}, true);
  ASSERT_GT(host, 0);
  std::vector<Window> windows;
  ASSERT_TRUE(PumpUntil([&] { return (windows = WindowsOf(probe_, host)).size() == 1; }, 30000));
  const Window main = windows[0];
  const RECT seen = XRect(main);
  EXPECT_EQ(seen.right - seen.left, 770);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = main;
  ev.xclient.message_type = XInternAtom(probe_, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(probe_, "WM_DELETE_WINDOW", False));
  XSendEvent(probe_, main, False, NoEventMask, &ev);
  XFlush(probe_);
  // The box is mapped first, then laid over its owner where the owner is now (on a slow machine the window
  // may still be moving to the screen's centre when it is first seen).
  Window boxWindow = 0;
  ASSERT_TRUE(PumpUntil(
      [&] {
        windows = WindowsOf(probe_, host);
        if (windows.size() != 2) return false;
        boxWindow = windows[0] == main ? windows[1] : windows[0];
        return SameRect(XRect(boxWindow), XRect(main));
      },
      30000))
      << windows.size() << " windows";
  const RECT box = XRect(boxWindow);
  // Confirm: the panel's right button, 30 from the panel's right edge and 20 above its bottom (at 96 DPI).
  const int panelRight = (box.left + box.right) / 2 + 200, panelBottom = (box.top + box.bottom + 205) / 2;
  const int x = panelRight - 30 - 48, y = panelBottom - 20 - 23;
  ASSERT_EQ(Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}), 0);
  EXPECT_EQ(WaitExit(host, 30000), 0);
}

TEST_F(X11Test, MinimiseAsksTheWindowManagerToIconifyAndRestoreShowsAgain) {
  OpenInstallWindow();
  const Window xid = Xid(wnd_->GetHWND());
  // The probe listens on the root window as a window manager does.
  XSelectInput(probe_, DefaultRootWindow(probe_), SubstructureNotifyMask);
  XSync(probe_, False);
  wnd_->SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(::IsIconic(wnd_->GetHWND()));
  EXPECT_FALSE(display::IsShown(wnd_->GetHWND()));
  const Atom changeState = XInternAtom(probe_, "WM_CHANGE_STATE", False);
  bool asked = false;
  PumpUntil([&] {
    while (XPending(probe_) > 0) {
      XEvent ev;
      XNextEvent(probe_, &ev);
      asked = asked || (ev.type == ClientMessage && ev.xclient.window == xid &&
                        ev.xclient.message_type == changeState && ev.xclient.data.l[0] == IconicState);
    }
    return asked;
  });
  EXPECT_TRUE(asked);
  wnd_->SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_TRUE(display::IsShown(wnd_->GetHWND()));
  EXPECT_TRUE(Viewable(xid));
}
