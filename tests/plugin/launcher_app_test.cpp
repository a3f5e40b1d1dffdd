// The entry points called in-process with a real string stack, and the application object they drive.
#include "entry_point_fixture.h"
#include "native/native.h"
#include "pulib/FileUtils.h"

namespace {
using plugintest::EntryPointTest;
using plugintest::kStringSize;

// The ten values fill the options in the order listed and NsInit pushes a single "0". The work
// folder sits under the user profile and ends in "\ZVX\chan": 1 + 3 + 1 + 4 = 9 characters, hence
// the last 9 are compared.
TEST_F(EntryPointTest, NsInitTakesTheTenValuesInOrder) {
  EXPECT_EQ(Init({"chan", "1.2.3", "42", "Title", "2", "gid-1", "5000000000", "sub", "uat", "123456"}),
            std::vector<std::string>{"0"});
  const auto options = CLauncherApp::GetInstance().GetOptions();
  EXPECT_EQ(options->channelName, L"chan");
  EXPECT_EQ(options->version, L"1.2.3");
  EXPECT_EQ(options->versionCode, 42);
  EXPECT_EQ(options->appTitle, L"Title");
  EXPECT_EQ(options->type, 2);
  EXPECT_EQ(Handle(*options), 123456u);
  EXPECT_EQ(options->workDir.rfind(GetUserProfileDir() + L"\\", 0), 0u)
      << native::WideToUtf8(options->workDir);
  EXPECT_EQ(options->workDir.substr(options->workDir.size() - 9), L"\\ZVX\\chan");
  // The callback that keeps the library loaded was handed over with the module handle; it answers 0.
  ASSERT_EQ(script_.registeredWith.size(), 1u);
  EXPECT_EQ(script_.registeredWith[0], CLauncherApp::GetInstance().GetModule());
  ASSERT_NE(script_.callback, nullptr);
  EXPECT_EQ(script_.callback(kPluginUnload), 0u);
}

// The first, full call sets every option, so the shorter second call shows that values not given
// are reset rather than kept from before.
TEST_F(EntryPointTest, NsInitWithFewerValuesLeavesTheRestEmptyOrZero) {
  Init({"old", "9", "9", "Old", "9", "g", "1", "s", "e", "0"});
  EXPECT_EQ(Init({"chan", "1.0", "3"}), std::vector<std::string>{"0"});
  const auto options = CLauncherApp::GetInstance().GetOptions();
  EXPECT_EQ(options->channelName, L"chan");
  EXPECT_EQ(options->version, L"1.0");
  EXPECT_EQ(options->versionCode, 3);
  EXPECT_EQ(options->appTitle, L"");
  EXPECT_EQ(options->type, 0);
  EXPECT_EQ(Handle(*options), 0u);
  // With no values even the channel is empty, and without a channel name no work folder is
  // derived.
  EXPECT_EQ(Init({}), std::vector<std::string>{"0"});
  EXPECT_EQ(options->channelName, L"");
  EXPECT_EQ(options->versionCode, 0);
  EXPECT_EQ(options->workDir, L"");  // no channel name, no work folder
}

TEST_F(EntryPointTest, AChannelNameThatIsNoPlainFolderNameMakesNoFolders) {
  const std::string profile = native::FilePath(GetUserProfileDir()).u8string();
  // Each name is empty, a dot path, holds a separator or drive colon, is the reserved device name
  // "con" or ends in a dot; for each the work folder stays empty and no log, alilog or temp folder
  // appears on drive C, in the profile or in its ZVX folder.
  for (const char* name : {"", ".", "..", "a\\b", "a/b", "C:", "con", "chan."}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Init({name, "1.0", "1", "Title", "0"}), std::vector<std::string>{"0"});
    EXPECT_EQ(CLauncherApp::GetInstance().GetOptions()->workDir, L"");
    for (const std::string& folder : {root_.driveC(), profile, profile + "/ZVX"})
      for (const char* made : {"log", "alilog", "temp"})
        EXPECT_FALSE(std::filesystem::exists(folder + "/" + made)) << folder << "/" << made;
  }
}

TEST_F(EntryPointTest, IntegersArePoppedAsTheInterfaceParsesThem) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"0x1F", 31}, {"017", 15}, {"-12abc", -12}, {"abc", 0}};
  for (const auto& c : cases) {
    Init({"chan", "1", c.text, "T", c.text});
    const auto options = CLauncherApp::GetInstance().GetOptions();
    EXPECT_EQ(options->versionCode, c.value) << c.text;
    EXPECT_EQ(options->type, c.value) << c.text;
  }
}

