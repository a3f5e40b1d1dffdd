/*
 * Checks HttpManager with the curl client against local HTTP and HTTPS servers. A request goes out
 * through post, or through makeRequest plus runSyncWrapper, and its outcome comes back as a
 * DataWrapper whose code, msg and data the tests compare. The cases cover success, HTTP error
 * statuses, curl transport failures, a respond callback, interceptors that refuse or ask for
 * repeats, and redirects. Other cases check header preparation, log redaction, CA checks, the
 * request's URL building and a manager with no transport at all. The fixture owns a plain HTTP
 * server and a manager wired to curl by MakeManager.
 */
#include "httpmanager/core/http_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "http_server.h"
#include "httpmanager/core/http_client_curl.h"
#include "log_capture.h"
#include "restclient/connection.h"
#include "temp_root.h"
#include "trusted_ca.h"

namespace {
using httpmgr::DataWrapper;
using zvxtest::HttpServer;

std::shared_ptr<httpmgr::HttpManager> MakeManager() {
  auto manager = std::make_shared<httpmgr::HttpManager>();
  // Without a client the manager has no transport; the last test shows what it returns then.
  manager->client = std::make_shared<httpmgr::HttpClientCurl>();
  return manager;
}

// Answers every request on path with the status and body.
void Answer(HttpServer& server, const std::string& path, int status, const std::string& body) {
  // The lambda copies status and body so the handler outlives the call. Answering the same path
  // again replaces the earlier answer, which the outcomes loop relies on.
  server.Handle("", path, [status, body](const zvxtest::HttpRequest&, zvxtest::HttpResponse& response) {
    response.status = status;
    response.body = body;
  });
}

class HttpManagerTest : public zvxtest::RootTest {
 protected:
  HttpServer server_;
  std::shared_ptr<httpmgr::HttpManager> manager_ = MakeManager();
};

TEST_F(HttpManagerTest, OutcomesWithoutARespondCallback) {
  struct Case {
    int status;
    std::string body;
    int code;
    std::string msg;
    nlohmann::json data;
  } cases[] = {
      {204, "", 0, "ok", nullptr},
      {200, "not json", 0, "ok", nullptr},
      {200, R"({"a":[1,2]})", 0, "ok", {{"a", {1, 2}}}},
      {500, R"({"error":1})", 1000004, "500#http error", nullptr},
      {404, "", 1000004, "404#http error", nullptr},
  };
  // Any 2xx gives code 0 and "ok", with data set only when the body parses as JSON. Any other
  // status gives 1000004 and "<status>#http error", whatever the body.
  for (const auto& c : cases) {
    Answer(server_, "/p", c.status, c.body);
    const DataWrapper result = manager_->post(server_.Url(""), "/p", "{}", nullptr, nullptr);
    EXPECT_EQ(result.code, c.code) << c.status << " " << c.body;
    EXPECT_EQ(result.msg, c.msg) << c.status << " " << c.body;
    EXPECT_EQ(result.data, c.data) << c.status << " " << c.body;
  }
}

TEST_F(HttpManagerTest, RespondCallbackDecidesOnSuccessOnly) {
  int calls = 0;
  // The callback's DataWrapper becomes the result; a throw turns into 1000002 with the exception's
  // text as msg.
  const httpmgr::RespondFn respond = [&calls](int status, const std::string& body) {
    ++calls;
    if (body == "throw") throw std::runtime_error("bad answer");
    DataWrapper result;
    result.code = status == 200 ? 42 : 43;
    result.msg = body;
    return result;
  };
  Answer(server_, "/ok", 200, "answer");
  Answer(server_, "/bad", 200, "throw");
  Answer(server_, "/err", 503, "answer");

  DataWrapper result = manager_->post(server_.Url(""), "/ok", "", nullptr, respond);
  EXPECT_EQ(result.code, 42);
  EXPECT_EQ(result.msg, "answer");
  result = manager_->post(server_.Url(""), "/bad", "", nullptr, respond);
  EXPECT_EQ(result.code, 1000002);
  EXPECT_EQ(result.msg, "bad answer");
  EXPECT_EQ(calls, 2);
  result = manager_->post(server_.Url(""), "/err", "", nullptr, respond);
  EXPECT_EQ(result.code, 1000004);
  EXPECT_EQ(result.msg, "503#http error");
  // A 503 never reaches the callback: calls stays 2, and the default HTTP error result comes back.
  EXPECT_EQ(calls, 2);
}

TEST_F(HttpManagerTest, PostSendsBodyAndPreparedHeadersInKeyOrderAndLogsNoSecret) {
  zvxtest::LogCapture capture;
  Answer(server_, "/api/token", 200,
         R"({"access_key_secret":"SECRET2","security_token":"SECRET3","project":"p"})");
  const std::string body = R"({"app_id":7,"key":"SECRET1"})";
  // The prepare callback runs on the request before it is sent, so headers set there reach the
  // server.
  const DataWrapper result = manager_->post(
      server_.Url(""), "/api/token", body,
      [&body](std::shared_ptr<httpmgr::HttpRequest> request) {
        request->headers["User-Agent"] = "ZVX/v1.0";
        request->headers["Content-Type"] = "application/json; charset=utf-8";
        request->headers["Content-Length"] = std::to_string(body.size());
      },
      nullptr);
  ASSERT_EQ(result.code, 0) << result.msg;
  EXPECT_EQ(result.data["security_token"], "SECRET3");

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/token");
  EXPECT_EQ(requests[0].body, body);
  std::vector<std::string> order;
  for (const auto& header : requests[0].headers)
    if (header.first == "User-Agent" || header.first == "Content-Type" || header.first == "Content-Length")
      order.push_back(header.first);
  // The server sees these headers in key order, not in the order they were set.
  EXPECT_EQ(order, (std::vector<std::string>{"Content-Length", "Content-Type", "User-Agent"}));
  EXPECT_EQ(requests[0].Header("User-Agent"), "ZVX/v1.0");

  const std::string url = server_.Url("/api/token");
  // The request body is logged at level 3 with the value of "key" masked as "***".
  EXPECT_TRUE(capture.Has(3, "1#POST req => " + url + ", {\"app_id\":7,\"key\":\"***\"}"));
  // Level 2 logs the time-outs: the operation time-out, 16, is twice the connect time-out, 8.
  EXPECT_TRUE(capture.Has(2, "1#POST req => " + url +
                                 ", conn_timeout=8, oper_timeout=16, retry_count=3, "
                                 "contenttype=application/json; charset=utf-8"));
  EXPECT_TRUE(capture.Has(1, "1#POST res => " + url));
  EXPECT_TRUE(capture.Has(1, "curl http code :200"));
  // Neither the request's key nor the secret fields in the answer may appear in any record.
  for (const auto& record : capture.Records()) {
    for (const char* secret : {"SECRET1", "SECRET2", "SECRET3"})
      EXPECT_EQ(record.second.find(secret), std::string::npos) << record.second;
  }
}

TEST_F(HttpManagerTest, TransportFailuresCarryTheCurlCodeAndText) {
  // A port that nothing listens on.
  int port = 0;
  {
    HttpServer closed;
    // The server is destroyed when this block ends, so its port refuses connections; curl reports
    // that as code 7.
    port = closed.port();
  }
  DataWrapper result = manager_->post("http://127.0.0.1:" + std::to_string(port), "/p", "", nullptr, nullptr);
  EXPECT_EQ(result.code, 1000002);
  EXPECT_EQ(result.msg.rfind("7#", 0), 0u) << result.msg;

  // A body that stalls: the operation time-out (twice the connect time-out) ends it.
  zvxtest::FileFaults stall;
  stall.stallAfter = 0;
  server_.ServeFile("/slow", std::make_shared<const std::string>(1000, 'x'), stall);
  // Set before makeRequest, which reads it when it builds the request.
  manager_->connectTimeout = 1;
  auto request = manager_->makeRequest(server_.Url(""), "/slow", "");
  request->method = httpmgr::kMethodGet;
  EXPECT_EQ(request->operationTimeout, 2);
  // The body never arrives, so curl gives up after 2 seconds with code 28; ReleaseStalls then lets
  // the server finish.
  result = manager_->runSyncWrapper(request, nullptr, nullptr);
  server_.ReleaseStalls();
  EXPECT_EQ(result.code, 1000002);
  EXPECT_EQ(result.msg.rfind("28#", 0), 0u) << result.msg;
}

TEST_F(HttpManagerTest, HttpsVerifiesTheServerAgainstTheConfiguredCa) {
  if (zvxtest::UnderWine()) GTEST_SKIP() << zvxtest::kWineTls;
  HttpServer tls(HttpServer::Scheme::kHttps);
  Answer(tls, "/p", 200, R"({"x":1})");
  // Without the test CA the certificate check fails with curl code 60. After TrustTestCa the same
  // request succeeds, and the CA is forgotten again so later cases start without it.
  zvxtest::ForgetTestCa();
  DataWrapper result = manager_->post(tls.Url(""), "/p", "", nullptr, nullptr);
  EXPECT_EQ(result.code, 1000002);
  EXPECT_EQ(result.msg.rfind("60#", 0), 0u) << result.msg;

  zvxtest::TrustTestCa(root_.path());
  result = manager_->post(tls.Url(""), "/p", "", nullptr, nullptr);
  zvxtest::ForgetTestCa();
  EXPECT_EQ(result.code, 0) << result.msg;
  EXPECT_EQ(result.data, nlohmann::json({{"x", 1}}));
}

TEST_F(HttpManagerTest, RedirectsNeverDowngradeNorCarryTheBody) {
  // The https credential service names another address: a signed POST is never sent again, and nothing at
  // all goes from https to plain HTTP; a GET may still move to another https address.
  zvxtest::TrustTestCa(root_.path());
  HttpServer tls(HttpServer::Scheme::kHttps), otherTls(HttpServer::Scheme::kHttps);
  Answer(server_, "/api/sdk/sls/token", 200, R"({"x":1})");
  Answer(otherTls, "/api/sdk/sls/token", 200, R"({"x":1})");
  const struct {
    const char* what;
    int method;
    HttpServer* target;
    int status;  // of the redirect
    int code;
  } cases[] = {
      {"a POST sent on to http", httpmgr::kMethodPost, &server_, 307, 1000004},
      {"a POST sent on to http as a GET", httpmgr::kMethodPost, &server_, 302, 1000004},
      {"a POST sent on to another https address", httpmgr::kMethodPost, &otherTls, 308, 1000004},
      {"a GET sent on to http", httpmgr::kMethodGet, &server_, 302, 1000002},
      {"a GET sent on to another https address", httpmgr::kMethodGet, &otherTls, 302, 0},
  };
  // The POST cases end as 1000004 and reach no target. A GET to plain HTTP ends as 1000002, and
  // only the GET to the other https server succeeds, reaching it once.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tls.Redirect("/api/sdk/sls/token", c.target->Url("/api/sdk/sls/token"), c.status);
    // The servers persist across cases, so each case counts only the requests it adds.
    const size_t before = c.target->Requests().size();
    auto request = manager_->makeRequest(tls.Url(""), "/api/sdk/sls/token", R"({"key":"SIGNING"})");
    request->method = c.method;
    const DataWrapper result = manager_->runSyncWrapper(request, nullptr, nullptr);
    EXPECT_EQ(result.code, c.code) << result.msg;
    EXPECT_EQ(c.target->Requests().size() - before, c.code == 0 ? 1u : 0u);
  }
  zvxtest::ForgetTestCa();
}

