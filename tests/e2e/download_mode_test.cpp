// The download-mode installer end to end: zvx-host with install mode 2, the package-list switch file beside
// the installer's executable naming a list server on 127.0.0.1, the package (a wrapper that runs zvx-host's
// child-installer scenario) served by the same server. The test clicks Install and follows the download text,
// the install page fed by the child's progress reports, and the finish page.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "host_process.h"
#include "http_server.h"
#include "pulib/FileUtils.h"
#include "pulib/SysUtils.h"
#include "restclient/test_ca_file.h"
#include "temp_root.h"
#include "win32/registry.h"
#include "win32/root.h"
#include "win32/window.h"

namespace {
using namespace std::chrono_literals;
using DuiLib::testchannel::Client;
using zvxtest::HttpServer;
using zvxtest::Installer;

const std::vector<std::string> kInit = {"chan", "1.0.0", "100", "Game Launcher", "2", "", "", "", "", ""};
// With a gid and a game: the finish writes gid.dat and the game-environment file.
const std::vector<std::string> kGameInit = {"chan",   "1.0.0",      "100", "Game Launcher", "2",
                                            "gid123", "5000000000", "sub", "env1",          ""};
constexpr char kInstallDir[] = "/drive_c/Program Files/Game Launcher";
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::vector<std::string> Join(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

class DownloadModeTest : public zvxtest::RootTest {
 protected:
  void SetUp() override {
    zvxtest::WriteHostFile(root_.path() + "/machine.json", R"({"ui_language": "en-US"})");
    package_ = std::string("#!/bin/sh\nexec '") + ZVX_HOST_PATH + "' --plugin '" + ZVX_PLUGIN_PATH +
               "' run child \"$@\"\n";
    server_.ServeFile("/pkg/setup.exe", std::make_shared<const std::string>(package_));
    zvxtest::WriteHostFile(root_.driveC() + "/installer/envConfig.dat",
                           R"({"domain":")" + server_.Url("") + R"(","launcher_on":1})");
  }
  // The switch server's package list naming the package with the digest given.
  void ServeList(const std::string& md5) {
    nlohmann::json latest = {{"download_url", server_.Url("/pkg/setup.exe?sig=abc")},
                             {"version", "2.0.0"},
                             {"version_code", 200},
                             {"pack_md5", md5}};
    const std::string body = nlohmann::json{{"code", 0}, {"data", {{"latest_version", latest}}}}.dump();
    server_.Handle(
        "GET", "/api/v2/launcherpack/list",
        [body](const zvxtest::HttpRequest&, zvxtest::HttpResponse& response) { response.body = body; });
  }
  // The installer whose child does REPORTS (zvx-host's child scenario).
  // EXTRAENV: more environment values ("NAME=value").
  std::unique_ptr<Installer> Start(const std::string& reports = "40,100",
                                   const std::vector<std::string>& init = kInit,
                                   const std::vector<std::string>& extraEnv = {}) {
    auto installer = std::make_unique<Installer>(
        root_.path() + "/channel", Join({"download"}, init),
        Join({"ZVX_EXE_PATH=C:\\installer\\setup.exe", "ZVX_CHILD_REPORTS=" + reports}, extraEnv));
    installer->Open();
    return installer;
  }
  std::string InstallDir(const std::string& file) const { return root_.path() + kInstallDir + "/" + file; }
  // What the finish page writes: gid.dat, the game-environment file, the auto-start value.
  void ExpectFinishWritten(bool written) {
    EXPECT_EQ(zvxtest::HostExists(InstallDir("gid.dat")), written);
    EXPECT_EQ(zvxtest::HostExists(InstallDir("5000000000_conf.dat")), written);
    PULIB::CRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    std::wstring value;
    DWORD type = 0;
    EXPECT_EQ(
        registry.ReadString(kRunKey, L"ZVX_chan", value, type, KEY_READ | KEY_WOW64_64KEY) == ERROR_SUCCESS,
        written);
  }
  // Every log file of the plug-in (and of the child) under the root.
  std::string Logs() const {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.path()))
      if (entry.path().filename().string().rfind("nsis_log-", 0) == 0) {
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        all += text.str();
      }
    return all;
  }
  static void ClickInstall(Installer& installer) {
    ASSERT_TRUE(installer.Click("boxAgreement"));
    ASSERT_TRUE(installer.Click("btnInstall"));
  }
  int ListRequests() const {
    int n = 0;
    for (const auto& request : server_.Requests()) n += request.path == "/api/v2/launcherpack/list";
    return n;
  }

