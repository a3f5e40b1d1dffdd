// The file-information request: header parsing, statuses, redirects, retries, resolver rotation and TLS.
#include "file_info.h"

#include <gtest/gtest.h>

#include <set>

#include "context.h"
#include "download_fixture.h"
#include "entry_handler.h"

namespace {
using namespace DOWNLOADER;
using zvxtest::HttpRequest;
using zvxtest::HttpResponse;
using zvxtest::HttpServer;

TEST(FileInfoHeaders, LinesFillTheRecord) {
  struct Case {
    std::vector<std::string> lines;
    int64_t size;
    bool ranges;
    std::string md5;
  } cases[] = {
      {{"Content-Length: 1234\r\n"}, 1234, true, ""},
      {{"CONTENT-LENGTH: 1234\r\n"}, 1234, true, ""},
      {{"Content-Length:1234\r\n"}, 1234, true, ""},
      {{"Content-Length: 1234\n"}, 1234, true, ""},  // a bare line feed ends the line too
      {{"Content-Length: abc\r\n"}, -1, true, ""},   // not a size: unknown, never an empty file
      {{"Content-Length: -5\r\n"}, -1, true, ""},
      {{"Content-Length: 12x\r\n"}, -1, true, ""},
      {{"Accept-Ranges: None\r\n"}, -1, false, ""},
      {{"Accept-Ranges: bytes\r\n"}, -1, true, ""},
      {{"Content-MD5: AbC9==\r\n"}, -1, true, "AbC9=="},
      {{"X\r\n", "\r\n", "Content-Length 5\r\n"}, -1, true, ""},
      // Only the last response of a redirect chain describes the file.
      {{"HTTP/1.1 301 Moved\r\n", "Content-Length: 178\r\n", "Accept-Ranges: none\r\n",
        "HTTP/1.1 200 OK\r\n"},
       -1,
       true,
       ""},
      {{"HTTP/1.1 301 Moved\r\n", "Content-Length: 178\r\n", "HTTP/1.1 200 OK\r\n", "Content-Length: 9\r\n"},
       9,
       true,
       ""},
  };
  for (const Case& c : cases) {
    FileInfo info;
    for (const std::string& line : c.lines)
      EntryHandler::fileInfoHeaderCallback(const_cast<char*>(line.data()), 1, line.size(), &info);
    EXPECT_EQ(info.file_size, c.size) << c.lines.front();
    EXPECT_EQ(info.accept_ranges, c.ranges) << c.lines.front();
    EXPECT_EQ(info.content_md5, c.md5) << c.lines.front();
  }
  EXPECT_EQ(EntryHandler::fileInfoHeaderCallback(nullptr, 1, 5, nullptr), static_cast<size_t>(-1));
}

class FileInfoTest : public dltest::DownloadTest {
 protected:
  int Fetch(const std::string& url, FileInfo& info) {
    context_.error_output_ = errors_.Sink();
    context_.verbose_output_ = verbose_.Sink();
    EntryHandler handler;
    handler.attach(&context_);
    return handler.fetchFileInfo(url, info);
  }
  DownloaderContext context_;
};

TEST_F(FileInfoTest, HeadReportsSizeRangesAndMd5) {
  HttpServer server;
  zvxtest::FileFaults faults;
  faults.contentMd5 = "AbC9==";
  faults.acceptRangesNone = true;
  server.ServeFile("/f.bin", zvxtest::MakeContent(4321), faults);
  context_.http_headers_.emplace("Authorization", "Bearer secret-token");
  FileInfo info;
  EXPECT_EQ(Fetch(server.Url("/f.bin"), info), 0);
  EXPECT_EQ(info.file_size, 4321);
  EXPECT_FALSE(info.accept_ranges);
  EXPECT_EQ(info.content_md5, "AbC9==");
  EXPECT_EQ(info.redirect_url, "");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "HEAD");
  EXPECT_EQ(requests[0].Header("User-Agent"), "ZVX/1.0 (Windows; en-us)");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer secret-token");
  // Header lines are logged, credentials masked.
  EXPECT_TRUE(verbose_.Has("[downloader] CURLOPT_HTTPHEADER: User-Agent: ZVX/1.0 (Windows; en-us)."));
  EXPECT_TRUE(verbose_.Has("[downloader] CURLOPT_HTTPHEADER: Authorization: ***."));
  for (const std::string& line : verbose_.All()) EXPECT_EQ(line.find("secret-token"), std::string::npos);
}

TEST_F(FileInfoTest, RedirectsAreFollowedOverHttpOnly) {
  HttpServer server;
  server.ServeFile("/final.bin", zvxtest::MakeContent(77));
  server.Handle("", "/moved", [&](const HttpRequest&, HttpResponse& response) {
    response.status = 301;
    response.SetHeader("Location", server.Url("/final.bin"));
    response.SetHeader("Content-Length", "178");
    response.body = std::string(178, 'x');
  });
  server.Redirect("/to-file-scheme", "file:///etc/passwd");
  server.Handle("", "/loop", [&](const HttpRequest& request, HttpResponse& response) {
    response.status = 302;
    response.SetHeader("Location", server.Url("/loop?" + std::to_string(request.query.size() + 1)));
  });
  FileInfo info;
  EXPECT_EQ(Fetch(server.Url("/moved"), info), 0);
  EXPECT_EQ(info.file_size, 77);
  FileInfo refused;
  // The Windows library is built for HTTP(S) only: there "file:" is no scheme at all.
#ifdef _WIN32
  EXPECT_EQ(Fetch(server.Url("/to-file-scheme"), refused), CURLE_URL_MALFORMAT);
#else
  EXPECT_EQ(Fetch(server.Url("/to-file-scheme"), refused), CURLE_UNSUPPORTED_PROTOCOL);
#endif
  FileInfo looping;
  EXPECT_EQ(Fetch(server.Url("/loop"), looping), CURLE_TOO_MANY_REDIRECTS);
  // 1 request plus at most 30 redirects.
  size_t loops = 0;
  for (const auto& request : server.Requests()) loops += request.path == "/loop";
  EXPECT_EQ(loops, 31u);
}