TEST(HttpRequestTest, UrlFollowsTheMethod) {
  struct Case {
    int method;
    std::string body, url;
  } cases[] = {
      {httpmgr::kMethodGet, "a=1", "H/p?a=1"},
      {httpmgr::kMethodGet, "", "H/p"},
      {httpmgr::kMethodPost, "a=1", "H/p"},
      {httpmgr::kMethodForm, "a=1", "U"},
      {9, "a=1", ""},
  };
  // GET appends "?body" to host and path when the body is not empty, POST uses host and path
  // alone, Form uses url as set, and an unknown method gives an empty URL; toString matches getUrl
  // each time.
  for (const auto& c : cases) {
    httpmgr::HttpRequest request(c.method, "H", "/p", c.body);
    request.url = "U";
    EXPECT_EQ(request.getUrl(), c.url) << c.method;
    EXPECT_EQ(request.toString(), c.url) << c.method;
  }
  httpmgr::HttpRequest request(httpmgr::kMethodPost, "H", "/p", "");
  EXPECT_EQ(request.getContentType(), "");
  request.headers["content-type"] = "text/plain";
  // getContentType looks up the exact key "Content-Type", so a lower-case key is not found.
  EXPECT_EQ(request.getContentType(), "");
  request.headers["Content-Type"] = "application/json";
  EXPECT_EQ(request.getContentType(), "application/json");
}

