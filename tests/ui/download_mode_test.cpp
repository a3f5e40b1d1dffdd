// Download mode of the install window against real servers on 127.0.0.1: host rotation of the retries, the
// package digest, the country-code answers; and the speed text and the child installer's command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "http_server.h"
#include "plugin/LauncherApp.h"
#include "temp_root.h"
#include "ui/InstallWnd.h"
#include "win32/system.h"

namespace {
using zvxtest::HttpServer;

// Speeds are in bytes per second, and the unit steps up only above 1024. So 1024 stays
// "1024.00BYTE/S" while 1536 becomes 1536/1024 = "1.50KB/S", and negative or zero speeds print
// "0KB/S" with no decimals.
TEST(DownloadMode, SpeedText) {
  const struct {
    double speed;
    const wchar_t* text;
  } cases[] = {
      {-5, L"0KB/S"},
      {0, L"0KB/S"},
      {512, L"512.00BYTE/S"},
      {1024, L"1024.00BYTE/S"},
      {1536, L"1.50KB/S"},
      {1048576, L"1024.00KB/S"},
      {3145728, L"3.00MB/S"},
      {1073741824, L"1024.00MB/S"},
      {1610612736, L"1.50GB/S"},
  };
  for (const auto& c : cases) EXPECT_EQ(CInstallWnd::FormatSpeed(c.speed), c.text) << c.speed;
}

// The folder is quoted with its trailing backslash dropped, and the window handle is printed as a
// signed 32-bit value, so 0xFFFFFFFE gives -2.
TEST(DownloadMode, ChildCommandLineQuotesTheFolderAndSignsTheHandle) {
  const struct {
    const wchar_t* folder;
    uintptr_t hwnd;
    const wchar_t* params;
  } cases[] = {
      {L"C:\\Games\\Launcher", 658220,
       L"--silent=1  --source=downloader  --install_path=\"C:\\Games\\Launcher\" --updater_hwnd=658220"},
      {L"D:\\My Games\\", 0xFFFFFFFEu,
       L"--silent=1  --source=downloader  --install_path=\"D:\\My Games\" --updater_hwnd=-2"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CInstallWnd::BuildInstallParams(c.folder, reinterpret_cast<HWND>(c.hwnd)), c.params)
        << c.folder;
}

class DownloadFile : public zvxtest::RootTest {
 protected:
  void SetUp() override { CoInitialize(nullptr); }
  void TearDown() override { CoUninitialize(); }
  // Every request the server saw, retries included.
  static int Count(const HttpServer& server) { return static_cast<int>(server.Requests().size()); }
};

// Every server answers 404, so the download fails after the rotation. The first attempt goes to
// the URL's own host, host0 is never asked, and host1 and host2 receive the URL's path and query
// unchanged.
TEST_F(DownloadFile, FailedAttemptsMoveToTheNextStaticHosts) {
  HttpServer first, host0, host1, host2;
  zvxtest::FileFaults notFound;
  notFound.status = 404;
  for (HttpServer* server : {&first, &host0, &host1, &host2})
    server->ServeFile("/pkg/p.exe", zvxtest::MakeContent(100), notFound);
  auto options = CLauncherApp::GetInstance().GetOptions();
  // The options are shared through the application instance, so the hosts are cleared at the end
  // to keep them out of later tests.
  options->staticHosts = {host0.Url(""), host1.Url(""), host2.Url("")};

  CInstallWnd wnd(CLauncherApp::GetInstance());
  EXPECT_FALSE(
      wnd.DownloadLauncherFile(first.Url("/pkg/p.exe?v=1"), "C:\\dl\\p.exe", nullptr, nullptr, true));
  EXPECT_GT(Count(first), 0);
  EXPECT_EQ(Count(host0), 0);
  for (HttpServer* server : {&host1, &host2}) {
    ASSERT_GT(Count(*server), 0);
    EXPECT_EQ(server->Requests().front().target, "/pkg/p.exe?v=1");
  }
  options->staticHosts.clear();
}

TEST_F(DownloadFile, ThePackageListComesOnlyFromHttpsHosts) {
  // The list's https host fails, or sends its client to a plain-HTTP address: the retries go to the other
  // https host only, and nothing is asked of a plain-HTTP one.
  ::setenv("ZVX_CA_FILE", zvxtest::TestCa::Get().WriteCaFile(root_.path()).c_str(), 1);
  const struct {
    const char* what;
    bool redirect;
  } cases[] = {{"a failing https host", false}, {"a redirect to http", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh servers per case, so each case's request counts start at zero.
    HttpServer first(HttpServer::Scheme::kHttps), plain, second(HttpServer::Scheme::kHttps);
    zvxtest::FileFaults notFound;
    notFound.status = 404;
    // The plain host serves the list with success, so any request to it would show in its count;
    // second answers 404, so every attempt the rotation allows fails.
    plain.ServeFile("/list/launcherpack.json", zvxtest::MakeContent(100));
    second.ServeFile("/list/launcherpack.json", zvxtest::MakeContent(100), notFound);
    if (c.redirect)
      first.Redirect("/list/launcherpack.json", plain.Url("/list/launcherpack.json"));
    else
      first.ServeFile("/list/launcherpack.json", zvxtest::MakeContent(100), notFound);
    auto options = CLauncherApp::GetInstance().GetOptions();
    options->staticHosts = {first.Url(""), plain.Url(""), second.Url("")};
    CInstallWnd wnd(CLauncherApp::GetInstance());
    EXPECT_FALSE(wnd.DownloadLauncherFile(first.Url("/list/launcherpack.json"), "C:\\dl\\launcherpack.json",
                                          nullptr, nullptr, false));
    EXPECT_EQ(Count(plain), 0);
    // A failed list download leaves no file at the target path.
    EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/dl/launcherpack.json"));
    options->staticHosts.clear();
  }
  ::unsetenv("ZVX_CA_FILE");
}

TEST_F(DownloadFile, PackageIsKeptOnlyWhenItsDigestMatches) {
  HttpServer server;
  const auto content = zvxtest::MakeContent(200000);
  server.ServeFile("/pkg/p.exe", content);
  const std::string md5 = zvxtest::DigestHex("md5", *content);
  const struct {
    std::string digest;
    bool ok;
  } cases[] = {{md5, true}, {"", true}, {std::string(32, '0'), false}};
  for (const auto& c : cases) {
    const std::string host = root_.driveC() + "/dl/p.exe";
    // The same target is reused, so it is removed before each case; whether it exists afterwards
    // then shows only this case's outcome, and a rejected package must leave no file.
    std::remove(host.c_str());
    CInstallWnd wnd(CLauncherApp::GetInstance());
    EXPECT_EQ(
        wnd.DownloadLauncherFile(server.Url("/pkg/p.exe"), "C:\\dl\\p.exe", nullptr, nullptr, true, c.digest),
        c.ok)
        << c.digest;
    EXPECT_EQ(zvxtest::HostExists(host), c.ok) << c.digest;
    if (c.ok) {
      EXPECT_EQ(zvxtest::ReadHostFile(host), *content);
    }
  }
}

// A valid answer takes one request and is upper-cased ("jp" gives "JP"). A fractional code such as
// 200.7 still passes, while 4294967496 (2^32 + 200) does not, so the code is not cut to 32 bits.
// Every other answer, a non-JSON body or a 503 yields an empty code after exactly two requests.
TEST(CountryCode, AnswersAndRetries) {
  const struct {
    int status;
    const char* body;
    const char* code;
    int requests;
  } cases[] = {
      {200, R"({"code":200,"data":{"country_code":"jp"}})", "JP", 1},
      {200, R"({"code":200.7,"data":{"country_code":"k-r"}})", "K-R", 1},
      {200, R"({"code":200,"data":null})", "", 2},
      {200, R"({"code":4294967496,"data":{"country_code":"jp"}})", "", 2},
      {200, R"({"code":500,"data":{"country_code":"jp"}})", "", 2},
      {200, R"({"code":"200","data":{"country_code":"jp"}})", "", 2},
      {200, R"({"code":200,"data":{"country_code":7}})", "", 2},
      {200, "not json", "", 2},
      {503, "", "", 2},
  };
  for (const auto& c : cases) {
    HttpServer server;
    // The handler holds c by reference; c and the server both live only for this iteration.
    server.Handle("GET", "/api/user_country",
                  [&c](const zvxtest::HttpRequest&, zvxtest::HttpResponse& response) {
                    response.status = c.status;
                    response.body = c.body;
                  });
    EXPECT_EQ(CInstallWnd::FetchCountryCode(server.Url("/api/user_country")), c.code) << c.body;
    EXPECT_EQ(static_cast<int>(server.Requests().size()), c.requests) << c.body;
  }
}

}  // namespace
