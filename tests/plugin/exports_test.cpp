// libzvxsetup.so loaded by zvx-host in a child process, as an installer loads it. zvx-host is a Linux
// program: on Windows those cases are skipped (the installers of tests/nsis load the DLL there) and only the
// library's exports and the end of a process that loads it are checked.
#ifndef _WIN32
#include <dlfcn.h>
#include <signal.h>
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "native/native.h"
#include "run_host.h"
#include "temp_root.h"

namespace {
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The entry points that do not store the call values use the stack the last storing call gave them, as in
// a script that called NsInit first; NsIsUpdateLauncher stores them and leaves "0".
const Lines kStoreCallValues = {"call", "NsIsUpdateLauncher"};

Lines With(Lines steps, const Lines& more) {
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsDecimal(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// NsInit's values as a script pushes them: in reverse, so that the first is on top.
Lines InitSteps(const Lines& values) {
  Lines steps;
  for (auto it = values.rbegin(); it != values.rend(); ++it) steps.insert(steps.end(), {"--push", *it});
  steps.insert(steps.end(), {"call", "NsInit"});
  return steps;
}

// A window of the test process that records the progress messages other processes send it.
class ProgressWindow {
 public:
  struct Message {
    WPARAM wParam;
    ULONG_PTR dwData;
    int32_t value;
  };

  // pumping false: the window's thread never looks at its queue, as a hung window's.
  explicit ProgressWindow(bool pumping) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.clear();
    }
    thread_ = std::thread([this, pumping] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = &ProgressWindow::Proc;
      wc.lpszClassName = L"ZvxProgressReceiver";
      RegisterClassExW(&wc);
      HWND hwnd = CreateWindowExW(0, L"ZvxProgressReceiver", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                  nullptr);
      created_.set_value(hwnd);
      MSG msg;
      while (!stop_) {
        if (pumping)
          while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
      }
      DestroyWindow(hwnd);
    });
    hwnd_ = created_.get_future().get();
  }
  ~ProgressWindow() {
    stop_ = true;
    thread_.join();
  }
  HWND hwnd() const { return hwnd_; }
  std::string HandleText() const {
    return std::to_string(static_cast<DWORD>(reinterpret_cast<uintptr_t>(hwnd_)));
  }
  static std::vector<Message> Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_COPYDATA) return DefWindowProcW(hwnd, message, wParam, lParam);
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    int32_t value = 0;
    if (data->cbData == sizeof value) std::memcpy(&value, data->lpData, sizeof value);
    std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back({wParam, data->dwData, value});
    return 1;
  }

  std::promise<HWND> created_;
  HWND hwnd_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  static std::mutex mutex_;
  static std::vector<Message> received_;
};
std::mutex ProgressWindow::mutex_;
std::vector<ProgressWindow::Message> ProgressWindow::received_;

