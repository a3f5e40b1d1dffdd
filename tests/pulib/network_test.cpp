/*
 * Tests the network helpers: file names taken from download URLs, host replacement in URLs, the
 * millisecond tick, the GET helper and the connectivity check. The GET tests run against a local
 * HTTPS server whose certificate comes from a test CA; the CA file is named through an environment
 * variable set before each test and cleared after it. The connectivity test sets what the network
 * list manager and WinINet report through the machine file, so each case writes that file before
 * asking. The manager is only asked while COM is initialised on the thread.
 */
#include "pulib/Network.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "http_server.h"
#include "restclient/test_ca_file.h"
#include "temp_root.h"
#include "win32/windows.h"

namespace {
// The name is what follows the last "/", with a trailing query dropped. Anything that could act as
// a path, a drive or stream form, a reserved device name, a trailing dot or space, or a character
// Windows forbids in names yields an empty string. COM10 and console are not reserved, so they
// pass.
TEST(Network, FileNamesFromUrlsArePlainNames) {
  struct Case {
    const char* url;
    // An empty string here means the URL must be refused.
    const char* name;
  } cases[] = {
      {"https://cdn.example.invalid/pack/ZVX_Setup_1.2.3.exe", "ZVX_Setup_1.2.3.exe"},
      {"https://cdn.example.invalid/pack/ZVX_Setup.exe?sign=ab&t=1", "ZVX_Setup.exe"},
      {"https://cdn.example.invalid/a?x=1/pack.zip", "pack.zip"},  // the only "?" lies before the last "/"
      {"setup.exe?v=2", "setup.exe"},
      {"setup.exe", "setup.exe"},
      {"a?b?c", ""},  // the name would keep a "?"
      // Refused: never a path.
      {"https://cdn.example.invalid/pack/", ""},
      {"https://cdn.example.invalid/pack/?x", ""},
      {"https://cdn.example.invalid/pack/..", ""},
      {"https://cdn.example.invalid/pack/.?x=1", ""},
      {"https://cdn.example.invalid/..\\..\\Windows\\evil.exe", ""},
      {"", ""},
      {"https://cdn.example.invalid/C:evil.exe", ""},
      {"https://cdn.example.invalid/setup.exe:stream", ""},
      {"https://cdn.example.invalid/set\tup.exe", ""},
      {"https://cdn.example.invalid/setup.exe.", ""},
      {"https://cdn.example.invalid/setup.exe ", ""},
      {"https://cdn.example.invalid/CON", ""},
      {"https://cdn.example.invalid/nul.exe", ""},
      {"https://cdn.example.invalid/Com1.txt?x=1", ""},
      {"https://cdn.example.invalid/LPT9", ""},
      {"https://cdn.example.invalid/a<b>.exe", ""},
      {"https://cdn.example.invalid/a|b.exe", ""},
      {"https://cdn.example.invalid/a\"b.exe", ""},
      {"https://cdn.example.invalid/a*.exe", ""},
      {"https://cdn.example.invalid/COM10.exe", "COM10.exe"},
      {"https://cdn.example.invalid/console.exe", "console.exe"},
  };
  // Each URL is streamed on failure so the broken case can be found among the many.
  for (const auto& k : cases) EXPECT_EQ(PULIB::GetFileNameFromUrl(k.url), k.name) << k.url;
}

// The base replaces the scheme and host, and the path and query are kept. A URL without "://"
// comes back unchanged, and a query with no path before it is dropped along with the host.
TEST(Network, HostReplacementKeepsPathAndQuery) {
  struct Case {
    const char* url;
    const char* base;
    const char* result;
  } cases[] = {
      {"https://a.example.invalid/pack/ZVX.exe?sign=1", "http://203.0.113.7",
       "http://203.0.113.7/pack/ZVX.exe?sign=1"},
      {"https://a.example.invalid", "https://b.example.invalid", "https://b.example.invalid"},
      {"https://a.example.invalid?x=1", "https://b.example.invalid", "https://b.example.invalid"},
      {"https://", "https://b.example.invalid", "https://b.example.invalid"},
      {"a.example.invalid/pack", "https://b.example.invalid", "a.example.invalid/pack"},
      {"", "https://b.example.invalid", ""},
  };
  for (const auto& k : cases) EXPECT_EQ(PULIB::ReplaceUrlHost(k.url, k.base), k.result) << k.url;
}

// Bracketing the tick between two reads of the system clock shows it counts milliseconds since the
// epoch, not since boot.
TEST(Network, TickIsWallClockMilliseconds) {
  using namespace std::chrono;
  const int64_t before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  const int64_t tick = PULIB::GetTickMs();
  const int64_t after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  EXPECT_LE(before, tick);
  EXPECT_LE(tick, after);
}

// The GET helper against an HTTPS server on 127.0.0.1 with a certificate from a test CA.
class HttpGetTest : public zvxtest::RootTest {
 protected:
  // The last argument 1 overwrites any value left in the variable, so each test starts from the
  // test CA's file under its own root.
  void SetUp() override {
    ::setenv(restclient::kCaFileVariable, zvxtest::TestCa::Get().WriteCaFile(root_.path()).c_str(), 1);
  }
  void TearDown() override { ::unsetenv(restclient::kCaFileVariable); }

