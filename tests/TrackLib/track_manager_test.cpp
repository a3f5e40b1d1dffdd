/*
 * Checks the tracking manager and the launcher event delegate end to end. The fixture serves
 * credentials and a fake log service over one HTTPS server. The main test builds a manager from a
 * CommonEventExtraHeader, reads back the process-wide Conf it fills, sends one event through
 * LauncherEventReportDelegate and inspects what the service received, then checks that release
 * stops all reporting. Two further tests cover initConf's region mapping and the delegate's JSON
 * merge against a manager that only records its input. Conf and SLSClientAuth are singletons
 * shared by every case, so each case sets them up again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "TrackLib/EventReportDelegate.h"
#include "TrackLib/TrackManager.h"
#include "http_server.h"
#include "log_capture.h"
#include "log_service.h"
#include "restclient/connection.h"
#include "temp_root.h"
#include "trusted_ca.h"
#include "vkn/common/conf/conf.h"
#include "vkn/common/utils/kv_pool.h"
#include "vkn/sls/core/sls_client_auth.h"

namespace {
using namespace VKS_TRACK_DELEGATE;
using zvxtest::WaitFor;

// The credential server hands these out. The upload must carry kToken and be signed with kSecret,
// and no captured log record may contain either.
constexpr const char* kSecret = "answer-secret";
constexpr const char* kToken = "answer-token";

// An event kind with a key of its own.
class StepEvent : public INAction {
 public:
  using INAction::INAction;
  // Adds a key with non-ASCII text so the tests can see it survive the header merge, the JSON dump
  // and the upload byte for byte.
  nlohmann::json toJson() const override {
    nlohmann::json value = INAction::toJson();
    value["step"] = "näive";
    return value;
  }
};

// A manager that remembers what it was handed.
class RecordingManager : public ITrackManager {
 public:
  // Keeps only the last call and always succeeds, so a test can read the exact name and JSON the
  // delegate would pass to a real manager.
  bool report(std::string name, std::string json) override {
    this->name = name;
    this->json = json;
    return true;
  }
  void release() override {}
  std::string getLogSessionId() override { return ""; }
  std::string name, json;
};

class TrackManagerTest : public zvxtest::RootTest {
 protected:
  void SetUp() override {
    // Must run before the manager starts, since its HTTPS requests to server_ need the test CA.
    zvxtest::TrustTestCa(root_.path());
    // The credential requester is process-wide: an earlier case's credentials name its own server.
    vkn::sls::SLSClientAuth::getInstance()->reset();
    zvxtest::ServeCredentials(server_, vkn::kSdkSlsTokenPath, "answer-id", kSecret, kToken);
    header_.sdk_env = "prod";
    header_.app_version = "1.2.3";
    header_.sdk_region = "global";
    header_.gid = "gid-1";
    // The first host is server_ and the other two are ports nothing answers on. Since sdk_host
    // itself is left unset, the test expects conf->sdk_host to be this first entry.
    header_.sdk_hosts = {server_.Url(""), "https://127.0.0.1:1", "https://127.0.0.1:2"};
    // OnC maps this Windows path into the temp root; the test later lists it as root_.driveC() +
    // "/Users/me/ZVX/alilog/nsis".
    header_.persistentRootPath = zvxtest::OnC("C:\\Users\\me\\ZVX\\alilog\\nsis");
    header_.idfa = "install-guid";
  }
  void TearDown() override { zvxtest::ForgetTestCa(); }

  zvxtest::HttpServer server_{zvxtest::HttpServer::Scheme::kHttps};
  // Declared after server_ because it is built on that server, so server_ must exist first;
  // kSecret lets it check each upload's signature.
  zvxtest::FakeLogService service_{server_, "proj", "sdk-store", kSecret};
  CommonEventExtraHeader header_;
};

TEST_F(TrackManagerTest, ReportReachesTheLogServiceWithTheHeaderAndStopsAfterRelease) {
  zvxtest::LogCapture log;
  const auto manager = MakeTrackManager(header_);
  // The cast reaches inited(), which ITrackManager does not offer.
  auto* tracked = dynamic_cast<TrackManager*>(manager.get());
  ASSERT_NE(tracked, nullptr);
  ASSERT_TRUE(tracked->inited());

  const auto conf = vkn::Conf::getInstance();
  EXPECT_EQ(conf->sdk_host, server_.Url(""));
  EXPECT_EQ(conf->sdk_hosts.size(), 3u);
  // "global" becomes "corvane_global"; the table test below lists the other region words.
  EXPECT_EQ(conf->sdk_region, "corvane_global");
  EXPECT_EQ(conf->user_agent, "ZVX/v1.2.3");
  EXPECT_EQ(manager->getLogSessionId().size(), 32u);
  EXPECT_EQ(manager->getLogSessionId(), manager->getLogSessionId());
  EXPECT_TRUE(log.Has(timber::kWarn, "data_spec_json: {"));
  EXPECT_TRUE(log.Has(timber::kVerbose, "conf_jsonstr: {"));

  LauncherEventReportDelegate delegate;
  LauncherEventHeader launcher;
  launcher.channel_name = "chan";
  launcher.app_phase = "1";
  launcher.sdk_region = "corvane_global";
  nlohmann::json written;
  to_json(written, launcher);
  // The launcher header is separate from header_, so the event's app_version stays "-1" even
  // though header_ says "1.2.3".
  ASSERT_TRUE(delegate.updateHeader(written));
  delegate.setTrackManager(manager);

  auto event = std::make_shared<StepEvent>("orrindel_install", "start");
  ASSERT_TRUE(delegate.sendEvent(event));
  // The upload does not happen inside sendEvent, so the test lets the packet time-out pass and
  // then polls until the service holds exactly one log.
  zvxtest::PassPacketTimeout();
  ASSERT_TRUE(WaitFor([this] { return service_.LogCount() == 1; }));
  const auto upload = service_.Uploads().at(0);
  EXPECT_TRUE(upload.signatureOk);
  EXPECT_EQ(upload.securityToken, kToken);
  std::map<std::string, nlohmann::json> tags;
  // Tags arrive as [key, value] pairs; copying them into a map lets the checks ignore their order.
  for (const auto& pair : upload.group["tags"]) tags[pair[0]] = pair[1];
  EXPECT_EQ(tags["idfa"], "install-guid");
  EXPECT_EQ(tags["app_version"], "1.2.3");
  EXPECT_EQ(tags["os_type"], "win");
  EXPECT_EQ(tags["real_package_name"], tags["package_name"]);
  std::string content, name;
  // The event itself is the JSON text under custom_content; its name travels separately as
  // event_name.
  for (const auto& pair : upload.group["logs"][0]["contents"]) {
    if (pair[0] == "custom_content") content = pair[1];
    if (pair[0] == "event_name") name = pair[1];
  }
  EXPECT_EQ(name, "orrindel_install");
  const auto sent = nlohmann::json::parse(content);
  EXPECT_EQ(sent["action"], "start");
  EXPECT_EQ(sent["step"], "näive");
  EXPECT_EQ(sent["channel_name"], "chan");
  EXPECT_EQ(sent["app_phase"], "1");
  // Fields never set on the launcher header keep their defaults.
  EXPECT_EQ(sent["app_version"], "-1");
  EXPECT_EQ(sent["app_version_code"], 0);
  EXPECT_EQ(sent["corvane_id"], "");

  // After release the manager is no longer inited and its ThreadPool entry is gone from the
  // KVPool; the second release must be harmless.
  manager->release();
  EXPECT_FALSE(tracked->inited());
  std::shared_ptr<vkn::utils::ThreadPool> pool;
  EXPECT_FALSE(n11::nston::Object<n11::KVPool>::instance()->lookup("ThreadPool", pool));
  manager->release();
  // report after release returns false, and the delegate passes that false on.
  EXPECT_FALSE(manager->report("orrindel_install", "{}"));
  EXPECT_FALSE(delegate.sendEvent(std::make_shared<StepEvent>("orrindel_install", "again")));
  delegate.setTrackManager(nullptr);
  // With no manager the delegate returns true but sends nothing, so the count stays at one.
  EXPECT_TRUE(delegate.sendEvent(std::make_shared<StepEvent>("orrindel_install", "dropped")));
  EXPECT_EQ(service_.LogCount(), 1u);

  // The producers' files lie in the persistent folder, named after their log stores.
  bool sdkFile = false;
  for (const auto& entry :
       std::filesystem::directory_iterator(root_.driveC() + "/Users/me/ZVX/alilog/nsis")) {
    const std::string file = entry.path().filename().string();
    sdkFile = sdkFile || file.rfind("client-sdk_log.dat", 0) == 0;
    EXPECT_TRUE(file.rfind("client-sdk_log.dat", 0) == 0 || file.rfind("client_sdk_error_log.dat", 0) == 0)
        << file;
  }
  EXPECT_TRUE(sdkFile);
  EXPECT_TRUE(zvxtest::NamesWithBackslash(root_.path()).empty());
  // Each record's second member is its text; neither credential value may appear in any of them.
  for (const auto& record : log.Records())
    for (const char* secret : {kSecret, kToken}) EXPECT_EQ(record.second.find(secret), std::string::npos);
}

// Region words match exactly and only in lower case. "cn", "global" and "quenmoor" map, with
// brand_flag 1 only for "quenmoor", while "CN", "Quenmoor" and unknown regions give an empty word
// and brand 0. An explicit sdk_host is kept over sdk_hosts.
TEST(TrackManagerConf, RegionWordsAndHostChoice) {
  struct Case {
    const char* region;
    const char* word;
    int brand;
  } cases[] = {{"cn", "corvane_official", 0}, {"global", "corvane_global", 0},
               {"quenmoor", "quenmoor", 1},   {"CN", "", 0},
               {"Quenmoor", "", 0},           {"eu", "", 0}};
  zvxtest::TempRoot root;
  for (const auto& c : cases) {
    CommonEventExtraHeader header;
    header.sdk_region = c.region;
    header.sdk_host = "https://127.0.0.1:9";
    header.sdk_hosts = {"https://127.0.0.1:1"};
    // initConf is static and overwrites the process-wide Conf, so each case reads it right after
    // its own call.
    TrackManager::initConf(header);
    const auto conf = vkn::Conf::getInstance();
    EXPECT_EQ(conf->sdk_region, c.word) << c.region;
    EXPECT_EQ(conf->brand_flag, c.brand) << c.region;
    EXPECT_EQ(conf->sdk_host, "https://127.0.0.1:9");
    // app_version is unset here, so the user agent is "ZVX/v" with nothing after it.
    EXPECT_EQ(conf->user_agent, "ZVX/v");
    EXPECT_EQ(conf->channel_id, "self-corvane-1");
    EXPECT_EQ(conf->app_id.size(), 5u);
  }
}

TEST(EventReportDelegate, HandsSortedCompactJsonAndRefusesUnmergeableEvents) {
  zvxtest::LogCapture log;
  auto recorder = std::make_shared<RecordingManager>();
  LauncherEventReportDelegate delegate;
  // A null event is refused with false.
  EXPECT_FALSE(delegate.sendEvent(nullptr));
  EXPECT_TRUE(delegate.sendEvent(std::make_shared<StepEvent>("e", "a")));  // no manager: dropped
  delegate.setTrackManager(recorder);
  auto event = std::make_shared<StepEvent>("orrindel_install", "finish");
  event->reason = "ok";
  ASSERT_TRUE(delegate.sendEvent(event));
  EXPECT_EQ(recorder->name, "orrindel_install");
  // The merged JSON is compact with keys in sorted order, as nlohmann::json objects dump by
  // default. It holds every launcher header field at its default, the event's own fields and the
  // subclass's "step".
  EXPECT_EQ(
      recorder->json,
      R"({"action":"finish","app_phase":"","app_version":"-1","app_version_code":0,"channel_name":"",)"
      R"("corvane_id":"","extend":"","gid":"","reason":"ok","result":0,"sdk_region":"","step":"näive"})");

  // An event whose JSON is an array cannot take the header.
  class ArrayEvent : public INAction {
   public:
    using INAction::INAction;
    // An array cannot take header keys, so sendEvent fails, prints to stdout, logs the event name
    // at error level and never calls report.
    nlohmann::json toJson() const override { return nlohmann::json::array(); }
  };
  recorder->name.clear();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(delegate.sendEvent(std::make_shared<ArrayEvent>("bad_event", "x")));
  EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
  EXPECT_TRUE(log.Has(timber::kError, "merge launcher header to action failed,event:bad_event"));
  EXPECT_TRUE(recorder->name.empty());

  LauncherEventHeader header;
  // fromJson throws when gid is not a string, but accepts a null channel_name.
  EXPECT_THROW(header.fromJson(nlohmann::json{{"gid", 5}}), nlohmann::json::type_error);
  EXPECT_TRUE(header.fromJson(nlohmann::json{{"gid", "g"}, {"channel_name", nullptr}}));
  EXPECT_EQ(header.gid, "g");
  EXPECT_EQ(header.toJson()["app_version"], "-1");
}
}  // namespace
