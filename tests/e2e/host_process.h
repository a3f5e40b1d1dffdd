// A scenario of zvx-host in its own process with the plug-in, its window driven through the window
// toolkit's test channel; the steps every end-to-end test takes (the click-through to the finish page, the
// previous install's registry key).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "channel_environment.h"
#include "duilib/test_channel.h"
#include "plugin/LoopbackPorts.h"
#include "pulib/SysUtils.h"
#include "win32/window.h"

namespace zvxtest {
inline constexpr char kInstallerWindow[] =
    "QXJLauncherInstaller";  // the skin's application name + "Installer"
inline constexpr char kUninstallerWindow[] =
    "QXJLauncherUninstaller";  // the skin's application name + "Uninstaller"
inline constexpr char kBox[] = "msg box";
// The Uninstall key of the channel "chan", where an install records itself.
inline constexpr wchar_t kChanUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZVX_chan_is1";

// A previous install of the channel "chan" in its Uninstall key (HKEY_LOCAL_MACHINE, 64-bit view): its
// folder, and its launcher version and version code when given.
inline void WritePreviousInstall(const std::wstring& folder, const std::wstring& launcherVersion = L"",
                                 std::optional<DWORD> versionCode = std::nullopt) {
  PULIB::CRegistry registry;
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  if (!launcherVersion.empty()) {
    ASSERT_EQ(
        registry.WriteString(kChanUninstallKey, L"LauncherVersion", launcherVersion, REG_SZ, KEY_WOW64_64KEY),
        ERROR_SUCCESS);
  }
  ASSERT_EQ(registry.WriteString(kChanUninstallKey, L"InstallLocation", folder, REG_SZ, KEY_WOW64_64KEY),
            ERROR_SUCCESS);
  if (!versionCode) return;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kChanUninstallKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, L"VersionCode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*versionCode),
                 sizeof *versionCode);
  RegCloseKey(key);
}

// The environment value ("NAME=value") that gives slots of the loopback plug-in's server tables the ports of
// servers a test started; every other slot gets port 0, where nothing listens.
inline std::string LoopbackPorts(const std::vector<std::pair<std::string, int>>& slots = {}) {
  std::string value = std::string(kLoopbackPortsVariable) + "=";
  for (size_t i = 0; i < slots.size(); ++i)
    value += (i ? "," : "") + slots[i].first + "=" + std::to_string(slots[i].second);
  return value;
}

// Every log file of the plug-in in a host folder (its work folder's "log"), joined.
inline std::string ReadPluginLogs(const std::string& hostLogDir) {
  std::string all;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(hostLogDir, ec)) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

// Another program asking a window whether it answers, as a broadcast does: WM_NULL by SendMessageTimeoutW
// with SMTO_ABORTIFHUNG and a time-out of 1 s, every 100 ms on a thread of its own until it is stopped.
class AnswerProbe {
 public:
  explicit AnswerProbe(HWND window)
      : thread_([this, window] {
          while (!stop_) {
            DWORD_PTR result = 0;
            if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result) != 0)
              ++answered_;
            else
              ++unanswered_;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}
  ~AnswerProbe() { Stop(); }
  AnswerProbe(const AnswerProbe&) = delete;
  AnswerProbe& operator=(const AnswerProbe&) = delete;
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int answered() const { return answered_; }
  int unanswered() const { return unanswered_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::atomic<int> unanswered_{0};
  std::thread thread_;
};

// Another program's message to the top-level window of that class (posted, as taskkill without /F, "End
// task" and a WM_QUIT from outside are); false when there is no such window.
inline bool PostFromOutside(const char* windowClass, UINT message, WPARAM wParam = 0) {
  const std::string name = windowClass;
  const HWND window = FindWindowW(std::wstring(name.begin(), name.end()).c_str(), nullptr);
  return window != nullptr && PostMessageW(window, message, wParam, 0) != FALSE;
}

// zvx-host running SCENARIO ARGS... with the test channel on, its window of the class given driven through
// the channel; killed if still running when the test ends. Its output (and that of the programs it starts)
// is read once it has ended.
class HostProcess {
 public:
  using Client = DuiLib::testchannel::Client;