// NsSetProgressValue with each value in turn.
Lines ProgressSteps(const Lines& values) {
  Lines steps;
  for (const auto& value : values) steps.insert(steps.end(), {"--push", value, "call", "NsSetProgressValue"});
  return steps;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The text of a key in a language file of the skin's sources.
std::string SkinText(const std::string& language, const std::string& key) {
  return nlohmann::json::parse(zvxtest::ReadHostFile(ZVX_SKIN_DIR "/lang/" + language + ".js")).at(key);
}

// Stores the UI language of a channel as the registry value "lang", as a finished install does.
// The language value as the installer writes it, or (unterminated) as another program may leave it.
void StoreLanguage(const std::wstring& channel, const std::wstring& language, bool terminated = true) {
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, (L"SOFTWARE\\Microsoft\\corvane\\" + channel).c_str(), 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  const DWORD bytes = static_cast<DWORD>((language.size() + (terminated ? 1 : 0)) * sizeof(WCHAR));
  EXPECT_EQ(RegSetValueExW(key, L"lang", 0, REG_SZ, reinterpret_cast<const BYTE*>(language.c_str()), bytes),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

class ExportsTest : public zvxtest::RootTest {
 protected:
#ifdef _WIN32
  void SetUp() override { GTEST_SKIP() << zvxtest::kNoHost; }
#endif

  // The log file of the work folder of channel "chan": <user profile>\ZVX\chan\log\nsis_log-<date>.txt.
  std::string ReadLog() {
    for (const auto& entry : fs::recursive_directory_iterator(root_.driveC())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("nsis_log-", 0) == 0 &&
          entry.path().parent_path().string().find("/ZVX/chan/log") != std::string::npos)
        return zvxtest::ReadHostFile(entry.path().string());
    }
    return "";
  }

  // The common desktop, C:\Users\Public\Desktop, emptied and filled with these shortcut files.
  void PlaceShortcuts(const Lines& names) {
    const fs::path desktop = fs::path(root_.driveC()) / "Users" / "Public" / "Desktop";
    fs::remove_all(desktop);
    fs::create_directories(desktop);
    for (const auto& name : names) zvxtest::WriteHostFile((desktop / name).string(), "shortcut");
  }
};

TEST_F(ExportsTest, InitScenarioPrintsWhatEveryGetterPushes) {
  ASSERT_TRUE(zvxtest::SetMachine(R"({"ui_language": "en_US"})"));
  const auto run = zvxtest::RunHost(
      {"run", "init", "chan", "1.2.3", "7", "Title", "0", "gid", "1001", "sub", "prod", "123"});
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const Lines lines = run.Lines();
  ASSERT_EQ(lines.size(), 5u) << run.out;
  EXPECT_EQ(lines[0], "NsInit: 0");
  EXPECT_EQ(lines[1], "NsIsUpdateLauncher: 0");  // no install window: no previous install known
  EXPECT_EQ(lines[2], "NsGetInstallPath: ");     // no install window: no folder chosen
  EXPECT_EQ(lines[3], "NsGetText(LAUNCHER_APP_NAME): " + SkinText("en", "LAUNCHER_APP_NAME"));
  EXPECT_EQ(lines[4].rfind("NsGetTimestamp: ", 0), 0u);
}

TEST_F(ExportsTest, StartUpLogsTheValuesAsPopped) {
  const struct {
    const char* installMode;
    const char* type;
  } cases[] = {{"0x1F", "31"}, {"017", "15"}, {"-12abc", "-12"}, {"abc", "0"}};
  for (const auto& c : cases) {
    fs::remove_all(root_.driveC());
    const auto run = zvxtest::RunHost(
        {"run", "init", "chan", "1.2.3", "7", "Title", c.installMode, "gid-9", "1001", "sub", "prod", "123"});
    ASSERT_EQ(run.exitCode, 0);
    const std::string log = ReadLog();
    const std::regex line(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] \[\d+\] \[I\] \[timber\] )"
        R"(\[LauncherApp\.cpp:\d+\] \[CLauncherApp::Init\] channelName\[chan\], version\[1\.2\.3\], )"
        R"(type\[)" +
        std::string(c.type) + R"(\], gid\[gid-9\], hwnd\[123\]\r\n)");
    EXPECT_TRUE(std::regex_search(log, line)) << c.installMode << "\n" << log;
    EXPECT_EQ(log.find("[E]"), std::string::npos) << log;
    // The process ended normally: the log was closed at unload.
    EXPECT_TRUE(EndsWith(log, "End of log.\r\n")) << log;
  }
}

TEST_F(ExportsTest, AWindowHandleThatDoesNotParseIsLoggedAndStartUpGoesOn) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {{"abc", "invalid stoll argument"}, {"99999999999999999999", "stoll argument out of range"}};
  for (const auto& c : cases) {
    fs::remove_all(root_.driveC());
    const auto run = zvxtest::RunHost(
        With(InitSteps({"chan", "1.0", "1", "T", "2", "g", "1", "s", "prod", c.text}), {"NsGetTimestamp"}));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.Lines().size(), 2u) << run.out;  // the timestamp, then NsInit's "0"
    const std::string log = ReadLog();
    EXPECT_NE(log.find(std::string("hwnd[") + c.text + "]"), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("[E] [timber] ")), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("progress window handle [") + c.text + "] ignored: " + c.reason + "\r\n"),
              std::string::npos)
        << log;
  }
}

