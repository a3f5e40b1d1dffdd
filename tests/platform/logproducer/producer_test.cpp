/*
 * Drives the log producer against the fake HTTPS log service. Each case builds a configuration the
 * way the client does, starts a producer whose credential callback points it at the test server,
 * adds logs, and waits for the send results that OnSendDone collects in g_sends. The fake
 * service's status and delay and the Issuer's endpoint choose the situation under test: missing or
 * refused credentials, a failing or slow service, or a full store. Persistent cases inspect the
 * store folder under the test root between producers started on the same files. SetUp clears
 * g_sends and trusts the test CA; TearDown destroys the producer before forgetting the CA.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "log_service.h"
#include "logproducer/log_producer.h"
#include "restclient/connection.h"
#include "temp_root.h"
#include "trusted_ca.h"

namespace {
using zvxtest::FakeLogService;
using zvxtest::WaitFor;

// The fake service checks signatures with this secret, and OnCredential hands out the same one.
// The persistent files are searched for it and for kToken to show that no credential is written to
// disk.
constexpr const char* kSecret = "the-access-key-secret";
constexpr const char* kToken = "the-security-token";
// A Windows-style path that OnC maps under the test root. StoreDir must name the host folder of
// this same file.
constexpr const char* kStorePath = "C:\\Users\\me\\ZVX\\chan\\alilog\\nsis\\client-sdk_log.dat";

// The arguments of one send-done callback, held in owned strings so they outlive the call.
struct SendDone {
  std::string logstore;
  int result;
  size_t logBytes;
  size_t compressedBytes;
  std::string requestId;
  std::string error;
};

std::mutex g_mutex;
std::vector<SendDone> g_sends;

// Runs on the producer's threads while tests read g_sends, hence the lock.
void OnSendDone(const char* logstore, int result, size_t logBytes, size_t compressedBytes,
                const char* requestId, const char* error) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_sends.push_back({logstore, result, logBytes, compressedBytes, requestId, error});
}

// What the credential callback hands out.
struct Issuer {
  std::string endpoint;
  std::string token = kToken;
  // Atomic because OnCredential increments it on a producer thread while the test reads it.
  std::atomic<int> calls{0};
};

// Counts every call. With an empty endpoint it returns without touching the config, so the
// producer keeps the empty credentials from Config; NothingIsSentWithoutCredentials relies on
// this. Otherwise it sets project "proj", which matches the route the fake service listens on.
void OnCredential(log_producer_config* config, void* user) {
  auto* issuer = static_cast<Issuer*>(user);
  ++issuer->calls;
  if (issuer->endpoint.empty()) return;
  log_producer_config_set_endpoint(config, issuer->endpoint.c_str());
  log_producer_config_set_project(config, "proj");
  log_producer_config_reset_security_token(config, "key-id", kSecret, issuer->token.c_str());
}

class ProducerTest : public zvxtest::RootTest {
 protected:
  void SetUp() override {
    // The environment must be initialised before any producer is created.
    ASSERT_EQ(log_producer_env_init(), 0);
    zvxtest::TrustTestCa(root_.path());
    // Every case starts with credentials that point at the HTTPS test server; a case may change
    // the endpoint before Start.
    issuer_.endpoint = server_.Url("");
    std::lock_guard<std::mutex> lock(g_mutex);
    // g_sends is global, so results left by an earlier case must be dropped.
    g_sends.clear();
  }
  void TearDown() override {
    // Stopping first lets destroy's final send attempts run while the test CA is still trusted.
    Stop();
    zvxtest::ForgetTestCa();
  }

  // A configuration as the log-service client makes it, with a placeholder endpoint and no credentials.
  log_producer_config* Config(bool persistent = true) {
    log_producer_config* config = create_log_producer_config();
    log_producer_config_set_logstore(config, "store");
    log_producer_config_set_endpoint(config, "http://placeholder.invalid");
    log_producer_config_set_project(config, "placeholder");
    // Empty credentials, so no upload can happen until OnCredential supplies real ones.
    log_producer_config_reset_security_token(config, "", "", "");
    log_producer_config_set_using_http(config, 1);
    log_producer_config_set_topic(config, "zek");
    log_producer_config_set_source(config, "src");
    log_producer_config_add_tag(config, "app_version", "1.0");
    log_producer_config_add_tag(config, "os_type", "pc");
    // A short packet time-out, so groups close and are sent soon after logs are added.
    log_producer_config_set_packet_timeout(config, 50);
    log_producer_config_set_persistent(config, persistent ? 1 : 0);
    log_producer_config_set_persistent_file_path(config, zvxtest::OnC(kStorePath).c_str());
    log_producer_config_set_persistent_force_flush(config, 1);
    return config;
  }

  void Start(log_producer_config* config) {
    // issuer_ is the user pointer passed to OnCredential. It is a member, so it outlives the
    // producer, which TearDown destroys.
    producer_ = create_log_producer(config, &OnSendDone, &OnCredential, &issuer_);
    ASSERT_NE(producer_, nullptr);
    client_ = get_log_producer_client(producer_, nullptr);
    ASSERT_NE(client_, nullptr);
  }
  void Stop() {
    // destroy_log_producer accepts null (ProducerConfig shows this), so TearDown may call Stop
    // after a case has already stopped.
    destroy_log_producer(producer_);
    producer_ = nullptr;
    client_ = nullptr;
  }
  int Add(const std::string& name) {
    // The 4 is the number of strings that follow: two key/value pairs.
    return log_producer_client_add_log(client_, 4, "event_name", name.c_str(), "custom_content", "{\"a\":1}");
  }
  static std::vector<SendDone> Sends() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_sends;
  }
  std::string StoreDir() const { return root_.driveC() + "/Users/me/ZVX/chan/alilog/nsis"; }

  // server_ must be declared before service_, which registers its handler on server_ while it is
  // constructed. Members are destroyed in reverse order, so service_ waits for its delayed
  // handlers while the server still exists.
  zvxtest::HttpServer server_{zvxtest::HttpServer::Scheme::kHttps};
  FakeLogService service_{server_, "proj", "store", kSecret};
  Issuer issuer_;
  log_producer* producer_ = nullptr;
  log_producer_client* client_ = nullptr;
};

TEST_F(ProducerTest, UploadsSignedCompressedGroupsAfterAskingForCredentials) {
  log_producer_config* config = Config();
  // With groups of 2 logs, three logs make two uploads: one with 2 logs and one with 1.
  log_producer_config_set_packet_log_count(config, 2);
  Start(config);
  for (const char* name : {"e1", "e2", "e3"}) EXPECT_EQ(Add(name), 0);
  ASSERT_TRUE(WaitFor([this] { return service_.LogCount() == 3; }));
  ASSERT_TRUE(WaitFor([] { return Sends().size() == 2; }));
  // The credentials from the first call are reused for the second upload.
  EXPECT_EQ(issuer_.calls, 1);

  const auto uploads = service_.Uploads();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].group["logs"].size(), 2u);
  EXPECT_EQ(uploads[1].group["logs"].size(), 1u);
  for (const auto& upload : uploads) {
    EXPECT_TRUE(upload.signatureOk);
    EXPECT_EQ(upload.accessKeyId, "key-id");
    EXPECT_EQ(upload.securityToken, kToken);
    EXPECT_EQ(upload.group["topic"], "zek");
    EXPECT_EQ(upload.group["source"], "src");
    EXPECT_EQ(upload.group["tags"], nlohmann::json::parse(R"([["app_version","1.0"],["os_type","pc"]])"));
  }
  EXPECT_EQ(uploads[0].group["logs"][1]["contents"],
            nlohmann::json::parse(R"([["event_name","e2"],["custom_content","{\"a\":1}"]])"));
  const auto sends = Sends();
  EXPECT_EQ(sends[0].logstore, "store");
  EXPECT_EQ(sends[0].result, logproducer::kOk);
  // The fake service numbers its answers by how many uploads it has stored, so the first upload
  // gets "req-1".
  EXPECT_EQ(sends[0].requestId, "req-1");
  EXPECT_GT(sends[0].logBytes, 0u);
  EXPECT_GT(sends[0].compressedBytes, 0u);
  EXPECT_EQ(sends[0].error, "");
  // Everything was uploaded: only the checkpoint file is left.
  Stop();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(StoreDir()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"client-sdk_log.dat"});
}

// Strips the scheme, so every case below reaches the same host and port.
TEST_F(ProducerTest, TransportIsAlwaysVerifiedHttps) {
  const std::string hostPort = server_.Url("").substr(std::string("https://").size());
  struct Case {
    std::string endpoint;
    bool withCa;
    int result;
  } cases[] = {
      {"http://" + hostPort, true, logproducer::kOk},
      {hostPort, true, logproducer::kOk},
      {"https://" + hostPort + "/", true, logproducer::kOk},
      {"https://" + hostPort, false, logproducer::kNetworkError},
  };
  for (const auto& c : cases) {
    // Without the test CA the system store is used, which does not trust the test server.
    if (!c.withCa) {
      // GTEST_SKIP ends the whole test. The case without the CA is listed last, so the earlier
      // cases have already run.
      if (zvxtest::UnderWine()) GTEST_SKIP() << zvxtest::kWineTls;
      zvxtest::ForgetTestCa();
    }
    issuer_.endpoint = c.endpoint;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      g_sends.clear();
    }
    // Not persistent, so no stored logs carry over from one case to the next.
    Start(Config(false));
    EXPECT_EQ(Add("e"), 0);
    ASSERT_TRUE(WaitFor([] { return !Sends().empty(); })) << c.endpoint;
    EXPECT_EQ(Sends()[0].result, c.result) << c.endpoint;
    Stop();
  }
}

TEST_F(ProducerTest, UnauthorisedAnswerAsksForNewCredentials) {
  // Every upload is refused until the status is reset below.
  service_.SetStatus(401);
  Start(Config(false));
  EXPECT_EQ(Add("e"), 0);
  ASSERT_TRUE(WaitFor([] { return !Sends().empty(); }));
  EXPECT_EQ(Sends()[0].result, logproducer::kUnauthorized);
  service_.SetStatus(200);
  // The producer keeps trying after the refusal; this waits for a send that succeeds.
  ASSERT_TRUE(WaitFor([] { return Sends().back().result == logproducer::kOk; }));
  // Once before the first send (no token), once after the refusal.
  EXPECT_GE(issuer_.calls, 2);
  // Each upload, refused or accepted, carries the single log, so the service holds one log per
  // send result.
  EXPECT_EQ(service_.LogCount(), Sends().size());
}

TEST_F(ProducerTest, NothingIsSentWithoutCredentials) {
  issuer_.endpoint.clear();
  Start(Config(false));
  EXPECT_EQ(Add("e"), 0);
  ASSERT_TRUE(WaitFor([] { return !Sends().empty(); }));
  EXPECT_EQ(Sends()[0].result, logproducer::kNoCredentials);
  EXPECT_GE(issuer_.calls, 1);
  // The server saw no request at all, not even a refused one.
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(ProducerTest, LogsSurviveInPersistentFilesWithoutSecrets) {
  // Refusing every upload keeps the logs in the persistent files.
  service_.SetStatus(503);
  Start(Config());
  for (const char* name : {"kept1", "kept2", "kept3"}) EXPECT_EQ(Add(name), 0);
  ASSERT_TRUE(WaitFor([] { return !Sends().empty(); }));
  Stop();
  std::string stored;
  for (const auto& entry : std::filesystem::directory_iterator(StoreDir()))
    stored += zvxtest::ReadHostFile(entry.path().string());
  EXPECT_NE(stored.find("kept3"), std::string::npos);
  for (const char* secret : {kSecret, kToken}) EXPECT_EQ(stored.find(secret), std::string::npos);
  EXPECT_TRUE(zvxtest::NamesWithBackslash(root_.path()).empty());

  // The next producer on the same files uploads them once, in order, and then new logs after them.
  service_.SetStatus(200);
  // LogCount includes the uploads that were refused with 503. A rise of exactly 4 therefore means
  // the three kept logs and "new" are each uploaded once more.
  const size_t before = service_.LogCount();
  Start(Config());
  EXPECT_EQ(Add("new"), 0);
  ASSERT_TRUE(WaitFor([&] { return service_.LogCount() == before + 4; }));
  std::vector<std::string> names;
  for (const auto& upload : service_.Uploads())
    if (upload.group.is_object())
      for (const auto& log : upload.group["logs"]) names.push_back(log["contents"][0][1]);
  EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()),
            (std::vector<std::string>{"kept1", "kept2", "kept3", "new"}));
  // Nothing is sent again: destroying gives anything still pending its attempt before it returns.
  Stop();
  // A third producer on the same files has nothing left to send, so the count stays the same.
  Start(Config());
  Stop();
  EXPECT_EQ(service_.LogCount(), before + 4);
}

TEST_F(ProducerTest, AddingIsRefusedPastTheLimits) {
  EXPECT_EQ(log_producer_client_add_log(nullptr, 2, "k", "v"), logproducer::kInvalid);
  // With no endpoint nothing can be sent, so added logs pile up until the 200-byte buffer limit
  // refuses one.
  issuer_.endpoint.clear();
  log_producer_config* config = Config();
  log_producer_config_set_max_buffer_limit(config, 200);
  Start(config);
  int added = 0;
  int last = 0;
  // Stops at the first refusal, after at most 20 attempts.
  for (int i = 0; i < 20 && last == 0; ++i) {
    last = Add("e");
    added += last == 0 ? 1 : 0;
  }
  EXPECT_EQ(last, logproducer::kBufferFull);
  EXPECT_GT(added, 0);
  // Three strings cannot form key/value pairs.
  EXPECT_EQ(log_producer_client_add_log(client_, 3, "k", "v", "x"), logproducer::kInvalid);
  Stop();

  // This producer opens the same persistent files, which already hold more than 2 logs.
  config = Config();
  log_producer_config_set_persistent_max_log_count(config, 2);
  Start(config);
  // The store still holds the logs added above: it is full at once.
  EXPECT_EQ(Add("e"), logproducer::kStoreFull);
}

TEST_F(ProducerTest, AFullStoreRefusesLogsAndLosesNoneItAccepted) {
  // Records of these logs are 67 bytes: three fill a file of 200 bytes.
  struct Case {
    const char* limit;
    int32_t maxLogs, maxFiles, fileSize;
    int accepted;
  } cases[] = {
      {"log count", 4, 10, 1 << 20, 4},
      {"file count at the file size", 0, 2, 200, 6},
  };
  for (const auto& c : cases) {
    // Each case starts with an empty store.
    std::filesystem::remove_all(StoreDir());
    service_.SetStatus(503);
    // Delivered counts only logs answered 200, so the refused attempts in this case do not move
    // this offset.
    const size_t before = service_.Delivered("event_name").size();
    log_producer_config* config = Config();
    log_producer_config_set_persistent_max_log_count(config, c.maxLogs);
    log_producer_config_set_persistent_max_file_count(config, c.maxFiles);
    log_producer_config_set_persistent_max_file_size(config, c.fileSize);
    Start(config);
    std::vector<std::string> accepted;
    int refused = 0;
    for (int i = 0; i < 10; ++i) {
      const std::string name = "e" + std::to_string(i);
      const int result = Add(name);
      if (result == 0) accepted.push_back(name);
      refused += result == logproducer::kStoreFull ? 1 : 0;
    }
    EXPECT_EQ(static_cast<int>(accepted.size()), c.accepted) << c.limit;
    EXPECT_EQ(refused, 10 - c.accepted) << c.limit;

    // Every log accepted arrives once the service is up, in order, and none that was refused.
    service_.SetStatus(200);
    ASSERT_TRUE(WaitFor([&] { return service_.Delivered("event_name").size() == before + accepted.size(); }))
        << c.limit;
    const auto delivered = service_.Delivered("event_name");
    EXPECT_EQ(std::vector<std::string>(delivered.begin() + static_cast<long>(before), delivered.end()),
              accepted)
        << c.limit;
    // The store has room again.
    ASSERT_TRUE(WaitFor([this] { return Add("again") == 0; })) << c.limit;
    Stop();
  }
}

TEST_F(ProducerTest, DestroySendsWhatIsPendingWithinItsDeadline) {
  struct Case {
    const char* service;
    int status;
    std::chrono::milliseconds delay;
    bool delivered;  // by the time destroy returns
  } cases[] = {
      {"up", 200, std::chrono::milliseconds(0), true},
      {"failing", 503, std::chrono::milliseconds(0), false},
      {"too slow", 200, std::chrono::milliseconds(3000), false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(StoreDir());
    service_.SetStatus(c.status);
    service_.SetDelay(c.delay);
    const size_t before = service_.Delivered("event_name").size();
    log_producer_config* config = Config();
    // No group closes by itself: only destroy packs the open one.
    log_producer_config_set_packet_timeout(config, 60000);
    Start(config);
    for (const char* name : {"last1", "last2", "last3"}) EXPECT_EQ(Add(name), 0);
    const auto start = std::chrono::steady_clock::now();
    Stop();
    const auto took = std::chrono::steady_clock::now() - start;
    // The 2600 ms bound is below the 3000 ms delay of the slow case, so destroy must return
    // without waiting for that answer.
    EXPECT_LT(took, std::chrono::milliseconds(2600)) << c.service;
    // The slow upload is recorded only after its delay, so at this point it is not counted.
    EXPECT_EQ(service_.Delivered("event_name").size(), before + (c.delivered ? 3 : 0)) << c.service;

    // What was not sent stays in the store and goes with the next run.
    service_.SetStatus(200);
    service_.SetDelay(std::chrono::milliseconds(0));
    // The default configuration sends what the store still holds.
    Start(Config());
    // The delayed 200 from the slow case may arrive later and deliver the three logs a second
    // time, hence >= and the check on the last three only.
    ASSERT_TRUE(WaitFor([&] { return service_.Delivered("event_name").size() >= before + 3; })) << c.service;
    const auto delivered = service_.Delivered("event_name");
    EXPECT_EQ(std::vector<std::string>(delivered.end() - 3, delivered.end()),
              (std::vector<std::string>{"last1", "last2", "last3"}))
        << c.service;
    Stop();
  }
}

TEST(ProducerConfig, InvalidConfigurationMakesNoProducer) {
  log_producer_config* config = create_log_producer_config();
  log_producer_config_set_logstore(config, "store");
  // Only a log store is set, with no endpoint or project, and create refuses to make a producer.
  // The null calls that follow must be accepted without effect.
  EXPECT_EQ(create_log_producer(config, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(get_log_producer_client(nullptr, nullptr), nullptr);
  destroy_log_producer(nullptr);
}
}  // namespace
