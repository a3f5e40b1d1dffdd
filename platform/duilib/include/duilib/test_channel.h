// The test channel: a way for tests to drive the windows of a process as a user would. It is off unless
// the environment variable ZVX_TEST_CHANNEL names a folder (a host path); each process with toolkit windows
// then listens on the Unix socket "<folder>/duilib-<pid>.sock" (mode 0600, peers of other users refused).
//
// Protocol: one JSON object per line each way. Requests name an "op"; windows are chosen by "window": a
// class name (the newest such window) or "#<handle>" (decimal); controls by "name". Answers carry "ok" and,
// on failure, "error".
//   {"op":"windows"}                       -> "windows": [{"hwnd","class","title","visible","enabled"}]
//   {"op":"window","window"}               -> "rect": [l,t,r,b] (screen), "dpi": the DPI its content is
//                                             laid out at
//   {"op":"control","window","name"}       -> "control": {"class","text","key","tooltip","visible",
//                                             "enabled","state","selected","value","cursel","pos":[l,t,r,b]}
//                                             and for an edit "caret","selstart","selend","caretshown"
//   {"op":"click","window","name"}         -> mouse move, button down and up at the control's centre, posted
//                                             to the window as real input; "done": handled within the wait
//   {"op":"type","window","name","text","replace"} -> a click on the control, End, then WM_CHAR per
//                                             character (with "replace", backspaces for the current text
//                                             first)
//   {"op":"key","window","vk","shift","ctrl","alt"} -> a key pressed and released as a keyboard sends it:
//                                             the modifiers' key messages around WM_KEYDOWN / WM_KEYUP
//                                             (WM_SYSKEY... under Alt), and without Ctrl or Alt the WM_CHAR
//                                             it types on a US keyboard (letters, digits, space, Backspace,
//                                             Enter)
//   {"op":"mouse","window","name","action","x","y","shift","ctrl"} -> the left button "down", "drag"
//                                             (a move with it held) or "up", or a "middle" click, at x,y
//                                             from the control's top left, with the modifiers held
//   {"op":"clipboard","window","primary","text"} -> with "text": the process offers it as the clipboard
//                                             (or primary selection), owned by the window; without:
//                                             "text" the process offers, if any
//   {"op":"blur","window"}                 -> takes the focus from the focused control
//   {"op":"destroy","window"}              -> destroys the window on its thread, as the process's own code
//   may
//                                             (DestroyWindow); the answer may not come when that ends the
//                                             process
//   {"op":"snapshot","window","path","shadow"} -> the window drawn as a PNG file at path (a host path),
//                                             with "shadow" framed by its shadow
//   {"op":"folder","answer":"C:\\x"} or {"op":"folder","cancel":true}
//                                           -> answers the folder picker shown now, else the next one
//   {"op":"folder_state"}                  -> "pending", "title", "start" of the picker shown now
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace DuiLib {
namespace testchannel {
constexpr const char* kEnvironmentVariable = "ZVX_TEST_CHANNEL";

// The socket of a process's channel.
std::string SocketPath(const std::string& folder, int pid);
// The processes with a socket in the folder (child processes inherit the setting and open their own), in
// ascending order; a process that ended without removing its socket may still be listed.
std::vector<int> ChannelProcesses(const std::string& folder);

struct WindowInfo {
  unsigned hwnd = 0;
  std::string className;
  std::string title;
  bool visible = false;
  bool enabled = false;
};

struct ControlInfo {
  std::string className;
  std::string text;  // as shown (the text table's text of the key)
  std::string key;   // as set
  std::string tooltip;
  bool visible = false;
  bool enabled = false;
  bool selected = false;
  unsigned state = 0;
  int value = 0;    // progress
  int cursel = -1;  // tab layouts
  int pos[4] = {0, 0, 0, 0};
  // Edits: the caret and the selection (character indices), and whether the caret is drawn now.
  int caret = -1;
  int selStart = -1;
  int selEnd = -1;
  bool caretShown = false;
};

// Where a window is and the DPI its content is laid out at.
struct WindowGeometry {
  int rect[4] = {0, 0, 0, 0};
  int dpi = 0;
};

// Keys held with a key or a mouse action.
enum Modifier : unsigned { kShift = 1, kCtrl = 2, kAlt = 4 };

struct FolderState {
  bool pending = false;
  std::string title;
  std::string start;
};

// A connection to one process's channel. Calls fail (false / empty) when the channel cannot be reached.
class Client {
 public:
  explicit Client(std::string socketPath);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Waits until the process listens (its socket appears and accepts).
  bool Connect(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Sends one request line (a JSON object) and returns the answer line; "" when the channel is gone.
  std::string Call(const std::string& requestJson);

  std::vector<WindowInfo> Windows();
  std::optional<WindowGeometry> Geometry(const std::string& window);
  std::optional<ControlInfo> Control(const std::string& window, const std::string& name);
  int CurrentTab(const std::string& window, const std::string& name);
  bool Click(const std::string& window, const std::string& name);
  bool Type(const std::string& window, const std::string& name, const std::string& text, bool replace = true);
  // A key press and release with the modifiers (Modifier flags) held.
  bool Key(const std::string& window, unsigned vk, unsigned modifiers = 0);
  // A mouse action on a control: "down", "drag", "up" or "middle" at x,y from its top left.
  bool Mouse(const std::string& window, const std::string& name, const std::string& action, int x, int y,
             unsigned modifiers = 0);
  // The process's clipboard (or primary selection): offered by the window / as offered now.
  bool SetClipboard(const std::string& window, const std::string& text, bool primary = false);
  std::optional<std::string> GetClipboard(const std::string& window, bool primary = false);
  bool Blur(const std::string& window);
  // The "destroy" op; its answer is not waited for (the process may end at once).
  void Destroy(const std::string& window);
  bool Snapshot(const std::string& window, const std::string& hostPath, bool shadow = false);
  bool AnswerFolder(const std::string& folder);
  bool CancelFolder();
  FolderState GetFolderState();

  // Polls until the predicate holds (true) or the time is up (false).
  static bool WaitUntil(const std::function<bool()>& predicate,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool WaitForWindow(const std::string& className,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  std::string path_;
  int fd_ = -1;
  std::string pending_;
};
}  // namespace testchannel
}  // namespace DuiLib