// Refuses or asks for repetitions, counting what it sees.
class Interceptor : public httpmgr::RequestInterceptor {
 public:
  explicit Interceptor(bool allow) : allow_(allow) {}
  void notify(std::shared_ptr<httpmgr::HttpRequest>, int stage) override { stages.push_back(stage); }
  bool allow(std::shared_ptr<httpmgr::HttpRequest>) override { return allow_; }
  // Always asks for another try and counts each time it is asked.
  bool shouldRetry(std::shared_ptr<httpmgr::HttpRequest>, std::shared_ptr<httpmgr::HttpResponse>) override {
    ++retries;
    return true;
  }
  std::vector<int> stages;
  int retries = 0;

 private:
  bool allow_;
};

TEST_F(HttpManagerTest, InterceptorsRefuseOrRepeatABoundedNumberOfTimes) {
  Answer(server_, "/p", 500, "");
  Answer(server_, "/fine", 200, "");
  auto refusing = std::make_shared<Interceptor>(false);
  manager_->interceptors = {refusing};
  DataWrapper result = manager_->post(server_.Url(""), "/p", "", nullptr, nullptr);
  EXPECT_EQ(result.code, 1000007);
  EXPECT_EQ(result.msg, "Operation limited");
  // A refusal sends nothing, notifies only stage 3 and returns 1000007.
  EXPECT_EQ(refusing->stages, std::vector<int>{3});
  EXPECT_TRUE(server_.Requests().empty());

  auto repeating = std::make_shared<Interceptor>(true);
  manager_->interceptors = {repeating};
  result = manager_->post(server_.Url(""), "/p", "", nullptr, nullptr);
  // The 500 is offered for repetition each time, yet the manager stops at a bound and returns
  // 1000008.
  EXPECT_EQ(result.code, 1000008);
  EXPECT_EQ(result.msg, "network err");
  EXPECT_EQ(server_.Requests().size(), 4u);  // the first try and three repetitions
  // Each of the four tries notifies stages 0, 1 and 2 in order.
  EXPECT_EQ(repeating->stages, (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2}));

  result = manager_->post(server_.Url(""), "/fine", "", nullptr, nullptr);
  EXPECT_EQ(result.code, 0);
  // The count comes only from the four failed tries before; the last of them was asked too, though
  // no further try followed.
  EXPECT_EQ(repeating->retries, 4);  // a 200 is never offered for repetition
}

TEST(HttpManagerBare, WithoutTransportNothingIsSent) {
  httpmgr::HttpManager manager;
  auto request = manager.makeRequest("http://127.0.0.1:1", "/p", "");
  // With no client, runSync sends nothing and returns 1000002 "network err", while post on the
  // same manager returns code 0 with an empty msg.
  DataWrapper result = manager.runSync(request, nullptr, nullptr);
  EXPECT_EQ(result.code, 1000002);
  EXPECT_EQ(result.msg, "network err");
  result = manager.post("http://127.0.0.1:1", "/p", "", nullptr, nullptr);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.msg, "");
}
}  // namespace
