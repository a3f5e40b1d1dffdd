// The uninstaller in its own process (zvx-host with the plug-in), its window driven through the test channel
// as a user drives it: the two boxes, Uninstall, the script's deletions through the exports with the bar
// following the files left, the finish page and the way out; what each choice removes and what it keeps;
// close requests from anyone and the end of the message loop, each of which leaves no process behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data_file.h"
#include "host_process.h"
#include "pulib/FileUtils.h"
#include "pulib/SysUtils.h"
#include "temp_root.h"
#include "win32/codec.h"
#include "win32/root.h"
#include "win32/system.h"
#include "win32/window.h"

namespace {
using namespace std::chrono_literals;
using DuiLib::testchannel::Client;
using zvxtest::DataFile;

constexpr const char* kWindow = zvxtest::kUninstallerWindow;
constexpr char kLauncher[] = "launcher=C:\\Games\\Launcher";

std::vector<std::string> InitValues() {
  return {"chan", "2.0.0", "200", "Game Launcher", "0", "gid123", "5000000000", "sub", "env1", ""};
}

// The uninstaller with its ACTIONS and start-up values.
class Uninstaller : public zvxtest::Uninstaller {
 public:
  Uninstaller(const std::string& channelFolder, const std::string& actions)
      : zvxtest::Uninstaller(channelFolder, Join({"uninstall", actions}, InitValues())) {}
};

class UninstallWindowTest : public zvxtest::RootTest {
 protected:
  void SetUp() override {
    zvxtest::WriteHostFile(root_.path() + "/machine.json", R"({"ui_language": "en-US"})");
    zvxtest::WritePreviousInstall(L"C:\\Games\\Launcher", L"2.0.0");
    // The launcher folder: four files, one of them in a game installed inside it.
    for (const char* file : {"Launcher.exe", "uninst.exe", "2.0.0/ZVX.dll", "games/g1/g1.pak"})
      zvxtest::WriteHostFile(C("Games/Launcher/") + file, "x");
    zvxtest::WriteHostFile(C("Games/Outside/g2/g2.pak"), "x");
    zvxtest::WriteHostFile(UserData("log/nsis.log"), "x");
    zvxtest::WriteHostFile(UserData("alilog/cache"), "x");
    zvxtest::WriteHostFile(UserData("data/cache/old"), "x");
    // Trees deeper than MAX_PATH go as well.
    zvxtest::WriteHostFile(C("Games/Launcher/2.0.0/") + Deep() + "/deep.bin", "x");
    zvxtest::WriteHostFile(UserData("data/cache/") + Deep() + "/deep.bin", "x");
    wchar_t desktop[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_COMMON_DESKTOPDIRECTORY, TRUE));
    desktop_ = win32::HostPath(desktop);
    SetGames({{"C:/Games/Launcher/games/g1", "G1"}, {"C:\\Games\\Outside\\g2", "G2"}});
  }

  std::string C(const std::string& path) const { return root_.driveC() + "/" + path; }
  static std::string Deep() {
    return std::string(100, 'd') + "/" + std::string(100, 'e') + "/" + std::string(100, 'f');
  }
  std::string UserData(const std::string& path) const {
    return win32::HostPath(GetUserDataDir(L"chan")) + "/" + path;
  }
  std::string GameList() const { return UserData("data/gameinfo.dat"); }
  std::string Shortcut(const std::string& name) const { return desktop_ + "/" + name + ".lnk"; }
  bool Exists(const std::string& path) const { return zvxtest::HostExists(path); }

