// Telemetry end to end: the installer and the uninstaller in their own process (the loopback plug-in) report
// their events to a fake SDK server and a fake log service, whose port the loopback table's first SDK URL
// for "prod" and "quenmoor" (the start-up data of the test skin) is given. Every event of the flow arrives
// once, in order, with its fields, also when a process was killed before it could send.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host_process.h"
#include "http_server.h"
#include "log_service.h"
#include "pulib/FileUtils.h"
#include "pulib/SysUtils.h"
#include "restclient/test_ca_file.h"
#include "temp_root.h"
#include "win32/root.h"

namespace {
using namespace std::chrono_literals;
using zvxtest::Installer;
using zvxtest::WaitFor;

// The loopback table's first URL for "prod" and "quenmoor".
constexpr char kSdkSlot[] = "sdk.prod.quenmoor.0";
constexpr const char* kSecret = "flow-secret";

// The launcher header's keys as start-up fills them on a machine without a previous install.
nlohmann::json Header() {
  return {{"app_phase", "1"}, {"app_version", ""}, {"app_version_code", 0},   {"channel_name", "chan"},
          {"corvane_id", ""}, {"gid", "gid123"},   {"sdk_region", "quenmoor"}};
}

nlohmann::json InstallEvent(const std::string& action, int result = 0, const std::string& reason = "") {
  nlohmann::json event = Header();
  event.update({{"action", action},
                {"dest_app_version", "1.0.0"},
                {"dest_app_version_code", 100},
                {"extend", ""},
                {"package_type", 1},
                {"reason", reason},
                {"result", result},
                {"source", "orrindel_normal_install"}});
  return event;
}

nlohmann::json UninstallEvent(const std::string& action) {
  nlohmann::json event = Header();
  event.update({{"action", action},
                {"del_game_data", 0},
                {"del_user_info", 1},
                {"extend", ""},
                {"reason", ""},
                {"result", 0}});
  return event;
}

class TelemetryFlowTest : public zvxtest::RootTest {
 protected:
  void SetUp() override {
    zvxtest::WriteHostFile(root_.path() + "/machine.json", R"({"ui_language": "en-US"})");
    caFile_ = zvxtest::TestCa::Get().WriteCaFile(root_.path());
    server_.Handle("POST", "/api/sdk/sls/token",
                   [this](const zvxtest::HttpRequest&, zvxtest::HttpResponse& r) {
                     r.body = nlohmann::json({{"access_key_id", "flow-id"},
                                              {"access_key_secret", kSecret},
                                              {"security_token", "flow-token"},
                                              {"endpoint", server_.Url("")},
                                              {"project", "proj"},
                                              {"logstore", "sdk-store"},
                                              {"sdk_error_logstore", "error-store"}})
                                  .dump();
                   });
  }

  std::string channel() const { return root_.path() + "/channel"; }
  std::vector<std::string> Env() const {
    return {std::string(restclient::kCaFileVariable) + "=" + caFile_,
            zvxtest::LoopbackPorts({{kSdkSlot, server_.port()}})};
  }
  std::vector<std::string> InitValues(const std::string& version, const std::string& code) const {
    return {"chan", version, code, "Game Launcher", "0", "gid123", "5000000000", "sub", "env1", ""};
  }
  std::unique_ptr<Installer> StartInstaller() const {
    std::vector<std::string> scenario = {"install", "30,60,90,end=1"};
    for (const auto& value : InitValues("1.0.0", "100")) scenario.push_back(value);
    return std::make_unique<Installer>(channel(), scenario, Env());
  }
  std::string Store() const {
    return win32::HostPath(GetUserDataDir(L"chan") + L"\\alilog\\nsis\\client-sdk_log.dat");
  }

  // The events the service took: name and content, in arrival order.
  std::vector<std::pair<std::string, nlohmann::json>> Events() const {
    const auto names = service_.Delivered("event_name");
    const auto contents = service_.Delivered("custom_content");
    std::vector<std::pair<std::string, nlohmann::json>> events;
    for (size_t i = 0; i < names.size() && i < contents.size(); ++i)
      events.emplace_back(names[i], nlohmann::json::parse(contents[i], nullptr, false));
    return events;
  }
  static std::vector<std::pair<std::string, nlohmann::json>> Expected(
      const std::string& name, const std::vector<nlohmann::json>& contents) {
    std::vector<std::pair<std::string, nlohmann::json>> events;
    for (const auto& content : contents) events.emplace_back(name, content);
    return events;
  }

