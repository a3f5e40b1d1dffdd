/*
 * Tests the credential requester SLSClientAuth against a local HTTP server that answers the token
 * path: how a request is signed and sent, which answer documents are accepted, and how an accepted
 * answer is cached and reused. It also covers how missing parts or bad input end a run. The
 * AuthTest fixture wires a fresh requester to its own HttpManager, DataSpec and SLSConf, points
 * the host at the server and installs a good answer before each case. Answer replaces the server's
 * handler, Run calls auth once and records whether and how the callback fired, and Sent counts the
 * requests the server saw. Cases may change reuse_window_ms_ or the shared parts between calls to
 * Run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "deep_nesting.h"
#include "http_server.h"
#include "httpmanager/core/http_client_curl.h"
#include "httpmanager/core/http_manager.h"
#include "log_capture.h"
#include "temp_root.h"
#include "vkn/common/conf/conf.h"
#include "vkn/common/utils/text.h"
#include "vkn/sls/core/sls_client_auth.h"

namespace {
using vkn::sls::SLSAuthReq;
using vkn::sls::SLSAuthRes;
using vkn::sls::SLSClientAuth;

// A 32-character signing key; the tests expect it in the request body and in the signed text, but
// never in the log.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";
// An answer with every credential field set; later cases compare the parsed SLSAuthRes field by
// field against these values.
constexpr const char* kGood =
    R"({"access_key_id":"id1","access_key_secret":"secret1","endpoint":"https://127.0.0.1:1",)"
    R"("project":"proj","logstore":"store","sdk_error_logstore":"errstore","security_token":"token1",)"
    R"("expiration_seconds":3600,"expiration_utc":1700000000000})";

// Holds what one call to auth produced: calls counts callback invocations, so 0 means the run
// ended without calling back, and answer holds the SLSAuthRes passed in last.
struct Outcome {
  int calls = 0;
  bool ok = false;
  SLSAuthRes answer;
};

class AuthTest : public zvxtest::RootTest {
 protected:
  // The requester reads os_type from the process-wide Conf, the app id, channel and language from
  // the DataSpec, and host, path, key and user agent from SLSConf, so all of them are set before
  // any Run.
  void SetUp() override {
    vkn::Conf::getInstance()->os_type = "win";
    http_->client = std::make_shared<httpmgr::HttpClientCurl>();
    spec_->common.app_id = "12345";
    spec_->tags.channel_id = "self-corvane-1";
    spec_->tags.language = "en";
    conf_->host = server_.Url("");
    conf_->token_path = vkn::kSdkSlsTokenPath;
    conf_->key = kKey;
    conf_->user_agent = "ZVX/v1.2.3";
    // The requester's members are assigned directly; the fixture keeps its own shared_ptrs so a
    // case can edit or drop a part between runs.
    auth_->http_manager_ = http_;
    auth_->data_spec_ = spec_;
    auth_->conf_ = conf_;
    Answer(200, kGood);
  }

  // The lambda captures status and body by value, so the handler stays valid after the caller's
  // strings are gone.
  void Answer(int status, const std::string& body) {
    server_.Handle("POST", vkn::kSdkSlsTokenPath,
                   [status, body](const zvxtest::HttpRequest&, zvxtest::HttpResponse& response) {
                     response.status = status;
                     response.body = body;
                   });
  }

  // The Outcome is read as soon as auth returns, so these tests rely on the callback having run by
  // then, or not at all.
  Outcome Run() {
    Outcome outcome;
    auth_->auth([&outcome](bool ok, SLSAuthRes answer) {
      ++outcome.calls;
      outcome.ok = ok;
      outcome.answer = std::move(answer);
    });
    return outcome;
  }

  // Counts every request the server received, including those of earlier Run calls in the same
  // case.
  size_t Sent() const { return server_.Requests().size(); }

  zvxtest::HttpServer server_;
  std::shared_ptr<httpmgr::HttpManager> http_ = std::make_shared<httpmgr::HttpManager>();
  std::shared_ptr<vkn::sls::DataSpec> spec_ = std::make_shared<vkn::sls::DataSpec>();
  std::shared_ptr<vkn::sls::SLSConf> conf_ = std::make_shared<vkn::sls::SLSConf>();
  // Each case gets a fresh requester, so its cache starts empty; the process-wide instance from
  // getInstance is not used here.
  std::shared_ptr<SLSClientAuth> auth_ = std::make_shared<SLSClientAuth>();
};

TEST(AuthSign, SignatureCoversThePercentEncodedParameterText) {
  SLSAuthReq request;
  request.app_id = 7;
  request.channel_id = "ch";
  request.lang = "en";
  request.os_type = "win";
  request.key = kKey;
  // signRequest fills nonce_str and sign; the nonce must be 16 characters of digits and capital
  // letters.
  ASSERT_TRUE(request.signRequest());
  ASSERT_EQ(request.nonce_str.size(), 16u);
  for (char c : request.nonce_str) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) << c;
  // The signed text is the parameters in key order, each joined as k=v with &, with version left
  // empty and key appended last. It is percent-encoded as a whole, so = becomes %3D and & becomes
  // %26, and the MD5 of that text in upper-case hex is the sign.
  const std::string encoded = "app_id%3D7%26channel_id%3Dch%26lang%3Den%26nonce_str%3D" + request.nonce_str +
                              "%26os_type%3Dwin%26version%3D%26key%3D" + kKey;
  std::string expected = vkn::Md5Hex(encoded);
  for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(request.sign, expected);

  // Each signing draws a new nonce, so two signings in a row differ.
  const std::string first = request.nonce_str;
  ASSERT_TRUE(request.signRequest());
  EXPECT_NE(request.nonce_str, first);

  // An app id of 0 makes signRequest fail and leaves the sign copied from request untouched.
  SLSAuthReq unsigned_request = request;
  unsigned_request.app_id = 0;
  EXPECT_FALSE(unsigned_request.signRequest());
  EXPECT_EQ(unsigned_request.sign, request.sign);
}

// ParseAppId reads a leading integer the way string-to-int does: leading blanks and a plus sign
// are skipped, trailing text stops the number, and empty input gives 0.
TEST(AuthSign, AppIdIsConvertedLikeStringToInt) {
  const std::pair<std::string, uint32_t> cases[] = {
      {"", 0}, {"0", 0}, {"12345", 12345}, {"  42x", 42}, {"+9", 9}};
  for (const auto& c : cases) EXPECT_EQ(vkn::sls::ParseAppId(c.first), c.second) << c.first;
}

TEST_F(AuthTest, RequestBodyAndHeaders) {
  // A blank in the channel id shows that the body keeps it raw while the signature covers it
  // encoded.
  spec_->tags.channel_id = "a b";
  const Outcome outcome = Run();
  EXPECT_TRUE(outcome.ok);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.Header("User-Agent"), "ZVX/v1.2.3");
  EXPECT_EQ(request.Header("Content-Type"), "application/json; charset=utf-8");
  // Content-Length must match the number of body bytes the server actually received.
  EXPECT_EQ(request.Header("Content-Length"), std::to_string(request.body.size()));
  // The body must start with app_id as a bare number and the channel id verbatim.
  EXPECT_EQ(request.body.rfind(R"({"app_id":12345,"channel_id":"a b","key":")", 0), 0u) << request.body;
  const auto body = nlohmann::json::parse(request.body);
  std::vector<std::string> keys;
  for (const auto& item : body.items()) keys.push_back(item.key());
  // nlohmann::json keeps object keys sorted, so this checks only the set of keys; the order on the
  // wire is checked only by the prefix test above.
  EXPECT_EQ(keys, (std::vector<std::string>{"app_id", "channel_id", "key", "lang", "nonce_str", "os_type",
                                            "sign", "version"}));
  EXPECT_EQ(body["os_type"], "win");
  EXPECT_EQ(body["key"], kKey);
  // The signature was made over the blank as "%20".
  SLSAuthReq check;
  check.app_id = 12345;
  check.channel_id = "a b";
  check.lang = "en";
  check.os_type = "win";
  check.key = kKey;
  // Rebuilding the request with the nonce the server received lets the test recompute the sign it
  // expects.
  check.nonce_str = body["nonce_str"];
  // signText gives the unencoded parameter text; once encoded, the channel must appear as a%20b,
  // as the next line checks.
  std::string expected = vkn::Md5Hex(vkn::UrlEncode(check.signText(), ""));
  EXPECT_NE(vkn::UrlEncode(check.signText(), "").find("a%20b"), std::string::npos);
  for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(body["sign"], expected);
}

// Each row gives the expected callback count, flag and token. There are 0 calls when the envelope
// reports a nonzero code with a msg or message text, when the status is not 200, or when the body
// is not a JSON object. There is 1 call with false when the answer parses but is refused or has no
// security token.
TEST_F(AuthTest, AnswerDocuments) {
  struct Case {
    int status;
    std::string body;
    int calls;
    bool ok;
    std::string token;
  } cases[] = {
      {200, kGood, 1, true, "token1"},
      {200, R"({"error":null,"security_token":"t2"})", 1, true, "t2"},
      {200, R"({"result":{"code":0,"msg":"fine"},"security_token":"t3"})", 1, true, "t3"},
      {200, R"({"error":{"code":1,"msg":"refused"},"security_token":"t4"})", 0, false, ""},
      {200, R"({"error":{"code":2,"message":"refused"}})", 0, false, ""},
      {200, R"({"result":{"code":3,"msg":"refused"},"security_token":"t5"})", 0, false, ""},
      // A refusal without a text, or an answer without credentials, is refused: nothing is cached.
      {200, R"({"error":{"code":5},"security_token":"t6"})", 1, false, ""},
      {200, R"({"error":{"code":5}})", 1, false, ""},
      {200, R"({"error":null,"endpoint":"https://127.0.0.1:1"})", 1, false, ""},
      {200, R"({"error":"refused","security_token":"t7"})", 1, false, ""},
      {200, "{}", 1, false, ""},
      {200, "not json", 0, false, ""},
      {200, "[1,2]", 0, false, ""},
      {500, kGood, 0, false, ""},
  };
  // A window of 0 stops reuse, so every row sends its own request instead of getting an earlier
  // row's cached answer.
  auth_->reuse_window_ms_ = 0;
  for (const auto& c : cases) {
    Answer(c.status, c.body);
    const Outcome outcome = Run();
    EXPECT_EQ(outcome.calls, c.calls) << c.body;
    EXPECT_EQ(outcome.ok, c.ok) << c.body;
    EXPECT_EQ(outcome.answer.security_token, c.token) << c.body;
  }
  // A good answer is sent once more after the loop, to check that every field of kGood reaches
  // SLSAuthRes.
  Answer(200, kGood);
  const Outcome good = Run();
  EXPECT_EQ(good.answer.access_key_id, "id1");
  EXPECT_EQ(good.answer.endpoint, "https://127.0.0.1:1");
  EXPECT_EQ(good.answer.project, "proj");
  EXPECT_EQ(good.answer.logstore, "store");
  EXPECT_EQ(good.answer.sdk_error_logstore, "errstore");
  EXPECT_EQ(good.answer.expiration_seconds, 3600);
  EXPECT_EQ(good.answer.expiration_utc, 1700000000000);
}

// A number that does not fit its field refuses the answer: never a made-up expiry or error code. A floating
// value that fits is truncated.
TEST_F(AuthTest, NumbersThatDoNotFitTheirFieldRefuseTheAnswer) {
  // Each row pairs a body with the expected callback count, flag and parsed expiry fields;
  // 4294967296 is 2^32, which cannot fit the int32_t expiration_seconds.
  const struct {
    std::string body;
    int calls;
    bool ok;
    int32_t seconds;
    int64_t utc;
  } cases[] = {
      {R"({"security_token":"t","expiration_utc":1e300})", 1, false, 0, 0},
      {R"({"security_token":"t","expiration_utc":-1234567890123456789012345})", 1, false, 0, 0},
      {R"({"security_token":"t","expiration_seconds":1234567890123456789012345})", 1, false, 0, 0},
      {R"({"security_token":"t","expiration_seconds":4294967296})", 1, false, 0, 0},
      {R"({"security_token":"t","error":{"code":1e300}})", 1, false, 0, 0},
      {R"({"security_token":"t","error":null,"expiration_seconds":3600.9,"expiration_utc":1.7e12})", 1, true,
       3600, 1700000000000},
      // The envelope's own codes: a failure, as for a body that is not JSON.
      {R"({"error":{"code":1234567890123456789012345,"msg":"m"},"security_token":"t"})", 0, false, 0, 0},
      {R"({"error":{"code":-1e300,"message":"m"}})", 0, false, 0, 0},
      {R"({"result":{"code":1e300,"msg":"m"},"security_token":"t"})", 0, false, 0, 0},
  };
  auth_->reuse_window_ms_ = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Answer(200, c.body);
    const Outcome outcome = Run();
    EXPECT_EQ(outcome.calls, c.calls);
    EXPECT_EQ(outcome.ok, c.ok);
    // Expiry fields are compared for refusals too, so a refused answer must carry zeros; the
    // fitting row checks that 3600.9 became 3600 and 1.7e12 became 1700000000000.
    EXPECT_EQ(outcome.answer.expiration_seconds, c.seconds);
    EXPECT_EQ(outcome.answer.expiration_utc, c.utc);
  }
}

// An answer nested far deeper than any document is no JSON, whatever its status: a failure, and nothing
// (the answer handler, the log's masking) recurses through it on a thread with Windows' default stack.
TEST_F(AuthTest, AnAnswerNestedTooDeepIsAFailure) {
  for (const int status : {200, 500}) {
    SCOPED_TRACE(status);
    Answer(status, R"({"security_token":"t","deep":)" + zvxtest::NestedArrays(20000, "0") + "}");
    Outcome outcome;
    // The assertion requires the run to complete on that stack; outcome is written by reference
    // from inside it.
    ASSERT_TRUE(zvxtest::RunOnStack(zvxtest::kDefaultWindowsStack, [&] { outcome = Run(); }));
    EXPECT_EQ(outcome.calls, 0);
  }
}

TEST_F(AuthTest, AcceptedAnswerIsReusedWithinTheWindowOnly) {
  // The window runs on the monotonic clock, which the test moves by hand; the clock also runs on its own,
  // so "within" keeps half a second of it in hand, while "past" is exact.
  zvxtest::LogCapture log;
  // The default window is 5000 ms; the steps below move the clock by 4500, 4500 and 5000 ms.
  ASSERT_EQ(auth_->reuse_window_ms_, 5000);
  EXPECT_TRUE(Run().ok);
  zvxtest::PassTime(std::chrono::milliseconds(4500));
  const Outcome reused = Run();
  EXPECT_TRUE(reused.ok);
  EXPECT_EQ(reused.answer.security_token, "token1");
  // Still one request: the run 4500 ms later got the cached token1 without contacting the server.
  EXPECT_EQ(Sent(), 1u);
  EXPECT_TRUE(log.Has(timber::kVerbose, "reuse auth res"));
  // The reuse released the gate again: the window starts anew.
  zvxtest::PassTime(std::chrono::milliseconds(4500));
  // This run comes 9000 ms after the only request, yet it is still served from cache, because the
  // window is counted from the reuse at 4500 ms.
  EXPECT_TRUE(Run().ok);
  EXPECT_EQ(Sent(), 1u);
  zvxtest::PassTime(std::chrono::milliseconds(5000));
  // A full 5000 ms after the last reuse is past the window, so a second request goes out.
  EXPECT_TRUE(Run().ok);
  EXPECT_EQ(Sent(), 2u);

  // A failed run clears the valid flag: the next one asks again at once.
  zvxtest::PassTime(std::chrono::milliseconds(5000));
  // A 503 ends the run with no callback and is the third request; the good answer that follows is
  // the fourth, because the failure left nothing to reuse.
  Answer(503, "");
  EXPECT_EQ(Run().calls, 0);
  Answer(200, kGood);
  EXPECT_TRUE(Run().ok);
  EXPECT_EQ(Sent(), 4u);
}

TEST_F(AuthTest, RefusalsAreNeverReused) {
  zvxtest::LogCapture log;
  // A 60000 ms window is long enough that only a refusal or a refused key id can cause a new
  // request.
  auth_->reuse_window_ms_ = 60000;
  // A refused answer is not cached: the next run, within the window, asks again.
  Answer(200, R"({"error":{"code":5},"security_token":"t6"})");
  EXPECT_FALSE(Run().ok);
  Answer(200, kGood);
  EXPECT_TRUE(Run().ok);
  EXPECT_EQ(Sent(), 2u);

  // Credentials the log service refused are not handed back from the cache; others are.
  struct Case {
    // The key id the caller reports as refused by the log service; nullopt means none.
    std::optional<std::string> refusedKeyId;
    size_t sent;
  } cases[] = {
      {std::nullopt, 2u}, {std::string("other-id"), 2u}, {std::string("id1"), 3u}, {std::nullopt, 3u}};
  // Trace: with no refused id, and with other-id, the cache is reused and Sent stays 2. Passing
  // id1, which matches the cached access_key_id, forces a third request. A later run without a
  // refused id reuses that new answer, so Sent stays 3.
  for (const auto& c : cases) {
    Outcome outcome;
    auth_->auth(
        [&outcome](bool ok, SLSAuthRes answer) {
          ++outcome.calls;
          outcome.ok = ok;
          outcome.answer = std::move(answer);
        },
        c.refusedKeyId);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.answer.security_token, "token1");
    EXPECT_EQ(Sent(), c.sent) << c.refusedKeyId.value_or("none");
  }
}

TEST_F(AuthTest, ConcurrentRunsShareOneRequest) {
  std::vector<Outcome> outcomes(4);
  std::vector<std::thread> threads;
  // Four threads call auth at once; one request reaching the server, with token1 in all four
  // callbacks, shows that the runs share one answer.
  for (auto& outcome : outcomes) threads.emplace_back([this, &outcome] { outcome = Run(); });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(Sent(), 1u);
  for (const auto& outcome : outcomes) {
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.answer.security_token, "token1");
  }
}

TEST_F(AuthTest, InvalidRequestHandsBackTheStaleCache) {
  zvxtest::LogCapture log;
  // With no reuse window every run would ask again, so a Sent count of 1 at the end shows the
  // later runs stopped before sending.
  auth_->reuse_window_ms_ = 0;
  ASSERT_TRUE(Run().ok);
  // An empty app id and "0" both parse to 0, so the request cannot be signed; the callback still
  // fires once, with false and the stale cached token1.
  for (const char* appId : {"", "0"}) {
    spec_->common.app_id = appId;
    const Outcome outcome = Run();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.answer.security_token, "token1");
  }
  spec_->common.app_id = "12345";
  // An empty host also ends the run with false and without a request.
  conf_->host.clear();
  EXPECT_FALSE(Run().ok);
  EXPECT_EQ(Sent(), 1u);
  EXPECT_TRUE(log.Has(timber::kVerbose, "invalid auth res"));
}

TEST_F(AuthTest, MissingPartsEndTheRunWithoutCallback) {
  // Returns only the callback count, since these runs test only whether the callback fired.
  auto run = [this] { return Run().calls; };
  // The test expects the requester to notice the part is gone once the fixture lets go of it, so
  // the run ends with no callback.
  spec_.reset();
  EXPECT_EQ(run(), 0);
  // The gate was released: a later run with the parts back goes through.
  spec_ = std::make_shared<vkn::sls::DataSpec>();
  spec_->common.app_id = "1";
  auth_->data_spec_ = spec_;
  // With a fresh DataSpec given to the requester, the run calls back again and sends the one
  // request.
  EXPECT_EQ(run(), 1);
  // Dropping the HttpManager, with reuse turned off so the cache cannot answer, makes the run end
  // without a callback or a request.
  http_.reset();
  auth_->reuse_window_ms_ = 0;
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(Sent(), 1u);
}

TEST_F(AuthTest, SecretsNeverReachTheLog) {
  zvxtest::LogCapture log;
  ASSERT_TRUE(Run().ok);
  // Both verbose lines must be written, yet no captured record may contain the key, the access key
  // secret or the security token.
  EXPECT_TRUE(log.Has(timber::kVerbose, "sls auth = "));
  EXPECT_TRUE(log.Has(timber::kVerbose, "authVo = "));
  for (const auto& record : log.Records()) {
    for (const char* secret : {kKey, "secret1", "token1"})
      EXPECT_EQ(record.second.find(secret), std::string::npos) << record.second;
  }
}

TEST(AuthInstance, OneInstanceForEveryThread) {
  std::vector<std::shared_ptr<SLSClientAuth>> seen(4);
  std::vector<std::thread> threads;
  // getInstance called from four threads at once must return the same non-null instance to all of
  // them.
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = SLSClientAuth::getInstance(); });
  for (auto& thread : threads) thread.join();
  for (const auto& instance : seen) EXPECT_EQ(instance, seen[0]);
  EXPECT_NE(seen[0], nullptr);
}
}  // namespace