TEST_F(ExportsTest, RisingProgressReachesTheProgressWindowOfAnotherProcess) {
  ProgressWindow window(true);
  const auto run = zvxtest::RunHost(
      With(InitSteps({"chan", "1", "1", "T", "0", "g", "1", "s", "prod", window.HandleText()}),
           ProgressSteps({"0", "-3", "10", "5", "10", "20"})));
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.Lines(), Lines(7, "0"));  // NsInit and six NsSetProgressValue, each "0"
  const auto received = ProgressWindow::Received();
  ASSERT_EQ(received.size(), 2u);  // only rises above 0 are sent
  for (size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].wParam, reinterpret_cast<WPARAM>(window.hwnd()));  // the receiver's own handle
    EXPECT_EQ(received[i].dwData, 1u);
    EXPECT_EQ(received[i].value, i == 0 ? 10 : 20);
  }
  const std::string log = ReadLog();
  EXPECT_EQ(Count(log, "notifyInstallProgress progress: "), 2u) << log;
  EXPECT_EQ(Count(log, "notifyInstallProgress fail"), 0u) << log;
}

TEST_F(ExportsTest, ProgressIsNotSentWithoutAWindowAndDroppedWhenTheWindowDoesNotAnswer) {
  // No handle: nothing is sent and nothing is logged for progress.
  auto run = zvxtest::RunHost(With(InitSteps({"chan", "1", "1", "T", "0"}), ProgressSteps({"10", "20"})));
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(Count(ReadLog(), "notifyInstallProgress"), 0u);

  // A window whose thread does not answer: one error record per value, no retry.
  fs::remove_all(root_.driveC());
  ProgressWindow hung(false);
  const auto start = std::chrono::steady_clock::now();
  run =
      zvxtest::RunHost(With(InitSteps({"chan", "1", "1", "T", "0", "g", "1", "s", "prod", hung.HandleText()}),
                            ProgressSteps({"10", "20"})));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.Lines(), Lines(3, "0"));
  EXPECT_GE(took, std::chrono::milliseconds(400));
  const std::string log = ReadLog();
  EXPECT_EQ(Count(log, "notifyInstallProgress fail,error: 1460\r\n"), 2u) << log;
  EXPECT_TRUE(ProgressWindow::Received().empty());
}

// The texts the script asks for come from the skin inside the plug-in, in the language start-up chose.
TEST_F(ExportsTest, NsGetTextAnswersInTheChosenLanguage) {
  const struct {
    const char* channel;
    const char* uiLanguage;
    const wchar_t* stored;
    bool terminated;  // the stored value ends in its zero
    const char* key;
    std::string expected;
  } cases[] = {
      {"chan1", "de_DE", nullptr, true, "INSTALL_MSGBOX_CANCEL", SkinText("de", "INSTALL_MSGBOX_CANCEL")},
      {"chan2", "de_DE", L"ja", true, "INSTALL_MSGBOX_CANCEL", SkinText("ja", "INSTALL_MSGBOX_CANCEL")},
      // Stored without its terminator, the value still names the whole language.
      {"chan6", "en_US", L"de", false, "INSTALL_MSGBOX_CANCEL", SkinText("de", "INSTALL_MSGBOX_CANCEL")},
      // No code for Dutch: the start-up data's default language.
      {"chan3", "nl_NL", nullptr, true, "INSTALL_MSGBOX_CANCEL", SkinText("en", "INSTALL_MSGBOX_CANCEL")},
      // Texts are handed out as written, "%s" and all; a text that is no key stands for itself.
      {"chan4", "en_US", nullptr, true, "UNINSTALL_TITLE", SkinText("en", "UNINSTALL_TITLE")},
      {"chan5", "en_US", nullptr, true, "NO SUCH KEY 100% %s", "NO SUCH KEY 100% %s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    ASSERT_TRUE(zvxtest::SetMachine(std::string("{\"ui_language\": \"") + c.uiLanguage + "\"}"));
    if (c.stored) StoreLanguage(native::Utf8ToWide(c.channel), c.stored, c.terminated);
    const auto run =
        zvxtest::RunHost(With(InitSteps({c.channel, "1.0", "1", "T", "0", "g", "1", "s", "prod", ""}),
                              {"--push", c.key, "call", "NsGetText"}));
    ASSERT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.Lines(), Lines({c.expected, "0"}));
  }
}