  std::string caFile_;
  zvxtest::HttpServer server_{zvxtest::HttpServer::Scheme::kHttps};
  zvxtest::FakeLogService service_{server_, "proj", "sdk-store", kSecret};
};

TEST_F(TelemetryFlowTest, AnInstallReportsItsPagesClicksAndResult) {
  auto installer = StartInstaller();
  ASSERT_TRUE(installer->Open());
  ASSERT_TRUE(installer->InstallToFinish(8s));
  // Close on the finish page ends the process; the release sends what is still pending.
  ASSERT_EQ(installer->CloseToEnd(), 0);
  EXPECT_EQ(Events(),
            Expected("orrindel_install", {InstallEvent("page_install"), InstallEvent("click_install_start"),
                                          InstallEvent("get_install_result")}));
  for (const auto& upload : service_.Uploads()) {
    EXPECT_TRUE(upload.signatureOk);
    EXPECT_EQ(upload.securityToken, "flow-token");
  }
}

TEST_F(TelemetryFlowTest, OverAPreviousInstallThePageIsAnUpdateAndTheCancelAnInstall) {
  zvxtest::WritePreviousInstall(L"C:\\Games\\Launcher");
  zvxtest::WriteHostFile(root_.driveC() + "/Games/Launcher/Launcher.exe", "x");
  auto installer = StartInstaller();
  ASSERT_TRUE(installer->Open());
  ASSERT_TRUE(installer->Click("btnClose"));
  ASSERT_TRUE(installer->Answer("INSTALL_MSGBOX_QUIT", "btnOk"));
  ASSERT_EQ(installer->Wait(), 0);
  nlohmann::json page = InstallEvent("page_update");
  page.erase("source");
  page["update_source"] = 1;
  const std::vector<std::pair<std::string, nlohmann::json>> expected = {
      {"orrindel_update", page},
      {"orrindel_install", InstallEvent("cancel_install", -1, "click installer close.")}};
  EXPECT_EQ(Events(), expected);
}

TEST_F(TelemetryFlowTest, AnUninstallReportsItsResultBeforeItsTelemetryFolderGoes) {
  zvxtest::WritePreviousInstall(L"C:\\Games\\Launcher", L"2.0.0");
  zvxtest::WriteHostFile(root_.driveC() + "/Games/Launcher/Launcher.exe", "x");
  std::vector<std::string> scenario = {"uninstall", "launcher=C:\\Games\\Launcher,100"};
  for (const auto& value : InitValues("2.0.0", "200")) scenario.push_back(value);
  zvxtest::Uninstaller uninstaller(channel(), scenario, Env());
  ASSERT_TRUE(uninstaller.Open());
  const std::string folder = win32::HostPath(GetUserDataDir(L"chan") + L"\\alilog");
  ASSERT_TRUE(zvxtest::HostExists(folder));
  ASSERT_TRUE(uninstaller.UninstallToFinish(8s));
  // The finish queues the clean-up: it releases telemetry, which sends the result, then deletes the folder
  // (the window answers meanwhile, so the folder may be gone by the time the finish page is seen).
  ASSERT_TRUE(WaitFor([&folder] { return !zvxtest::HostExists(folder); }, 8000ms));
  EXPECT_EQ(Events(), Expected("orrindel_uninstall",
                               {UninstallEvent("page_uninstall"), UninstallEvent("click_uninstall_start"),
                                UninstallEvent("get_uninstall_result")}));
  ASSERT_EQ(uninstaller.CloseToEnd("btnBye"), 0);
  EXPECT_EQ(Events().size(), 3u);
}

TEST_F(TelemetryFlowTest, EventsOfAKilledInstallerGoWithTheNextRunOnce) {
  service_.SetStatus(503);
  {
    auto killed = StartInstaller();
    ASSERT_TRUE(killed->Open());
    // The page event is in the store: the process is killed before it could send it.
    ASSERT_TRUE(WaitFor([this] { return !zvxtest::ReadHostFile(Store() + ".1").empty(); }));
  }
  service_.SetStatus(200);
  auto installer = StartInstaller();
  ASSERT_TRUE(installer->Open());
  ASSERT_TRUE(installer->Click("btnClose"));
  ASSERT_TRUE(installer->Answer("INSTALL_MSGBOX_QUIT", "btnOk"));
  ASSERT_EQ(installer->Wait(), 0);
  EXPECT_EQ(Events(),
            Expected("orrindel_install", {InstallEvent("page_install"), InstallEvent("page_install"),
                                          InstallEvent("cancel_install", -1, "click installer close.")}));
}
}  // namespace
