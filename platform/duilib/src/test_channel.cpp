// The server side of the test channel, and the folder picker it answers.
#include "duilib/test_channel.h"

#include <fcntl.h>
#include <json/json.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "duilib/clipboard.h"
#include "duilib/container.h"
#include "duilib/controls.h"
#include "duilib/display.h"
#include "duilib/edit.h"
#include "duilib/folder_dialog.h"
#include "duilib/manager.h"
#include "duilib/painter.h"
#include "test_channel_internal.h"
#include "win32/codec.h"
#include "win32/process.h"
#include "win32/window.h"

namespace DuiLib {
namespace testchannel {
namespace {
// The longest wait for a job sent with SendMessageTimeoutW to a window's thread.
constexpr DWORD kJobTimeoutMs = 5000;
// The longest wait for a marker, checked in 20 ms steps.
constexpr int kMarkerWaitMs = 3000;

std::string Narrow(const std::wstring& text) { return win32::WideToUtf8(text); }
std::wstring Wide(const std::string& text) { return win32::Utf8ToWide(text); }

// Writes compact one-line JSON ending in a newline, the same framing Run uses to split incoming
// requests.
std::string ToLine(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value) + "\n";
}

// Markers posted behind input, to learn when the window has handled it.
struct Markers {
  std::mutex lock;
  std::condition_variable cv;
  // Maps each marker id to whether it has been handled. WaitForQueue adds and removes entries, and
  // HandleWindowMessage sets them to true.
  std::map<LPARAM, bool> done;
  LPARAM next = 1;
};

Markers& TheMarkers() {
  static Markers markers;
  return markers;
}

// The folder picker's state: answers given before it is shown, and the picker being shown.
struct Picker {
  std::mutex lock;
  // Answers the folder op queues while no picker is waiting; nullopt means cancel.
  // ShowFolderPicker takes the oldest first.
  std::deque<std::optional<std::wstring>> preset;
  // pending is true while ShowFolderPicker runs its loop, and answered tells that loop to stop.
  // Both are reset when the picker returns.
  bool pending = false;
  bool answered = false;
  std::optional<std::wstring> answer;
  std::wstring title;
  std::wstring start;
  // The thread the picker runs on; AnswerFolder wakes it with WM_NULL.
  DWORD thread = 0;
};

Picker& ThePicker() {
  static Picker picker;
  return picker;
}

class Server {
 public:
  static Server& Instance() {
    static Server server;
    return server;
  }

  // Only the first call does anything, even if it fails partway. The socket lives at
  // SocketPath(folder, pid), and a path too long for sun_path leaves the channel off.
  void Start(const std::string& folder) {
    std::lock_guard<std::mutex> guard(lock_);
    if (started_) return;
    started_ = true;
    ::mkdir(folder.c_str(), 0700);
    path_ = SocketPath(folder, static_cast<int>(::getpid()));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path_.size() >= sizeof(addr.sun_path)) return;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0) return;
    ::unlink(path_.c_str());
    // With umask 0077 the socket file bind creates is usable by its owner only. The old mask is
    // restored right after.
    const mode_t old = ::umask(0077);
    const int bound = ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::umask(old);
    // The pipe exists only so the destructor can wake the poll loop.
    if (bound != 0 || ::listen(listen_, 8) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
      ::close(listen_);
      listen_ = -1;
      return;
    }
    // on_ is set before the thread starts, so IsOn reports true as soon as Start returns.
    on_ = true;
    thread_ = std::thread([this] { Run(); });
  }

  bool On() const { return on_; }

  // Writes one byte to the pipe to end poll, then joins the thread before closing the descriptors
  // it uses.
  ~Server() {
    if (thread_.joinable()) {
      stopping_ = true;
      char c = 0;
      (void)!::write(wake_[1], &c, 1);
      thread_.join();
    }
    if (listen_ >= 0) {
      ::close(listen_);
      ::unlink(path_.c_str());
    }
    if (wake_[0] >= 0) ::close(wake_[0]);
    if (wake_[1] >= 0) ::close(wake_[1]);
  }

 private:
  Server() = default;