// The skin is the library's own: the installer's folder holds nothing but the programs.
TEST_F(ExportsTest, ThePluginRunsFromAFolderThatHoldsNoSkinFile) {
  const fs::path folder = fs::path(root_.path()) / "installer";
  fs::create_directories(folder);
  fs::copy_file(ZVX_HOST_PATH, folder / "zvx-host");
  fs::copy_file(ZVX_PLUGIN_PATH, folder / "libzvxsetup.so");
  size_t entries = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) entries += entry.exists() ? 1 : 0;
  ASSERT_EQ(entries, 2u);
  ASSERT_TRUE(zvxtest::SetMachine(R"({"ui_language": "de_DE"})"));
  const auto run =
      zvxtest::RunHostFrom((folder / "zvx-host").string(), (folder / "libzvxsetup.so").string(),
                           With(InitSteps({"chan", "1.0", "1", "T", "0", "g", "1", "s", "prod", ""}),
                                {"--push", "INSTALL_MSGBOX_CONFIRM", "call", "NsGetText", "--push",
                                 "LAUNCHER_APP_NAME", "call", "NsGetText"}),
                           folder.string());
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.Lines(),
            Lines({SkinText("de", "LAUNCHER_APP_NAME"), SkinText("de", "INSTALL_MSGBOX_CONFIRM"), "0"}));
}

TEST_F(ExportsTest, NsGetTimestampPushesSecondsSince1970) {
  const auto before = std::time(nullptr);
  const auto run = zvxtest::RunHost(With(kStoreCallValues, {"NsGetTimestamp"}));
  const auto after = std::time(nullptr);
  ASSERT_EQ(run.exitCode, 0);
  const Lines lines = run.Lines();
  ASSERT_EQ(lines.size(), 2u) << run.out;
  ASSERT_TRUE(IsDecimal(lines[0])) << lines[0];
  EXPECT_EQ(lines[0].size(), 10u);
  EXPECT_GE(std::stoll(lines[0]), before);
  EXPECT_LE(std::stoll(lines[0]), after);
  EXPECT_EQ(lines[1], "0");

  // Before any storing call the entry point has no stack to push to.
  EXPECT_EQ(zvxtest::RunHost({"--push", "x", "call", "NsGetTimestamp"}).Lines(), Lines{"x"});
}

TEST_F(ExportsTest, NsConfirmLinkNameNumbersPastShortcutsOnTheCommonDesktop) {
  const struct {
    const char* name;
    Lines shortcuts;
    const char* result;
  } cases[] = {
      {"Game", {}, "Game"},
      {"Game", {"Game.lnk"}, "Game (1)"},
      {"Game", {"Game.lnk", "Game (3).lnk"}, "Game (4)"},
      {"Game", {"Game (3).lnk", "Game(5).lnk", "Game  (2).lnk"}, "Game (6)"},
      {"Game", {"Game.LNK", "Game (2) copy.lnk", "Gamer.lnk", "Game.txt", "My Game.lnk"}, "Game"},
      {"Game", {"Game.lnk", "Game (99999999999).lnk"}, "Game (1)"},  // a number past int is skipped
      // The name is literal text, whatever characters it holds.
      {"a+b (x)", {"a+b (x).lnk", "aab (x).lnk"}, "a+b (x) (1)"},
      {"a+b", {"aab.lnk", "aaab (4).lnk"}, "a+b"},
      {"[Game].*", {"[Game].* (2).lnk"}, "[Game].* (3)"},
      {"Spiel \xC3\xA4", {"Spiel \xC3\xA4 (1).lnk"}, "Spiel \xC3\xA4 (2)"},
  };
  for (const auto& c : cases) {
    PlaceShortcuts(c.shortcuts);
    const auto run =
        zvxtest::RunHost(With(kStoreCallValues, {"--push", c.name, "call", "NsConfirmLinkName"}));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.Lines(), (Lines{c.result, "0"})) << c.name;
  }
}

