// The uninstaller in its own process (zvx-host with the plug-in), its window driven through the test channel
// as a user drives it: the two boxes, Uninstall, the script's deletions through the exports with the bar
// following the files left, the finish page and the way out; what each choice removes and what it keeps.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "data_file.h"
#include "host_process.h"
#include "pulib/FileUtils.h"
#include "pulib/SysUtils.h"
#include "temp_root.h"
#include "win32/codec.h"
#include "win32/root.h"
#include "win32/system.h"

namespace {
using namespace std::chrono_literals;
using DuiLib::testchannel::Client;
using zvxtest::DataFile;

constexpr char kWindow[] = "QXJLauncherUninstaller";  // the skin's application name + "Uninstaller"
const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZVX_chan_is1";
constexpr char kLauncher[] = "launcher=C:\\Games\\Launcher";

std::vector<std::string> InitValues() {
  return {"chan", "2.0.0", "200", "Game Launcher", "0", "gid123", "5000000000", "sub", "env1", ""};
}

class Uninstaller : public zvxtest::HostProcess {
 public:
  Uninstaller(const std::string& channelFolder, const std::string& actions)
      : HostProcess(channelFolder, kWindow, Join({"uninstall", actions}, InitValues())) {}
};

class UninstallWindowTest : public zvxtest::RootTest {
 protected:
  void SetUp() override {
    zvxtest::WriteHostFile(root_.path() + "/machine.json", R"({"ui_language": "en-US"})");
    PULIB::CRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_EQ(registry.WriteString(kUninstallKey, L"InstallLocation", L"C:\\Games\\Launcher", REG_SZ,
                                   KEY_WOW64_64KEY),
              ERROR_SUCCESS);
    ASSERT_EQ(registry.WriteString(kUninstallKey, L"LauncherVersion", L"2.0.0", REG_SZ, KEY_WOW64_64KEY),
              ERROR_SUCCESS);
    // The launcher folder: four files, one of them in a game installed inside it.
    for (const char* file : {"Launcher.exe", "uninst.exe", "2.0.0/ZVX.dll", "games/g1/g1.pak"})
      zvxtest::WriteHostFile(C("Games/Launcher/") + file, "x");
    zvxtest::WriteHostFile(C("Games/Outside/g2/g2.pak"), "x");
    zvxtest::WriteHostFile(UserData("log/nsis.log"), "x");
    zvxtest::WriteHostFile(UserData("alilog/cache"), "x");
    zvxtest::WriteHostFile(UserData("data/cache/old"), "x");
    wchar_t desktop[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_COMMON_DESKTOPDIRECTORY, TRUE));
    desktop_ = win32::HostPath(desktop);
    SetGames({{"C:/Games/Launcher/games/g1", "G1"}, {"C:\\Games\\Outside\\g2", "G2"}});
  }

  std::string C(const std::string& path) const { return root_.driveC() + "/" + path; }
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
    uninstaller.ClickToEnd("btnBye");
    ASSERT_EQ(uninstaller.Wait(), 0);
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
    }
  }
}

TEST_F(UninstallWindowTest, TheBarFollowsTheFilesLeftAndCloseWaitsOnThatPage) {
  // The script removes the launcher folder but the game inside it (1 of 4 files) and reports nothing: the
  // count brings the bar to 75, and there it stays.
  // The pause lets the count of files at the start come first.
  Uninstaller uninstaller(channel(), std::string("wait=300,") + kLauncher);
  ASSERT_TRUE(uninstaller.Open());
  ASSERT_TRUE(uninstaller.Click("btnUninstall"));
  ASSERT_TRUE(uninstaller.WaitForPage(1, 3s));
  EXPECT_FALSE(uninstaller.Control("btnClose")->enabled);
  ASSERT_TRUE(Client::WaitUntil([&] { return uninstaller.Control("progressUninstall")->value == 75; }, 5s));
  uninstaller.Click("btnClose");  // disabled: the click may not even arrive
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(uninstaller.Control("progressUninstall")->value, 75);
  EXPECT_EQ(uninstaller.Page(), 1);
  EXPECT_EQ(uninstaller.Wait(100ms), -1) << "no way out while uninstalling";
}

