// The script-driven installer in its own process (zvx-host with the plug-in), its install window driven
// through the test channel as a user drives it: the agreement box, Install, the progress page, the finish
// page and Close; a previous install; the folder picker, the disk-space labels and the boxes that refuse a
// folder; close requests from anyone and the end of the message loop, each of which leaves no process behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "data_file.h"
#include "duilib/test_channel.h"
#include "host_process.h"
#include "pulib/EncryptedFile.h"
#include "pulib/FileUtils.h"
#include "pulib/SysUtils.h"
#include "temp_root.h"
#include "win32/codec.h"
#include "win32/registry.h"
#include "win32/root.h"
#include "win32/window.h"

namespace {
using namespace std::chrono_literals;
using DuiLib::testchannel::Client;

using zvxtest::Installer;
constexpr const char* kWindow = zvxtest::kInstallerWindow;
const wchar_t kChannelKey[] = L"SOFTWARE\\Microsoft\\corvane\\chan";
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The ten start-up values with the install mode given.
std::vector<std::string> InitValues(const std::string& type) {
  return {"chan", "1.0.0", "100", "Game Launcher", type, "gid123", "5000000000", "sub", "env1", ""};
}

using zvxtest::DataFile;

class InstallWindowTest : public zvxtest::RootTest {
 protected:
  void SetUp() override { SetLanguage("en-US"); }
  void SetLanguage(const std::string& locale) {
    zvxtest::WriteHostFile(root_.path() + "/machine.json", R"({"ui_language": ")" + locale + R"("})");
  }
  std::string channel() const { return root_.path() + "/channel"; }
};

TEST_F(InstallWindowTest, ScriptDrivenInstallRunsFromAgreementToFinishAndClose) {
  SetLanguage("de-DE");
  Installer installer(channel(), "30,60,90,end=1", InitValues("0"));
  ASSERT_TRUE(installer.Open());
  EXPECT_EQ(installer.Page(), 0);
  EXPECT_EQ(installer.Control("btnInstall")->key, "INSTALL_INSTALL");
  const std::string folder = installer.Text("editSelectPath");
  EXPECT_EQ(folder.substr(folder.size() - 14), "\\Game Launcher");

  // Install without the agreement: the box, whose OK ticks the agreement; the page stays.
  ASSERT_TRUE(installer.Click("btnInstall"));
  ASSERT_TRUE(installer.Answer("INSTALL_PRIVACY_CHECKBOX_TIPS", "btnOk"));
  EXPECT_TRUE(installer.Control("boxAgreement")->selected);
  EXPECT_EQ(installer.Page(), 0);

  // Install: the script's progress drives the install page, the close button is off meanwhile; the timer
  // brings it to 100 and the finish page.
  ASSERT_TRUE(installer.Click("btnInstall"));
  ASSERT_TRUE(installer.WaitForPage(2, 3s));
  EXPECT_FALSE(installer.Control("btnClose")->enabled);
  EXPECT_TRUE(Client::WaitUntil(
      [&] {
        const auto bar = installer.Control("progressInstall");
        return bar && bar->value >= 90;
      },
      3s));
  EXPECT_NE(installer.Text("progressInfo").find("%"), std::string::npos);
  ASSERT_TRUE(installer.WaitForPage(3, 6s));
  EXPECT_TRUE(installer.Control("btnClose")->enabled);

  // Close on the finish page: the script's clean-up runs, then the process ends.
  ASSERT_EQ(installer.CloseToEnd(), 0);
  EXPECT_NE(installer.output().find("btnInstall: " + folder + "\n"), std::string::npos) << installer.output();
  EXPECT_NE(installer.output().find("selfDelete\n"), std::string::npos) << installer.output();

  const std::wstring wideFolder = win32::Utf8ToWide(folder);
  const nlohmann::json gid = DataFile(wideFolder + L"\\gid.dat").Json();
  EXPECT_EQ(gid.value("gid", ""), "gid123");
  EXPECT_EQ(gid.value("game_id", 0LL), 5000000000LL);
  EXPECT_EQ(gid.value("sub_channel_name", ""), "sub");
  EXPECT_FALSE(DataFile(wideFolder + L"\\5000000000_conf.dat").Json().is_null());
  EXPECT_EQ(PULIB::ReadRegistryText(HKEY_CURRENT_USER, kChannelKey, L"gid"), L"gid123");
  EXPECT_EQ(PULIB::ReadRegistryText(HKEY_CURRENT_USER, kChannelKey, L"lang"), L"de");
  EXPECT_EQ(PULIB::ReadRegistryText(HKEY_CURRENT_USER, kRunKey, L"ZVX_chan"),
            L"\"" + wideFolder + L"\\Launcher.exe\" --autorun");
}

TEST_F(InstallWindowTest, PreviousInstallAndStartWithoutAClick) {
  // An old Run value goes when the auto-start box is unticked.
  PULIB::CRegistry registry;
  registry.SetRootKey(HKEY_CURRENT_USER);
  registry.WriteString(kRunKey, L"ZVX_chan", L"old", REG_SZ, KEY_WOW64_64KEY);
  const struct {
    const char* type;
    DWORD versionCode;
    const char* buttonKey;
  } cases[] = {
      {"0", 200, "INSTALL_RECOVER"},  // installed code >= the new one (100)
      {"0", 0, "INSTALL_UPGRADE"},    // no code: always an upgrade
      {"1", 50, "INSTALL_UPGRADE"},   // mode 1 over a previous install starts at once
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("type ") + c.type + ", version code " + std::to_string(c.versionCode));
    zvxtest::WritePreviousInstall(L"C:\\Games\\Old", L"", c.versionCode);
    Installer installer(channel(), "100,end=1", InitValues(c.type));
    ASSERT_TRUE(installer.Open());
    EXPECT_EQ(installer.Control("btnInstall")->key, c.buttonKey);
    EXPECT_FALSE(installer.Control("layoutCustom")->visible) << "no custom pane over a previous install";
    if (std::string(c.type) == "1") {
      ASSERT_TRUE(installer.WaitForPage(3, 5s)) << "the install started by itself";
      EXPECT_TRUE(installer.Control("boxAgreement")->selected);
    } else {
      EXPECT_EQ(installer.Page(), 0);
      ASSERT_TRUE(installer.Click("boxAgreement"));
      ASSERT_TRUE(installer.Click("boxAutoStartup"));
      ASSERT_TRUE(installer.Click("btnInstall"));
      ASSERT_TRUE(installer.WaitForPage(3, 5s));
    }
    ASSERT_EQ(installer.CloseToEnd(), 0);
    EXPECT_NE(installer.output().find("btnInstall: C:\\Games\\Old\n"), std::string::npos)
        << installer.output();
    EXPECT_TRUE(zvxtest::HostExists(root_.driveC() + "/Games/Old/gid.dat"));
    EXPECT_EQ(PULIB::ReadRegistryText(HKEY_CURRENT_USER, kRunKey, L"ZVX_chan"),
              std::string(c.type) == "1" ? L"\"C:\\Games\\Old\\Launcher.exe\" --autorun" : L"");
  }
}