TEST_F(ExportsTest, NsExitProcessEndsTheProcessWithZeroInsideTheCall) {
  // Were the call to return, the host would call an export that does not exist and end with 4, and it would
  // print the stack.
  const auto run =
      zvxtest::RunHost({"--push", "left", "call", "NsIsUpdateLauncher", "NsExitProcess", "NsNoSuchExport"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "");

  // The log is written out before the process ends, though no destructor runs.
  const auto afterInit = zvxtest::RunHost(With(InitSteps({"chan", "1.0"}), {"NsExitProcess"}));
  EXPECT_EQ(afterInit.exitCode, 0);
  const std::string log = ReadLog();
  EXPECT_NE(log.find("channelName[chan], version[1.0], type[0], gid[], hwnd[]\r\n"), std::string::npos)
      << log;
  EXPECT_TRUE(EndsWith(log, "End of log.\r\n")) << log;
}

TEST_F(ExportsTest, StringsAreCutToTheStackAndPopBuffers) {
  // Pushes hold at most string size - 1 units.
  auto run =
      zvxtest::RunHost(With({"--string-size", "8"},
                            With(kStoreCallValues, {"--push", "LongNameXYZ", "call", "NsConfirmLinkName"})));
  EXPECT_EQ(run.Lines(), (Lines{"LongNam", "0"}));

  // A host with longer strings than the plug-in's 1040-unit pop buffers: the text is cut, never overrun.
  const std::string longName(3000, 'n');
  run = zvxtest::RunHost(With({"--string-size", "4096"},
                              With(kStoreCallValues, {"--push", longName, "call", "NsConfirmLinkName"})));
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.Lines().size(), 2u);
  EXPECT_EQ(run.Lines()[0], std::string(1039, 'n'));
}

