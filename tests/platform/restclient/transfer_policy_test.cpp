// The trust every curl client takes from the shared transfer policy: verification always on, the CA file
// the code gives before the one a test build's environment names, the system's store when there is neither.
#include "restclient/transfer_policy.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "http_server.h"
#include "restclient/test_ca_file.h"
#include "temp_root.h"

namespace {
class TransferPolicyTest : public zvxtest::RootTest {
 protected:
  void TearDown() override { zvxtest::SetEnv(restclient::kCaFileVariable, nullptr); }

  // One GET under the policy; the transfer's result, the body in `body`.
  CURLcode Get(const std::string& caFile, std::string& body) {
    CURL* curl = curl_easy_init();
    EXPECT_NE(curl, nullptr);
    const std::string url = server_.Url("/");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    EXPECT_EQ(restclient::ApplyTransferPolicy(curl, url, false, false, caFile), CURLE_OK);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return result;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
  }

  zvxtest::HttpServer server_{zvxtest::HttpServer::Scheme::kHttps};
};

TEST_F(TransferPolicyTest, TheCodesCaFileComesFirstThenATestBuildsThenTheSystemStore) {
  if (zvxtest::UnderWine()) GTEST_SKIP() << zvxtest::kWineTls;
  server_.Handle("GET", "/", [](const zvxtest::HttpRequest&, zvxtest::HttpResponse& response) {
    response.body = "secret";
  });
  const std::string testCa = zvxtest::TestCa::Get().WriteCaFile(root_.path());
  const std::string otherCa = root_.path() + "/other-ca.pem";
  zvxtest::WriteHostFile(otherCa, "not a certificate");
  const struct Case {
    const char* what;
    std::string given;        // the CA file the code sets
    const char* environment;  // what the test build's environment names
    bool trusted;
  } cases[] = {
      {"neither: the system's store, which lacks the test CA", "", nullptr, false},
      {"the code's file", testCa, nullptr, true},
      {"the environment's file", "", testCa.c_str(), true},
      {"the code's file wins over the environment's", testCa, otherCa.c_str(), true},
      {"the code's file wins, even when the environment's would pass", otherCa, testCa.c_str(), false},
  };
  for (const Case& c : cases) {
    zvxtest::SetEnv(restclient::kCaFileVariable, c.environment);
    std::string body;
    const CURLcode result = Get(c.given, body);
    if (c.trusted) {
      EXPECT_EQ(result, CURLE_OK) << c.what << ": " << curl_easy_strerror(result);
      EXPECT_EQ(body, "secret") << c.what;
    } else {
      EXPECT_NE(result, CURLE_OK) << c.what;
      EXPECT_NE(body, "secret") << c.what;
    }
  }
}
}  // namespace
