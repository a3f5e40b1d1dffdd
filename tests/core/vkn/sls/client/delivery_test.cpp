// Delivery of events from the log-service client to a fake log service, with credentials from a fake SDK
// server: every event handed over arrives once, or was refused with a logged line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "http_server.h"
#include "httpmanager/core/http_client_curl.h"
#include "httpmanager/core/http_manager.h"
#include "log_capture.h"
#include "log_service.h"
#include "restclient/connection.h"
#include "temp_root.h"
#include "vkn/common/conf/conf.h"
#include "vkn/sls/core/sls_client.h"

namespace {
using namespace std::chrono_literals;
using vkn::sls::SLSClient;
using zvxtest::WaitFor;

constexpr const char* kSecret = "answer-secret";
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

class DeliveryTest : public zvxtest::RootTest {
 protected:
  void SetUp() override {
    ::setenv(restclient::kCaFileVariable, zvxtest::TestCa::Get().WriteCaFile(root_.path()).c_str(), 1);
    vkn::Conf::getInstance()->os_type = "win";
    http_->client = std::make_shared<httpmgr::HttpClientCurl>();
    spec_->common.app_id = "12345";
    conf_->host = server_.Url("");
    conf_->token_path = vkn::kSdkSlsTokenPath;
    conf_->key = kKey;
    auto auth = vkn::sls::SLSClientAuth::getInstance();
    auth->http_manager_ = http_;
    auth->data_spec_ = spec_;
    auth->conf_ = conf_;
    // The SDK server hands out the current generation's token; the log service takes only that one.
    server_.Handle("POST", vkn::kSdkSlsTokenPath,
                   [this](const zvxtest::HttpRequest&, zvxtest::HttpResponse& response) {
                     const nlohmann::json answer = {{"access_key_id", "id"},
                                                    {"access_key_secret", kSecret},
                                                    {"security_token", Token()},
                                                    {"endpoint", server_.Url("")},
                                                    {"project", "proj"},
                                                    {"logstore", "sdk-store"}};
                     response.body = answer.dump();
                   });
    service_.SetToken(Token());
    // The requester is process-wide: what an earlier test left in its cache is replaced.
    auth->reuse_window_ms_ = 0;
    auth->auth(nullptr);
    auth->reuse_window_ms_ = 5000;
    ASSERT_TRUE(SLSClient::load());
  }
  void TearDown() override { ::unsetenv(restclient::kCaFileVariable); }

  std::string Token() const { return "token-" + std::to_string(generation_.load()); }
  // The credentials expire: the SDK server issues new ones and the log service refuses the old.
  void Expire() {
    ++generation_;
    service_.SetToken(Token());
  }

  std::shared_ptr<SLSClient> MakeClient() {
    auto client = std::make_shared<SLSClient>();
    client->InitHandler();
    client->kind_ = vkn::sls::kClientSdk;
    client->setLogstore("client-sdk");
    client->setDataSpec(spec_);
    client->setConf(conf_);
    client->setPersistentFilePath("C:\\Users\\me\\ZVX\\chan\\alilog\\nsis\\client-sdk_log.dat");
    client->InitClient();
    return client;
  }

  zvxtest::HttpServer server_{zvxtest::HttpServer::Scheme::kHttps};
  zvxtest::FakeLogService service_{server_, "proj", "sdk-store", kSecret};
  std::atomic<int> generation_{1};
  std::shared_ptr<httpmgr::HttpManager> http_ = std::make_shared<httpmgr::HttpManager>();
  std::shared_ptr<vkn::sls::DataSpec> spec_ = std::make_shared<vkn::sls::DataSpec>();
  std::shared_ptr<vkn::sls::SLSConf> conf_ = std::make_shared<vkn::sls::SLSConf>();
};

TEST_F(DeliveryTest, EveryEventArrivesOnceOrIsRefusedWithALogLine) {
  struct Case {
    const char* name;
    bool downAtFirst;    // the log service answers 503 until every event is handed over
    bool expireMidRun;   // after the first events arrived, the credentials expire
    bool fillStore;      // events of 100 KiB, more than the persistent store holds
    bool releaseAtOnce;  // the client is destroyed right after the last event
  } cases[] = {
      {"service up", false, false, false, false},
      {"service down at first", true, false, false, false},
      {"credentials expire mid-run", false, true, false, false},
      {"store fills while the service is down", true, false, true, false},
      {"events just before release", false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zvxtest::LogCapture log;
    const size_t before = service_.Delivered("event_name").size();
    service_.SetStatus(c.downAtFirst ? 503 : 200);
    auto client = MakeClient();
    ASSERT_NE(client->producer_, nullptr);
    const std::string content =
        c.fillStore ? R"({"pad":")" + std::string(100 * 1024, 'x') + R"("})" : R"({"step":"C:\\new"})";
    std::set<std::string> produced;
    const auto produce = [&](int n) {
      for (int i = 0; i < n; ++i) {
        const std::string name = std::string(c.name) + " " + std::to_string(produced.size());
        EXPECT_TRUE(client->ev(name, content));
        produced.insert(name);
      }
    };
    produce(c.fillStore ? 130 : 5);
    if (c.expireMidRun) {
      ASSERT_TRUE(WaitFor([&] { return service_.Delivered("event_name").size() == before + 5; }));
      Expire();
      produce(5);
    }
    if (c.downAtFirst) {
      ASSERT_TRUE(WaitFor([this] {
        const auto uploads = service_.Uploads();
        return !uploads.empty() && uploads.back().status == 503;
      }));
      service_.SetStatus(200);
    }
    const auto refused = [&log] {
      size_t n = 0;
      for (const auto& record : log.Records()) n += record.second.rfind("add log error ", 0) == 0 ? 1 : 0;
      return n;
    };
    const auto delivered = [&] {
      const auto all = service_.Delivered("event_name");
      return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
    };
    if (c.releaseAtOnce) {
      client->destroy();
    } else {
      // The packet time-out is 3 s, and an expired token must be replaced at once, not after the 5 s reuse
      // window of the credentials.
      EXPECT_TRUE(WaitFor([&] { return delivered().size() + refused() == produced.size(); }, 4500ms));
    }
    const auto arrived = delivered();
    EXPECT_EQ(arrived.size() + refused(), produced.size());
    EXPECT_EQ(std::set<std::string>(arrived.begin(), arrived.end()).size(), arrived.size());
    for (const auto& name : arrived) EXPECT_EQ(produced.count(name), 1u) << name;
    if (c.fillStore) {
      EXPECT_GT(refused(), 0u);
    }
    for (const auto& upload : service_.Uploads()) EXPECT_TRUE(upload.signatureOk);
    client.reset();
  }
}
}  // namespace
