// The download-mode installer end to end: zvx-host with install mode 2, the package-list switch file beside
// the installer's executable naming a list server on 127.0.0.1, the package (a wrapper that runs zvx-host's
// child-installer scenario) served by the same server. The test clicks Install and follows the download text,
// the install page fed by the child's progress reports, and the finish page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "host_process.h"
#include "http_server.h"
#include "pulib/FileUtils.h"
#include "temp_root.h"
#include "win32/root.h"
#include "win32/window.h"

namespace {
using namespace std::chrono_literals;
using DuiLib::testchannel::Client;
using zvxtest::HttpServer;
using zvxtest::Installer;

const std::vector<std::string> kInit = {"chan", "1.0.0", "100", "Game Launcher", "2", "", "", "", "", ""};
constexpr char kInstallDir[] = "/drive_c/Program Files/Game Launcher";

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
  std::unique_ptr<Installer> Start() {
    auto installer = std::make_unique<Installer>(
        root_.path() + "/channel", Join({"download"}, kInit),
        std::vector<std::string>{"ZVX_EXE_PATH=C:\\installer\\setup.exe", "ZVX_CHILD_REPORTS=40,100"});
    installer->Open();
    return installer;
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
  installer->ClickToEnd("btnClose");
  ASSERT_EQ(installer->Wait(), 0);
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
    installer->ClickToEnd("btnClose");
    ASSERT_EQ(installer->Wait(), 0);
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
}  // namespace
