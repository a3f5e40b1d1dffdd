// The install window of the real skin on an X server of its own (Xvfb, x11_support.h):
// it appears with its geometry and title, a real pointer click (xdotool) reaches btnInstall, the screen
// shows what the PNG snapshot shows, the caption moves the window, the window manager's close arrives as
// SC_CLOSE, and the message box is transient for its owner. Skipped when Xvfb is not installed.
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

#include "SkinPreview.h"
#include "duilib/display.h"
#include "duilib/painter.h"
#include "duilib/test_channel.h"
#include "temp_root.h"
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

class X11Test : public zvxtest::RootTest {
 protected:
  void SetUp() override {
    if (!Xvfb::Ready()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(display::IsOpen());
    probe_ = XOpenDisplay(nullptr);
    ASSERT_NE(probe_, nullptr);
    ASSERT_TRUE(skinview::UseEmbeddedSkin("en"));
  }
  void TearDown() override {
    if (wnd_ && ::IsWindow(wnd_->GetHWND())) ::DestroyWindow(wnd_->GetHWND());
    if (probe_) XCloseDisplay(probe_);
    CPaintManagerUI::Term();
  }

  // The install window, shown centred, once the X server shows it.
  void OpenInstallWindow() {
    wnd_ = std::make_unique<skinview::PreviewWnd>(L"ZvxInstallPreview", L"XML_INSTALL", 96);
    wnd_->onNotify = [this](TNotifyUI& msg) {
      if (msg.sType == DUI_MSGTYPE_CLICK) clicks_.push_back(msg.pSender->GetName());
    };
    wnd_->onClose = [this] { ++closes_; };
    ASSERT_NE(wnd_->Create(nullptr, L"QXJ Launcher", WS_POPUP, 0), nullptr);
    skinview::ShowPage(*wnd_, "install", 0);
    wnd_->CenterWindow();
    wnd_->ShowWindow(true, true);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(Xid(wnd_->GetHWND())); }));
    PumpUntil([] { return false; }, 150);  // the first frame
  }

  Window Xid(HWND hwnd) { return static_cast<Window>(display::NativeWindow(hwnd)); }
  bool Viewable(Window xid) {
    XWindowAttributes attrs{};
    return xid != 0 && XGetWindowAttributes(probe_, xid, &attrs) && attrs.map_state == IsViewable;
  }
  // The X window's place and size on the screen.
  RECT XRect(Window xid) {
    XWindowAttributes attrs{};
    XGetWindowAttributes(probe_, xid, &attrs);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(probe_, xid, DefaultRootWindow(probe_), 0, 0, &x, &y, &child);
    return RECT{x, y, x + attrs.width, y + attrs.height};
  }
  RECT WindowRect() {
    RECT rc{0, 0, 0, 0};
    ::GetWindowRect(wnd_->GetHWND(), &rc);
    return rc;
  }
  // A control's centre in screen coordinates.
  POINT ScreenCentre(const wchar_t* name) {
    const RECT& pos = wnd_->Find(name)->GetPos();
    const RECT rc = WindowRect();
    return POINT{rc.left + (pos.left + pos.right) / 2, rc.top + (pos.top + pos.bottom) / 2};
  }

  Display* probe_ = nullptr;
  std::unique_ptr<skinview::PreviewWnd> wnd_;
  std::vector<std::wstring> clicks_;
  int closes_ = 0;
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

TEST_F(X11Test, RealPointerClickOnInstallReachesItsClick) {
  OpenInstallWindow();
  const POINT at = ScreenCentre(L"btnInstall");
  ASSERT_EQ(Xdotool({"mousemove", "--sync", std::to_string(at.x), std::to_string(at.y)}), 0);
  EXPECT_TRUE(PumpUntil([&] { return (wnd_->Find(L"btnInstall")->GetControlState() & UISTATE_HOT) != 0; }));
  ASSERT_EQ(Xdotool({"click", "1"}), 0);
  EXPECT_TRUE(PumpUntil([&] { return !clicks_.empty(); }));
  EXPECT_EQ(clicks_, std::vector<std::wstring>{L"btnInstall"});
}

