/*
 * Checks that TrackMgr delivers reports to a fake HTTPS log service only between Init and Release.
 * The fixture trusts a test CA, resets the process-wide SLS client auth, serves credentials on the
 * SDK token path and fills the two headers that Init takes. Sent pulls the event's custom fields
 * out of a recorded upload, so the test can check what reached the service.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "http_server.h"
#include "log_service.h"
#include "plugin/track/TrackMgr.h"
#include "restclient/connection.h"
#include "temp_root.h"
#include "trusted_ca.h"
#include "vkn/common/conf/conf.h"
#include "vkn/sls/core/sls_client_auth.h"

namespace {
using zvxtest::WaitFor;

constexpr const char* kSecret = "mgr-secret";

class TrackMgrTest : public zvxtest::RootTest {
 protected:
  void SetUp() override {
    zvxtest::TrustTestCa(root_.path());
    // The auth object comes from getInstance and lives for the whole process, so it is reset
    // before each case rather than left holding the state of an earlier one.
    vkn::sls::SLSClientAuth::getInstance()->reset();
    zvxtest::ServeCredentials(server_, vkn::kSdkSlsTokenPath, "mgr-id", kSecret, "mgr-token");
    extra_.sdk_env = "prod";
    extra_.app_version = "1.2.3";
    extra_.sdk_region = "cn";
    extra_.gid = "gid-1";
    // The only SDK host is the local server, which is why uploads land in service_ and nowhere
    // else.
    extra_.sdk_hosts = {server_.Url("")};
    extra_.persistentRootPath = zvxtest::OnC("C:\\Users\\me\\ZVX\\alilog\\nsis");
    extra_.idfa = "install-guid";
    launcher_.channel_name = "chan";
    launcher_.app_phase = "1";
    launcher_.sdk_region = "corvane_official";
  }
  void TearDown() override { zvxtest::ForgetTestCa(); }

  // The custom content of the n-th uploaded log.
  nlohmann::json Sent(size_t n) {
    const auto uploads = service_.Uploads();
    // Only the first log of the n-th upload group is searched. Its contents are [key, value]
    // pairs, and the value of custom_content is itself JSON text, hence the second parse. at(n)
    // throws when fewer than n + 1 uploads arrived.
    for (const auto& pair : uploads.at(n).group["logs"][0]["contents"])
      if (pair[0] == "custom_content") return nlohmann::json::parse(pair[1].get<std::string>());
    // A null result fails the is_object assertion in the caller, so a missing key shows as a
    // failed test.
    return nullptr;
  }

  zvxtest::HttpServer server_{zvxtest::HttpServer::Scheme::kHttps};
  zvxtest::FakeLogService service_{server_, "proj", "sdk-store", kSecret};
  VKS_TRACK_DELEGATE::CommonEventExtraHeader extra_;
  VKS_TRACK_DELEGATE::LauncherEventHeader launcher_;
};

TEST_F(TrackMgrTest, ReportsReachTheLogServiceOnlyWhileConnected) {
  auto& mgr = TrackMgr::GetInstance();
  // Unconnected: dropped.
  mgr.Report(mgr.MakeStartEvent(false, "1.0", 7, 1, "orrindel_normal_install", 2));
  // A null report is accepted and sends nothing; the later count of exactly one log covers both of
  // these drops.
  mgr.Report(nullptr);

  mgr.Init(extra_, launcher_);
  mgr.Report(mgr.MakeStartEvent(false, "1.0", 7, 1, "orrindel_normal_install", 2));
  zvxtest::PassPacketTimeout();
  ASSERT_TRUE(WaitFor([this] { return service_.LogCount() == 1; }));
  const auto sent = Sent(0);
  ASSERT_TRUE(sent.is_object());
  EXPECT_EQ(sent["action"], "click_install_start");
  EXPECT_EQ(sent["source"], "orrindel_normal_install");
  EXPECT_EQ(sent["package_type"], 2);
  EXPECT_EQ(sent["channel_name"], "chan");
  EXPECT_EQ(sent["sdk_region"], "corvane_official");

  // Released twice (shutdown and the uninstall clean-up), then dropped. Releasing has stopped the
  // producers' threads, so nothing can reach the service later.
  mgr.Release();
  mgr.Release();
  mgr.Report(mgr.MakeUninstallFinishEvent(1, 0));
  // Still one log: the start event sent while connected, and nothing from the report made after
  // the two releases.
  EXPECT_EQ(service_.LogCount(), 1u);
}
}  // namespace