  // Runs as a single loop on one thread: fds[0] is the wake pipe, fds[1] the listening socket, and
  // each client follows in the order of clients. A client's bytes are buffered until a newline.
  // Each complete line gets one answer line, so several requests arriving in one read are answered
  // in order.
  void Run() {
    std::vector<std::pair<int, std::string>> clients;
    while (!stopping_) {
      std::vector<pollfd> fds;
      fds.push_back(pollfd{wake_[0], POLLIN, 0});
      fds.push_back(pollfd{listen_, POLLIN, 0});
      for (const auto& c : clients) fds.push_back(pollfd{c.first, POLLIN, 0});
      // poll waits without a timeout; a failed call, such as one cut short by a signal, just goes
      // around again.
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      // Any event on the wake pipe ends the loop before client input is read.
      if (fds[0].revents) break;
      if (fds[1].revents & POLLIN) {
        int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          ucred peer{};
          socklen_t len = sizeof(peer);
          // Only peers running under the same user id as this process are kept; others are closed
          // at once.
          if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::getuid())
            clients.emplace_back(fd, std::string());
          else
            ::close(fd);
        }
      }
      for (size_t i = 2; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        auto it =
            std::find_if(clients.begin(), clients.end(), [&](const auto& c) { return c.first == fds[i].fd; });
        char buffer[4096];
        ssize_t got = ::read(fds[i].fd, buffer, sizeof(buffer));
        // A read of 0 (the peer closed) or an error closes that client and drops its buffered
        // bytes.
        if (got <= 0) {
          ::close(it->first);
          clients.erase(it);
          continue;
        }
        it->second.append(buffer, static_cast<size_t>(got));
        size_t nl;
        while ((nl = it->second.find('\n')) != std::string::npos) {
          std::string line = it->second.substr(0, nl);
          it->second.erase(0, nl + 1);
          const std::string answer = ToLine(Handle(line));
          size_t sent = 0;
          while (sent < answer.size()) {
            ssize_t n = ::send(it->first, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            // A failed send drops the rest of this answer but keeps the client.
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
          }
        }
      }
    }
    for (const auto& c : clients) ::close(c.first);
  }

  static Json::Value Fail(const std::string& error) {
    Json::Value v;
    v["ok"] = false;
    v["error"] = error;
    return v;
  }

  // The newest window of the class, or "#<handle>".
  static HWND FindWindowFor(const std::string& which) {
    // Only windows with a paint manager are candidates. "#123" names a window by its handle value
    // and must be in that list. An empty name matches any class, and among matches the highest
    // handle value wins.
    std::vector<HWND> windows = CPaintManagerUI::GetPaintWindows();
    if (!which.empty() && which[0] == '#') {
      HWND hwnd = win32::HwndFromValue(static_cast<DWORD>(std::strtoul(which.c_str() + 1, nullptr, 10)));
      return std::find(windows.begin(), windows.end(), hwnd) != windows.end() ? hwnd : nullptr;
    }
    HWND best = nullptr;
    for (HWND hwnd : windows) {
      WCHAR cls[256] = {0};
      ::GetClassNameW(hwnd, cls, 256);
      if (!which.empty() && !win32::EqualsNoCase(cls, Wide(which))) continue;
      if (!best || win32::HwndValue(hwnd) > win32::HwndValue(best)) best = hwnd;
    }
    return best;
  }

  // Runs a job on the window's thread with its manager; false when the window is gone or does not answer.
  static bool OnWindowThread(HWND hwnd, const std::function<void(CPaintManagerUI&)>& job) {
    bool ran = false;
    // The lambda is passed by address in lParam and captures locals by reference.
    // HandleWindowMessage calls it on the window's thread when wParam is 0.
    std::function<void()> call = [&] {
      if (CPaintManagerUI* pm = CPaintManagerUI::FromWindow(hwnd)) {
        job(*pm);
        ran = true;
      }
    };
    DWORD_PTR result = 0;
    // Blocks until the window's thread has handled the message or kJobTimeoutMs has passed. A
    // timeout or a dead window makes the call fail.
    if (!::SendMessageTimeoutW(hwnd, kChannelMessage, 0, reinterpret_cast<LPARAM>(&call), SMTO_NORMAL,
                               kJobTimeoutMs, &result))
      return false;
    // A window without a manager still handles the message, but ran stays false.
    return ran;
  }

  // Posts a marker behind what was posted before and waits until the window handled it.
  static bool WaitForQueue(HWND hwnd) {
    Markers& m = TheMarkers();
    LPARAM id;
    {
      std::lock_guard<std::mutex> guard(m.lock);
      id = m.next++;
      m.done[id] = false;
    }
    bool done = false;
    // wParam 1 marks a marker. Posted messages are handled in order, so once the marker is
    // handled, all input posted before it has been too.
    if (::PostMessageW(hwnd, kChannelMessage, 1, id)) {
      std::unique_lock<std::mutex> guard(m.lock);
      // Wakes every 20 ms to check that the window still exists; HandleWindowMessage also notifies
      // the condition variable.
      for (int waited = 0; waited < kMarkerWaitMs && !m.done[id]; waited += 20) {
        m.cv.wait_for(guard, std::chrono::milliseconds(20));
        if (!::IsWindow(hwnd)) break;
      }
      // A window destroyed during the wait counts as done.
      done = m.done[id] || !::IsWindow(hwnd);
    }
    std::lock_guard<std::mutex> guard(m.lock);
    // The entry is removed in every case, so the map does not grow.
    m.done.erase(id);
    return done;
  }

  // Fields for other kinds of control get defaults: selected is false, value is 0 and cursel is
  // -1. The caret and selection fields appear only for edits. pos is [left, top, right, bottom].
  static Json::Value Describe(CControlUI* c) {
    Json::Value v;
    v["class"] = Narrow(c->GetClass());
    v["text"] = Narrow(c->GetText());
    v["key"] = Narrow(c->GetTextKey());
    v["tooltip"] = Narrow(c->GetToolTip());
    v["visible"] = c->IsVisible();
    v["enabled"] = c->IsEnabled();
    v["state"] = c->GetControlState();
    auto* option = static_cast<COptionUI*>(c->GetInterface(_T("Option")));
    v["selected"] = option ? option->IsSelected() : false;
    auto* progress = static_cast<CProgressUI*>(c->GetInterface(_T("Progress")));
    v["value"] = progress ? progress->GetValue() : 0;
    auto* tab = static_cast<CTabLayoutUI*>(c->GetInterface(_T("TabLayout")));
    v["cursel"] = tab ? tab->GetCurSel() : -1;
    if (auto* edit = static_cast<CEditUI*>(c->GetInterface(_T("Edit")))) {
      v["caret"] = edit->GetCaret();
      v["selstart"] = edit->GetSelStart();
      v["selend"] = edit->GetSelEnd();
      v["caretshown"] = edit->IsCaretShown();
    }
    const RECT& rc = c->GetPos();
    for (LONG x : {rc.left, rc.top, rc.right, rc.bottom}) v["pos"].append(static_cast<Json::Int>(x));
    return v;
  }

  static void PostClick(HWND hwnd, POINT pt) {
    // Both coordinates are packed into lParam's low and high words, as the mouse messages expect.
    const LPARAM lp = MAKELPARAM(pt.x, pt.y);
    ::PostMessageW(hwnd, WM_MOUSEMOVE, 0, lp);
    ::PostMessageW(hwnd, WM_LBUTTONDOWN, 0x0001, lp);
    ::PostMessageW(hwnd, WM_LBUTTONUP, 0, lp);
  }

  // The modifiers a request holds down ("shift", "ctrl", "alt"): their key messages before (down) or after
  // (up) the input, as a keyboard sends them.
  static void PostModifiers(HWND hwnd, const Json::Value& request, bool down) {
    for (const auto& [name, vk] :
         {std::pair<const char*, UINT>{"shift", VK_SHIFT}, {"ctrl", VK_CONTROL}, {"alt", VK_MENU}}) {
      if (!request[name].asBool()) continue;
      // Alt is a system key, so it is sent as WM_SYSKEYDOWN and WM_SYSKEYUP.
      const bool sys = vk == VK_MENU;
      ::PostMessageW(hwnd, down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP), vk, 0);
    }
  }

  // The character a key types on a US keyboard without Ctrl or Alt (0 for none), as TranslateMessage
  // makes it.
  static wchar_t KeyChar(UINT vk, bool shift) {
    // For example, 'A' without shift gives 'a', and shifted digits give 0.
    if (vk >= 'A' && vk <= 'Z') return static_cast<wchar_t>(shift ? vk : vk - 'A' + 'a');
    if (vk >= '0' && vk <= '9' && !shift) return static_cast<wchar_t>(vk);
    if (vk == VK_SPACE || vk == VK_BACK || vk == VK_RETURN) return static_cast<wchar_t>(vk);
    return 0;
  }

  // One request's work, given the answer so far ({"ok": true}); hwnd is the window the request names, or null
  // for a request on no window.
  using OpHandler = Json::Value (*)(const Json::Value& request, HWND hwnd, Json::Value answer);
  struct Op {
    const char* name;
    // When onWindow is set, Handle finds the request's window before calling the handler;
    // otherwise hwnd is null.
    bool onWindow;
    OpHandler handle;
  };

  // Runs on the server thread using only window-level calls, without touching any manager.
  static Json::Value ListWindows(const Json::Value&, HWND, Json::Value answer) {
    answer["windows"] = Json::Value(Json::arrayValue);
    for (HWND hwnd : CPaintManagerUI::GetPaintWindows()) {
      Json::Value w;
      WCHAR text[512] = {0};
      w["hwnd"] = static_cast<Json::UInt>(win32::HwndValue(hwnd));
      ::GetClassNameW(hwnd, text, 512);
      w["class"] = Narrow(text);
      text[0] = 0;
      ::GetWindowTextW(hwnd, text, 512);
      w["title"] = Narrow(text);
      w["visible"] = ::IsWindowVisible(hwnd) != FALSE;
      w["enabled"] = ::IsWindowEnabled(hwnd) != FALSE;
      answer["windows"].append(w);
    }
    return answer;
  }

  // An answer goes straight to a picker that is waiting and not yet answered; otherwise it is
  // queued for a later picker. A second answer sent while the first is still being taken is queued
  // too.
  static Json::Value AnswerFolder(const Json::Value& request, HWND, Json::Value answer) {
    std::optional<std::wstring> value;
    if (!request["cancel"].asBool()) value = Wide(request["answer"].asString());
    Picker& p = ThePicker();
    std::lock_guard<std::mutex> guard(p.lock);
    if (p.pending && !p.answered) {
      p.answered = true;
      p.answer = value;
      ::PostThreadMessageW(p.thread, WM_NULL, 0, 0);
      answer["delivered"] = true;
    } else {
      p.preset.push_back(value);
      answer["delivered"] = false;
    }
    return answer;
  }

  static Json::Value FolderState(const Json::Value&, HWND, Json::Value answer) {
    Picker& p = ThePicker();
    std::lock_guard<std::mutex> guard(p.lock);
    // A picker that already has its answer but has not left its loop is reported as not pending.
    answer["pending"] = p.pending && !p.answered;
    answer["title"] = Narrow(p.title);
    answer["start"] = Narrow(p.start);
    return answer;
  }

  // The window's rectangle on the screen and the DPI its content is laid out at.
  static Json::Value DescribeWindow(const Json::Value&, HWND hwnd, Json::Value answer) {
    RECT rect{0, 0, 0, 0};
    int dpi = 0;
    if (!OnWindowThread(hwnd, [&](CPaintManagerUI& pm) {
          // Layout is brought up to date first, so the rectangle and DPI reflect any pending
          // changes.
          pm.UpdateLayout();
          ::GetWindowRect(hwnd, &rect);
          dpi = pm.GetDPIObj()->GetDPI();
        }))
      return Fail("window does not answer");
    for (LONG x : {rect.left, rect.top, rect.right, rect.bottom})
      answer["rect"].append(static_cast<Json::Int>(x));
    answer["dpi"] = dpi;
    return answer;
  }

  static Json::Value DescribeControl(const Json::Value& request, HWND hwnd, Json::Value answer) {
    const std::wstring name = Wide(request["name"].asString());
    Json::Value info;
    bool found = false;
    if (!OnWindowThread(hwnd, [&](CPaintManagerUI& pm) {
          // Updates layout before the lookup, so the reported position matches what is painted
          // next.
          pm.UpdateLayout();
          if (CControlUI* c = pm.FindControl(name.c_str())) {
            found = true;
            info = Describe(c);
          }
        }))
      return Fail("window does not answer");
    if (!found) return Fail("no such control");
    answer["control"] = info;
    return answer;
  }

  // The place and text length of the request's control when it is visible; else the failure to answer.
  static std::optional<Json::Value> FindVisibleControl(const Json::Value& request, HWND hwnd, RECT& rc,
                                                       size_t& current) {
    const std::wstring name = Wide(request["name"].asString());
    bool found = false;
    if (!OnWindowThread(hwnd, [&](CPaintManagerUI& pm) {
          pm.UpdateLayout();
          CControlUI* c = pm.FindControl(name.c_str());
          if (!c || !c->IsVisible()) return;
          found = true;
          rc = c->GetPos();
          current = c->GetText().size();
        }))
      return Fail("window does not answer");
    if (!found) return Fail("no such visible control");
    // nullopt means success, with rc and current filled in.
    return std::nullopt;
  }

  static Json::Value Mouse(const Json::Value& request, HWND hwnd, Json::Value answer) {
    RECT rc{0, 0, 0, 0};
    size_t current = 0;
    if (std::optional<Json::Value> failure = FindVisibleControl(request, hwnd, rc, current)) return *failure;
    const std::string action = request["action"].asString();
    // x and y are offsets from the control's top-left corner.
    const POINT pt{rc.left + request["x"].asInt(), rc.top + request["y"].asInt()};
    const LPARAM lp = MAKELPARAM(pt.x, pt.y);
    // Alt has no MK_ flag, so only shift and ctrl go into wParam.
    const WPARAM keys =
        (request["shift"].asBool() ? MK_SHIFT : 0) | (request["ctrl"].asBool() ? MK_CONTROL : 0);
    PostModifiers(hwnd, request, true);
    if (action == "down") {
      ::PostMessageW(hwnd, WM_MOUSEMOVE, keys, lp);
      ::PostMessageW(hwnd, WM_LBUTTONDOWN, keys | MK_LBUTTON, lp);
    } else if (action == "drag") {
      ::PostMessageW(hwnd, WM_MOUSEMOVE, keys | MK_LBUTTON, lp);
    } else if (action == "up") {
      ::PostMessageW(hwnd, WM_LBUTTONUP, keys, lp);
    } else if (action == "middle") {
      ::PostMessageW(hwnd, WM_MOUSEMOVE, keys, lp);
      ::PostMessageW(hwnd, WM_MBUTTONDOWN, keys | MK_MBUTTON, lp);
      ::PostMessageW(hwnd, WM_MBUTTONUP, keys, lp);
    } else {
      // Modifiers already pressed are released before the failure is returned.
      PostModifiers(hwnd, request, false);
      return Fail("unknown mouse action");
    }
    PostModifiers(hwnd, request, false);
    // done tells whether the window handled everything posted in time, not whether the input had
    // any effect.
    answer["done"] = WaitForQueue(hwnd);
    return answer;
  }

  // "click" clicks the control's middle; "type" also types the text at the end of its text.
  static Json::Value ClickOrType(const Json::Value& request, HWND hwnd, Json::Value answer) {
    RECT rc{0, 0, 0, 0};
    size_t current = 0;
    if (std::optional<Json::Value> failure = FindVisibleControl(request, hwnd, rc, current)) return *failure;
    // The middle uses integer division; for example, left 10 and right 31 give x 20.
    PostClick(hwnd, POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
    if (request["op"].asString() == "type") {
      // Typed at the end of the text, as the channel always did.
      ::PostMessageW(hwnd, WM_KEYDOWN, VK_END, 0);
      ::PostMessageW(hwnd, WM_KEYUP, VK_END, 0);
      // Posts one backspace for each wide unit of the text read before the click, for example 5
      // for "hello". After End, that clears the text.
      if (request["replace"].asBool())
        for (size_t i = 0; i < current; ++i) ::PostMessageW(hwnd, WM_CHAR, 0x08, 0);
      for (wchar_t ch : Wide(request["text"].asString()))
        ::PostMessageW(hwnd, WM_CHAR, static_cast<WPARAM>(ch), 0);
    }
    answer["done"] = WaitForQueue(hwnd);
    return answer;
  }

  static Json::Value Key(const Json::Value& request, HWND hwnd, Json::Value answer) {
    const UINT vk = request["vk"].asUInt();
    // With Ctrl or Alt held, no WM_CHAR is posted, so the key acts as a command and does not type.
    const bool command = request["ctrl"].asBool() || request["alt"].asBool();
    const bool sys = request["alt"].asBool();
    PostModifiers(hwnd, request, true);
    ::PostMessageW(hwnd, sys ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 0);
    if (const wchar_t ch = command ? 0 : KeyChar(vk, request["shift"].asBool()))
      ::PostMessageW(hwnd, WM_CHAR, static_cast<WPARAM>(ch), 0);
    ::PostMessageW(hwnd, sys ? WM_SYSKEYUP : WM_KEYUP, vk, 0);
    PostModifiers(hwnd, request, false);
    answer["done"] = WaitForQueue(hwnd);
    return answer;
  }

  static Json::Value Clipboard(const Json::Value& request, HWND hwnd, Json::Value answer) {
    const clipboard::Selection which =
        request["primary"].asBool() ? clipboard::Selection::Primary : clipboard::Selection::Clipboard;
    // With text in the request, the clipboard is set on the window's thread. Without it, the text
    // this program itself owns for that selection is read, and an empty result leaves out the text
    // field.
    if (request.isMember("text")) {
      const std::wstring text = Wide(request["text"].asString());
      if (!OnWindowThread(hwnd, [&](CPaintManagerUI&) { clipboard::SetText(hwnd, which, text); }))
        return Fail("window does not answer");
    } else if (std::optional<std::wstring> text = clipboard::OwnText(which)) {
      answer["text"] = Narrow(*text);
    }
    return answer;
  }

  static Json::Value Snapshot(const Json::Value& request, HWND hwnd, Json::Value answer) {
    // An empty path is refused before the window's thread is asked.
    const std::string path = request["path"].asString();
    if (path.empty()) return Fail("no path");
    TPaintOptions options;
    options.bShadow = request["shadow"].asBool();
    bool written = false;
    if (!OnWindowThread(hwnd, [&](CPaintManagerUI& pm) { written = CPainter::Snapshot(&pm, path, options); }))
      return Fail("window does not answer");
    if (!written) return Fail("cannot write the snapshot");
    return answer;
  }

  static Json::Value Blur(const Json::Value&, HWND hwnd, Json::Value answer) {
    if (!OnWindowThread(hwnd, [&](CPaintManagerUI& pm) { pm.SetFocus(nullptr); }))
      return Fail("window does not answer");
    return answer;
  }

  static Json::Value Destroy(const Json::Value&, HWND hwnd, Json::Value answer) {
    if (!OnWindowThread(hwnd, [&](CPaintManagerUI&) { ::DestroyWindow(hwnd); }))
      return Fail("window does not answer");
    return answer;
  }

  // Every op of the channel; an op that is not here is answered "unknown op" once its window is found.
  static constexpr Op kOps[] = {
      {"windows", false, &ListWindows},
      {"folder", false, &AnswerFolder},
      {"folder_state", false, &FolderState},
      {"window", true, &DescribeWindow},
      {"control", true, &DescribeControl},
      {"click", true, &ClickOrType},
      {"type", true, &ClickOrType},
      {"mouse", true, &Mouse},
      {"key", true, &Key},
      {"clipboard", true, &Clipboard},
      {"snapshot", true, &Snapshot},
      {"blur", true, &Blur},
      {"destroy", true, &Destroy},
  };

  // Parses one line, and anything that is not a JSON object is a bad request. Handlers start from
  // {"ok": true} and either add fields to it or replace it with Fail's {"ok": false, "error":
  // ...}.
  Json::Value Handle(const std::string& line) {
    Json::Value request;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(line.data(), line.data() + line.size(), &request, nullptr) || !request.isObject())
      return Fail("bad request");
    // A missing op reads as an empty string, which matches no entry.
    const std::string op = request["op"].asString();
    const Op* entry =
        std::find_if(std::begin(kOps), std::end(kOps), [&](const Op& o) { return op == o.name; });
    const bool known = entry != std::end(kOps);
    HWND hwnd = nullptr;
    if (!known || entry->onWindow) {
      hwnd = FindWindowFor(request["window"].asString());
      if (!hwnd) return Fail("no such window");
    }
    if (!known) return Fail("unknown op");
    Json::Value answer;
    answer["ok"] = true;
    return entry->handle(request, hwnd, answer);
  }

  // Guards Start only; the thread never takes it.
  std::mutex lock_;
  bool started_ = false;
  // Atomic, because On is read from other threads while Start sets it.
  std::atomic<bool> on_{false};
  // Set by the destructor before the wake byte, so the loop ends even if a poll round was already
  // under way.
  std::atomic<bool> stopping_{false};
  std::string path_;
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};
}  // namespace