TEST_F(FileInfoTest, StatusDecidesTheCode) {
  HttpServer server;
  server.Handle("HEAD", "/status", [](const HttpRequest& request, HttpResponse& response) {
    response.status = std::stoi(request.query);
    response.SetHeader("Content-Length", "10");
  });
  struct Case {
    int status;
    int code;
  } cases[] = {{200, 0}, {350, 0}, {206, CURLE_RECV_ERROR}, {403, CURLE_RECV_ERROR}, {404, CURLE_RECV_ERROR}};
  for (const Case& c : cases) {
    FileInfo info;
    EXPECT_EQ(Fetch(server.Url("/status?" + std::to_string(c.status)), info), c.code) << c.status;
  }
  EXPECT_EQ(errors_.With("[downloader] HTTP response code error, code: 404.").size(), 1u);
}

TEST_F(FileInfoTest, TlsCertificatesAreVerified) {
  if (zvxtest::UnderWine()) GTEST_SKIP() << zvxtest::kWineTls;
  HttpServer server(HttpServer::Scheme::kHttps);
  server.ServeFile("/f.bin", zvxtest::MakeContent(10));
  FileInfo info;
  EXPECT_EQ(Fetch(server.Url("/f.bin"), info), CURLE_PEER_FAILED_VERIFICATION);  // not in the system store
  context_.ca_path_ = zvxtest::TestCa::Get().WriteCaFile(root_.path());
  FileInfo trusted;
  EXPECT_EQ(Fetch(server.Url("/f.bin"), trusted), 0);
  EXPECT_EQ(trusted.file_size, 10);
}

TEST_F(FileInfoTest, RedirectsFromHttpsStayOnHttps) {
  if (zvxtest::UnderWine()) GTEST_SKIP() << zvxtest::kWineTls;
  HttpServer tls(HttpServer::Scheme::kHttps), otherTls(HttpServer::Scheme::kHttps), plain;
  for (HttpServer* server : {&otherTls, &plain}) server->ServeFile("/f.bin", zvxtest::MakeContent(10));
  tls.Redirect("/to-http", plain.Url("/f.bin"));
  tls.Redirect("/to-https", otherTls.Url("/f.bin"));
  context_.ca_path_ = zvxtest::TestCa::Get().WriteCaFile(root_.path());
  FileInfo downgraded;
  EXPECT_EQ(Fetch(tls.Url("/to-http"), downgraded), CURLE_UNSUPPORTED_PROTOCOL);
  EXPECT_TRUE(plain.Requests().empty());
  FileInfo moved;
  EXPECT_EQ(Fetch(tls.Url("/to-https"), moved), 0);
  EXPECT_EQ(moved.file_size, 10);
}

TEST_F(FileInfoTest, RetriesThenRotatesResolversAfterFailedLookups) {
  if (!zvxtest::IsolateNetwork()) GTEST_SKIP() << "no network namespace for host lookups";
  HttpServer resolver(HttpServer::Scheme::kHttps);
  resolver.ServeDoh("/a", {});
  resolver.ServeDoh("/b", {});
  DOWNLOADER::Downloader d;
  Connect(d);
  d.setCAPath(zvxtest::TestCa::Get().WriteCaFile(root_.path()));
  d.setFetchFileInfoRetryTimes(3);
  d.setDohUrlList({resolver.Url("/a"), resolver.Url("/b")});
  const Result result =
      dltest::Wait(d.start("http://files.zvx.invalid/f.bin", zvxtest::OnC("C:\\dl\\f.bin")));
  EXPECT_EQ(result, FETCH_FILE_INFO_FAILED);
  const auto failures = errors_.With("Fetching file size failed");
  ASSERT_EQ(failures.size(), 4u);
  const std::string expected[] = {"doh_url: ", "doh_url: " + resolver.Url("/a"),
                                  "doh_url: " + resolver.Url("/b"), "doh_url: " + resolver.Url("/a")};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NE(failures[i].find("[downloader][" + std::to_string(i + 1) + "]"), std::string::npos)
        << failures[i];
    EXPECT_EQ(failures[i].substr(failures[i].find("doh_url: ")), expected[i]) << failures[i];
    EXPECT_NE(failures[i].find("code: 6,"), std::string::npos) << failures[i];
  }
  EXPECT_TRUE(errors_.Has("[downloader] Fetch file size failed."));
  EXPECT_FALSE(dltest::Exists("C:\\dl\\f.bin"));
  std::set<std::string> asked;
  for (const auto& request : resolver.Requests()) asked.insert(request.path);
  EXPECT_EQ(asked, (std::set<std::string>{"/a", "/b"}));
}
}  // namespace
