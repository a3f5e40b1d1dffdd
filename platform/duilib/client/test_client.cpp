// The client side of the test channel: what tests use to drive another process's windows.
#include <json/json.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <thread>

#include "duilib/test_channel.h"

namespace DuiLib {
namespace testchannel {
namespace {
// Serializes with empty indentation so the whole request is one line, and the trailing newline
// ends it; Call reads answers by the same newline framing.
std::string ToLine(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value) + "\n";
}

// A text that does not parse, including the empty string Call returns on failure, gives a null
// value, so callers read "ok" as false and every other field as its empty default.
Json::Value Parse(const std::string& text) {
  Json::Value value;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &value, nullptr)) return Json::Value();
  return value;
}

// "window" is written whenever a control name is given, even if the window is empty. For example,
// Request("click", "", "ok") gives {"op":"click","window":"","name":"ok"}; "name" appears only
// when non-empty.
Json::Value Request(const char* op, const std::string& window = std::string(),
                    const std::string& name = std::string()) {
  Json::Value v;
  v["op"] = op;
  if (!window.empty() || !name.empty()) v["window"] = window;
  if (!name.empty()) v["name"] = name;
  return v;
}

// Only set bits add a key, so a request without modifiers carries no shift, ctrl or alt fields at
// all.
void SetModifiers(Json::Value& request, unsigned modifiers) {
  if (modifiers & kShift) request["shift"] = true;
  if (modifiers & kCtrl) request["ctrl"] = true;
  if (modifiers & kAlt) request["alt"] = true;
}
}  // namespace

// Collects the numbers of folder entries named "duilib-<digits>.sock", sorted ascending. A folder
// that cannot be read yields an empty list, because the iterator is built with an error code.
std::vector<int> ChannelProcesses(const std::string& folder) {
  std::vector<int> pids;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    const std::string prefix = "duilib-";
    const std::string suffix = ".sock";
    // The strict "<=" rejects "duilib-.sock", which has no digits between prefix and suffix.
    if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    // For "duilib-1234.sock" the middle is "1234" and 1234 is kept; "duilib-12a.sock" is skipped.
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.find_first_not_of("0123456789") == std::string::npos) pids.push_back(std::stoi(digits));
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

Client::Client(std::string socketPath) : path_(std::move(socketPath)) {}

Client::~Client() {
  if (fd_ >= 0) ::close(fd_);
}

// Returns at once if already connected. Otherwise it retries every 20 ms until the deadline. The
// do-while makes at least one attempt even with a zero timeout, which Call relies on.
bool Client::Connect(std::chrono::milliseconds timeout) {
  if (fd_ >= 0) return true;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero in sun_path; a longer one fails without
  // trying.
  if (path_.size() >= sizeof(addr.sun_path)) return false;
  std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
      fd_ = fd;
      return true;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// Sends one newline-terminated request and returns the next answer line without its newline. The
// empty string stands for any failure, including being unable to connect.
std::string Client::Call(const std::string& requestJson) {
  // Connects lazily with a single attempt, so a lost connection is reopened by the next call.
  if (fd_ < 0 && !Connect(std::chrono::milliseconds(0))) return std::string();
  std::string line = requestJson;
  if (line.empty() || line.back() != '\n') line += '\n';
  size_t sent = 0;
  while (sent < line.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE; the loop resends
    // the rest after a partial write.
    ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return std::string();
    sent += static_cast<size_t>(n);
  }
  for (;;) {
    // pending_ keeps bytes read past the first newline, so a later call can answer from them
    // without reading.
    size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string answer = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return answer;
    }
    char buffer[4096];
    ssize_t got = ::read(fd_, buffer, sizeof(buffer));
    // On end of stream or a read error, the socket is dropped and leftover bytes are discarded, so
    // the next call starts fresh on a new connection.
    if (got <= 0) {
      ::close(fd_);
      fd_ = -1;
      pending_.clear();
      return std::string();
    }
    pending_.append(buffer, static_cast<size_t>(got));
  }
}

// A failed call gives an empty list, since the null answer has no "windows" array.
std::vector<WindowInfo> Client::Windows() {
  std::vector<WindowInfo> out;
  Json::Value answer = Parse(Call(ToLine(Request("windows"))));
  for (const Json::Value& w : answer["windows"]) {
    WindowInfo info;
    info.hwnd = w["hwnd"].asUInt();
    info.className = w["class"].asString();
    info.title = w["title"].asString();
    info.visible = w["visible"].asBool();
    info.enabled = w["enabled"].asBool();
    out.push_back(info);
  }
  return out;
}

// The window key is set explicitly because Request adds it only when non-empty. Rectangle entries
// beyond the fourth are ignored; missing ones keep their defaults.
std::optional<WindowGeometry> Client::Geometry(const std::string& window) {
  Json::Value request = Request("window");
  request["window"] = window;
  Json::Value answer = Parse(Call(ToLine(request)));
  if (!answer["ok"].asBool()) return std::nullopt;
  WindowGeometry geometry;
  for (Json::ArrayIndex i = 0; i < 4 && i < answer["rect"].size(); ++i)
    geometry.rect[i] = answer["rect"][i].asInt();
  geometry.dpi = answer["dpi"].asInt();
  return geometry;
}