TEST_F(X11Test, ScreenShowsWhatTheSnapshotShows) {
  const std::string channel = Xvfb::ChannelFolder();
  OpenInstallWindow();
  const std::string png = root_.path() + "/install.png";
  std::atomic<bool> written{false};
  std::thread asker([&] {
    testchannel::Client client(testchannel::SocketPath(channel, ::getpid()));
    written = client.Connect() && client.Snapshot("ZvxInstallPreview", png);
  });
  PumpUntil([&] { return written.load(); }, 5000);
  asker.join();
  ASSERT_TRUE(written);
  auto snapshot = CPaintSurface::FromPng(png);
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->GetWidth(), 770);
  ASSERT_EQ(snapshot->GetHeight(), 440);

  XImage* screen = XGetImage(probe_, Xid(wnd_->GetHWND()), 0, 0, 770, 440, AllPlanes, ZPixmap);
  ASSERT_NE(screen, nullptr);
  int differ = 0;
  for (int y = 0; y < 440; ++y)
    for (int x = 0; x < 770; ++x) {
      const unsigned long shown = XGetPixel(screen, x, y) & 0xFFFFFF;
      const DWORD drawn = snapshot->GetPixel(x, y);
      ASSERT_EQ(drawn >> 24, 0xFFu) << x << "," << y;  // the skin's window is opaque
      differ += shown != (drawn & 0xFFFFFF);
    }
  XDestroyImage(screen);
  EXPECT_EQ(differ, 0);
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
  EXPECT_TRUE(clicks_.empty());
}

TEST_F(X11Test, WindowManagersCloseArrivesAsSysCommandClose) {
  OpenInstallWindow();
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = Xid(wnd_->GetHWND());
  ev.xclient.message_type = XInternAtom(probe_, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(probe_, "WM_DELETE_WINDOW", False));
  XSendEvent(probe_, ev.xclient.window, False, NoEventMask, &ev);
  XFlush(probe_);
  EXPECT_TRUE(PumpUntil([&] { return closes_ == 1; }));
  EXPECT_TRUE(::IsWindow(wnd_->GetHWND()));
}

TEST_F(X11Test, MessageBoxIsTransientForItsOwnerAndCoversIt) {
  OpenInstallWindow();
  skinview::PreviewWnd box(L"ZvxPreviewMsgBox", L"XML_MSGBOX", 96);
  ASSERT_NE(box.Create(wnd_->GetHWND(), L"MsgBox", WS_POPUP, 0), nullptr);
  const RECT owner = WindowRect();
  ::SetWindowPos(box.GetHWND(), nullptr, owner.left, owner.top, owner.right - owner.left,
                 owner.bottom - owner.top, SWP_NOZORDER | SWP_SHOWWINDOW);
  ASSERT_TRUE(PumpUntil([&] { return Viewable(Xid(box.GetHWND())); }));
  Window transientFor = 0;
  ASSERT_TRUE(XGetTransientForHint(probe_, Xid(box.GetHWND()), &transientFor));
  EXPECT_EQ(transientFor, Xid(wnd_->GetHWND()));
  EXPECT_PRED2(SameRect, XRect(Xid(box.GetHWND())), owner);
  const HWND boxHwnd = box.GetHWND();
  ::DestroyWindow(boxHwnd);
  EXPECT_EQ(display::NativeWindow(boxHwnd), 0u);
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
  EXPECT_TRUE(zvxtest::HostExists(shots + "/en-install-0-start.png"));
  EXPECT_TRUE(zvxtest::HostExists(shots + "/en-msgbox-0-quit.png"));

  // With one: a real window; the window manager's close asks first, and Confirm ends the program.
  host = StartHost({}, true);
  ASSERT_GT(host, 0);
  std::vector<Window> windows;
  ASSERT_TRUE(PumpUntil([&] { return (windows = WindowsOf(probe_, host)).size() == 1; }, 10000));
  const RECT main = XRect(windows[0]);
  EXPECT_EQ(main.right - main.left, 770);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = windows[0];
  ev.xclient.message_type = XInternAtom(probe_, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(probe_, "WM_DELETE_WINDOW", False));
  XSendEvent(probe_, windows[0], False, NoEventMask, &ev);
  XFlush(probe_);
  ASSERT_TRUE(PumpUntil([&] { return (windows = WindowsOf(probe_, host)).size() == 2; }, 10000));
  const RECT box = XRect(windows[1]);
  EXPECT_PRED2(SameRect, box, main);
  // Confirm: the panel's right button, 30 from the panel's right edge and 20 above its bottom (at 96 DPI).
  const int panelRight = (box.left + box.right) / 2 + 200, panelBottom = (box.top + box.bottom + 205) / 2;
  const int x = panelRight - 30 - 48, y = panelBottom - 20 - 23;
  ASSERT_EQ(Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}), 0);
  EXPECT_EQ(WaitExit(host, 10000), 0);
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