TEST_F(EntryPointTest, WindowHandleTextKeepsTheLow32BitsAndIgnoresWhatDoesNotParse) {
  const struct {
    const char* text;
    uint32_t handle;
  } cases[] = {
      {"123456", 123456u}, {" 42x", 42u}, {"4294967297", 1u}, {"-1", 0xFFFFFFFFu},
      {"+7", 7u},          {"abc", 0u},   {"x42", 0u},        {"99999999999999999999", 0u},
  };
  // 4294967297 is 2^32 + 1, so its low 32 bits give 1, and "-1" wraps to 0xFFFFFFFF; a leading
  // space and trailing junk are skipped, while a leading non-digit or a value beyond 64 bits gives
  // 0.
  for (const auto& c : cases) {
    // Setting handle 77 first means a case expecting 0 proves that text which does not parse
    // resets the handle instead of leaving the old one.
    Init({"chan", "1", "1", "T", "0", "g", "1", "s", "e", "77"});
    Init({"chan", "1", "1", "T", "0", "g", "1", "s", "e", c.text});
    EXPECT_EQ(Handle(*CLauncherApp::GetInstance().GetOptions()), c.handle) << c.text;
  }
}

TEST_F(EntryPointTest, EachEntryPointPopsItsValuesAndPushesOneResult) {
  Init({"chan"});
  const struct {
    const char* name;
    PluginFunction function;
    std::vector<std::string> values;  // first is popped first
    std::string result;
  } cases[] = {
      // NsShowInstallWnd and NsShowUninstallWnd run their window until the process ends: the end-to-end
      // tests drive them.
      {"NsRegisterEvent", &NsRegisterEvent, {"btnInstall", "3"}, "0"},
      {"NsSetProgressValue", &NsSetProgressValue, {"10"}, "0"},
      {"NsNotifyInstallEnd", &NsNotifyInstallEnd, {"0"}, "0"},
      {"NsIsUpdateLauncher", &NsIsUpdateLauncher, {}, "0"},
      {"NsGetInstallPath", &NsGetInstallPath, {}, ""},
      {"NsGetText", &NsGetText, {"NOT_A_KEY"}, "NOT_A_KEY"},
      {"NsCreateGameConfFile", &NsCreateGameConfFile, {"C:\\Games\\Launcher"}, "0"},
      {"NsDeleteGameResource", &NsDeleteGameResource, {"chan"}, "-1"},
      {"NsDeleteLastLauncher", &NsDeleteLastLauncher, {"chan"}, "-1"},
      {"NsDeleteLauncherResource", &NsDeleteLauncherResource, {"chan", "C:\\Games\\Launcher"}, "-1"},
      {"NsDeleteUserData", &NsDeleteUserData, {"chan"}, "-1"},
      {"NsKillProcess", &NsKillProcess, {"Launcher.exe", "C:\\Games\\Launcher"}, "0"},  // nothing to end
  };
  for (const auto& c : cases) {
    // The sentinel goes first and the values in reverse, so the first listed is on top; the stack
    // must then hold exactly one result over the untouched sentinel, proving each entry point pops
    // only its own values and pushes once.
    Push("below");
    for (auto it = c.values.rbegin(); it != c.values.rend(); ++it) Push(*it);
    Call(c.function);
    EXPECT_EQ(Drain(), (std::vector<std::string>{c.result, "below"})) << c.name;
  }
}

TEST_F(EntryPointTest, RegisteredScriptFunctionsRunByNameAndMayCallEntryPoints) {
  Init({"chan"});
  // Registering the same name twice leaves one entry, so firing it later runs one script function,
  // not two.
  for (const char* address : {"5", "0x10"}) {  // registered twice: the last address wins
    Push(address);
    Push("btnInstall");
    Call(&NsRegisterEvent);
    EXPECT_EQ(Drain(), std::vector<std::string>{"0"});
  }
  // The script function calls back into the plug-in on the same thread and stack.
  script_.onExecute = [this] { Call(&NsGetTimestamp); };
  CLauncherApp::GetInstance().FireEvent(L"btnInstall");
  CLauncherApp::GetInstance().FireEvent(L"btnUninstall");  // not registered: nothing runs
  CLauncherApp::GetInstance().FireEvent(L"BTNINSTALL");    // names are exact
  // Exactly one run is recorded: the unregistered name and the differently cased one run nothing.
  EXPECT_EQ(script_.executed, std::vector<int>{15});
  const auto left = Drain();
  ASSERT_EQ(left.size(), 1u);
  // The only value left is what NsGetTimestamp pushed from inside the script function, 10
  // characters long.
  EXPECT_EQ(left[0].size(), 10u);  // the timestamp the script function asked for
}

