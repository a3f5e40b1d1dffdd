// A download process killed outright resumes from its index in the next process.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "download_fixture.h"

// Passed to posix_spawn so that the tool process inherits this process's environment.
extern char** environ;

namespace {
using namespace DOWNLOADER;

const char kTarget[] = "C:\\dl\\pkg.bin";

int64_t IndexedBytes() { return dltest::IndexedBytes(kTarget); }

class KillTest : public dltest::DownloadTest {};

TEST_F(KillTest, AProcessKilledMidDownloadResumesFromItsIndex) {
  zvxtest::HttpServer server;
  // The throttle keeps the transfer slow enough that the kill lands partway through the 6 MiB
  // file.
  const auto content = zvxtest::MakeContent(6 << 20, 33);
  zvxtest::FileFaults slow;
  slow.bytesPerSecond = 512 * 1024;
  server.ServeFile("/pkg.bin", content, slow);

  const std::string url = server.Url("/pkg.bin");
  std::vector<std::string> args = {ZVX_DOWNLOAD_TOOL, url, kTarget, "--slices", "3", "--quiet"};
  std::vector<char*> argv;
  // The pointers come from args, so args must stay alive until posix_spawn returns.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, ZVX_DOWNLOAD_TOOL, nullptr, nullptr, argv.data(), environ), 0);
  // Wait for a saved index that holds bytes, then kill the process without warning.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls every 50 ms, for at most 20 s, until an index with bytes exists. The extra 300 ms lets
  // the transfer run on past that first save.
  while (IndexedBytes() <= 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // SIGKILL leaves no chance to clean up, and WIFSIGNALED confirms the tool died from the signal
  // rather than exiting.
  ASSERT_TRUE(WIFSIGNALED(status));
  const int64_t saved = IndexedBytes();
  ASSERT_GT(saved, 0);
  // The saved count must lie strictly between 0 and the file size, so the resume has bytes to skip
  // and bytes to fetch; the final file must not exist yet.
  ASSERT_LT(saved, static_cast<int64_t>(content->size()));
  EXPECT_FALSE(dltest::Exists(kTarget));

  // Clears the throttle so the resumed download runs at full speed.
  server.SetFaults("/pkg.bin", {});
  // Bytes of the new process's connections only: those of the killed one may still be counted meanwhile.
  const size_t connectionsBefore = server.Connections().size();
  Downloader d;
  d.setThreadNum(3);
  d.setSlicePolicy(FIXED_SLICE_COUNT, 3);
  // With ALWAYS_VERIFY against the content's SHA-256, success also proves that the resumed bytes
  // join the saved ones correctly.
  d.setHashVerifyPolicy(ALWAYS_VERIFY, HASH_SHA256, zvxtest::DigestHex("sha256", *content));
  Connect(d);
  ASSERT_EQ(dltest::Wait(d.start(url, kTarget)), SUCCESSED);
  EXPECT_TRUE(verbose_.Has("[downloader] Load exist slice success."));
  int64_t resent = 0;
  const auto connections = server.Connections();
  for (size_t i = connectionsBefore; i < connections.size(); ++i) resent += connections[i].bodyBytes;
  // Only bytes not already in the index are fetched again; for example, 2 MiB saved means 4 MiB
  // resent.
  EXPECT_EQ(resent, static_cast<int64_t>(content->size()) - saved);
  EXPECT_EQ(zvxtest::DigestHex("sha256", dltest::ReadFile(kTarget)), zvxtest::DigestHex("sha256", *content));
  // A successful finish removes the index file.
  EXPECT_FALSE(dltest::Exists(std::string(kTarget) + ".efdindex"));
}
}  // namespace