  // A member, so the server lives exactly as long as each test's fixture.
  zvxtest::HttpServer server_{zvxtest::HttpServer::Scheme::kHttps};
};

TEST_F(HttpGetTest, AGoodAnswerComesBackWithStatusBodyAndHeaders) {
  server_.Handle("GET", "/api/user_country",
                 [](const zvxtest::HttpRequest&, zvxtest::HttpResponse& response) {
                   response.SetHeader("Content-Type", "application/json");
                   response.body = R"({"code":0,"data":{"country_code":"KR"}})";
                 });
  const restclient::Response response = PULIB::HttpGet(server_.Url("/api/user_country"), 3);
  EXPECT_EQ(response.code, 200);
  EXPECT_EQ(response.body, R"({"code":0,"data":{"country_code":"KR"}})");
  EXPECT_EQ(response.headers.at("Content-Type"), "application/json");
}

// One loop per status reuses "/old". The Location header must echo the target and the body must
// not be the target's. Only "/old" may appear in the server's request log, which shows the helper
// never asked for "/new".
TEST_F(HttpGetTest, ARedirectIsReturnedNotFollowed) {
  server_.Handle("GET", "/new", [](const zvxtest::HttpRequest&, zvxtest::HttpResponse& response) {
    response.body = "followed";
  });
  for (int status : {301, 302, 307}) {
    server_.Redirect("/old", server_.Url("/new"), status);
    const restclient::Response response = PULIB::HttpGet(server_.Url("/old"), 3);
    EXPECT_EQ(response.code, status);
    EXPECT_EQ(response.headers.at("Location"), server_.Url("/new"));
    EXPECT_NE(response.body, "followed");
  }
  for (const auto& request : server_.Requests()) EXPECT_EQ(request.path, "/old");
}

// The stall stops the server partway through the 1000-byte file. With a 1 second limit the helper
// must give up after at least 0.9 s and well before 5 s.
TEST_F(HttpGetTest, ASlowServerRunsIntoTheTimeout) {
  zvxtest::FileFaults faults;
  faults.stallAfter = 4;
  server_.ServeFile("/launcherpack.json", zvxtest::MakeContent(1000), faults);
  const auto start = std::chrono::steady_clock::now();
  const restclient::Response response = PULIB::HttpGet(server_.Url("/launcherpack.json"), 1);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The body carries curl's text for that error, not any content from the server.
  EXPECT_EQ(response.code, 28);  // the operation timed out
  EXPECT_EQ(response.body, "Timeout was reached");
  EXPECT_GE(elapsed, std::chrono::milliseconds(900));
  EXPECT_LT(elapsed, std::chrono::seconds(5));
  // The stalled response is let go before the fixture takes the server down.
  server_.ReleaseStalls();
}

// With the variable removed, verification falls back to the system store. 60 is curl's error for a
// peer certificate that does not verify.
TEST_F(HttpGetTest, ACertificateThatDoesNotVerifyIsRefused) {
  server_.Handle(
      "GET", "/api/user_country",
      [](const zvxtest::HttpRequest&, zvxtest::HttpResponse& response) { response.body = "answer"; });
  ::unsetenv(restclient::kCaFileVariable);  // the system's store does not know the test CA
  const restclient::Response response = PULIB::HttpGet(server_.Url("/api/user_country"), 3);
  EXPECT_EQ(response.code, 60);
  EXPECT_NE(response.body, "answer");
}
}  // namespace

namespace {
using ConnectivityTest = zvxtest::RootTest;

// A connected answer from the manager wins even when WinINet says no. A no from the manager falls
// back to WinINet. Only both saying no gives false, and with no manager the answer is connected.
TEST_F(ConnectivityTest, TheNetworkListManagerAnswersFirstAndWinInetOnlyWhenItSaysNo) {
  struct Case {
    const char* machine;
    bool connected;
  } cases[] = {
      {R"({"network_list_manager": true, "connected": true, "wininet_connected": false})", true},
      {R"({"network_list_manager": true, "connected": false, "wininet_connected": true})", true},
      {R"({"network_list_manager": true, "connected": false, "wininet_connected": false})", false},
      {R"({"network_list_manager": false, "connected": false, "wininet_connected": false})", true},
  };
  // Without this apartment the manager cannot be asked, and the cases would all read connected.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  for (const auto& k : cases) {
    ASSERT_TRUE(win32::UpdateMachineFile(k.machine));
    EXPECT_EQ(PULIB::IsNetworkConnected(), k.connected) << k.machine;
  }
  CoUninitialize();
  // Without COM on the thread the manager cannot be asked: connected.
  EXPECT_TRUE(PULIB::IsNetworkConnected());
}
}  // namespace