// For example, folder "/tmp/x" and pid 42 give "/tmp/x/duilib-42.sock".
std::string SocketPath(const std::string& folder, int pid) {
  return folder + "/duilib-" + std::to_string(pid) + ".sock";
}

// The channel starts only when the environment variable names a nonempty folder, and at most once
// per process. Later calls do nothing, even if starting failed.
void EnsureStarted() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* folder = std::getenv(kEnvironmentVariable);
    if (!folder || !*folder) return;
    // Made before the server, so that they outlive its thread.
    TheMarkers();
    ThePicker();
    CPaintManagerUI::GetPaintWindows();
    Server::Instance().Start(folder);
  });
}

bool IsOn() {
  EnsureStarted();
  return Server::Instance().On();
}

// wParam 0 runs a job that OnWindowThread passed by address; any other wParam marks a WaitForQueue
// marker as handled. An unknown marker id, one whose waiter has given up, is ignored, but waiters
// are still woken.
LRESULT HandleWindowMessage(HWND, WPARAM wParam, LPARAM lParam) {
  if (wParam == 0) {
    if (lParam) (*reinterpret_cast<std::function<void()>*>(lParam))();
    return 1;
  }
  Markers& m = TheMarkers();
  std::lock_guard<std::mutex> guard(m.lock);
  auto it = m.done.find(lParam);
  if (it != m.done.end()) it->second = true;
  m.cv.notify_all();
  return 1;
}
}  // namespace testchannel