  // gameinfo.dat with the games (install path, link name); each game's desktop shortcut is made.
  void SetGames(const std::vector<std::pair<std::string, std::string>>& games) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [path, link] : games) {
      list.push_back({{"gameId", list.size() + 1}, {"installPath", path}, {"linkName", link}});
      zvxtest::WriteHostFile(Shortcut(link), "lnk");
    }
    CreateDirectoryChain(GetUserDataDir(L"chan") + L"\\data");
    ASSERT_TRUE(DataFile(GetUserDataDir(L"chan") + L"\\data\\gameinfo.dat").Save({{"gameInfos_", list}}));
  }

  std::string channel() const { return root_.path() + "/channel"; }
  // The plug-in's log files of the channel.
  std::string Logs() const {
    std::string all;
    const std::filesystem::path folder = UserData("log");
    if (!std::filesystem::is_directory(folder)) return all;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().filename().string().rfind("nsis_log-", 0) == 0)
        all += zvxtest::ReadHostFile(entry.path().string());
    return all;
  }
  std::string desktop_;
};

TEST_F(UninstallWindowTest, EachChoiceRemovesWhatItNamesAndKeepsTheRest) {
  const struct {
    const char* what;
    bool tickGame;        // the box starts unticked
    bool untickUser;      // the box starts ticked
    const char* answers;  // launcher, game, user data
    bool launcherFolder, keptGame, outsideGame, shortcuts, gameList, userData;
  } cases[] = {
      {"the launcher only, user data but the game list", false, false, "0,-1,0", true, true, true, false,
       true, false},
      {"everything", true, false, "0,0,0", false, false, false, false, false, false},
      {"games but no user data", true, true, "0,0,-1", false, false, false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // Links out of the folders that go: what they point to stays.
    zvxtest::WriteHostFile(C("Keep/precious"), "x");
    for (const std::string& link : {C("Games/Launcher/2.0.0/keep"), UserData("log/keep")}) {
      ::unlink(link.c_str());
      ASSERT_EQ(::symlink(C("Keep").c_str(), link.c_str()), 0);
    }
    Uninstaller uninstaller(channel(), std::string(kLauncher) + ",game,userdata,100");
    ASSERT_TRUE(uninstaller.Open());
    EXPECT_EQ(uninstaller.Page(), 0);
    EXPECT_EQ(uninstaller.Text("textTitle"), "Are you sure you want to uninstall Game Launcher?");
    EXPECT_FALSE(uninstaller.Control("btnDeleteGame")->selected);
    EXPECT_TRUE(uninstaller.Control("btnDeleteUserData")->selected);
    if (c.tickGame) {
      ASSERT_TRUE(uninstaller.Click("btnDeleteGame"));
    }
    if (c.untickUser) {
      ASSERT_TRUE(uninstaller.Click("btnDeleteUserData"));
    }
    ASSERT_TRUE(uninstaller.Click("btnUninstall"));
    // The script reported 100: the bar shows it for a second, then the finish page.
    ASSERT_TRUE(uninstaller.WaitForPage(2, 5s));
    EXPECT_TRUE(uninstaller.Control("btnClose")->enabled);
    EXPECT_EQ(uninstaller.Control("progressUninstall")->value, 100);
    ASSERT_EQ(uninstaller.CloseToEnd("btnBye"), 0);
    const std::string out = uninstaller.output();
    std::vector<std::string> answers;
    std::stringstream list(c.answers);
    for (std::string a; std::getline(list, a, ',');) answers.push_back(a);
    EXPECT_NE(out.find("NsDeleteLauncherResource: " + answers[0] + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("NsDeleteGameResource: " + answers[1] + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("NsDeleteUserData: " + answers[2] + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("btnClose\n"), std::string::npos) << out;

    EXPECT_FALSE(Exists(C("Games/Launcher/2.0.0")));
    EXPECT_FALSE(Exists(C("Games/Launcher/Launcher.exe")));
    EXPECT_EQ(Exists(C("Games/Launcher")), c.launcherFolder);
    EXPECT_EQ(Exists(C("Games/Launcher/games/g1/g1.pak")), c.keptGame);
    EXPECT_EQ(Exists(C("Games/Outside/g2/g2.pak")), c.outsideGame);
    EXPECT_EQ(Exists(Shortcut("G1")) || Exists(Shortcut("G2")), c.shortcuts);
    EXPECT_EQ(Exists(GameList()), c.gameList);
    EXPECT_EQ(Exists(UserData("log/nsis.log")), c.userData);
    EXPECT_FALSE(Exists(UserData("alilog"))) << "the telemetry cache goes at the finish";
    EXPECT_TRUE(Exists(C("Keep/precious")));
    if (c.gameList) {
      EXPECT_TRUE(Exists(UserData("data/cache"))) << "the folders of data stay, emptied";
      EXPECT_FALSE(Exists(UserData("data/cache/old")));
      EXPECT_FALSE(Exists(UserData("data/cache/") + Deep() + "/deep.bin"));
    }
  }
}

TEST_F(UninstallWindowTest, TheScriptsReturnEndsTheWorkAndTheFinishPageLetsTheUserGo) {
  // The script's callback holds the window's thread while it works; whatever it reported, its return brings
  // the finish page with the bar at 100, where Close, Bye and the system's close end the process.
  const struct {
    const char* what;
    std::string actions;
    bool noInstallRecord;
    const char* leave;  // the button that ends the process on the finish page
    bool launcherGone;
  } cases[] = {
      {"a script that does nothing", "", false, "btnClose", false},
      // The pause lets the count of files at the start come first.
      {"a script that removes the launcher and reports nothing", std::string("wait=300,") + kLauncher, false,
       "btnBye", true},
      {"a script that stops at 50", std::string(kLauncher) + ",game,userdata,50", false, "btnClose", true},
      {"no install record", "wait=600", true, "<system close>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    zvxtest::WritePreviousInstall(c.noInstallRecord ? L"" : L"C:\\Games\\Launcher");
    Uninstaller uninstaller(channel(), c.actions);
    ASSERT_TRUE(uninstaller.Open());
    ASSERT_TRUE(uninstaller.UninstallToFinish(6s));
    EXPECT_EQ(uninstaller.Control("progressUninstall")->value, 100);
    EXPECT_TRUE(uninstaller.Control("btnClose")->enabled);
    if (std::string(c.leave) == "<system close>") {
      const HWND window = FindWindowW(L"QXJLauncherUninstaller", nullptr);
      ASSERT_NE(window, nullptr);
      ASSERT_TRUE(PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0));
    } else {
      uninstaller.ClickToEnd(c.leave);
    }
    ASSERT_EQ(uninstaller.Wait(), 0);
    EXPECT_NE(uninstaller.output().find("btnClose\n"), std::string::npos) << uninstaller.output();
    EXPECT_EQ(Exists(C("Games/Launcher/Launcher.exe")), !c.launcherGone);
    EXPECT_TRUE(Exists(C("Games/Launcher/games/g1/g1.pak"))) << "the game inside the launcher stays";
    EXPECT_FALSE(Exists(UserData("alilog"))) << "the finish clears the telemetry cache";
  }
}

TEST_F(UninstallWindowTest, TheWindowAnswersWhileTheScriptWorksAndTheFinishWaitsForItsReturn) {
  // No install record: each tick shows the script's last value and one more. The script reports 10 to 90
  // every 300 ms, then 100, and works 1.6 s more, still calling the plug-in every 200 ms.
  zvxtest::WritePreviousInstall(L"");
  std::string actions;
  for (int value = 10; value <= 100; value += 10) actions += "wait=300," + std::to_string(value) + ",";
  for (int i = 0; i < 8; ++i) actions += "wait=200,100,";
  Uninstaller uninstaller(channel(), actions);
  ASSERT_TRUE(uninstaller.Open());
  const HWND window = FindWindowW(L"QXJLauncherUninstaller", nullptr);
  ASSERT_NE(window, nullptr);
  zvxtest::AnswerProbe probe(window);
  ASSERT_TRUE(uninstaller.Click("btnUninstall"));
  std::vector<int> shown;
  int fullOnPage1 = 0;  // looks that found the bar at 100 with the script still working
  ASSERT_TRUE(Client::WaitUntil(
      [&] {
        const auto bar = uninstaller.Control("progressUninstall");
        const int page = uninstaller.Page();
        if (bar && bar->visible && (shown.empty() || shown.back() != bar->value)) shown.push_back(bar->value);
        if (bar && bar->visible && bar->value == 100 && page == 1) ++fullOnPage1;
        return page == 2;
      },
      15s));
  probe.Stop();
  EXPECT_EQ(probe.unanswered(), 0);
  EXPECT_GE(probe.answered(), 5);
  const auto during = std::count_if(shown.begin(), shown.end(), [](int v) { return v >= 10 && v < 100; });
  EXPECT_GE(during, 2) << "progress shown while the script ran: " << ::testing::PrintToString(shown);
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ::testing::PrintToString(shown);
  EXPECT_GE(fullOnPage1, 2) << "the finish page came before the script returned";
  uninstaller.ClickToEnd("btnBye");
  ASSERT_EQ(uninstaller.Wait(), 0);
}

// A close request from anyone (another program's WM_CLOSE, the system's close command with its low four bits
// set) follows the page's rule as the close button does: the confirm and finish pages end the process with
// the script's close function, nothing happens while uninstalling. The window is never destroyed with the
// process left behind: the next uninstaller of the channel shows its window.
TEST_F(UninstallWindowTest, ACloseRequestFromAnyoneFollowsThePagesRule) {
  const struct {
    const char* what;
    int page;
    UINT message;
    WPARAM wParam;
    bool ends;
  } cases[] = {
      {"WM_CLOSE on the confirm page", 0, WM_CLOSE, 0, true},
      {"the close command with low bits on the confirm page", 0, WM_SYSCOMMAND, SC_CLOSE | 2, true},
      {"WM_CLOSE while uninstalling", 1, WM_CLOSE, 0, false},
      {"the close command with low bits while uninstalling", 1, WM_SYSCOMMAND, SC_CLOSE | 0xF, false},
      {"WM_CLOSE on the finish page", 2, WM_CLOSE, 0, true},
      {"the close command with low bits on the finish page", 2, WM_SYSCOMMAND, SC_CLOSE | 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The script works 1.5 s.
    Uninstaller uninstaller(channel(), "wait=1500,100");
    ASSERT_TRUE(uninstaller.Open()) << "the uninstaller before left its mutex held";
    if (c.page > 0) {
      ASSERT_TRUE(uninstaller.Click("btnUninstall"));
      ASSERT_TRUE(uninstaller.WaitForPage(c.page, 6s));
    }
    ASSERT_TRUE(zvxtest::PostFromOutside(kWindow, c.message, c.wParam));
    if (!c.ends) {
      std::this_thread::sleep_for(300ms);
      EXPECT_EQ(uninstaller.Page(), 1);
      EXPECT_EQ(uninstaller.Wait(0ms), -1);
      ASSERT_TRUE(uninstaller.WaitForPage(2, 6s)) << "the uninstall goes on";
      ASSERT_EQ(uninstaller.CloseToEnd(), 0);
    } else {
      ASSERT_EQ(uninstaller.Wait(), 0);
    }
    const std::string& out = uninstaller.output();
    EXPECT_NE(out.find("btnClose\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("btnUninstall") != std::string::npos, c.page > 0) << out;
    EXPECT_EQ(out.find("NsShowUninstallWnd:"), std::string::npos) << out;
  }
  Uninstaller again(channel(), "");
  ASSERT_TRUE(again.Open()) << "the last uninstaller left its mutex held";
}

// However the script's message loop ends without one of the window's ways out (a WM_QUIT from outside, the
// window destroyed by the process's own code), the process ends inside the Show call as on the other ways
// out: exit code 0, the mutex free for the next uninstaller, and the plug-in's log says why.
TEST_F(UninstallWindowTest, TheEndOfTheMessageLoopEndsTheProcess) {
  const std::string working = std::string("wait=1000,50,") + kLauncher;
  const struct {
    const char* what;
    std::string actions;
    int page;
    bool destroy;  // the window destroyed, else a WM_QUIT posted from outside
  } cases[] = {
      {"a quit on the confirm page", "", 0, false},
      {"a quit while the script works", working, 1, false},
      {"a quit on the finish page", "", 2, false},
      {"the window destroyed on the confirm page", "", 0, true},
      {"the window destroyed while the script works", working, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(UserData("log"));
    Uninstaller uninstaller(channel(), c.actions);
    ASSERT_TRUE(uninstaller.Open()) << "the uninstaller before left its mutex held";
    if (c.page > 0) {
      ASSERT_TRUE(uninstaller.Click("btnUninstall"));
      ASSERT_TRUE(uninstaller.WaitForPage(c.page, 6s));
    }
    if (c.destroy) {
      uninstaller.client().Destroy(kWindow);
    } else {
      ASSERT_TRUE(zvxtest::PostFromOutside(kWindow, WM_QUIT, 7));
    }
    ASSERT_EQ(uninstaller.Wait(), 0);
    const std::string& out = uninstaller.output();
    EXPECT_EQ(out.find("NsShowUninstallWnd:"), std::string::npos) << out;
    EXPECT_EQ(out.find("btnUninstall") != std::string::npos, c.page > 0) << out;
    if (c.page == 1) {
      EXPECT_NE(out.find("NsDeleteLauncherResource: 0\n"), std::string::npos) << "the script ran to its end";
    }
    EXPECT_NE(
        Logs().find(c.destroy ? "message loop ended (the window is gone)" : "message loop ended (quit)"),
        std::string::npos);
  }
  Uninstaller again(channel(), "");
  ASSERT_TRUE(again.Open()) << "the last uninstaller left its mutex held";
}

TEST_F(UninstallWindowTest, TheWindowAnswersThroughALongDeleteAndItsBarFollowsTheFilesLeft) {
  // 2800 files in the launcher folder on a disk that takes 2 ms for each delete: one call of the plug-in that
  // works longer than the 5 s after which a window that takes no message counts as hung.
  constexpr int kFolders = 40, kFilesEach = 70;
  for (int f = 0; f < kFolders; ++f)
    for (int i = 0; i < kFilesEach; ++i)
      zvxtest::WriteHostFile(C("Games/Launcher/bulk/d" + std::to_string(f) + "/f" + std::to_string(i)), "x");
  zvxtest::WriteHostFile(root_.path() + "/machine.json", R"({"ui_language": "en-US", "delete_delay_ms": 2})");
  Uninstaller uninstaller(channel(), std::string(kLauncher) + ",100");
  ASSERT_TRUE(uninstaller.Open());
  const HWND window = FindWindowW(L"QXJLauncherUninstaller", nullptr);
  ASSERT_NE(window, nullptr);
  zvxtest::AnswerProbe probe(window);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(uninstaller.Click("btnUninstall"));
  std::vector<int> shown;  // the bar's values while the delete works
  bool closeAsked = false, stayedAfterClose = false;
  ASSERT_TRUE(Client::WaitUntil(
      [&] {
        const auto bar = uninstaller.Control("progressUninstall");
        const int page = uninstaller.Page();
        if (page == 1 && bar && bar->value < 100 && (shown.empty() || shown.back() != bar->value))
          shown.push_back(bar->value);
        if (closeAsked && page == 1) stayedAfterClose = true;
        // The system's close command half-way: the uninstalling page takes none.
        if (!closeAsked && page == 1 && bar && bar->value >= 20) {
          closeAsked = PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE;
          uninstaller.Click("btnClose");
        }
        return page == 2;
      },
      25s));
  const auto took = std::chrono::steady_clock::now() - start;
  probe.Stop();
  EXPECT_GE(took, 5s) << "the delete was not longer than the hung threshold";
  EXPECT_EQ(probe.unanswered(), 0) << "answered " << probe.answered();
  EXPECT_GE(probe.answered(), 20);
  const auto during = std::count_if(shown.begin(), shown.end(), [](int v) { return v > 0 && v < 100; });
  EXPECT_GE(during, 3) << "the bar while the delete worked: " << ::testing::PrintToString(shown);
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << ::testing::PrintToString(shown);
  EXPECT_TRUE(closeAsked);
  EXPECT_TRUE(stayedAfterClose) << "the close ended the uninstalling page";
  EXPECT_EQ(uninstaller.Control("progressUninstall")->value, 100);
  ASSERT_EQ(uninstaller.CloseToEnd("btnBye"), 0);
  const std::string out = uninstaller.output();
  EXPECT_NE(out.find("NsDeleteLauncherResource: 0\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("btnUninstall"), out.rfind("btnUninstall")) << "one uninstall: " << out;
  EXPECT_FALSE(Exists(C("Games/Launcher/bulk")));
  EXPECT_TRUE(Exists(C("Games/Launcher/games/g1/g1.pak")));
}

// Makes a file that cannot be deleted (a read-only folder, or for root an immutable file), or undoes it;
// false when this file system cannot.
bool SetUndeletable(const std::string& file, bool on) {
  if (::geteuid() != 0) {
    const std::string folder = file.substr(0, file.rfind('/'));
    return ::chmod(folder.c_str(), on ? 0555 : 0755) == 0;
  }
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

TEST_F(UninstallWindowTest, DeletingUserDataAnswersForEveryStep) {
  // A file that cannot be deleted: that step fails, the others still run, and the answer is a failure.
  const struct {
    const char* what;
    bool tickGame;  // all of the user data folder, else all but the game list
  } cases[] = {
      {"all but the game list", false},
      {"the whole folder", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    const std::string stuck = UserData("cache/stuck");
    zvxtest::WriteHostFile(stuck, "x");
    if (!SetUndeletable(stuck, true)) GTEST_SKIP() << "no undeletable file on this file system";
    struct Undo {
      std::string file;
      ~Undo() { SetUndeletable(file, false); }
    } undo{stuck};
    Uninstaller uninstaller(channel(), "userdata,100");
    ASSERT_TRUE(uninstaller.Open());
    if (c.tickGame) {
      ASSERT_TRUE(uninstaller.Click("btnDeleteGame"));
    }
    // The delete passes again for a few seconds before it takes the file for one that stays.
    ASSERT_TRUE(uninstaller.UninstallToFinish(std::chrono::seconds(30)));
    ASSERT_EQ(uninstaller.CloseToEnd(), 0);
    EXPECT_NE(uninstaller.output().find("NsDeleteUserData: -1\n"), std::string::npos) << uninstaller.output();
    EXPECT_TRUE(Exists(stuck));
    EXPECT_FALSE(Exists(UserData("data/cache/old"))) << "the other steps still ran";
    EXPECT_FALSE(Exists(UserData("log/nsis.log")));
    EXPECT_FALSE(Exists(Shortcut("G1")));
  }
}

TEST_F(UninstallWindowTest, ARunningLauncherKeepsTheConfirmPageAndCancelEnds) {
  // The launcher runs from the folder of its version.
  const std::string exe = C("Games/Launcher/2.0.0/ZVX.exe");
  std::filesystem::copy_file("/bin/sleep", exe);
  std::string seconds = "30";
  std::vector<char*> argv{const_cast<char*>(exe.c_str()), seconds.data(), nullptr};
  pid_t launcher = -1;
  ASSERT_EQ(posix_spawn(&launcher, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  ASSERT_TRUE(
      Client::WaitUntil([] { return PULIB::IsProcessRunning(L"ZVX.exe", L"C:\\Games\\Launcher\\2.0.0"); }));

  Uninstaller uninstaller(channel(), kLauncher);
  ASSERT_TRUE(uninstaller.Open());
  ASSERT_TRUE(uninstaller.Click("btnUninstall"));
  // The box does not hold the window: the window still answers while it shows.
  ASSERT_TRUE(Client::WaitUntil([&] {
    auto box = uninstaller.Control("textInfo", zvxtest::kBox);
    return box && box->key == "UNINSTALL_LAUNCHER_PROGRESS_RUNNING";
  }));
  EXPECT_EQ(uninstaller.Page(), 0);
  // Later closes the box first, then ends the process without uninstalling.
  ASSERT_EQ(uninstaller.CloseToEnd("btnCancel"), 0);
  ::kill(launcher, SIGKILL);
  ::waitpid(launcher, nullptr, 0);
  EXPECT_EQ(uninstaller.output().find("btnUninstall"), std::string::npos) << uninstaller.output();
  EXPECT_NE(uninstaller.output().find("btnClose\n"), std::string::npos) << uninstaller.output();
  EXPECT_TRUE(Exists(C("Games/Launcher/Launcher.exe")));
}

TEST_F(UninstallWindowTest, GameListCasesOfTheCleanUp) {
  const std::string profileMark = win32::HostPath(GetUserProfileDir()) + "/Documents/mark";
  zvxtest::WriteHostFile(profileMark, "x");
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> games;
    bool dropShortcut;   // the first game's shortcut is missing
    const char* answer;  // of NsDeleteGameResource
    bool outsideGone;
    std::vector<std::string> listed;  // the games left in the game list; none: the file is gone
    const char* logged;               // the failure in the plug-in's log
  } cases[] = {
      {"a missing shortcut does not stop the others",
       {{"C:\\Games\\Outside\\g2", "G2"}, {"C:\\Games\\Outside\\g3", "G3"}},
       true,
       "0",
       true,
       {},
       nullptr},
      // The root is refused and stays listed; the next game's folder goes all the same.
      {"a drive root",
       {{"C:\\", "Root"}, {"C:\\Games\\Outside\\g2", "G2"}},
       false,
       "-1",
       true,
       {"Root"},
       "delete game folder failed: [C:\\]"},
      {"nor the user profile",
       {{"<profile>", "P"}},
       false,
       "-1",
       false,
       {"P"},
       "delete game folder failed: [C:\\Users\\"},
      {"nor a path that climbs out",
       {{"C:\\Games\\Outside\\..\\..", "Up"}, {"C:\\Games\\Gone", "Gone"}},
       false,
       "-1",
       false,
       {"Up"},
       "delete game folder failed: [C:\\Games\\Outside\\..\\..]"},
      {"a game whose folder is already gone", {{"C:\\Games\\Gone", "Gone"}}, false, "0", false, {}, nullptr},
      {"a game list with no game", {}, false, "-1", false, {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    zvxtest::WriteHostFile(C("Games/Outside/g3/g3.pak"), "x");
    std::vector<std::pair<std::string, std::string>> games = c.games;
    for (auto& game : games)
      if (game.first == "<profile>") game.first = win32::WideToUtf8(GetUserProfileDir());
    SetGames(games);
    if (c.dropShortcut) ::unlink(Shortcut(games[0].second).c_str());
    Uninstaller uninstaller(channel(), "game,100");
    ASSERT_TRUE(uninstaller.Open());
    ASSERT_TRUE(uninstaller.Click("btnDeleteGame"));
    ASSERT_TRUE(uninstaller.UninstallToFinish());
    ASSERT_EQ(uninstaller.CloseToEnd(), 0);
    EXPECT_NE(uninstaller.output().find(std::string("NsDeleteGameResource: ") + c.answer + "\n"),
              std::string::npos)
        << uninstaller.output();
    EXPECT_EQ(Exists(C("Games/Outside/g2/g2.pak")), !c.outsideGone);
    bool g3Listed = false;
    for (const auto& game : games) g3Listed = g3Listed || game.first.find("g3") != std::string::npos;
    EXPECT_EQ(Exists(C("Games/Outside/g3/g3.pak")), !g3Listed) << "the next game goes all the same";
    for (const auto& game : games) EXPECT_FALSE(Exists(Shortcut(game.second))) << game.second;
    if (c.listed.empty()) {
      EXPECT_FALSE(Exists(GameList()));
    } else {
      // The same format, with the games whose folder stayed.
      const nlohmann::json list = DataFile(GetUserDataDir(L"chan") + L"\\data\\gameinfo.dat").Json();
      std::vector<std::string> listed;
      for (const auto& game : list.at("gameInfos_")) listed.push_back(game.at("linkName").get<std::string>());
      EXPECT_EQ(listed, c.listed);
    }
    if (c.logged != nullptr) {
      EXPECT_NE(Logs().find(c.logged), std::string::npos) << c.logged;
    }
    EXPECT_TRUE(Exists(profileMark));
    EXPECT_TRUE(Exists(C("Games/Launcher/Launcher.exe")));
  }
}

TEST_F(UninstallWindowTest, NoProtectedFolderIsEverRemoved) {
  // A game list that names each kind of system or user folder, each game with its shortcut; and the launcher
  // folder named as the Windows folder.
  const std::string profile = win32::WideToUtf8(GetUserProfileDir());
  const std::vector<std::string> folders = {"C:\\Windows",
                                            "C:\\Program Files",
                                            "C:\\Program Files (x86)",
                                            "C:\\ProgramData",
                                            "C:\\Users",
                                            "C:\\Users\\Public",
                                            "C:\\Users\\other",
                                            profile,
                                            profile + "\\Desktop",
                                            profile + "\\Documents",
                                            profile + "\\Downloads",
                                            profile + "\\Pictures",
                                            profile + "\\Music",
                                            profile + "\\Videos",
                                            profile + "\\AppData",
                                            profile + "\\AppData\\Local",
                                            profile + "\\AppData\\Roaming",
                                            profile + "\\AppData\\LocalLow",
                                            "C:\\Games\\..\\Windows",
                                            "C:\\PROGRA~1"};
  std::vector<std::pair<std::string, std::string>> games;
  std::vector<std::string> marks;
  for (const std::string& folder : folders) {
    games.emplace_back(folder, "Game" + std::to_string(games.size()));
    std::string host = win32::HostPath(win32::Utf8ToWide(folder));
    if (host.empty()) continue;  // a path the layer refuses has no mark
    marks.push_back(host + "/mark");
    zvxtest::WriteHostFile(marks.back(), "x");
  }
  SetGames(games);
  Uninstaller uninstaller(channel(), "launcher=C:\\Windows,game,100");
  ASSERT_TRUE(uninstaller.Open());
  ASSERT_TRUE(uninstaller.Click("btnDeleteGame"));
  ASSERT_TRUE(uninstaller.UninstallToFinish());
  ASSERT_EQ(uninstaller.CloseToEnd(), 0);
  EXPECT_NE(uninstaller.output().find("NsDeleteLauncherResource: -1\n"), std::string::npos)
      << uninstaller.output();
  EXPECT_NE(uninstaller.output().find("NsDeleteGameResource: -1\n"), std::string::npos)
      << uninstaller.output();
  for (const std::string& mark : marks) EXPECT_TRUE(Exists(mark)) << mark;
  const std::string log = zvxtest::ReadPluginLogs(UserData("log"));
  EXPECT_NE(log.find("refused to remove folder [C:\\Windows]"), std::string::npos) << log;
  EXPECT_NE(log.find("refused to remove folder [" + folders.front() + "]"), std::string::npos);
}
}  // namespace
