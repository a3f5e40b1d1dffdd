/*
 * Tests restclient::Connection against a local HTTPS server whose certificate is accepted only
 * through the CA file that the fixture installs. A successful get reports the status, the body as
 * raw bytes and the response headers. A transport failure puts a curl error number in code and its
 * message in body, with no headers. Without the right CA file, certificate verification refuses
 * the server.
 */
#include "restclient/connection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "http_server.h"
#include "temp_root.h"
#include "trusted_ca.h"

namespace {
// An HTTPS server on 127.0.0.1 whose certificate comes from a test CA that only ZVX_CA_FILE makes trusted.
class ConnectionTest : public zvxtest::RootTest {
 protected:
  // SetUp makes the test CA accepted for this root and TearDown forgets it, so each test starts
  // with verification passing and may drop the CA itself.
  void SetUp() override { zvxtest::TrustTestCa(root_.path()); }
  void TearDown() override { zvxtest::ForgetTestCa(); }

  zvxtest::HttpServer server_{zvxtest::HttpServer::Scheme::kHttps};
};

TEST_F(ConnectionTest, GetJoinsTheBaseUrlAndThePathAndCollectsTheHeaders) {
  server_.Handle("GET", "/api/v2/launcherpack/list",
                 [](const zvxtest::HttpRequest& request, zvxtest::HttpResponse& response) {
                   response.SetHeader("Content-Type", "application/json");
                   response.SetHeader("X-Request-Query", request.query);
                   // The body holds an embedded zero; the explicit length of 15 keeps it, so the
                   // check shows that the body is kept as bytes and not cut at the zero.
                   response.body = std::string("{\"code\":0}\0tail", 15);
                 });
  // The base URL is the server's root, and get appends the path with its query, which the handler
  // echoes back in a header.
  restclient::Connection connection(server_.Url(""));
  connection.SetTimeout(5);
  const restclient::Response response = connection.get("/api/v2/launcherpack/list?channel_name=ch");
  EXPECT_EQ(response.code, 200);
  EXPECT_EQ(response.body, std::string("{\"code\":0}\0tail", 15));
  EXPECT_EQ(response.headers.at("Content-Type"), "application/json");
  EXPECT_EQ(response.headers.at("X-Request-Query"), "channel_name=ch");
  // A Content-Length of 15 matches the full body, including the zero and the tail.
  EXPECT_EQ(response.headers.at("Content-Length"), "15");

  // The same connection serves a second request with fresh results.
  const restclient::Response missing = connection.get("/nothing");
  EXPECT_EQ(missing.code, 404);
  // The first response's header is absent here, so headers are not carried over from one request
  // to the next.
  EXPECT_EQ(missing.headers.count("X-Request-Query"), 0u);
}

TEST_F(ConnectionTest, TransportFailuresCarryTheErrorNumberAndText) {
  int closedPort = 0;
  {
    // A server started and destroyed in this scope leaves behind a port that it no longer serves,
    // which gives a connection failure.
    zvxtest::HttpServer gone;
    closedPort = gone.port();
  }
  struct Case {
    std::string url;
    int code;
    std::string text;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/", 7, "Couldn't connect to server"},
      {"gopherx://127.0.0.1/", 1, "Unsupported protocol"},
      {"", 3, "URL using bad/illegal format or missing URL"},
  };
  // Each case gets a fresh connection with an empty base URL, so the case URL is the whole
  // request; the expected numbers and texts are curl's error codes and messages.
  for (const auto& k : cases) {
    restclient::Connection connection("");
    connection.SetTimeout(5);
    const restclient::Response response = connection.get(k.url);
    EXPECT_EQ(response.code, k.code) << k.url;
    EXPECT_EQ(response.body, k.text) << k.url;
    EXPECT_TRUE(response.headers.empty()) << k.url;
  }
}

TEST_F(ConnectionTest, WithoutTheCaFileTheTestCertificateIsRefused) {
  if (zvxtest::UnderWine()) GTEST_SKIP() << zvxtest::kWineTls;
  const std::string caFile = zvxtest::TestCa::Get().WriteCaFile(root_.path());
  server_.Handle("GET", "/", [](const zvxtest::HttpRequest&, zvxtest::HttpResponse& response) {
    response.body = "secret";
  });
  // The CA file was written first so that it can be named later; trust is then dropped, so the
  // default store is used.
  zvxtest::ForgetTestCa();
  restclient::Connection connection(server_.Url("/"));
  connection.SetTimeout(5);
  const restclient::Response refused = connection.get("");
  EXPECT_EQ(refused.code, 60);  // the peer's certificate did not verify
  EXPECT_NE(refused.body, "secret");

  // A CA file without the test CA does not help either; the right one does.
  zvxtest::WriteHostFile(root_.path() + "/other-ca.pem", "not a certificate");
  // A CA file that holds no certificate leaves verification failing.
  zvxtest::SetEnv(restclient::kCaFileVariable, (root_.path() + "/other-ca.pem").c_str());
  EXPECT_NE(connection.get("").code, 200);
  // Once the variable names the test CA file, the same connection verifies, so the variable is
  // consulted after the connection was made.
  zvxtest::SetEnv(restclient::kCaFileVariable, caFile.c_str());
  EXPECT_EQ(connection.get("").body, "secret");
}
}  // namespace