  std::string package_;
  HttpServer server_;
};

TEST_F(DownloadModeTest, DownloadsRunsTheChildAndFinishes) {
  ServeList(zvxtest::DigestHex("md5", package_));
  auto installer = Start();
  ClickInstall(*installer);
  ASSERT_TRUE(Client::WaitUntil([&] { return installer->Page() >= 1; }, 10s));
  ASSERT_TRUE(installer->WaitForPage(3, 15s));
  // The download text ends at 100% before the install page.
  EXPECT_EQ(installer->Text("lbDownloadtext"), "Downloading and installing... 100% (0KB/S)");
  EXPECT_EQ(installer->Control("progressDownload")->value, 100);
  EXPECT_EQ(ListRequests(), 1);
  EXPECT_EQ(server_.Requests().back().target, "/pkg/setup.exe?sig=abc");
  // The finish page removed the package.
  EXPECT_FALSE(zvxtest::HostExists(root_.path() + kInstallDir + "/setup.exe"));
  ASSERT_EQ(installer->CloseToEnd(), 0);
  const std::string& out = installer->output();
  EXPECT_NE(out.find("child: install_path=C:\\Program Files\\Game Launcher updater_hwnd="), std::string::npos)
      << out;
  EXPECT_NE(out.find("child: done"), std::string::npos) << out;
  EXPECT_NE(out.find("selfDelete"), std::string::npos) << out;
}