TEST_F(ExportsTest, HostCommandLine) {
  const struct {
    Lines args;
    int exitCode;
    const char* outHolds;
  } cases[] = {
      {{"--help"}, 0, "Usage: zvx-host"},
      {{"--help"}, 0, "run SCENARIO"},
      {{}, 2, ""},
      {{"run", "no-such-scenario"}, 2, ""},
      {{"call", "NsNoSuchExport"}, 4, ""},
      {{"--isolate", "call", "NsNoSuchExport"}, 4, ""},  // the child's code comes back
      {{"--isolate", "--push", "v", "call", "NsIsUpdateLauncher"}, 0, "0\nv\n"},
  };
  for (const auto& c : cases) {
    const auto run = zvxtest::RunHost(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << testing::PrintToString(c.args);
    EXPECT_NE(run.out.find(c.outHolds), std::string::npos) << run.out;
  }
  EXPECT_EQ(zvxtest::RunHost({"--plugin", "/nonexistent/libzvxsetup.so", "call", "NsInit"}).exitCode, 3);
}

#ifdef _WIN32
// A path the build gave (drive Z, forward slashes) as Windows writes it.
std::wstring WindowsPath(const char* path) {
  std::wstring windows = native::Utf8ToWide(path);
  std::replace(windows.begin(), windows.end(), L'/', L'\\');
  return windows;
}

// A started program: its process, or null when it did not start.
using Child = HANDLE;
Child StartLoader() {
  const std::wstring program = WindowsPath(ZVX_PLUGIN_LOADER);
  std::wstring command = L"\"" + program + L"\" \"" + WindowsPath(ZVX_PLUGIN_PATH) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return nullptr;
  CloseHandle(process.hThread);
  return process.hProcess;
}
// The exit code once the program has ended, waiting up to the deadline; -1 (and the program ended from
// outside) when it still runs then.
int EndOf(Child child, std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  DWORD code = 0;
  const bool ended =
      WaitForSingleObject(child, static_cast<DWORD>(std::max<long long>(left.count(), 0))) == WAIT_OBJECT_0 &&
      GetExitCodeProcess(child, &code);
  if (!ended) TerminateProcess(child, 9);
  CloseHandle(child);
  return ended ? static_cast<int>(code) : -1;
}
#else
using Child = pid_t;
Child StartLoader() {
  const char* argv[] = {ZVX_PLUGIN_LOADER, ZVX_PLUGIN_PATH, nullptr};
  pid_t pid = 0;
  return ::posix_spawn(&pid, ZVX_PLUGIN_LOADER, nullptr, nullptr, const_cast<char* const*>(argv), environ) ==
                 0
             ? pid
             : 0;
}
int EndOf(Child child, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

// Many at once, so that some end while the library's worker threads are still starting: on Windows those
// threads are gone before the library's unload work runs, perhaps inside a lock that work would wait for.
TEST(PluginLibrary, AProcessThatLoadsItAndEndsAtOnceEnds) {
  constexpr int kRounds = 4, kAtOnce = 8;
  int hung = 0, failed = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<Child> children;
    for (int i = 0; i < kAtOnce; ++i) {
      const Child child = StartLoader();
      ASSERT_TRUE(child) << "the loader did not start";
      children.push_back(child);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (const Child child : children) {
      const int code = EndOf(child, deadline);
      hung += code == -1;
      failed += code > 0;
    }
  }
  EXPECT_EQ(hung, 0) << "processes still running 30 s after they loaded the library and ended";
  EXPECT_EQ(failed, 0) << "processes that could not load the library";
}

#ifdef _WIN32
// The module of the plug-in and one of its exports, by the names a script's call uses.
using Module = HMODULE;
Module OpenPlugin() {
  // By its full path; what it imports is looked up beside it, then in the system's folders.
  return LoadLibraryExW(WindowsPath(ZVX_PLUGIN_PATH).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
bool Exports(Module module, const char* name) { return GetProcAddress(module, name) != nullptr; }
std::string OpenError() { return "error " + std::to_string(GetLastError()); }
#else
using Module = void*;
Module OpenPlugin() { return ::dlopen(ZVX_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL); }
bool Exports(Module module, const char* name) { return ::dlsym(module, name) != nullptr; }
std::string OpenError() { return ::dlerror(); }
#endif

TEST(PluginLibrary, ExportsOnlyTheEntryPoints) {
  const Module module = OpenPlugin();
  ASSERT_NE(module, nullptr) << OpenError();
  for (const char* name :
       {"NsInit", "NsShowInstallWnd", "NsShowUninstallWnd", "NsRegisterEvent", "NsSetProgressValue",
        "NsNotifyInstallEnd", "NsIsUpdateLauncher", "NsGetInstallPath", "NsGetText", "NsGetTimestamp",
        "NsConfirmLinkName", "NsCreateGameConfFile", "NsDeleteGameResource", "NsDeleteLastLauncher",
        "NsDeleteLauncherResource", "NsDeleteUserData", "NsKillProcess", "NsStopLauncher", "NsExitProcess"})
    EXPECT_TRUE(Exports(module, name)) << name;
  for (const char* name :
       {"popstring", "pushstring", "g_stacktop", "_ZN12CLauncherApp11GetInstanceEv", "DllMain"})
    EXPECT_FALSE(Exports(module, name)) << name;
  // Never closed: the plug-in's threads run until the process ends.
}
}  // namespace
