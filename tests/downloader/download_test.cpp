// Whole downloads against the test server: sizes and slicing, the single stream, faults, resume, hashes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "download_fixture.h"

namespace {
using namespace DOWNLOADER;
using dltest::Exists;
using dltest::ReadFile;
using dltest::Wait;
using zvxtest::FileFaults;
using zvxtest::HttpRequest;
using zvxtest::HttpResponse;
using zvxtest::HttpServer;

const char kTarget[] = "C:\\dl\\pkg.bin";
constexpr int64_t kMiB = 1 << 20;

// Adds helpers that run one download to its end and check the files it leaves behind.
class DownloadRunTest : public dltest::DownloadTest {
 protected:
  // Runs one download to its end and returns its result.
  Result Download(Downloader& d, const std::string& url, const std::string& target = kTarget) {
    // Connect runs on every call, so each Downloader's lines land in errors_ and verbose_.
    Connect(d);
    // Wait blocks up to its default of 60 s and fails the test if the run takes longer.
    return Wait(d.start(url, zvxtest::OnC(target)));
  }
  // A finished run must leave the target with the content's digest and remove both its .tmp and
  // its .efdindex files.
  void ExpectFile(const std::string& content, const std::string& target = kTarget) {
    EXPECT_EQ(zvxtest::DigestHex("sha256", ReadFile(target)), zvxtest::DigestHex("sha256", content));
    EXPECT_FALSE(Exists(target + ".tmp"));
    EXPECT_FALSE(Exists(target + ".efdindex"));
    EXPECT_FALSE(errors_.Has("Remove index file failed"));  // a run that saved no index removes none
  }
  // Ranged GETs the server received: the first byte of each.
  static std::vector<int64_t> RangeStarts(const HttpServer& server) {
    std::vector<int64_t> starts;
    for (const HttpRequest& request : server.Requests())
      if (request.method == "GET") {
        const std::string range = request.Header("Range");
        // For a header such as "bytes=300000-", substr(6) skips "bytes=" and stoll stops at the
        // dash, giving 300000. A GET without Range is recorded as -1.
        starts.push_back(range.empty() ? -1 : std::stoll(range.substr(6)));
      }
    return starts;
  }
};

TEST_F(DownloadRunTest, WholeAndSlicedDownloadsOfEverySizeMatchTheirDigests) {
  HttpServer server;
  HttpServer tls(HttpServer::Scheme::kHttps);
  const std::string ca = zvxtest::TestCa::Get().WriteCaFile(root_.path());
  struct Mode {
    SlicePolicy policy;
    int64_t value;
    int threads;
  } modes[] = {{AUTO_SLICE, 0, 1}, {FIXED_SLICE_COUNT, 4, 4}, {FIXED_SLICE_SIZE, 3 * kMiB, 3}};
  // The sizes are empty, one byte, small, and one below, at and one above 15 MiB, the point where
  // 3 MiB slices fit exactly.
  const int64_t sizes[] = {0, 1, 1000, 15 * kMiB - 1, 15 * kMiB, 15 * kMiB + 1};
  for (int64_t size : sizes) {
    // The content is seeded by its size, so every file differs.
    const auto content = zvxtest::MakeContent(static_cast<size_t>(size), static_cast<uint64_t>(size));
    const std::string path = "/f" + std::to_string(size);
    server.ServeFile(path, content);
    tls.ServeFile(path, content);
    std::vector<HttpServer*> servers{&server};
    if (!zvxtest::UnderWine()) servers.push_back(&tls);  // see zvxtest::kWineTls
    for (const Mode& mode : modes) {
      for (HttpServer* s : servers) {
        // TLS runs every mode only for sizes up to 1000 bytes; larger sizes use only the
        // four-thread mode.
        if (s == &tls && size > 1000 && mode.threads != 4) continue;  // TLS: a few cases are enough
        Downloader d;
        d.setCAPath(ca);
        d.setThreadNum(mode.threads);
        d.setSlicePolicy(mode.policy, mode.value);
        // With ALWAYS_VERIFY and the content's SHA-256, any wrong byte would turn the result into
        // a hash failure instead of SUCCESSED.
        d.setHashVerifyPolicy(ALWAYS_VERIFY, HASH_SHA256, zvxtest::DigestHex("sha256", *content));
        // Each size and policy gets its own target, so no run can resume another's .tmp or index.
        const std::string target =
            "C:\\dl\\" + std::to_string(size) + "\\" + std::to_string(mode.policy) + ".bin";
        SCOPED_TRACE(s->Url(path) + " policy " + std::to_string(mode.policy));
        EXPECT_EQ(Download(d, s->Url(path), target), SUCCESSED);
        ExpectFile(*content, target);
      }
    }
  }
  // The empty file is logged on the error sink even though its run still succeeds above.
  EXPECT_TRUE(errors_.Has("[downloader] File size is 0."));
}

TEST_F(DownloadRunTest, HundredMebibytesInTenSlicesOnEightTransfersWithProgressAndSpeed) {
  HttpServer server;
  const auto content = zvxtest::MakeContent(100 * kMiB + 12345, 7);
  server.ServeFile("/big.bin", content);
  Downloader d;
  d.setThreadNum(8);
  // The whole 100 MiB is verified with MD5 at the end.
  d.setHashVerifyPolicy(ALWAYS_VERIFY, HASH_MD5, zvxtest::DigestHex("md5", *content));
  std::mutex mutex;
  std::vector<std::pair<int64_t, int64_t>> progress;
  std::vector<int64_t> speeds;
  std::set<std::thread::id> threads;
  Connect(d);
  const auto result = Wait(d.start(
      server.Url("/big.bin"), zvxtest::OnC(kTarget), nullptr,
      [&](int64_t total, int64_t done) {
        std::lock_guard<std::mutex> lock(mutex);
        progress.emplace_back(total, done);
        threads.insert(std::this_thread::get_id());
      },
      [&](int64_t speed) {
        std::lock_guard<std::mutex> lock(mutex);
        speeds.push_back(speed);
      }));
  ASSERT_EQ(result, SUCCESSED);
  ExpectFile(*content);
  EXPECT_EQ(d.state(), STATE_IDLE);
  EXPECT_EQ(d.originFileSize(), -1);  // the plan is gone with the run
  std::set<int64_t> starts;
  for (int64_t start : RangeStarts(server)) starts.insert(start);
  // Eleven distinct range starts are expected: ten slices of 10 MiB plus one more for the 12345
  // extra bytes.
  EXPECT_EQ(starts.size(), 11u);  // ten slices of 10 MiB and the rest
  std::lock_guard<std::mutex> lock(mutex);
  // Every report carries the full size as total; done never exceeds it and never goes down.
  for (size_t i = 0; i < progress.size(); ++i) {
    EXPECT_EQ(progress[i].first, static_cast<int64_t>(content->size()));
    EXPECT_LE(progress[i].second, progress[i].first);
    if (i > 0) {
      EXPECT_GE(progress[i].second, progress[i - 1].second);
    }
  }
  // Progress is reported from the downloader's own threads, never from the thread that waits.
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  for (size_t i = 0; i < speeds.size(); ++i) {
    // Speed is reported only when it changes, and the first report is never 0.
    EXPECT_NE(speeds[i], i == 0 ? 0 : speeds[i - 1]);  // reported only when it changed
  }
}

TEST_F(DownloadRunTest, TlsTrustsTheCaFileSetElseTheOneZvxCaFileNames) {
  if (zvxtest::UnderWine()) GTEST_SKIP() << zvxtest::kWineTls;
  HttpServer tls(HttpServer::Scheme::kHttps);
  const auto content = zvxtest::MakeContent(200000, 6);
  tls.ServeFile("/f.bin", content);
  const std::string ca = zvxtest::TestCa::Get().WriteCaFile(root_.path());
  const std::string missing = root_.path() + "/missing-ca.pem";
  struct Case {
    const char* what;
    std::string set;  // setCAPath
    const char* environment;
    SlicePolicy policy;
    Result result;
  } cases[] = {
      {"set", ca, nullptr, AUTO_SLICE, SUCCESSED},
      {"from the environment", "", ca.c_str(), AUTO_SLICE, SUCCESSED},
      {"from the environment, single stream", "", ca.c_str(), SINGLE_STREAM, SUCCESSED},
      {"the set one wins", missing, ca.c_str(), AUTO_SLICE, FETCH_FILE_INFO_FAILED},
      {"none: the system store", "", nullptr, AUTO_SLICE, FETCH_FILE_INFO_FAILED},
      {"none, single stream", "", nullptr, SINGLE_STREAM, SLICE_DOWNLOAD_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // ZVX_CA_FILE is set per case and reset with nullptr after the loop. A CA path set on the
    // downloader wins over it: in "the set one wins" the missing file fails even though the
    // variable names a good CA.
    zvxtest::SetEnv("ZVX_CA_FILE", c.environment);
    Downloader d;
    d.setCAPath(c.set);
    d.setSlicePolicy(c.policy, 0);
    // With no CA at all, sliced runs fail at the file-information step. The single stream fails in
    // the transfer, because it makes no such request.
    EXPECT_EQ(Download(d, tls.Url("/f.bin")), c.result);
    if (c.result == SUCCESSED) ExpectFile(*content);
    // The target is removed so the next case starts from nothing.
    std::remove(dltest::Host(kTarget).c_str());
  }
  zvxtest::SetEnv("ZVX_CA_FILE", nullptr);
}

TEST_F(DownloadRunTest, SingleStreamDownloadsAndJudgesTheStatus) {
  HttpServer server;
  const auto content = zvxtest::MakeContent(300000, 3);
  server.ServeFile("/list.json", content);
  Downloader d;
  d.setSlicePolicy(SINGLE_STREAM, 1);
  EXPECT_EQ(Download(d, server.Url("/list.json")), SUCCESSED);
  ExpectFile(*content);
  for (const HttpRequest& request : server.Requests()) {
    // The single stream sends only plain GETs: no HEAD and no Range.
    EXPECT_EQ(request.method, "GET");  // no file-information request
    EXPECT_FALSE(request.HasHeader("Range"));
  }

  Downloader missing;
  missing.setSlicePolicy(SINGLE_STREAM, 1);
  // A 404 fails the transfer and leaves no target. The logged line carries the HTTP status in
  // brackets.
  EXPECT_EQ(Download(missing, server.Url("/nothing"), "C:\\dl\\nothing.json"), SLICE_DOWNLOAD_FAILED);
  EXPECT_TRUE(errors_.Has("[downloader] entry handler curl[404] result: 23"));
  EXPECT_FALSE(Exists("C:\\dl\\nothing.json"));
}

// Each fault gives its named result, and never a wrong file reported as a success.
TEST_F(DownloadRunTest, FaultsGiveTheirResultsAndNeverAWrongFile) {
  HttpServer server;
  const auto content = zvxtest::MakeContent(2 * kMiB + 3, 11);
  struct Case {
    const char* what;
    FileFaults faults;
    Result result;
  };
  // Starts from a default FileFaults and applies one change, so each case names only its own
  // fault.
  auto faults = [](auto change) {
    FileFaults f;
    change(f);
    return f;
  };
  // Untrustworthy ranges and a missing size still succeed by fetching the file whole. A cut body,
  // an error status or a malformed size must fail.
  const Case cases[] = {
      {"body cut", faults([](FileFaults& f) { f.cutAfter = 100000; }), SLICE_DOWNLOAD_FAILED},
      {"range ignored", faults([](FileFaults& f) { f.ignoreRange = true; }), SUCCESSED},
      // Ranges that cannot be trusted: the file comes whole, in one transfer.
      {"wrong Content-Range", faults([](FileFaults& f) { f.shiftContentRange = 1; }), SUCCESSED},
      {"wrong total", faults([](FileFaults& f) { f.wrongTotal = 5; }), SUCCESSED},
      {"error status", faults([](FileFaults& f) { f.status = 500; }), FETCH_FILE_INFO_FAILED},
      // A size that is not one: refused, never an empty file.
      {"size abc", faults([](FileFaults& f) { f.headContentLength = "abc"; }), FETCH_FILE_INFO_FAILED},
      {"size negative", faults([](FileFaults& f) { f.headContentLength = "-5"; }), FETCH_FILE_INFO_FAILED},
      {"size absent", faults([](FileFaults& f) { f.headContentLength = ""; }), SUCCESSED},
      {"size absent, body cut", faults([](FileFaults& f) {
         f.headContentLength = "";
         f.cutAfter = 5000;
       }),
       SLICE_DOWNLOAD_FAILED},
      {"no ranges", faults([](FileFaults& f) { f.acceptRangesNone = true; }), SUCCESSED},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own path and target, so no index left by a failing case is resumed by the
    // next.
    const std::string path = "/fault" + std::to_string(n);
    const std::string target = "C:\\dl\\fault" + std::to_string(n++) + ".bin";
    server.ServeFile(path, content, c.faults);
    Downloader d;
    d.setThreadNum(4);
    d.setSlicePolicy(FIXED_SLICE_COUNT, 4);
    EXPECT_EQ(Download(d, server.Url(path), target), c.result);
    // A failing case must never leave a file at the target name.
    if (c.result == SUCCESSED)
      ExpectFile(*content, target);
    else
      EXPECT_FALSE(Exists(target));
  }
}

TEST_F(DownloadRunTest, AnErrorPageIsNeverTakenForTheFile) {
  HttpServer server;
  server.ServeFile("/f.bin", zvxtest::MakeContent(5000));
  // The file is still served as a 5000-byte file, but every GET returns a short page with status
  // 200. Both one and three slices must fail and leave no target.
  server.Handle("GET", "/f.bin", [](const HttpRequest&, HttpResponse& response) {
    response.body = "<html>Sorry, try later</html>";  // 200 with a page instead of the file
  });
  for (int slices : {1, 3}) {
    Downloader d;
    d.setThreadNum(slices);
    d.setSlicePolicy(FIXED_SLICE_COUNT, slices);
    EXPECT_EQ(Download(d, server.Url("/f.bin")), SLICE_DOWNLOAD_FAILED);
    EXPECT_FALSE(Exists(kTarget));
  }
}

TEST_F(DownloadRunTest, ARunEndingBeforeItsFirstSaveLogsNoFailure) {
  HttpServer server;
  const auto content = zvxtest::MakeContent(200000, 8);
  server.ServeFile("/f.bin", content);
  for (const int slices : {1, 3}) {
    SCOPED_TRACE(slices);
    errors_.Clear();
    Downloader d;
    d.setThreadNum(slices);
    d.setSlicePolicy(FIXED_SLICE_COUNT, slices);
    d.setHashVerifyPolicy(ALWAYS_VERIFY, HASH_SHA256, zvxtest::DigestHex("sha256", *content));
    ASSERT_EQ(Download(d, server.Url("/f.bin")), SUCCESSED);
    ExpectFile(*content);
    // A run this short saves no index, so it logs nothing at all, not even a failed index removal.
    EXPECT_EQ(errors_.All(), std::vector<std::string>{});
  }
}

TEST_F(DownloadRunTest, ACutDownloadResumesFromItsIndex) {
  HttpServer server;
  const auto content = zvxtest::MakeContent(3 * kMiB, 5);
  FileFaults cut;
  cut.cutAfter = 300000;
  server.ServeFile("/f.bin", content, cut);
  Downloader d;
  d.setThreadNum(3);
  d.setSlicePolicy(FIXED_SLICE_COUNT, 3);
  // cutAfter applies to each response, so each 1 MiB slice keeps its first 300000 bytes and the
  // run fails with its .tmp and index in place.
  ASSERT_EQ(Download(d, server.Url("/f.bin")), SLICE_DOWNLOAD_FAILED);
  EXPECT_TRUE(Exists(std::string(kTarget) + ".tmp"));
  EXPECT_TRUE(Exists(std::string(kTarget) + ".efdindex"));
  const int64_t firstBytes = server.BodyBytesSent();

  FileFaults slow;
  // At 1 MiB/s the resumed run lasts about two seconds, long enough for a progress report.
  slow.bytesPerSecond = 1 << 20;  // long enough for a progress report
  server.SetFaults("/f.bin", slow);
  int64_t restored = -1;
  Connect(d);
  const auto result =
      Wait(d.start(server.Url("/f.bin"), zvxtest::OnC(kTarget), nullptr, [&](int64_t, int64_t) {
        // At the first report, getLastDownloadedSize gives the bytes taken over from the index: 3
        // × 300000 = 900000.
        if (restored < 0) restored = d.getLastDownloadedSize();
      }));
  ASSERT_EQ(result, SUCCESSED);
  ExpectFile(*content);
  // The second run asked only for what was missing.
  EXPECT_EQ(server.BodyBytesSent() - firstBytes, static_cast<int64_t>(content->size()) - 3 * 300000);
  auto starts = RangeStarts(server);
  // The last three GETs are the resumed slices. They are sorted because their order across threads
  // varies, and each starts 300000 bytes into its slice.
  std::sort(starts.end() - 3, starts.end());
  EXPECT_EQ(std::vector<int64_t>(starts.end() - 3, starts.end()),
            (std::vector<int64_t>{300000, 1 * kMiB + 300000, 2 * kMiB + 300000}));
  EXPECT_EQ(restored, 3 * 300000);
}

TEST_F(DownloadRunTest, ChangedSizeOrLostRangesStartOver) {
  HttpServer server;
  FileFaults cut;
  cut.cutAfter = 70000;
  server.ServeFile("/f.bin", zvxtest::MakeContent(1 * kMiB, 1), cut);
  Downloader d;
  d.setThreadNum(2);
  d.setSlicePolicy(FIXED_SLICE_COUNT, 2);
  ASSERT_EQ(Download(d, server.Url("/f.bin")), SLICE_DOWNLOAD_FAILED);

  // A new file of another size: the index expires and the file starts over.
  const auto bigger = zvxtest::MakeContent(1 * kMiB + 10, 2);
  server.ServeFile("/f.bin", bigger, cut);
  // The index recorded 1048576 bytes but the server now reports 1048586, so the temporary file
  // expires and the run starts over.
  ASSERT_EQ(Download(d, server.Url("/f.bin")), SLICE_DOWNLOAD_FAILED);
  EXPECT_TRUE(errors_.Has("[downloader] File size has changed, tmp file expired: 1048576 -> 1048586."));

  // The server no longer takes ranges: the saved slices cannot resume, the file starts over in one piece.
  FileFaults noRanges;
  noRanges.acceptRangesNone = true;
  noRanges.ignoreRange = true;
  // A server that refuses ranges cannot continue saved slices, so the run fetches the whole file
  // in one piece.
  server.ServeFile("/f.bin", bigger, noRanges);
  ASSERT_EQ(Download(d, server.Url("/f.bin")), SUCCESSED);
  ExpectFile(*bigger);
}

TEST_F(DownloadRunTest, ACompleteFileWithAWrongHashStartsOver) {
  HttpServer server;
  const auto content = zvxtest::MakeContent(400000, 9);
  server.ServeFile("/f.bin", content);
  Downloader d;
  // Forty 'a's have the length of a SHA-1 hex digest but do not match, so verification fails after
  // a complete transfer.
  d.setHashVerifyPolicy(ALWAYS_VERIFY, HASH_SHA1, std::string(40, 'a'));
  EXPECT_EQ(Download(d, server.Url("/f.bin")), HASH_VERIFY_NOT_PASS);
  // The failed run keeps its .tmp and creates no target.
  EXPECT_TRUE(Exists(std::string(kTarget) + ".tmp"));
  EXPECT_FALSE(Exists(kTarget));
  EXPECT_EQ(Download(d, server.Url("/f.bin")), HASH_VERIFY_NOT_PASS);  // not a dead end
  // The second run transfers all 400000 bytes again instead of trusting the complete .tmp.
  EXPECT_EQ(server.BodyBytesSent(), 2 * 400000);
  d.setHashVerifyPolicy(ALWAYS_VERIFY, HASH_SHA1, zvxtest::DigestHex("sha1", *content));
  EXPECT_EQ(Download(d, server.Url("/f.bin")), SUCCESSED);
  ExpectFile(*content);
}

TEST_F(DownloadRunTest, TheServersContentMd5IsCheckedInEitherForm) {
  HttpServer server;
  const auto content = zvxtest::MakeContent(300000, 14);
  std::string upperHex = zvxtest::DigestHex("md5", *content);
  // Upper-case hex shows the check ignores case. The base64 form is accepted too, and the MD5 of
  // other content fails.
  for (char& c : upperHex) c = static_cast<char>(std::toupper(c));
  const struct {
    std::string header;
    Result result;
  } cases[] = {
      {upperHex, SUCCESSED},
      {zvxtest::Md5Base64(*content), SUCCESSED},
      {zvxtest::Md5Base64(*content + "x"), HASH_VERIFY_NOT_PASS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    FileFaults faults;
    faults.contentMd5 = c.header;
    server.ServeFile("/f.bin", content, faults);
    Downloader d;
    d.setContentMd5Enabled(true);
    // An expiry time of 0 makes each case start over instead of resuming the previous case's
    // files.
    d.setTmpFileExpiredTime(0);  // each case starts over
    EXPECT_EQ(Download(d, server.Url("/f.bin")), c.result);
    if (c.result == SUCCESSED) ExpectFile(*content);
  }
}

TEST_F(DownloadRunTest, AFinishedTemporaryFileIsMovedWithoutTransfer) {
  HttpServer server;
  const auto content = zvxtest::MakeContent(50000, 4);
  FileFaults stallAtEnd;
  // The server sends all 50000 bytes but never ends the response, so only stop() ends the run.
  stallAtEnd.stallAfter = 50000;  // every byte is sent, the response never ends
  server.ServeFile("/f.bin", content, stallAtEnd);
  Downloader d;
  Connect(d);
  auto run = d.start(server.Url("/f.bin"), zvxtest::OnC(kTarget));
  while (server.BodyBytesSent() < 50000) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  d.stop();
  // Every byte had arrived: the stop still ends with the file in place.
  EXPECT_EQ(Wait(run), SUCCESSED);
  ExpectFile(*content);
}

TEST_F(DownloadRunTest, ResolverFoundAfterAFailedLookupServesTheWholeRun) {
  // The test needs an isolated network namespace, where the test host name has no ordinary lookup.
  if (!zvxtest::IsolateNetwork()) GTEST_SKIP() << "no network namespace for host lookups";
  HttpServer server;
  HttpServer resolver(HttpServer::Scheme::kHttps);
  // Only the DoH resolver knows files.zvx.test, mapping it to 127.0.0.1.
  resolver.ServeDoh("/dns-query", {{"files.zvx.test", "127.0.0.1"}});
  const auto content = zvxtest::MakeContent(700000, 12);
  server.ServeFile("/f.bin", content);
  Downloader d;
  d.setCAPath(zvxtest::TestCa::Get().WriteCaFile(root_.path()));
  d.setThreadNum(2);
  d.setSlicePolicy(FIXED_SLICE_COUNT, 2);
  d.setDohUrlList({resolver.Url("/dns-query")});
  const std::string url = "http://files.zvx.test:" + std::to_string(server.port()) + "/f.bin";
  ASSERT_EQ(Download(d, url), SUCCESSED);
  ExpectFile(*content);
  EXPECT_TRUE(errors_.Has("[downloader] use doh domain: " + resolver.Url("/dns-query")));
  // The request still carries the host name and port in Host, not the resolved address.
  EXPECT_EQ(server.Requests().front().Header("Host"), "files.zvx.test:" + std::to_string(server.port()));

  // The single stream tries each resolver once, then gives up.
  Downloader stream;
  stream.setSlicePolicy(SINGLE_STREAM, 1);
  stream.setCAPath(zvxtest::TestCa::Get().WriteCaFile(root_.path()));
  // "/none" answers no names, so both listed resolvers fail.
  resolver.ServeDoh("/none", {});
  stream.setDohUrlList({resolver.Url("/none"), resolver.Url("/none?2")});
  errors_.Clear();
  EXPECT_EQ(Download(stream, "http://nowhere.zvx.test/list.json", "C:\\dl\\list.json"), RESOLVE_HOST_FAILED);
  // With two resolvers listed, exactly three failed transfers are logged with this line, after
  // which the run gives up with RESOLVE_HOST_FAILED.
  EXPECT_EQ(errors_.With("[downloader] entry handler curl[0] result: 6").size(), 3u);
}
}  // namespace