TEST_F(DownloadModeTest, ProgressIsTakenOnlyFromTheChildProcess) {
  // A package that runs the child installer as a process of its own: the progress it sends comes from
  // another process than the one the window started, and is refused.
  const struct {
    const char* what;
    bool exec;
    bool refused;
  } cases[] = {{"the package is the child", true, false}, {"the child is another process", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    if (!c.exec) {
      package_ = std::string("#!/bin/sh\n'") + ZVX_HOST_PATH + "' --plugin '" + ZVX_PLUGIN_PATH +
                 "' run child \"$@\"\nexit 0\n";
      server_.ServeFile("/pkg/setup.exe", std::make_shared<const std::string>(package_));
    }
    const std::string logDir = win32::HostPath(GetUserDataDir(L"chan")) + "/log";
    std::filesystem::remove_all(logDir);
    ServeList(zvxtest::DigestHex("md5", package_));
    auto installer = Start();
    ClickInstall(*installer);
    ASSERT_TRUE(installer->WaitForPage(3, 15s));
    ASSERT_EQ(installer->CloseToEnd(), 0);
    EXPECT_NE(installer->output().find("child: done"), std::string::npos) << installer->output();
    const std::string log = zvxtest::ReadPluginLogs(logDir);
    EXPECT_EQ(log.find("progress from process") != std::string::npos, c.refused) << log;
  }
}

TEST_F(DownloadModeTest, APackageThatFailsItsDigestIsNeverRunAndRetryFetchesTheListAgain) {
  ServeList(std::string(32, 'f'));
  auto installer = Start();
  ClickInstall(*installer);
  ASSERT_TRUE(installer->Answer("DOWNLOAD_FAILED_TIPS", "btnOk"));  // RETRY
  ASSERT_TRUE(installer->Answer("DOWNLOAD_FAILED_TIPS", "btnCancel"));
  ASSERT_TRUE(installer->WaitForPage(0));
  EXPECT_EQ(ListRequests(), 2);
  EXPECT_FALSE(zvxtest::HostExists(root_.path() + kInstallDir + "/setup.exe"));
  installer->ClickToEnd("btnClose");
  ASSERT_TRUE(installer->Answer("INSTALL_MSGBOX_QUIT", "btnOk"));
  ASSERT_EQ(installer->Wait(), 0);
  EXPECT_EQ(installer->output().find("child:"), std::string::npos) << installer->output();
}

TEST_F(DownloadModeTest, APackageWithoutDigestComesOnlyFromAnHttpsHostOfTheRegion) {
  // The list (from the plain-HTTP switch server) names the package on that server and gives no digest: the
  // package is fetched from the region's first https host instead; with no https host answering, from none.
  const struct {
    const char* what;
    bool httpsHostServes;
  } cases[] = {{"the region's https host", true}, {"no https host answers", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    HttpServer tls(HttpServer::Scheme::kHttps);
    tls.ServeFile("/pkg/setup.exe", std::make_shared<const std::string>(package_));
    ServeList("");
    const std::vector<std::string> env = {
        std::string(restclient::kCaFileVariable) + "=" + zvxtest::TestCa::Get().WriteCaFile(root_.path()),
        zvxtest::LoopbackPorts(
            c.httpsHostServes ? std::vector<std::pair<std::string, int>>{{"static.quenmoor.0", tls.port()}}
                              : std::vector<std::pair<std::string, int>>{})};
    auto installer = Start("40,100", kInit, env);
    ClickInstall(*installer);
    if (c.httpsHostServes) {
      ASSERT_TRUE(installer->WaitForPage(3, 15s));
      ASSERT_EQ(installer->CloseToEnd(), 0);
      EXPECT_NE(installer->output().find("child: done"), std::string::npos) << installer->output();
      ASSERT_FALSE(tls.Requests().empty());
      EXPECT_EQ(tls.Requests().back().target, "/pkg/setup.exe?sig=abc");
    } else {
      ASSERT_TRUE(installer->Answer("DOWNLOAD_FAILED_TIPS", "btnCancel"));
      ASSERT_TRUE(installer->WaitForPage(0));
      installer->ClickToEnd("btnClose");
      ASSERT_TRUE(installer->Answer("INSTALL_MSGBOX_QUIT", "btnOk"));
      ASSERT_EQ(installer->Wait(), 0);
      EXPECT_EQ(installer->output().find("child:"), std::string::npos) << installer->output();
    }
    for (const auto& request : server_.Requests()) EXPECT_NE(request.path, "/pkg/setup.exe");
  }
}

class DownloadModeFailures : public DownloadModeTest {
 protected:
  // Waits for the box with the key and checks its captions.
  static bool BoxShows(Installer& installer, const char* key, const char* cancel, const char* ok) {
    if (!Client::WaitUntil([&] {
          auto c = installer.Control("textInfo", zvxtest::kBox);
          return c && c->key == key;
        }))
      return false;
    auto cancelButton = installer.Control("btnCancel", zvxtest::kBox);
    auto okButton = installer.Control("btnOk", zvxtest::kBox);
    return cancelButton && okButton && cancelButton->key == cancel && okButton->key == ok;
  }
};

TEST_F(DownloadModeFailures, ARefusedListFailsAtOnceAndClosingAnswersTheWaitingBox) {
  server_.Handle("GET", "/api/v2/launcherpack/list",
                 [](const zvxtest::HttpRequest&, zvxtest::HttpResponse& response) { response.status = 404; });
  auto installer = Start();
  ClickInstall(*installer);
  ASSERT_TRUE(BoxShows(*installer, "DOWNLOAD_FAILED_TIPS", "REINSTALL", "RETRY"));
  EXPECT_EQ(server_.Requests().size(), 1u);
  // The worker waits on the box; the window's way out (closed from the taskbar) answers it, so the process
  // can end.
  const HWND window = FindWindowW(L"QXJLauncherInstaller", nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0));
  EXPECT_EQ(installer->Wait(), 0);
}

TEST_F(DownloadModeFailures, APackageThatCannotStartAsksUntilExitInstall) {
  package_ = "MZ this is no program";
  server_.ServeFile("/pkg/setup.exe", std::make_shared<const std::string>(package_));
  ServeList(zvxtest::DigestHex("md5", package_));
  auto installer = Start();
  ClickInstall(*installer);
  ASSERT_TRUE(BoxShows(*installer, "INSTALL_FAILED_TIPS", "EXIT_INSTALL", "RETRY"));
  EXPECT_EQ(installer->Page(), 2);
  ASSERT_TRUE(installer->Answer("INSTALL_FAILED_TIPS", "btnOk"));  // the install task runs again
  ASSERT_TRUE(BoxShows(*installer, "INSTALL_FAILED_TIPS", "EXIT_INSTALL", "RETRY"));
  installer->client().Click(zvxtest::kBox, "btnCancel");
  EXPECT_EQ(installer->Wait(), 0);
  EXPECT_FALSE(zvxtest::HostExists(root_.path() + kInstallDir + "/setup.exe"));
}

// The process that zvx-host PARENT started (the child installer); -1 when there is none.
pid_t ChildOf(pid_t parent) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    if (rest >> state >> ppid && ppid == parent && state != 'Z') return std::stoi(name);
  }
  return -1;
}