// Works only while the channel is on; otherwise it returns false at once. A queued answer is used
// without waiting. Otherwise the call blocks in its own message loop, with the owner disabled,
// until the folder op answers or a quit message arrives. A cancel or an empty answer returns
// false.
bool ShowFolderPicker(HWND hwndOwner, const std::wstring& title, const std::wstring& startFolder,
                      std::wstring& chosen) {
  chosen.clear();
  if (!testchannel::IsOn()) return false;
  testchannel::Picker& p = testchannel::ThePicker();
  {
    std::lock_guard<std::mutex> guard(p.lock);
    if (!p.preset.empty()) {
      std::optional<std::wstring> answer = p.preset.front();
      p.preset.pop_front();
      if (!answer || answer->empty()) return false;
      chosen = *answer;
      return true;
    }
    p.pending = true;
    p.answered = false;
    p.answer.reset();
    p.title = title;
    p.start = startFolder;
    // Recorded so AnswerFolder can wake this thread.
    p.thread = ::GetCurrentThreadId();
  }
  const bool ownerWasEnabled = hwndOwner && ::IsWindowEnabled(hwndOwner);
  if (ownerWasEnabled) ::EnableWindow(hwndOwner, FALSE);
  bool quit = false;
  WPARAM quitCode = 0;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(p.lock);
      // Checked before each wait, so an answer that arrived before the loop started is not missed.
      if (p.answered) break;
    }
    MSG msg{};
    const BOOL got = display::GetMessage(&msg);
    if (got <= 0) {
      // A result of 0 means WM_QUIT was taken. A negative result is an error and is not posted
      // again.
      quit = got == 0;
      quitCode = msg.wParam;
      break;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  if (ownerWasEnabled) ::EnableWindow(hwndOwner, TRUE);
  std::optional<std::wstring> answer;
  {
    std::lock_guard<std::mutex> guard(p.lock);
    // Reset under the lock so the next picker starts clean; an answer arriving after this is
    // queued as a preset.
    if (p.answered) answer = p.answer;
    p.pending = false;
    p.answered = false;
    p.answer.reset();
  }
  // The WM_QUIT this loop took is posted again, so the enclosing message loop also ends.
  if (quit) ::PostQuitMessage(static_cast<int>(quitCode));
  if (!answer || answer->empty()) return false;
  chosen = *answer;
  return true;
}
}  // namespace DuiLib