constexpr UINT kAsk = WM_USER + 1;
// Atomic because the window procedure increments it on the test thread while the work polls it
// from another thread.
std::atomic<int> g_windowMessages{0};
LRESULT CALLBACK CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kAsk) {
    ++g_windowMessages;
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST_F(EntryPointTest, LongWorkInsideAScriptFunctionRunsApartWhileTheWindowsAnswer) {
  Init({"chan"});
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = CountingProc;
  wc.lpszClassName = L"ZvxAnswerTest";
  RegisterClassExW(&wc);
  // HWND_MESSAGE makes a message-only window; messages posted to it are dispatched only by the
  // thread that created it, here the test thread.
  const HWND window =
      CreateWindowExW(0, L"ZvxAnswerTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr) << GetLastError();
  Push("7");
  Push("longWork");  // a name of its own: the application keeps what was registered
  Call(&NsRegisterEvent);
  Drain();
  CLauncherApp& app = CLauncherApp::GetInstance();
  const DWORD self = GetCurrentThreadId();
  // Work that asks the window for an answer and waits for it: it ends well only where the calling thread
  // takes the window's messages meanwhile.
  DWORD workThread = 0;
  // Posts kAsk and polls for up to 5 seconds; it returns true only if the creating thread
  // dispatched the message meanwhile, which that thread cannot do while it runs the work itself,
  // and the deadline turns that case into false instead of a hang.
  const auto work = [&] {
    workThread = GetCurrentThreadId();
    const int before = g_windowMessages.load();
    PostMessageW(window, kAsk, 0, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_windowMessages.load() == before && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return g_windowMessages.load() != before;
  };
  const struct {
    const char* what;
    bool inScript;
    bool throws;
  } cases[] = {
      {"inside a script function: on a thread of its own, answered", true, false},
      {"its exception comes back to the caller", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool answered = false;
    std::string error;
    // The catch sits inside the script function, so an exception RunWhileWindowsAnswer hands back
    // to its caller is captured here and compared below.
    script_.onExecute = [&] {
      try {
        answered = app.RunWhileWindowsAnswer([&] {
          const bool result = work();
          if (c.throws) throw std::runtime_error("the delete failed");
          return result;
        });
      } catch (const std::exception& e) {
        error = e.what();
      }
    };
    app.FireEvent(L"longWork");
    EXPECT_NE(workThread, self);
    EXPECT_NE(workThread, 0u);
    if (c.throws) {
      EXPECT_EQ(error, "the delete failed");
    } else {
      EXPECT_TRUE(answered);
      EXPECT_EQ(error, "");
    }
  }
  // Outside a script function there is no window to keep answering: the work runs right here.
  workThread = 0;
  EXPECT_EQ(app.RunWhileWindowsAnswer([&] {
    workThread = GetCurrentThreadId();
    return true;
  }),
            true);
  EXPECT_EQ(workThread, self);
  DestroyWindow(window);
}

TEST_F(EntryPointTest, NsCreateGameConfFileWritesTheEnvironmentThatNsInitGave) {
  // A game id of 5000000000 does not fit in 32 bits; the checks show it is kept whole and used as
  // such in the file name.
  Init({"Ch", "1.0", "7", "T", "2", "gid-9", "5000000000", "sub", "E1", ""});
  EXPECT_EQ(CGidMgr::GetInstance().gid, "gid-9");
  EXPECT_EQ(CGidMgr::GetInstance().game_id, 5000000000);
  EXPECT_EQ(CGidMgr::GetInstance().sub_channel_name, "sub");
  EXPECT_EQ(CGameEnvConfigMgr::GetInstance().env_id, "E1");

  Push("C:\\Games\\Launcher");  // missing: made with its parents
  Call(&NsCreateGameConfFile);
  EXPECT_EQ(Drain(), std::vector<std::string>{"0"});
  std::string text;
  // The file is named "<game id>_conf.dat" inside the folder given, and its text is the compact
  // JSON of channel, environment and game id.
  EXPECT_TRUE(zvxtest::DataFile(L"C:\\Games\\Launcher\\5000000000_conf.dat").Read(text, true));
  EXPECT_EQ(text, "{\"channel_name\":\"Ch\",\"env_id\":\"E1\",\"game_id\":5000000000}");

  // Game id 0: nothing is written.
  Init({"Ch", "1.0", "7", "T", "2", "gid-9", "0", "sub", "E1", ""});
  Push("C:\\Games\\Other");
  Call(&NsCreateGameConfFile);
  EXPECT_EQ(Drain(), std::vector<std::string>{"0"});
  EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/Games/Other"));
}

TEST_F(EntryPointTest, NsKillProcessEndsTheProgramInThatFolder) {
  // The child is placed under the name the entry point is given and told to sleep 20 seconds, so
  // it is still running when NsKillProcess is called.
  zvxtest::PlaceFile(ZVX_PROCESS_CHILD, L"C:\\Games\\Launcher\\Launcher.exe");
  HANDLE child = PULIB::RunProgram(L"C:\\Games\\Launcher\\Launcher.exe", L"sleep 20000", nullptr, true,
                                   L"Open", nullptr);
  ASSERT_NE(child, nullptr);
  for (const char* folder : {"C:\\Games", "C:\\Games\\Launcher"}) {
    Push(folder);
    Push("Launcher.exe");
    Call(&NsKillProcess);
    EXPECT_EQ(Drain(), std::vector<std::string>{"0"}) << folder;
  }
  // The child must be gone within 10 seconds, well before its own sleep ends, and its exit code
  // must read 0.
  EXPECT_EQ(WaitForSingleObject(child, 10000), WAIT_OBJECT_0);
  DWORD code = 1;
  EXPECT_TRUE(GetExitCodeProcess(child, &code));
  EXPECT_EQ(code, 0u);
  CloseHandle(child);
}
}  // namespace