TEST_F(UninstallWindowTest, WithNoInstallRecordTheBarCountsUpByTicks) {
  PULIB::CRegistry registry;
  registry.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_EQ(registry.WriteString(kUninstallKey, L"InstallLocation", L"", REG_SZ, KEY_WOW64_64KEY),
            ERROR_SUCCESS);
  Uninstaller uninstaller(channel(), "");
  ASSERT_TRUE(uninstaller.Open());
  ASSERT_TRUE(uninstaller.Click("btnUninstall"));
  ASSERT_TRUE(uninstaller.WaitForPage(1, 3s));
  ASSERT_TRUE(Client::WaitUntil([&] { return uninstaller.Control("progressUninstall")->value >= 2; }, 3s));
  EXPECT_LT(uninstaller.Control("progressUninstall")->value, 10);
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
  uninstaller.ClickToEnd("btnCancel");
  ASSERT_EQ(uninstaller.Wait(), 0);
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
  } cases[] = {
      {"a missing shortcut stops the chain", {{"C:\\Games\\Outside\\g2", "G2"}}, true, "-1", false},
      // The root is refused: the game before it goes, the answer is a failure.
      {"a drive root", {{"C:\\Games\\Outside\\g2", "G2"}, {"C:\\", "Root"}}, false, "-1", true},
      {"nor the user profile", {{"<profile>", "P"}}, false, "-1", false},
      {"nor a path that climbs out", {{"C:\\Games\\Outside\\..\\..", "Up"}}, false, "-1", false},
      {"a game list with no game", {}, false, "-1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    std::vector<std::pair<std::string, std::string>> games = c.games;
    for (auto& game : games)
      if (game.first == "<profile>") game.first = win32::WideToUtf8(GetUserProfileDir());
    SetGames(games);
    if (c.dropShortcut) ::unlink(Shortcut(games[0].second).c_str());
    Uninstaller uninstaller(channel(), "game,100");
    ASSERT_TRUE(uninstaller.Open());
    ASSERT_TRUE(uninstaller.Click("btnDeleteGame"));
    ASSERT_TRUE(uninstaller.Click("btnUninstall"));
    ASSERT_TRUE(uninstaller.WaitForPage(2, 5s));
    uninstaller.ClickToEnd("btnClose");
    ASSERT_EQ(uninstaller.Wait(), 0);
    EXPECT_NE(uninstaller.output().find(std::string("NsDeleteGameResource: ") + c.answer + "\n"),
              std::string::npos)
        << uninstaller.output();
    EXPECT_EQ(Exists(C("Games/Outside/g2/g2.pak")), !c.outsideGone);
    EXPECT_FALSE(Exists(GameList())) << "the list file goes in every case";
    EXPECT_TRUE(Exists(profileMark));
    EXPECT_TRUE(Exists(C("Games/Launcher/Launcher.exe")));
  }
}

TEST_F(UninstallWindowTest, NoProtectedFolderIsEverRemoved) {
  // A game list that names each kind of system or user folder, each game with its shortcut; and the launcher
  // folder named as the Windows folder.
  const std::string profile = win32::WideToUtf8(GetUserProfileDir());
  const std::vector<std::string> folders = {
      "C:\\Windows", "C:\\Program Files", "C:\\Program Files (x86)", "C:\\ProgramData", "C:\\Users",
      "C:\\Users\\Public", "C:\\Users\\other", profile, profile + "\\Desktop", profile + "\\Documents",
      profile + "\\Downloads", profile + "\\Pictures", profile + "\\Music", profile + "\\Videos",
      profile + "\\AppData", profile + "\\AppData\\Local", profile + "\\AppData\\Roaming",
      profile + "\\AppData\\LocalLow", "C:\\Games\\..\\Windows", "C:\\PROGRA~1"};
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
  ASSERT_TRUE(uninstaller.Click("btnUninstall"));
  ASSERT_TRUE(uninstaller.WaitForPage(2, 5s));
  uninstaller.ClickToEnd("btnClose");
  ASSERT_EQ(uninstaller.Wait(), 0);
  EXPECT_NE(uninstaller.output().find("NsDeleteLauncherResource: -1\n"), std::string::npos)
      << uninstaller.output();
  EXPECT_NE(uninstaller.output().find("NsDeleteGameResource: -1\n"), std::string::npos) << uninstaller.output();
  for (const std::string& mark : marks) EXPECT_TRUE(Exists(mark)) << mark;
  const std::string log = zvxtest::ReadPluginLogs(UserData("log"));
  EXPECT_NE(log.find("refused to remove folder [C:\\Windows]"), std::string::npos) << log;
  EXPECT_NE(log.find("refused to remove folder [" + folders.front() + "]"), std::string::npos);
}
}  // namespace
