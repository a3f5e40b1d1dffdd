/*
 * Tests SLSClient, which turns events into log groups and sends them through a log producer to a
 * fake log service. Credentials come from the process-wide SLSClientAuth, fetched from a token
 * path on the same HTTPS test server. ClientTest trusts a test CA, resets and rewires the shared
 * requester, serves credentials, loads the client library, and builds clients the way the reporter
 * does. DeliveryTest swaps the credential handler for one whose token follows a generation
 * counter. The remaining cases call onAuthResult on a bare producer configuration, or use a client
 * with no producer, or one not held by a shared_ptr.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>

#include "http_server.h"
#include "httpmanager/core/http_client_curl.h"
#include "httpmanager/core/http_manager.h"
#include "log_capture.h"
#include "log_service.h"
#include "restclient/connection.h"
#include "temp_root.h"
#include "trusted_ca.h"
#include "vkn/common/conf/conf.h"
#include "vkn/sls/core/sls_client.h"

namespace {
using vkn::sls::SLSAuthRes;
using vkn::sls::SLSClient;
using zvxtest::WaitFor;
using namespace std::chrono_literals;

// The secret and token served as credentials; the fake log service checks upload signatures with
// kSecret, and the tests check that neither ever reaches the log.
constexpr const char* kSecret = "answer-secret";
constexpr const char* kToken = "answer-token";
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

class ClientTest : public zvxtest::RootTest {
 protected:
  // ServeCredentials makes the token path answer with answer-id, kSecret and kToken;
  // SLSClient::load must succeed before any client is built.
  void SetUp() override {
    zvxtest::TrustTestCa(root_.path());
    vkn::Conf::getInstance()->os_type = "win";
    http_->client = std::make_shared<httpmgr::HttpClientCurl>();
    spec_->common.app_id = "12345";
    spec_->common.sdk_version = "2.0";
    spec_->tags.app_version = "1.2.3";
    spec_->tags.real_package_name = "pkg";
    conf_->host = server_.Url("");
    conf_->token_path = vkn::kSdkSlsTokenPath;
    conf_->key = kKey;
    conf_->user_agent = "ZVX/v1.2.3";
    // The requester is process-wide: an earlier case's credentials (and their endpoint) are forgotten.
    auto auth = vkn::sls::SLSClientAuth::getInstance();
    auth->reset();
    auth->http_manager_ = http_;
    auth->data_spec_ = spec_;
    auth->conf_ = conf_;
    zvxtest::ServeCredentials(server_, vkn::kSdkSlsTokenPath, "answer-id", kSecret, kToken);
    ASSERT_TRUE(SLSClient::load());
  }
  // Undoes TrustTestCa so later tests do not inherit the test CA.
  void TearDown() override { zvxtest::ForgetTestCa(); }

  // Configured as the reporter does it.
  std::shared_ptr<SLSClient> MakeClient(int32_t kind, const std::string& logstore) {
    // The handler is set up first and InitClient is called last, after kind, logstore, spec, conf
    // and persistent file path are set; the tests expect producer_ to exist afterwards.
    auto client = std::make_shared<SLSClient>();
    client->InitHandler();
    client->kind_ = kind;
    client->setLogstore(logstore);
    client->setDataSpec(spec_);
    client->setConf(conf_);
    client->setPersistentFilePath(
        zvxtest::OnC("C:\\Users\\me\\ZVX\\chan\\alilog\\nsis\\" + logstore + "_log.dat"));
    client->InitClient();
    return client;
  }

  // Counts only requests to the token path, leaving out uploads to the log service on the same
  // server.
  size_t TokenRequests() const {
    size_t n = 0;
    for (const auto& request : server_.Requests()) n += request.path == vkn::kSdkSlsTokenPath ? 1 : 0;
    return n;
  }

  // One HTTPS server carries both the token path and the fake log service, which is why
  // TokenRequests filters by path.
  zvxtest::HttpServer server_{zvxtest::HttpServer::Scheme::kHttps};
  zvxtest::FakeLogService service_{server_, "proj", "sdk-store", kSecret};
  std::shared_ptr<httpmgr::HttpManager> http_ = std::make_shared<httpmgr::HttpManager>();
  std::shared_ptr<vkn::sls::DataSpec> spec_ = std::make_shared<vkn::sls::DataSpec>();
  std::shared_ptr<vkn::sls::SLSConf> conf_ = std::make_shared<vkn::sls::SLSConf>();
};

TEST_F(ClientTest, EventTravelsToTheLogServiceWithRequestedCredentials) {
  zvxtest::LogCapture log;
  auto client = MakeClient(vkn::sls::kClientSdk, "client-sdk");
  ASSERT_NE(client->producer_, nullptr);
  log_producer* first = client->producer_;
  // A second InitClient must keep the existing producer instead of creating another.
  client->InitClient();
  EXPECT_EQ(client->producer_, first);

  // The newline inside the custom content must arrive as a blank, as the contents check below
  // shows.
  EXPECT_TRUE(client->ev("orrindel_install", R"({"step":"a\nb"})"));
  // Moves the clock past the packet time-out so the batch goes out without waiting in real time.
  zvxtest::PassPacketTimeout();
  ASSERT_TRUE(WaitFor([this] { return service_.LogCount() == 1; }));
  // The upload must carry a valid signature and the served token, which shows that the credentials
  // from the token path were used.
  const auto upload = service_.Uploads().at(0);
  EXPECT_TRUE(upload.signatureOk);
  EXPECT_EQ(upload.securityToken, kToken);
  EXPECT_EQ(upload.group["topic"], "zek");
  const auto& tags = upload.group["tags"];
  // The group must have 28 tags, with app_version first and real_package_name last, both taken
  // from the DataSpec tags.
  ASSERT_EQ(tags.size(), 28u);
  EXPECT_EQ(tags.front(), nlohmann::json::parse(R"(["app_version","1.2.3"])"));
  EXPECT_EQ(tags.back(), nlohmann::json::parse(R"(["real_package_name","pkg"])"));

  const auto& contents = upload.group["logs"][0]["contents"];
  std::vector<std::string> keys;
  for (const auto& pair : contents) keys.push_back(pair[0]);
  // Contents keep this fixed key order: seq_id is 36 characters, app_id comes from the DataSpec,
  // and sdk_version from common.sdk_version.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"seq_id", "app_id", "open_id", "role_id", "server_id", "gm_openid",
                                      "event_time", "event_name", "custom_content", "sdk_version"}));
  EXPECT_EQ(contents[0][1].get<std::string>().size(), 36u);
  EXPECT_EQ(contents[1][1], "12345");
  EXPECT_EQ(contents[7][1], "orrindel_install");
  EXPECT_EQ(contents[8][1], R"({"step":"a b"})");
  EXPECT_EQ(contents[9][1], "2.0");
  // One event needs only one credential request.
  EXPECT_EQ(TokenRequests(), 1u);

  // The debug line names sdk-store, the logstore from the credentials, while the verbose line
  // names the client's own logstore.
  ASSERT_TRUE(
      WaitFor([&log] { return log.Has(timber::kDebug, "send success, config : sdk-store, result : 0"); }));
  EXPECT_TRUE(log.Has(timber::kVerbose, "log_config_pre: logstore=client-sdk"));
  // Destroying before the scan means records written during shutdown are checked too.
  client->destroy();
  for (const auto& record : log.Records())
    for (const char* secret : {kSecret, kToken, kKey})
      EXPECT_EQ(record.second.find(secret), std::string::npos) << record.second;
}

// Delivery of events to the fake log service, with credentials from the fake SDK server: every event handed
// over arrives once, or was refused with a logged line.
class DeliveryTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // The SDK server hands out the current generation's token; the log service takes only that one.
    server_.Handle(
        "POST", vkn::kSdkSlsTokenPath, [this](const zvxtest::HttpRequest&, zvxtest::HttpResponse& response) {
          const nlohmann::json answer = {{"access_key_id", "id"},     {"access_key_secret", kSecret},
                                         {"security_token", Token()}, {"endpoint", server_.Url("")},
                                         {"project", "proj"},         {"logstore", "sdk-store"}};
          response.body = answer.dump();
        });
    // The log service starts out accepting only generation 1's token.
    service_.SetToken(Token());
  }

  // generation_ is atomic because the server's handler reads it while the test thread may call
  // Expire.
  std::string Token() const { return "token-" + std::to_string(generation_.load()); }
  // The credentials expire: the SDK server issues new ones and the log service refuses the old.
  void Expire() {
    ++generation_;
    service_.SetToken(Token());
  }

  std::atomic<int> generation_{1};
};

TEST_F(DeliveryTest, EveryEventArrivesOnceOrIsRefusedWithALogLine) {
  struct Case {
    const char* name;
    bool downAtFirst;    // the log service answers 503 until every event is handed over
    bool expireMidRun;   // after the first events arrived, the credentials expire
    bool fillStore;      // events of 100 KiB, more than the persistent store holds
    bool releaseAtOnce;  // the client is destroyed right after the last event
    std::chrono::milliseconds limit;
  } cases[] = {
      {"service up", false, false, false, false, 20s},
      {"service down at first", true, false, false, false, 20s},
      // An expired token must be replaced at once, not after the 5 s reuse window of the credentials: the
      // packet time-out is passed on the clock (3 s of the window), the rest would take 2 s of real time.
      {"credentials expire mid-run", false, true, false, false, 1500ms},
      {"store fills while the service is down", true, false, true, false, 60s},
      {"events just before release", false, false, false, true, 0s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvxtest::LogCapture log;
    // The service keeps delivered events across cases, so each case counts only those delivered
    // after this mark.
    const size_t before = service_.Delivered("event_name").size();
    service_.SetStatus(c.downAtFirst ? 503 : 200);
    auto client = MakeClient(vkn::sls::kClientSdk, "client-sdk");
    ASSERT_NE(client->producer_, nullptr);
    // With fillStore, 130 events of 100 KiB overflow the persistent store while the service
    // answers 503; otherwise a short content is used.
    const std::string content =
        c.fillStore ? R"({"pad":")" + std::string(100 * 1024, 'x') + R"("})" : R"({"step":"C:\\new"})";
    std::set<std::string> produced;
    const auto produce = [&](int n) {
      for (int i = 0; i < n; ++i) {
        const std::string name = std::string(c.name) + " " + std::to_string(produced.size());
        EXPECT_TRUE(client->ev(name, content));
        produced.insert(name);
      }
      // Each batch is followed by passing the packet time-out, so it is sent right away.
      zvxtest::PassPacketTimeout();
    };
    produce(c.fillStore ? 130 : 5);
    if (c.expireMidRun) {
      // Expiring only after the first five events arrived means the next five need a new token.
      ASSERT_TRUE(WaitFor([&] { return service_.Delivered("event_name").size() == before + 5; }));
      Expire();
      produce(5);
    }
    if (c.downAtFirst) {
      // Waits until the service has actually refused an upload with 503 before bringing it back
      // up.
      ASSERT_TRUE(WaitFor([this] {
        const auto uploads = service_.Uploads();
        return !uploads.empty() && uploads.back().status == 503;
      }));
      service_.SetStatus(200);
    }
    const auto refused = [&log] {
      size_t n = 0;
      // Each log record that starts with "add log error " counts as one event the client refused.
      for (const auto& record : log.Records()) n += record.second.rfind("add log error ", 0) == 0 ? 1 : 0;
      return n;
    };
    const auto delivered = [&] {
      const auto all = service_.Delivered("event_name");
      // Only the events delivered after the mark taken at the start of this case are returned.
      return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
    };
    // On release the count is checked without waiting, so the test expects destroy to have sent or
    // refused every event before it returns.
    if (c.releaseAtOnce) {
      client->destroy();
    } else {
      EXPECT_TRUE(WaitFor([&] { return delivered().size() + refused() == produced.size(); }, c.limit));
    }
    const auto arrived = delivered();
    EXPECT_EQ(arrived.size() + refused(), produced.size());
    // No event may arrive twice, and each name that arrived must be one this case produced.
    EXPECT_EQ(std::set<std::string>(arrived.begin(), arrived.end()).size(), arrived.size());
    for (const auto& name : arrived) EXPECT_EQ(produced.count(name), 1u) << name;
    if (c.fillStore) {
      EXPECT_GT(refused(), 0u);
    }
    // Every upload, including those answered with 503, must have been signed with the served
    // secret.
    for (const auto& upload : service_.Uploads()) EXPECT_TRUE(upload.signatureOk);
    client.reset();
  }
}
TEST(ClientAuthResult, AnswerIsWrittenIntoTheProducerConfiguration) {
  SLSAuthRes answer;
  answer.endpoint = "https://logs.example";
  answer.project = "proj";
  answer.logstore = "sdk";
  answer.access_key_id = "id";
  answer.security_token = "token";
  SLSAuthRes noErrorStore = answer;
  noErrorStore.sdk_error_logstore = "";
  SLSAuthRes withErrorStore = answer;
  withErrorStore.sdk_error_logstore = "err";
  // Trace: kind 1 takes sdk_error_logstore when it is set and keeps the old logstore when it is
  // empty; kind 2 takes logstore; kinds 3 and 4 keep the old logstore, and kind 4 also ends with
  // an empty project. When ok is false nothing is written and no security token is set.
  struct Case {
    bool ok;
    int32_t kind;
    SLSAuthRes answer;
    std::string logstore, endpoint, project, keyId;
  } cases[] = {
      {true, 1, noErrorStore, "initial", "https://logs.example", "proj", "id"},
      {true, 1, withErrorStore, "err", "https://logs.example", "proj", "id"},
      {true, 2, answer, "sdk", "https://logs.example", "proj", "id"},
      {true, 3, answer, "initial", "https://logs.example", "proj", "id"},
      {true, 4, answer, "initial", "https://logs.example", "", "id"},
      {false, 2, answer, "initial", "http://placeholder", "placeholder", ""},
  };
  for (const auto& c : cases) {
    log_producer_config* config = create_log_producer_config();
    log_producer_config_set_logstore(config, "initial");
    log_producer_config_set_endpoint(config, "http://placeholder");
    log_producer_config_set_project(config, "placeholder");
    // onAuthResult is called directly on a configuration, with no client or network involved.
    SLSClient::onAuthResult(c.ok, c.answer, config, c.kind);
    EXPECT_EQ(log_producer_config_get_logstore(config), c.logstore) << c.kind;
    EXPECT_EQ(log_producer_config_get_endpoint(config), c.endpoint) << c.kind;
    EXPECT_EQ(log_producer_config_get_project(config), c.project) << c.kind;
    EXPECT_EQ(log_producer_config_get_access_key_id(config), c.keyId) << c.kind;
    EXPECT_EQ(log_producer_config_has_security_token(config), c.ok) << c.kind;
    destroy_log_producer_config(config);
  }
}

// A client that had InitHandler but no InitClient has no producer: ev still returns true but logs
// add log error 1, and destroy may run twice, clearing event_handler_.
TEST(ClientWithoutProducer, EventsAreRefusedAndDestroyIsHarmless) {
  zvxtest::LogCapture log;
  auto client = std::make_shared<SLSClient>();
  client->InitHandler();
  EXPECT_TRUE(client->ev("e", "{}"));
  EXPECT_TRUE(log.Has(timber::kDebug, "add log error 1"));
  client->destroy();
  client->destroy();
  EXPECT_FALSE(client->event_handler_);
  // After destroy, ev still returns true.
  EXPECT_TRUE(client->ev("e", "{}"));
}

TEST(ClientWithoutOwner, HandlersStayEmpty) {
  // A client not held by a shared_ptr: InitHandler and InitClient are expected to write an
  // Exception line to stderr and leave the handler empty and producer_ null.
  SLSClient client;
  testing::internal::CaptureStderr();
  client.InitHandler();
  client.InitClient();
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors.rfind("Exception: ", 0), 0u) << errors;
  EXPECT_FALSE(client.event_handler_);
  EXPECT_EQ(client.producer_, nullptr);
}
}  // namespace