struct ChildFailure {
  const char* what;
  const char* reports;  // what the child does
  bool kill;            // the test kills it while it runs
  bool retry;           // RETRY once: the child runs again and fails again
  const char* logged;   // in the plug-in's log
};

class ChildInstallerFails : public DownloadModeFailures,
                            public ::testing::WithParamInterface<ChildFailure> {};

TEST_P(ChildInstallerFails, WithTheFailureBoxAndNothingOfTheFinish) {
  const ChildFailure& c = GetParam();
  ServeList(zvxtest::DigestHex("md5", package_));
  auto installer = Start(c.reports, kGameInit);
  ClickInstall(*installer);
  for (int run = 0; run < (c.retry ? 2 : 1); ++run) {
    if (c.kill) {
      pid_t child = -1;
      ASSERT_TRUE(Client::WaitUntil([&] { return (child = ChildOf(installer->pid())) > 0; }, 10s));
      ASSERT_TRUE(Client::WaitUntil([&] { return installer->Control("progressInstall")->value >= 40; }, 10s));
      ::kill(child, SIGKILL);
    }
    ASSERT_TRUE(BoxShows(*installer, "INSTALL_FAILED_TIPS", "EXIT_INSTALL", "RETRY"));
    EXPECT_EQ(installer->Page(), 2);
    EXPECT_LE(installer->Control("progressInstall")->value, 99);
    ExpectFinishWritten(false);
    EXPECT_TRUE(zvxtest::HostExists(InstallDir("setup.exe"))) << "the package stays for a retry";
    if (run == 0 && c.retry) {
      ASSERT_TRUE(installer->Answer("INSTALL_FAILED_TIPS", "btnOk"));
    }
  }
  installer->client().Click(zvxtest::kBox, "btnCancel");  // EXIT_INSTALL
  ASSERT_EQ(installer->Wait(), 0);
  ExpectFinishWritten(false);
  EXPECT_FALSE(zvxtest::HostExists(InstallDir("setup.exe")));
  const std::string& out = installer->output();
  size_t runs = 0;
  for (size_t at = 0; (at = out.find("child: install_path=", at)) != std::string::npos; ++at) ++runs;
  EXPECT_EQ(runs, c.retry ? 2u : 1u) << out;
  EXPECT_EQ(out.find("child: done"), std::string::npos) << out;
  EXPECT_EQ(out.find("selfDelete"), std::string::npos) << out;
  EXPECT_NE(Logs().find(c.logged), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChildInstallerFails,
                         ::testing::Values(ChildFailure{"exits3", "40,exit=3", false, true,
                                                        "install process failed.exit code : 3"},
                                           ChildFailure{"reports100ThenExits3", "40,100,exit=3", false, false,
                                                        "install process failed.exit code : 3"},
                                           ChildFailure{"isKilled", "40,wait=60000", true, false,
                                                        "install process failed.exit code : 137"}),
                         [](const ::testing::TestParamInfo<ChildFailure>& info) {
                           return std::string(info.param.what);
                         });

// A close request from anyone on the download page (another program's WM_CLOSE, the system's close command
// with its low four bits set) is the page's way out, as its close button: the download stops and the process
// ends, its mutex free for the next installer.
TEST_F(DownloadModeTest, ACloseRequestOnTheDownloadPageEndsTheProcess) {
  // The list comes late: the download page shows meanwhile.
  server_.Handle("GET", "/api/v2/launcherpack/list", [](const zvxtest::HttpRequest&, zvxtest::HttpResponse&) {
    std::this_thread::sleep_for(2s);
  });
  const struct {
    const char* what;
    UINT message;
    WPARAM wParam;
  } cases[] = {
      {"WM_CLOSE", WM_CLOSE, 0},
      {"the close command with low bits", WM_SYSCOMMAND, SC_CLOSE | 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto installer = Start();
    ASSERT_TRUE(installer->WaitForPage(0, 5s)) << "the installer before left its mutex held";
    ClickInstall(*installer);
    ASSERT_TRUE(installer->WaitForPage(1, 5s));
    ASSERT_TRUE(zvxtest::PostFromOutside(zvxtest::kInstallerWindow, c.message, c.wParam));
    ASSERT_EQ(installer->Wait(), 0);
    EXPECT_EQ(installer->output().find("NsShowInstallWnd:"), std::string::npos) << installer->output();
    EXPECT_FALSE(zvxtest::HostExists(InstallDir("setup.exe")));
  }
  auto again = Start();
  EXPECT_TRUE(again->WaitForPage(0, 5s)) << "the last installer left its mutex held";
}

TEST_F(DownloadModeTest, AChildThatRunsPastTheTimerKeepsTheInstallPageUntilItEnds) {
  ServeList(zvxtest::DigestHex("md5", package_));
  // The child reports 98, then even 100, and goes on working for a while.
  auto installer = Start("98,100,wait=3000", kGameInit);
  ClickInstall(*installer);
  ASSERT_TRUE(installer->WaitForPage(2, 10s));
  ASSERT_TRUE(Client::WaitUntil([&] { return installer->Control("progressInstall")->value == 99; }, 5s));
  // A close request while installing is ignored, as on the install page always.
  const HWND window = FindWindowW(L"QXJLauncherInstaller", nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(installer->Page(), 2);
  EXPECT_EQ(installer->Control("progressInstall")->value, 99);
  EXPECT_EQ(installer->Text("progressInfo"), "Installing... 99%");
  EXPECT_FALSE(installer->Control("btnClose")->enabled);
  ExpectFinishWritten(false);
  EXPECT_TRUE(zvxtest::HostExists(InstallDir("setup.exe"))) << "the package is not deleted under the child";
  // The child's end with 0 brings the finish.
  ASSERT_TRUE(installer->WaitForPage(3, 10s));
  ExpectFinishWritten(true);
  EXPECT_FALSE(zvxtest::HostExists(InstallDir("setup.exe")));
  ASSERT_EQ(installer->CloseToEnd(), 0);
  const std::string& out = installer->output();
  const size_t done = out.find("child: done");
  ASSERT_NE(done, std::string::npos) << out;
  EXPECT_NE(out.find("selfDelete", done), std::string::npos) << out;
}
}  // namespace
