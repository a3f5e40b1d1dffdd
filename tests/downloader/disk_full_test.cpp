// Writes that fail for real: the downloading process may not grow a file past a limit, as on a full disk.
// Whatever the driver, the run ends with the flush result and no file sits at the target name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "download_fixture.h"

namespace {
using namespace DOWNLOADER;
using dltest::Exists;
using zvxtest::HttpRequest;
using zvxtest::HttpResponse;

const char kTarget[] = "C:\\dl\\pkg.bin";
const std::string kTmp = std::string(kTarget) + ".tmp";
const std::string kIndex = std::string(kTarget) + ".efdindex";

// Runs zvx-download in a child process whose files may not grow past limit bytes (-1: no limit); returns its
// exit status.
int DownloadLimited(int64_t limit, std::vector<std::string> args) {
  args.insert(args.begin(), ZVX_DOWNLOAD_TOOL);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const rlim_t bytes = limit < 0 ? RLIM_INFINITY : static_cast<rlim_t>(limit);
    const rlimit size{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &size);
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead of ending the process
    execv(ZVX_DOWNLOAD_TOOL, argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A temporary file of its full size and an index with empty slices, as a run leaves them: the next run
// writes into a file that already has its size, so the limit is met by the last writes, not by the
// creation.
void PlaceResumableRun(const std::string& url, int64_t size, int slices) {
  zvxtest::WriteHostFile(dltest::Host(kTmp), std::string(static_cast<size_t>(size), '\0'));
  nlohmann::json list = nlohmann::json::array();
  const int64_t part = size / slices;
  for (int i = 0; i < slices; ++i)
    list.push_back(
        {{"begin", i * part}, {"capacity", 0}, {"end", i + 1 == slices ? -1 : (i + 1) * part - 1}});
  const nlohmann::json index = {{"content_md5", ""},
                                {"file_size", size},
                                {"redirect_url", ""},
                                {"slices", list},
                                {"target_tmp_file_path", kTmp},
                                {"update_time", static_cast<int64_t>(std::time(nullptr))},
                                {"url", url}};
  zvxtest::WriteHostFile(dltest::Host(kIndex),
                         std::string("DOWNLOADER:EASY-FILE-DOWNLOAD(1.0)") + index.dump());
}

// The file as a chunked response of unknown size.
void ServeChunked(zvxtest::HttpServer& server, const std::string& path, const std::string& content) {
  server.Handle("", path, [content](const HttpRequest& request, HttpResponse& response) {
    std::string raw = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    if (request.method == "HEAD") {
      response.raw = raw + "Connection: close\r\n\r\n";
      return;
    }
    raw += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (size_t at = 0; at < content.size(); at += 16384) {
      const std::string chunk = content.substr(at, 16384);
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
      raw += size + chunk + "\r\n";
    }
    response.raw = raw + "0\r\n\r\n";
  });
}

class DiskFullTest : public dltest::DownloadTest {};

TEST_F(DiskFullTest, AFailedWriteIsNeverASuccessAndLeavesNoFileAtTheTarget) {
  zvxtest::HttpServer server;
  const int64_t size = 400000;
  const auto content = zvxtest::MakeContent(size, 17);
  server.ServeFile("/pkg.bin", content);
  ServeChunked(server, "/chunked.bin", *content);
  struct Case {
    const char* what;
    std::string path;
    std::vector<std::string> options;
    int resumableSlices;  // 0: the run creates its own temporary file
    int64_t limit;
  } cases[] = {
      // The install window's package settings: one slice and a cache of 1 KiB; the last bytes do not fit.
      {"one slice, small cache", "/pkg.bin", {"--slices", "1", "--cache", "1024"}, 1, size - 300},
      {"one slice, large cache", "/pkg.bin", {"--slices", "1"}, 1, size - 300},
      {"four slices", "/pkg.bin", {"--slices", "4", "--cache", "1024"}, 4, size - 50000},
      {"single stream", "/pkg.bin", {"--single-stream", "--cache", "1024"}, 0, size / 2},
      {"chunked, size unknown", "/chunked.bin", {"--cache", "1024"}, 0, size / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string url = server.Url(c.path);
    if (c.resumableSlices > 0) PlaceResumableRun(url, size, c.resumableSlices);
    std::vector<std::string> args = {url, kTarget, "--quiet"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(DownloadLimited(c.limit, args), FLUSH_TMP_FILE_FAILED);
    EXPECT_FALSE(Exists(kTarget));
    if (c.options.front() == "--single-stream") {
      EXPECT_FALSE(Exists(kTmp));  // a single stream never resumes: nothing is left behind
      EXPECT_FALSE(Exists(kIndex));
    }
    for (const std::string& left : {std::string(kTarget), kTmp, kIndex})
      std::remove(dltest::Host(left).c_str());
  }

  // Without the limit the same runs succeed: the failures above were the writes'.
  PlaceResumableRun(server.Url("/pkg.bin"), size, 4);
  EXPECT_EQ(DownloadLimited(-1, {server.Url("/pkg.bin"), kTarget, "--quiet", "--slices", "4"}), SUCCESSED);
  EXPECT_EQ(dltest::ReadFile(kTarget), *content);
}
}  // namespace