  // zvx-host run SCENARIO ARGS..., with extra environment values ("NAME=value"); its standard error goes to
  // the output too when asked for. The loopback servers have no port unless the extra values give them
  // theirs (LoopbackPorts).
  HostProcess(const std::string& channelFolder, const std::string& window,
              const std::vector<std::string>& scenario, const std::vector<std::string>& extraEnv = {},
              bool withStderr = false)
      : window_(window) {
    std::vector<std::string> env = ChannelEnvironment(channelFolder, Join({LoopbackPorts()}, extraEnv));
    std::vector<char*> envp = SpawnPointers(env);
    std::vector<std::string> args = Join({ZVX_HOST_PATH, "--plugin", ZVX_PLUGIN_PATH, "run"}, scenario);
    std::vector<char*> argv = SpawnPointers(args);

    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    if (withStderr) posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
    client_ = std::make_unique<Client>(DuiLib::testchannel::SocketPath(channelFolder, pid_));
  }
  ~HostProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  Client& client() { return *client_; }
  pid_t pid() const { return pid_; }
  // Connects and waits for the window.
  bool Open() { return pid_ > 0 && client_->Connect() && client_->WaitForWindow(window_); }

  // The exit code once the process ended (-1 when it has not in time); its output is then complete.
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        char buffer[4096];
        for (ssize_t n; (n = ::read(out_, buffer, sizeof buffer)) > 0;) output_.append(buffer, n);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid_ > 0 ? -1 : code_;
  }
  const std::string& output() const { return output_; }

  // Texts and states of the window (or of another, such as the message box over it).
  std::optional<DuiLib::testchannel::ControlInfo> Control(const char* name, const char* window = nullptr) {
    return client_->Control(window ? window : window_.c_str(), name);
  }
  std::string Text(const char* name, const char* window = nullptr) {
    auto c = Control(name, window);
    return c ? c->text : "<none>";
  }
  int Page() { return client_->CurrentTab(window_, "wizardTab"); }
  bool WaitForPage(int page, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return Client::WaitUntil([&] { return Page() == page; }, timeout);
  }
  // The message box shows the key; its button is clicked.
  bool Answer(const char* key, const char* button) {
    if (!Client::WaitUntil([&] {
          auto c = Control("textInfo", kBox);
          return c && c->key == key;
        }))
      return false;
    // A click that ends the process gets no answer. The box is gone once no window of its class has its
    // handle any more: a retry may show the next box before a poll could see none.
    const unsigned box = BoxHandle();
    client_->Click(kBox, button);
    return Client::WaitUntil([&] { return BoxHandle() != box; });
  }
  // The handle of the message box shown now; 0 when none is.
  unsigned BoxHandle() {
    for (const auto& w : client_->Windows())
      if (w.className == kBox) return w.hwnd;
    return 0;
  }
  bool Click(const char* name) { return client_->Click(window_, name); }
  // A click that ends the process: it gets no answer.
  void ClickToEnd(const char* name) { client_->Click(window_, name); }
  // The button on the last page that ends the process; its exit code (-1 when it has not ended in time).
  int CloseToEnd(const char* button = "btnClose") {
    ClickToEnd(button);
    return Wait();
  }

 protected:
  static std::vector<std::string> Join(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  }

 private:
  std::string window_;
  pid_t pid_ = -1;
  int out_ = -1;
  int code_ = -1;
  std::string output_;
  std::unique_ptr<Client> client_;
};

// An installer scenario with the install window.
class Installer : public HostProcess {
 public:
  // The script-driven installer with its REPORTS and start-up values.
  Installer(const std::string& channelFolder, const std::string& reports,
            const std::vector<std::string>& init)
      : HostProcess(channelFolder, kInstallerWindow, Join({"install", reports}, init)) {}
  // zvx-host run SCENARIO ARGS..., with extra environment values ("NAME=value").
  Installer(const std::string& channelFolder, const std::vector<std::string>& scenario,
            const std::vector<std::string>& extraEnv, bool withStderr = false)
      : HostProcess(channelFolder, kInstallerWindow, scenario, extraEnv, withStderr) {}

  // Ticks the agreement, clicks Install and waits for the finish page.
  bool InstallToFinish(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return Click("boxAgreement") && Click("btnInstall") && WaitForPage(3, timeout);
  }
};

// An uninstaller scenario with the uninstall window.
class Uninstaller : public HostProcess {
 public:
  // zvx-host run SCENARIO ARGS..., with extra environment values ("NAME=value").
  Uninstaller(const std::string& channelFolder, const std::vector<std::string>& scenario,
              const std::vector<std::string>& extraEnv = {})
      : HostProcess(channelFolder, kUninstallerWindow, scenario, extraEnv) {}

  // Clicks Uninstall (with the boxes as they are) and waits for the finish page.
  bool UninstallToFinish(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    return Click("btnUninstall") && WaitForPage(2, timeout);
  }
};
}  // namespace zvxtest