TEST_F(InstallWindowTest, OpenWaitsForTheScriptsEndThenRunsTheLauncher) {
  // The previous install's launcher: a program that leaves a mark in its working folder.
  const std::string launcher = root_.driveC() + "/Games/Old/Launcher.exe";
  zvxtest::WriteHostFile(launcher, "#!/bin/sh\necho opened > opened.txt\n");
  ASSERT_EQ(::chmod(launcher.c_str(), 0755), 0);
  zvxtest::WritePreviousInstall(L"C:\\Games\\Old", L"", 100);
  const std::string mark = root_.driveC() + "/Games/Old/opened.txt";

  // The script never reported its end: Open does nothing.
  {
    Installer installer(channel(), "100", InitValues("0"));
    ASSERT_TRUE(installer.Open());
    ASSERT_TRUE(installer.InstallToFinish());
    ASSERT_TRUE(installer.Click("btnOpen"));
    EXPECT_EQ(installer.Wait(300ms), -1);
    EXPECT_FALSE(zvxtest::HostExists(mark));
    ASSERT_EQ(installer.CloseToEnd(), 0);
  }
  // It did: Open runs the launcher in its folder, waits for it and ends without the clean-up function.
  Installer installer(channel(), "100,end=1", InitValues("0"));
  ASSERT_TRUE(installer.Open());
  ASSERT_TRUE(installer.InstallToFinish());
  ASSERT_EQ(installer.CloseToEnd("btnOpen"), 0);
  EXPECT_EQ(zvxtest::ReadHostFile(mark), "opened\n");
  EXPECT_EQ(installer.output().find("selfDelete"), std::string::npos);
}