// Edit-specific fields (caret and selection) are read only when the answer carries "caret";
// otherwise they keep their defaults.
std::optional<ControlInfo> Client::Control(const std::string& window, const std::string& name) {
  Json::Value answer = Parse(Call(ToLine(Request("control", window, name))));
  if (!answer["ok"].asBool()) return std::nullopt;
  const Json::Value& c = answer["control"];
  ControlInfo info;
  info.className = c["class"].asString();
  info.text = c["text"].asString();
  info.key = c["key"].asString();
  info.tooltip = c["tooltip"].asString();
  info.visible = c["visible"].asBool();
  info.enabled = c["enabled"].asBool();
  info.selected = c["selected"].asBool();
  info.state = c["state"].asUInt();
  info.value = c["value"].asInt();
  info.cursel = c["cursel"].asInt();
  for (Json::ArrayIndex i = 0; i < 4 && i < c["pos"].size(); ++i) info.pos[i] = c["pos"][i].asInt();
  if (c.isMember("caret")) {
    info.caret = c["caret"].asInt();
    info.selStart = c["selstart"].asInt();
    info.selEnd = c["selend"].asInt();
    info.caretShown = c["caretshown"].asBool();
  }
  return info;
}

// -1 when the control is not found or the call fails.
int Client::CurrentTab(const std::string& window, const std::string& name) {
  std::optional<ControlInfo> info = Control(window, name);
  return info ? info->cursel : -1;
}

bool Client::Click(const std::string& window, const std::string& name) {
  return Parse(Call(ToLine(Request("click", window, name))))["ok"].asBool();
}

bool Client::Type(const std::string& window, const std::string& name, const std::string& text, bool replace) {
  Json::Value request = Request("type", window, name);
  request["text"] = text;
  request["replace"] = replace;
  return Parse(Call(ToLine(request)))["ok"].asBool();
}

bool Client::Key(const std::string& window, unsigned vk, unsigned modifiers) {
  Json::Value request = Request("key", window);
  request["window"] = window;
  request["vk"] = vk;
  SetModifiers(request, modifiers);
  return Parse(Call(ToLine(request)))["ok"].asBool();
}

bool Client::Mouse(const std::string& window, const std::string& name, const std::string& action, int x,
                   int y, unsigned modifiers) {
  Json::Value request = Request("mouse", window, name);
  request["action"] = action;
  request["x"] = x;
  request["y"] = y;
  SetModifiers(request, modifiers);
  return Parse(Call(ToLine(request)))["ok"].asBool();
}

// The same "clipboard" op as GetClipboard; the presence of "text" is what makes this request a
// set.
bool Client::SetClipboard(const std::string& window, const std::string& text, bool primary) {
  Json::Value request = Request("clipboard", window);
  request["window"] = window;
  request["primary"] = primary;
  request["text"] = text;
  return Parse(Call(ToLine(request)))["ok"].asBool();
}

// Nothing when the call fails or the answer holds no text, so an empty clipboard text is still
// told apart from none.
std::optional<std::string> Client::GetClipboard(const std::string& window, bool primary) {
  Json::Value request = Request("clipboard", window);
  request["window"] = window;
  request["primary"] = primary;
  Json::Value answer = Parse(Call(ToLine(request)));
  if (!answer["ok"].asBool() || !answer.isMember("text")) return std::nullopt;
  return answer["text"].asString();
}

bool Client::Blur(const std::string& window) {
  Json::Value request = Request("blur", window);
  request["window"] = window;
  return Parse(Call(ToLine(request)))["ok"].asBool();
}

// The answer is read but ignored; with an empty window the request has no "window" key.
void Client::Destroy(const std::string& window) { Call(ToLine(Request("destroy", window))); }

bool Client::Snapshot(const std::string& window, const std::string& hostPath, bool shadow) {
  Json::Value request = Request("snapshot", window);
  request["path"] = hostPath;
  request["shadow"] = shadow;
  return Parse(Call(ToLine(request)))["ok"].asBool();
}

// Both this and CancelFolder use the "folder" op, told apart by "answer" versus "cancel".
bool Client::AnswerFolder(const std::string& folder) {
  Json::Value request = Request("folder");
  request["answer"] = folder;
  return Parse(Call(ToLine(request)))["ok"].asBool();
}

bool Client::CancelFolder() {
  Json::Value request = Request("folder");
  request["cancel"] = true;
  return Parse(Call(ToLine(request)))["ok"].asBool();
}

// On a failed call every field keeps its empty default, so pending reads false.
FolderState Client::GetFolderState() {
  Json::Value answer = Parse(Call(ToLine(Request("folder_state"))));
  FolderState state;
  state.pending = answer["pending"].asBool();
  state.title = answer["title"].asString();
  state.start = answer["start"].asString();
  return state;
}

// Checks the predicate before the deadline, so it runs at least once even with a zero timeout,
// then polls every 20 ms.
bool Client::WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (predicate()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Each poll makes a full "windows" request over the channel.
bool Client::WaitForWindow(const std::string& className, std::chrono::milliseconds timeout) {
  return WaitUntil(
      [&] {
        for (const WindowInfo& w : Windows())
          if (w.className == className) return true;
        return false;
      },
      timeout);
}
}  // namespace testchannel
}  // namespace DuiLib