TEST_F(InstallWindowTest, TheWindowAnswersWhileTheScriptWorksAndWhileTheLauncherRuns) {
  // The launcher runs a while; the marks tell when it started and when it ended.
  const std::string launcher = root_.driveC() + "/Games/Old/Launcher.exe";
  zvxtest::WriteHostFile(launcher,
                         "#!/bin/sh\necho started > started.txt\nsleep 2\necho opened > opened.txt\n");
  ASSERT_EQ(::chmod(launcher.c_str(), 0755), 0);
  zvxtest::WritePreviousInstall(L"C:\\Games\\Old", L"", 100);
  // The script works about 2 s, reporting a value every 200 ms.
  std::string reports;
  for (int value = 10; value <= 90; value += 10) reports += "wait=200," + std::to_string(value) + ",";
  Installer installer(channel(), reports + "end=1", InitValues("0"));
  ASSERT_TRUE(installer.Open());
  const HWND window = FindWindowW(L"QXJLauncherInstaller", nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(installer.Click("boxAgreement"));
  zvxtest::AnswerProbe probe(window);
  ASSERT_TRUE(installer.Click("btnInstall"));

  // The page shows the script's values while the script runs, and the finish waits for its return.
  std::vector<int> shown;
  ASSERT_TRUE(Client::WaitUntil(
      [&] {
        const auto bar = installer.Control("progressInstall");
        if (bar && bar->visible && (shown.empty() || shown.back() != bar->value)) shown.push_back(bar->value);
        return installer.Page() == 3;
      },
      15s));
  const auto during = std::count_if(shown.begin(), shown.end(), [](int v) { return v > 0 && v < 90; });
  EXPECT_GE(during, 4) << "progress shown while the script ran: " << ::testing::PrintToString(shown);
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ::testing::PrintToString(shown);

  // Open: the hidden window answers while the launcher runs.
  installer.ClickToEnd("btnOpen");
  const std::string started = root_.driveC() + "/Games/Old/started.txt";
  ASSERT_TRUE(Client::WaitUntil([&] { return zvxtest::HostExists(started); }, 5s));
  const int before = probe.answered();
  std::this_thread::sleep_for(1200ms);
  EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/Games/Old/opened.txt")) << "the launcher ran too short";
  EXPECT_GE(probe.answered() - before, 5) << "answers while the launcher ran";
  probe.Stop();
  EXPECT_EQ(probe.unanswered(), 0);
  EXPECT_GE(probe.answered(), 20);
  ASSERT_EQ(installer.Wait(), 0);
  EXPECT_EQ(zvxtest::ReadHostFile(root_.driveC() + "/Games/Old/opened.txt"), "opened\n");
}

TEST_F(InstallWindowTest, TheWindowAnswersWhileThePreviousVersionIsDeleted) {
  // The previous version's 2600 files on a disk that takes 2 ms for each delete: one call of the plug-in that
  // works longer than the 5 s after which a window that takes no message counts as hung.
  for (int f = 0; f < 40; ++f)
    for (int i = 0; i < 65; ++i)
      zvxtest::WriteHostFile(
          root_.driveC() + "/Games/Old/0.9.0/d" + std::to_string(f) + "/f" + std::to_string(i), "x");
  zvxtest::WritePreviousInstall(L"C:\\Games\\Old", L"0.9.0", 90);
  zvxtest::WriteHostFile(root_.path() + "/machine.json", R"({"ui_language": "en-US", "delete_delay_ms": 2})");
  Installer installer(channel(), "10,delete=chan,100,end=1", InitValues("0"));
  ASSERT_TRUE(installer.Open());
  const HWND window = FindWindowW(L"QXJLauncherInstaller", nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(installer.Click("boxAgreement"));
  zvxtest::AnswerProbe probe(window);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(installer.Click("btnInstall"));
  ASSERT_TRUE(installer.WaitForPage(2, 3s));
  // The system's close command while the delete works: the install page takes none.
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(installer.Page(), 2);
  EXPECT_TRUE(zvxtest::HostExists(root_.driveC() + "/Games/Old/0.9.0")) << "the delete was too short";
  ASSERT_TRUE(installer.WaitForPage(3, 20s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 5s)
      << "the delete was not longer than the hung threshold";
  probe.Stop();
  EXPECT_EQ(probe.unanswered(), 0) << "answered " << probe.answered();
  EXPECT_GE(probe.answered(), 20);
  ASSERT_EQ(installer.CloseToEnd(), 0);
  EXPECT_NE(installer.output().find("NsDeleteLastLauncher: 0\n"), std::string::npos) << installer.output();
  EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/Games/Old/0.9.0"));
}

TEST_F(InstallWindowTest, ThePreviousLauncherVersionIsRemovedOnlyWhenNothingNeedsIt) {
  const std::wstring gameInfo = GetUserDataDir(L"chan") + L"\\data\\gameinfo.dat";
  const struct {
    const char* what;
    const char* channel;      // asked for by the script
    const wchar_t* launcher;  // the registered launcher version
    const char* gamePath;     // a game of gameinfo.dat, if any
    const char* answer;
    bool removed;
  } cases[] = {
      {"an older version", "chan", L"0.9.0", nullptr, "0", true},
      {"the version being installed", "chan", L"1.0.0", nullptr, "-1", false},
      {"the same version of another channel", "other", L"1.0.0", nullptr, "0", true},
      {"a game inside it", "chan", L"0.9.0", "C:/Games/Old/0.9.0/games/g1", "-1", false},
      {"a game elsewhere", "chan", L"0.9.0", "C:/Games/Elsewhere", "0", true},
      {"a version that names the install folder's parent", "chan", L"..", nullptr, "-1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string old = root_.driveC() + "/Games/Old/" + win32::WideToUtf8(c.launcher);
    zvxtest::WriteHostFile(root_.driveC() + "/Games/Old/0.9.0/ZVX.dll", "x");
    zvxtest::WriteHostFile(root_.driveC() + "/Games/Old/1.0.0/ZVX.dll", "x");
    zvxtest::WritePreviousInstall(L"C:\\Games\\Old", c.launcher, 90);
    DataFile games(gameInfo);
    ::unlink(win32::HostPath(gameInfo).c_str());
    if (c.gamePath != nullptr) {
      CreateDirectoryChain(GetUserDataDir(L"chan") + L"\\data");
      ASSERT_TRUE(games.Save({{"gameInfos_", {{{"gameId", 1}, {"installPath", c.gamePath}}}}}));
    }

    Installer installer(channel(), std::string("delete=") + c.channel + ",100,end=1", InitValues("0"));
    ASSERT_TRUE(installer.Open());
    ASSERT_TRUE(installer.InstallToFinish());
    ASSERT_EQ(installer.CloseToEnd(), 0);
    EXPECT_NE(installer.output().find(std::string("NsDeleteLastLauncher: ") + c.answer + "\n"),
              std::string::npos)
        << installer.output();
    EXPECT_EQ(zvxtest::HostExists(old), !c.removed);
    EXPECT_TRUE(zvxtest::HostExists(root_.driveC() + "/Games/Old/1.0.0/ZVX.dll") ||
                std::wstring(c.launcher) == L"1.0.0")
        << "nothing beside the old version goes";
  }
}

TEST_F(InstallWindowTest, ARecordedLocationOutsideWhatTheLauncherOwnsIsNeverUsed) {
  // The record names a location and a version whose join is a system or user folder: nothing is removed
  // and nothing is written there.
  const std::wstring profile = GetUserProfileDir();
  const std::wstring profileParent = profile.substr(0, profile.rfind(L'\\'));
  const std::wstring user = profile.substr(profile.rfind(L'\\') + 1);
  const struct {
    const char* what;
    std::wstring location, version;
  } cases[] = {
      {"a drive", L"C:", L"Windows"},
      {"a drive root", L"C:\\", L"Windows"},
      {"the user profile", profile, L"Documents"},
      {"the Users folder", profileParent, user},
      {"a relative path", L"Games", L"Old"},
      {"an administrative share of the public profile", L"\\\\localhost\\C$\\Users\\Public", L"Desktop"},
      {"the public profile's long form", L"\\\\?\\C:\\Users\\Public", L"Desktop"},
      {"a link in a game folder to the public profile", L"C:\\Games\\Pub", L"Desktop"},
  };
  std::filesystem::create_directories(root_.driveC() + "/Games");
  std::filesystem::create_directories(root_.driveC() + "/Users/Public");
  std::filesystem::create_directory_symlink(root_.driveC() + "/Users/Public", root_.driveC() + "/Games/Pub");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring target = c.location + (c.location.back() == L'\\' ? L"" : L"\\") + c.version;
    const std::string mark = win32::HostPath(target) + "/mark";
    if (c.location != L"Games") zvxtest::WriteHostFile(mark, "x");
    zvxtest::WritePreviousInstall(c.location, c.version, 90);
    const std::string logDir = win32::HostPath(GetUserDataDir(L"chan")) + "/log";
    std::filesystem::remove_all(logDir);
    Installer installer(channel(), "delete=chan,100,end=1", InitValues("0"));
    ASSERT_TRUE(installer.Open());
    ASSERT_TRUE(installer.InstallToFinish());
    ASSERT_EQ(installer.CloseToEnd(), 0);
    EXPECT_NE(installer.output().find("NsDeleteLastLauncher: -1\n"), std::string::npos) << installer.output();
    if (c.location != L"Games") {
      EXPECT_TRUE(zvxtest::HostExists(mark));
      EXPECT_FALSE(zvxtest::HostExists(win32::HostPath(c.location) + "/gid.dat"));
    }
    const std::string log = zvxtest::ReadPluginLogs(logDir);
    EXPECT_NE(log.find("refused"), std::string::npos) << log;
  }
}

TEST_F(InstallWindowTest, CloseOnTheStartPageAsksAndEndsWithoutInstalling) {
  Installer installer(channel(), "end=1", InitValues("0"));
  ASSERT_TRUE(installer.Open());
  // Escape and Enter do nothing.
  ASSERT_TRUE(installer.client().Key(kWindow, 0x1B));
  ASSERT_TRUE(installer.client().Key(kWindow, 0x0D));
  EXPECT_EQ(installer.Wait(200ms), -1);
  EXPECT_EQ(installer.Page(), 0);
  ASSERT_TRUE(installer.Click("btnClose"));
  ASSERT_TRUE(installer.Answer("INSTALL_MSGBOX_QUIT", "btnCancel"));
  EXPECT_EQ(installer.Wait(200ms), -1) << "Cancel keeps the window";
  ASSERT_TRUE(installer.Click("btnClose"));
  ASSERT_TRUE(installer.Answer("INSTALL_MSGBOX_QUIT", "btnOk"));
  ASSERT_EQ(installer.Wait(), 0);
  EXPECT_EQ(installer.output().find("btnInstall"), std::string::npos);
  EXPECT_EQ(installer.output().find("selfDelete"), std::string::npos);
  EXPECT_EQ(PULIB::ReadRegistryText(HKEY_CURRENT_USER, kChannelKey, L"lang"), L"");
}

// A close request from anyone (another program's WM_CLOSE, as taskkill without /F and "End task" send it; the
// system's close command with its low four bits set) follows the page's rule as the close button does: the
// quit box on the start page, nothing while installing, the way out on the finish page. The window is never
// destroyed with the process left behind: the next installer of the channel shows its window.
TEST_F(InstallWindowTest, ACloseRequestFromAnyoneFollowsThePagesRule) {
  enum Outcome { kQuitBox, kIgnored, kEnds };
  const struct {
    const char* what;
    int page;
    UINT message;
    WPARAM wParam;
    Outcome outcome;
  } cases[] = {
      {"WM_CLOSE on the start page", 0, WM_CLOSE, 0, kQuitBox},
      {"the close command with low bits on the start page", 0, WM_SYSCOMMAND, SC_CLOSE | 2, kQuitBox},
      {"WM_CLOSE on the install page", 2, WM_CLOSE, 0, kIgnored},
      {"the close command with low bits on the install page", 2, WM_SYSCOMMAND, SC_CLOSE | 0xF, kIgnored},
      {"WM_CLOSE on the finish page", 3, WM_CLOSE, 0, kEnds},
      {"the close command with low bits on the finish page", 3, WM_SYSCOMMAND, SC_CLOSE | 1, kEnds},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The script works 1.5 s on the install page.
    Installer installer(channel(), "30,wait=1500,90,end=1", InitValues("0"));
    ASSERT_TRUE(installer.Open()) << "the installer before left its mutex held";
    if (c.page > 0) {
      ASSERT_TRUE(installer.Click("boxAgreement"));
      ASSERT_TRUE(installer.Click("btnInstall"));
      ASSERT_TRUE(installer.WaitForPage(c.page, 8s));
    }
    ASSERT_TRUE(zvxtest::PostFromOutside(kWindow, c.message, c.wParam));
    switch (c.outcome) {
      case kQuitBox:
        // A second request while the box waits shows no second box; Cancel keeps the window, OK ends.
        ASSERT_TRUE(Client::WaitUntil([&] { return installer.BoxHandle() != 0; }));
        ASSERT_TRUE(zvxtest::PostFromOutside(kWindow, c.message, c.wParam));
        std::this_thread::sleep_for(300ms);
        ASSERT_TRUE(installer.Answer("INSTALL_MSGBOX_QUIT", "btnCancel"));
        EXPECT_EQ(installer.BoxHandle(), 0u) << "a second quit box";
        EXPECT_EQ(installer.Wait(200ms), -1) << "Cancel keeps the window";
        EXPECT_EQ(installer.Page(), 0);
        ASSERT_TRUE(zvxtest::PostFromOutside(kWindow, c.message, c.wParam));
        ASSERT_TRUE(installer.Answer("INSTALL_MSGBOX_QUIT", "btnOk"));
        ASSERT_EQ(installer.Wait(), 0);
        EXPECT_EQ(installer.output().find("btnInstall"), std::string::npos) << installer.output();
        break;
      case kIgnored:
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(installer.BoxHandle(), 0u);
        EXPECT_EQ(installer.Page(), 2);
        EXPECT_EQ(installer.Wait(0ms), -1);
        ASSERT_TRUE(installer.WaitForPage(3, 8s)) << "the install goes on";
        ASSERT_EQ(installer.CloseToEnd(), 0);
        break;
      case kEnds:
        ASSERT_EQ(installer.Wait(), 0);
        EXPECT_NE(installer.output().find("selfDelete\n"), std::string::npos) << installer.output();
        break;
    }
    EXPECT_EQ(installer.output().find("NsShowInstallWnd:"), std::string::npos) << installer.output();
  }
  Installer again(channel(), "end=1", InitValues("0"));
  ASSERT_TRUE(again.Open()) << "the last installer left its mutex held";
}

// However the script's message loop ends without one of the window's ways out (a WM_QUIT from outside, the
// window destroyed by the process's own code), the process ends inside the Show call as on the other ways
// out: exit code 0, the mutex free for the next installer, and the plug-in's log says why.
TEST_F(InstallWindowTest, TheEndOfTheMessageLoopEndsTheProcess) {
  const struct {
    const char* what;
    const char* reports;
    int page;
    bool destroy;   // the window destroyed, else a WM_QUIT posted from outside
    bool scripted;  // the install script ran to its end
  } cases[] = {
      {"a quit on the start page", "end=1", 0, false, false},
      {"a quit while the script works", "30,wait=1000,60,delete=chan,end=1", 2, false, true},
      {"a quit on the finish page", "100,end=1", 3, false, true},
      {"the window destroyed on the start page", "end=1", 0, true, false},
      {"the window destroyed while the script works", "30,wait=1000,60,delete=chan,end=1", 2, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string logDir = win32::HostPath(GetUserDataDir(L"chan")) + "/log";
    std::filesystem::remove_all(logDir);
    Installer installer(channel(), c.reports, InitValues("0"));
    ASSERT_TRUE(installer.Open()) << "the installer before left its mutex held";
    if (c.page > 0) {
      ASSERT_TRUE(installer.Click("boxAgreement"));
      ASSERT_TRUE(installer.Click("btnInstall"));
      ASSERT_TRUE(installer.WaitForPage(c.page, 5s));
    }
    if (c.destroy) {
      installer.client().Destroy(kWindow);
    } else {
      ASSERT_TRUE(zvxtest::PostFromOutside(kWindow, WM_QUIT, 7));
    }
    ASSERT_EQ(installer.Wait(), 0);
    const std::string& out = installer.output();
    EXPECT_EQ(out.find("NsShowInstallWnd:"), std::string::npos) << out;
    EXPECT_EQ(out.find("btnInstall") != std::string::npos, c.scripted) << out;
    if (c.page == 2) {
      EXPECT_NE(out.find("NsDeleteLastLauncher: "), std::string::npos)
          << "the script ran to its end: " << out;
    }
    EXPECT_NE(zvxtest::ReadPluginLogs(logDir).find(c.destroy ? "message loop ended (the window is gone)"
                                                             : "message loop ended (quit)"),
              std::string::npos);
  }
  Installer again(channel(), "end=1", InitValues("0"));
  ASSERT_TRUE(again.Open()) << "the last installer left its mutex held";
}

TEST_F(InstallWindowTest, FolderChoiceDiskLabelsAndRefusedFolders) {
  // Drive F has no room: its root is a file system with no free blocks.
  ASSERT_EQ(::symlink("/proc", (root_.path() + "/drive_f").c_str()), 0);
  Installer installer(channel(), "end=1", InitValues("0"));
  ASSERT_TRUE(installer.Open());
  ASSERT_TRUE(installer.Click("btnCustom"));
  // The pane is laid out below the start page once the window has grown.
  ASSERT_TRUE(Client::WaitUntil([&] {
    auto select = installer.Control("btnSelect");
    return select && select->visible && select->pos[1] >= 440 && select->pos[2] > select->pos[0];
  }));
  EXPECT_FALSE(installer.Control("btnCustomDown")->visible);
  EXPECT_EQ(installer.Text("labelNeedDisk"), "Required space：300.0MB");

  // The picker starts in the folder above the current one; its answer gets the title appended.
  ASSERT_TRUE(installer.Click("btnSelect"));
  ASSERT_TRUE(Client::WaitUntil([&] { return installer.client().GetFolderState().pending; }));
  EXPECT_EQ(installer.client().GetFolderState().title, "Select an installation path");
  ASSERT_TRUE(installer.client().AnswerFolder("C:\\Games"));
  ASSERT_TRUE(
      Client::WaitUntil([&] { return installer.Text("editSelectPath") == "C:\\Games\\Game Launcher"; }));
  const std::string freeText = installer.Text("labelFreeDisk");
  EXPECT_EQ(freeText.rfind("Remaining space：", 0), 0u);
  EXPECT_NE(freeText.find_first_of("0123456789"), std::string::npos);

  // A folder that already ends in the title keeps it.
  ASSERT_TRUE(installer.Click("btnSelect"));
  ASSERT_TRUE(Client::WaitUntil([&] { return installer.client().GetFolderState().pending; }));
  ASSERT_TRUE(installer.client().AnswerFolder("C:\\Game Launcher"));
  ASSERT_TRUE(Client::WaitUntil([&] { return installer.Text("editSelectPath") == "C:\\Game Launcher"; }));

  // A folder on the full drive is refused with its box and not applied.
  ASSERT_TRUE(installer.Click("btnSelect"));
  ASSERT_TRUE(Client::WaitUntil([&] { return installer.client().GetFolderState().pending; }));
  ASSERT_TRUE(installer.client().AnswerFolder("F:\\Games"));
  ASSERT_TRUE(installer.Answer("DISK_SPACE_NOT_ENOUGH", "btnOk"));
  EXPECT_EQ(installer.Text("editSelectPath"), "C:\\Game Launcher");

  // A typed folder on a missing drive: applied on leaving the edit, no free space shown, the required space
  // kept; Choose then refuses it without opening the picker, and so does Install.
  ASSERT_TRUE(installer.client().Type(kWindow, "editSelectPath", "Q:\\Nowhere"));
  ASSERT_TRUE(installer.client().Blur(kWindow));
  ASSERT_TRUE(
      Client::WaitUntil([&] { return installer.Text("editSelectPath") == "Q:\\Nowhere\\Game Launcher"; }));
  EXPECT_EQ(installer.Text("labelFreeDisk"), "Remaining space：0.0BYTE");
  EXPECT_EQ(installer.Text("labelNeedDisk"), "Required space：300.0MB");
  ASSERT_TRUE(installer.Click("btnSelect"));
  ASSERT_TRUE(installer.Answer("DISK_SPACE_NOT_EXIST", "btnOk"));
  EXPECT_FALSE(installer.client().GetFolderState().pending);
  ASSERT_TRUE(installer.Click("boxAgreement"));
  ASSERT_TRUE(installer.Click("btnInstall"));
  ASSERT_TRUE(installer.Answer("DISK_SPACE_NOT_EXIST", "btnOk"));

  // The full drive typed in: Install refuses it too; the page never changes.
  ASSERT_TRUE(installer.client().Type(kWindow, "editSelectPath", "F:\\Games"));
  ASSERT_TRUE(installer.client().Blur(kWindow));
  ASSERT_TRUE(
      Client::WaitUntil([&] { return installer.Text("editSelectPath") == "F:\\Games\\Game Launcher"; }));
  EXPECT_EQ(installer.Text("labelFreeDisk"), "Remaining space：0.0BYTE");
  ASSERT_TRUE(installer.Click("btnInstall"));
  ASSERT_TRUE(installer.Answer("DISK_SPACE_NOT_ENOUGH", "btnOk"));
  EXPECT_EQ(installer.Page(), 0);
  EXPECT_EQ(installer.output().find("btnInstall"), std::string::npos);
}

TEST_F(InstallWindowTest, UnusableFoldersTypedOrPickedGetTheFolderBox) {
  Installer installer(channel(), "end=1", InitValues("0"));
  ASSERT_TRUE(installer.Open());
  ASSERT_TRUE(installer.Click("btnCustom"));
  ASSERT_TRUE(installer.Click("boxAgreement"));
  // Typed: each is applied on leaving the edit (the title appended) and refused by Install.
  const char* typed[] = {"C:\\Ga<mes",
                         "C:\\Ga>mes",
                         "C:\\Ga\"mes",
                         "C:\\Ga|mes",
                         "C:\\Ga?mes",
                         "C:\\Ga*mes",
                         "C:\\Ga:mes",
                         "C:\\Games.",
                         "C:\\Games ",
                         "Games",
                         "C:\\Windows",
                         "C:\\Users",
                         "C:\\Games\\..\\Windows"};
  for (const char* folder : typed) {
    SCOPED_TRACE(folder);
    ASSERT_TRUE(installer.client().Type(kWindow, "editSelectPath", folder));
    ASSERT_TRUE(installer.client().Blur(kWindow));
    ASSERT_TRUE(Client::WaitUntil(
        [&] { return installer.Text("editSelectPath").rfind(std::string(folder), 0) == 0; }));
    ASSERT_TRUE(installer.Click("btnInstall"));
    ASSERT_TRUE(installer.Answer("INSTALL_CHKDIR_TIP", "btnOk"));
    EXPECT_EQ(installer.Page(), 0);
  }
  // Picked: refused before it is applied.
  ASSERT_TRUE(installer.client().Type(kWindow, "editSelectPath", "C:\\Games"));
  ASSERT_TRUE(installer.client().Blur(kWindow));
  ASSERT_TRUE(
      Client::WaitUntil([&] { return installer.Text("editSelectPath") == "C:\\Games\\Game Launcher"; }));
  for (const char* picked : {"C:\\Windows\\System32", "C:\\Users"}) {
    ASSERT_TRUE(installer.Click("btnSelect"));
    ASSERT_TRUE(Client::WaitUntil([&] { return installer.client().GetFolderState().pending; }));
    ASSERT_TRUE(installer.client().AnswerFolder(picked));
    ASSERT_TRUE(installer.Answer("INSTALL_CHKDIR_TIP", "btnOk")) << picked;
    EXPECT_EQ(installer.Text("editSelectPath"), "C:\\Games\\Game Launcher") << picked;
  }
  EXPECT_EQ(installer.output().find("btnInstall"), std::string::npos);
  ASSERT_TRUE(installer.Click("btnClose"));
  ASSERT_TRUE(installer.Answer("INSTALL_MSGBOX_QUIT", "btnOk"));
  ASSERT_EQ(installer.Wait(), 0);
  EXPECT_EQ(PULIB::ReadRegistryText(HKEY_CURRENT_USER, kRunKey, L"ZVX_chan"), L"");
  EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/Ga<mes"));
}

TEST_F(InstallWindowTest, PageMessagesAndProgressFromAnotherProcessAreNotTaken) {
  // This test's process is not the installer's: what it posts or sends comes from outside.
  Installer installer(channel(), "", InitValues("0"));
  ASSERT_TRUE(installer.Open());
  const HWND window = FindWindowW(L"QXJLauncherInstaller", nullptr);
  ASSERT_NE(window, nullptr);
  const struct {
    WPARAM wParam;
    LPARAM lParam;
  } words[] = {{0, 0}, {1, 1}, {0x7FFFFFFF, -1}};
  // WM_GOTO_START_PAGE .. WM_EXIT_INSTALL, the agreement unticked.
  for (UINT message = WM_USER + 200; message <= WM_USER + 203; ++message)
    for (const auto& w : words) ASSERT_TRUE(PostMessageW(window, message, w.wParam, w.lParam));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(installer.Wait(0ms), -1) << "no exit from outside";
  EXPECT_EQ(installer.Page(), 0);
  EXPECT_EQ(installer.output().find("btnInstall"), std::string::npos);

  // On the install page no child installer runs: progress sent from outside is not taken.
  ASSERT_TRUE(installer.Click("boxAgreement"));
  ASSERT_TRUE(installer.Click("btnInstall"));
  ASSERT_TRUE(installer.WaitForPage(2, 3s));
  int32_t percent = 95;
  COPYDATASTRUCT data{1, sizeof percent, &percent};
  DWORD_PTR answer = 0;
  EXPECT_NE(
      SendMessageTimeoutW(window, WM_COPYDATA, reinterpret_cast<WPARAM>(window),
                          reinterpret_cast<LPARAM>(&data), SMTO_BLOCK | SMTO_ABORTIFHUNG, 2000, &answer),
      0);
  std::this_thread::sleep_for(700ms);
  EXPECT_LT(installer.Control("progressInstall")->value, 50);
  // Bring to front stays open to other processes.
  EXPECT_TRUE(PostMessageW(window, WM_USER + 100, 0, 0));
  // The log is written every few seconds.
  const std::string logDir = win32::HostPath(GetUserDataDir(L"chan")) + "/log";
  EXPECT_TRUE(Client::WaitUntil(
      [&] {
        const std::string log = zvxtest::ReadPluginLogs(logDir);
        return log.find("from outside ignored") != std::string::npos &&
               log.find("progress from process") != std::string::npos;
      },
      6s));
}

// A second installer of the channel shows no window and ends; it asks the first one to the front, which the
// window answers as tests/ui/installer_window_test.cpp checks on the real windows (and the installer flows
// under wine across real processes), and lets it take the foreground, which Windows refuses otherwise.
TEST_F(InstallWindowTest, ASecondInstallerEndsAtOnceAndTheFirstGoesOn) {
  Installer first(channel(), "end=1", InitValues("0"));
  ASSERT_TRUE(first.Open());
  const HWND firstWindow = FindWindowW(L"QXJLauncherInstaller", nullptr);
  ASSERT_NE(firstWindow, nullptr);
  // The user works in another program meanwhile, and starts the installer again from there: the first
  // one, in the background, comes to the front only because the second lends it the right.
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"ZvxOtherProgram";
  RegisterClassExW(&wc);
  const HWND other = CreateWindowExW(0, L"ZvxOtherProgram", L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                     nullptr, nullptr, nullptr);
  win32::UserActivates(other);
  ASSERT_EQ(GetForegroundWindow(), other);
  Installer second(channel(), "end=1", InitValues("0"));
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_EQ(second.output().find("NsShowInstallWnd"), std::string::npos) << second.output();
  EXPECT_TRUE(Client::WaitUntil([&] { return GetForegroundWindow() == firstWindow; }, 3s));
  DestroyWindow(other);
  EXPECT_EQ(first.Wait(200ms), -1) << "the first installer goes on";
  ASSERT_TRUE(first.Click("btnClose"));
  ASSERT_TRUE(first.Answer("INSTALL_MSGBOX_QUIT", "btnOk"));
  EXPECT_EQ(first.Wait(), 0);
}

// 64-bit Windows names its 64-bit Program Files apart ("ProgramW6432Dir"); 32-bit Windows has only the one
// folder ("ProgramFilesDir"). Either way the default install folder lies under it.
TEST_F(InstallWindowTest, TheDefaultFolderIsUnderProgramFilesOn32And64BitWindows) {
  const wchar_t kKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  for (const bool has64BitFolder : {true, false}) {
    SCOPED_TRACE(has64BitFolder ? "64-bit" : "32-bit");
    PULIB::CRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!has64BitFolder) {
      ASSERT_EQ(registry.Delete(kKey, L"ProgramW6432Dir", false, 0), ERROR_SUCCESS);
    }
    Installer installer(channel(), "end=1", InitValues("0"));
    ASSERT_TRUE(installer.Open());
    EXPECT_EQ(installer.Text("editSelectPath"), "C:\\Program Files\\Game Launcher");
  }
}

// Windows 7 has no per-monitor DPI calls (no shcore.dll): at 125 % the system DPI, 120, sizes both windows,
// lays out their content (to the pixel the window has) and their message boxes alike.
TEST_F(InstallWindowTest, OnWindows7BothWindowsAndTheirBoxesTakeTheSystemDpi) {
  zvxtest::WriteHostFile(
      root_.path() + "/machine.json",
      R"({"ui_language": "en-US", "os_major": 6, "os_minor": 1, "os_build": 7601, "dpi": 120})");
  std::vector<std::string> uninstall = {"uninstall", "", "chan"};
  const std::vector<std::string> init = InitValues("0");
  uninstall.insert(uninstall.end(), init.begin() + 1, init.end());
  std::vector<std::string> install = {"install", "end=1"};
  install.insert(install.end(), init.begin(), init.end());
  const struct {
    const char* what;
    std::vector<std::string> scenario;
    const char* window;
    const char* content;  // a part of the layout as wide as the layout: 770 at 96 DPI
    bool quitBox;
  } cases[] = {
      {"install", install, kWindow, "layoutStart", true},
      {"uninstall", uninstall, "QXJLauncherUninstaller", "layoutMain", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zvxtest::HostProcess host(channel(), c.window, c.scenario);
    ASSERT_TRUE(host.Open());
    const auto window = host.client().Geometry(c.window);
    ASSERT_TRUE(window);
    const int width = window->rect[2] - window->rect[0];
    EXPECT_EQ(width, 962);                              // 770 x 1.25
    EXPECT_EQ(window->rect[3] - window->rect[1], 550);  // 440 x 1.25
    // The content fills the window: laid out at 119, the largest DPI whose 770 fits the 962 (at 120 it is
    // 963).
    EXPECT_EQ(window->dpi, 119);
    const auto content = host.Control(c.content);
    ASSERT_TRUE(content);
    EXPECT_LE(content->pos[2] - content->pos[0], width);
    EXPECT_GE(content->pos[2] - content->pos[0], width - 10);
    if (!c.quitBox) continue;
    ASSERT_TRUE(host.Click("btnClose"));
    ASSERT_TRUE(Client::WaitUntil([&] { return host.BoxHandle() != 0; }));
    const auto box = host.client().Geometry(zvxtest::kBox);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->dpi, 120);
  }
}

TEST_F(InstallWindowTest, WithoutADisplayTheHostSaysTheWindowWaitsAndHowToReachIt) {
  std::vector<std::string> uninstall = {"uninstall", "", "chan"};
  const std::vector<std::string> init = InitValues("0");
  uninstall.insert(uninstall.end(), init.begin() + 1, init.end());
  std::vector<std::string> install = {"install", "30"};
  install.insert(install.end(), init.begin(), init.end());
  std::vector<std::string> download = {"download"};
  for (const std::string& value : InitValues("2")) download.push_back(value);
  const struct {
    const char* what;
    std::vector<std::string> scenario;
    const char* window;
    bool quitBox;  // Close on the first page asks first
  } cases[] = {
      {"install", install, kWindow, true},
      {"download", download, kWindow, true},
      {"uninstall", uninstall, "QXJLauncherUninstaller", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zvxtest::HostProcess host(channel(), c.window, c.scenario, {"DISPLAY="}, true);
    ASSERT_TRUE(host.Open());
    const pid_t pid = host.pid();
    host.ClickToEnd("btnClose");
    if (c.quitBox) {
      ASSERT_TRUE(host.Answer("INSTALL_MSGBOX_QUIT", "btnOk"));
    }
    ASSERT_EQ(host.Wait(), 0);
    const std::string& out = host.output();
    EXPECT_NE(out.find(std::string("zvx-host: no display: the ") + (c.quitBox ? "install" : "uninstall") +
                       " window runs without one and waits for input."),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("xvfb-run"), std::string::npos) << out;
    EXPECT_NE(out.find("It is driven through the test channel: JSON requests on " + channel() + "/duilib-" +
                       std::to_string(pid) + ".sock"),
              std::string::npos)
        << out;
  }
}
}  // namespace
