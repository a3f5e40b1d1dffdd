// Run control: pause, resume, stop, the stop Event, the speed limit, refusals, and the lifetime of runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "download_fixture.h"

namespace {
using namespace DOWNLOADER;
using dltest::Exists;
using dltest::Wait;
using zvxtest::FileFaults;
using zvxtest::HttpServer;
using Clock = std::chrono::steady_clock;

const char kTarget[] = "C:\\dl\\pkg.bin";
constexpr int64_t kMiB = 1 << 20;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits until condition holds, at most seconds.
template <typename Condition>
bool WaitFor(Condition condition, double seconds = 10) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    SleepMs(10);
  }
  return true;
}

class ControlTest : public dltest::DownloadTest {
 protected:
  // A slow file: bytesPerSecond per connection.
  void ServeSlowly(int64_t size, int64_t bytesPerSecond) {
    content_ = zvxtest::MakeContent(static_cast<size_t>(size), 21);
    FileFaults slow;
    slow.bytesPerSecond = bytesPerSecond;
    server_.ServeFile("/f.bin", content_, slow);
  }
  HttpServer server_;
  std::shared_ptr<const std::string> content_;
};

TEST_F(ControlTest, PauseResumeAndStopAnswerWithinASecond) {
  ServeSlowly(8 * kMiB, 1 * kMiB);
  Downloader d;
  Connect(d);
  d.setThreadNum(2);
  d.setSlicePolicy(FIXED_SLICE_COUNT, 2);
  d.setDiskCacheSize(64 * 1024);
  std::atomic<int64_t> downloaded{0};
  std::atomic<int> results{0};
  auto run = d.start(
      server_.Url("/f.bin"), zvxtest::OnC(kTarget), [&](Result) { ++results; },
      [&](int64_t, int64_t done) { downloaded = done; });
  ASSERT_TRUE(WaitFor([&] { return downloaded > 200000; }));
  EXPECT_EQ(d.state(), STATE_DOWNLOADING);
  EXPECT_TRUE(d.isDownloading());
  EXPECT_EQ(d.originFileSize(), 8 * kMiB);

  // While running: a second start and the refusing setters are refused, the run goes on.
  EXPECT_EQ(Wait(d.start(server_.Url("/f.bin"), zvxtest::OnC("C:\\dl\\other.bin"))), ALREADY_DOWNLOADING);
  EXPECT_EQ(d.setThreadNum(5), ALREADY_DOWNLOADING);
  EXPECT_EQ(d.setDiskCacheSize(5), ALREADY_DOWNLOADING);
  EXPECT_EQ(d.setHashVerifyPolicy(ALWAYS_VERIFY, HASH_MD5, ""), ALREADY_DOWNLOADING);
  EXPECT_EQ(d.threadNum(), 2);

  d.pause();
  EXPECT_EQ(d.state(), STATE_PAUSED);
  SleepMs(400);  // let the last progress report pass
  const int64_t paused = downloaded;
  SleepMs(800);
  EXPECT_EQ(downloaded, paused);  // nothing arrives while paused
  d.resume();
  EXPECT_EQ(d.state(), STATE_DOWNLOADING);
  ASSERT_TRUE(WaitFor([&] { return downloaded > paused + 100000; }, 5));

  const auto stopped = Clock::now();
  d.stop();
  EXPECT_EQ(d.state(), STATE_IDLE);
  ASSERT_EQ(run.wait_for(std::chrono::seconds(1)), std::future_status::ready);
  EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(1));
  EXPECT_EQ(run.get(), CANCELED);
  EXPECT_EQ(results, 1);
  EXPECT_TRUE(Exists(std::string(kTarget) + ".tmp"));
  EXPECT_TRUE(Exists(std::string(kTarget) + ".efdindex"));
  EXPECT_FALSE(Exists(kTarget));
  const int64_t after = downloaded;
  SleepMs(300);
  EXPECT_EQ(downloaded, after);  // no report after the end

  // Without a run, pause and resume change nothing.
  d.pause();
  EXPECT_EQ(d.state(), STATE_IDLE);
  d.resume();
  EXPECT_EQ(d.state(), STATE_IDLE);
}

TEST_F(ControlTest, TheIndexIsSavedDuringTheRunAndAStopResumesFromIt) {
  ServeSlowly(16 * kMiB, 512 * 1024);
  Downloader d;
  Connect(d);
  d.setThreadNum(2);
  d.setSlicePolicy(FIXED_SLICE_COUNT, 2);
  auto run = d.start(server_.Url("/f.bin"), zvxtest::OnC(kTarget));
  // The periodic save lands while the transfers go on, through the run's own open temporary file.
  int64_t indexed = -1;
  ASSERT_TRUE(WaitFor([&] { return (indexed = dltest::IndexedBytes(kTarget)) > 0; }, 12));
  EXPECT_EQ(d.state(), STATE_DOWNLOADING);
  EXPECT_LT(indexed, 16 * kMiB);
  const std::string savedIndex = dltest::ReadFile(std::string(kTarget) + ".efdindex");
  EXPECT_FALSE(errors_.Has("Sync temp file failed"));
  EXPECT_FALSE(errors_.Has("Flush index file failed"));
  d.stop();
  ASSERT_EQ(Wait(run), CANCELED);

  // The next run starts from the index saved during the run, as after a crash, not from zero.
  zvxtest::WriteHostFile(dltest::Host(std::string(kTarget) + ".efdindex"), savedIndex);
  server_.SetFaults("/f.bin", {});
  // Bytes of the new run's connections only: those of the stopped one may still be counted meanwhile.
  const size_t connectionsBefore = server_.Connections().size();
  verbose_.Clear();
  ASSERT_EQ(Wait(d.start(server_.Url("/f.bin"), zvxtest::OnC(kTarget))), SUCCESSED);
  EXPECT_TRUE(verbose_.Has("[downloader] Load exist slice success."));
  int64_t resent = 0;
  const auto connections = server_.Connections();
  for (size_t i = connectionsBefore; i < connections.size(); ++i) resent += connections[i].bodyBytes;
  EXPECT_EQ(resent, 16 * kMiB - indexed);
  EXPECT_EQ(zvxtest::DigestHex("sha256", dltest::ReadFile(kTarget)), zvxtest::DigestHex("sha256", *content_));
  EXPECT_FALSE(Exists(std::string(kTarget) + ".efdindex"));
  EXPECT_FALSE(errors_.Has("Remove index file failed"));
}

TEST_F(ControlTest, StopRightAfterStartAndTheStopEvent) {
  ServeSlowly(2 * kMiB, 256 * 1024);
  {
    Downloader d;
    Connect(d);
    auto run = d.start(server_.Url("/f.bin"), zvxtest::OnC(kTarget));
    d.stop();
    EXPECT_EQ(Wait(run, 5), CANCELED);
  }
  {
    Event stop;
    Downloader d;
    Connect(d);
    d.setStopEvent(&stop);
    EXPECT_EQ(d.stopEvent(), &stop);
    auto run = d.start(server_.Url("/f.bin"), zvxtest::OnC(kTarget));
    SleepMs(300);
    const auto stopped = Clock::now();
    stop.set();
    EXPECT_EQ(Wait(run, 5), CANCELED);
    EXPECT_LT(Clock::now() - stopped, std::chrono::milliseconds(1500));
  }
}

TEST_F(ControlTest, SpeedLimitHoldsMeasuredAtTheServerAndChangesWhileRunning) {
  server_.SetSendBuffer(32768);
  ServeSlowly(64 * kMiB, 0);
  Downloader d;
  Connect(d);
  d.setThreadNum(4);
  d.setSlicePolicy(FIXED_SLICE_COUNT, 8);
  d.setMaxDownloadSpeed(1 * kMiB);
  std::atomic<int64_t> reported{0};
  auto run = d.start(server_.Url("/f.bin"), zvxtest::OnC(kTarget), nullptr, nullptr,
                     [&](int64_t speed) { reported = speed; });
  // The rate between two moments, measured at the server.
  auto rate = [&](double seconds) {
    const int64_t before = server_.BodyBytesSent();
    const auto start = Clock::now();
    SleepMs(static_cast<int>(seconds * 1000));
    return (server_.BodyBytesSent() - before) / std::chrono::duration<double>(Clock::now() - start).count();
  };
  // The rate once it has settled at the limit: measured over windows of two seconds until one comes within
  // the tolerance (on a loaded machine the workers take longer to reach the new pace), five at most. No
  // window passes the limit by more than the tolerance. The last window's rate.
  auto settled = [&](double limit, double tolerance) {
    double measured = 0;
    for (int window = 0; window < 5; ++window) {
      measured = rate(2.0);
      EXPECT_LT(measured, limit + tolerance) << "window " << window;
      if (std::abs(measured - limit) <= tolerance) break;
    }
    return measured;
  };
  SleepMs(1000);
  const double first = settled(1.0 * kMiB, 0.25 * kMiB);
  EXPECT_NEAR(first, 1.0 * kMiB, 0.25 * kMiB);
  EXPECT_GT(reported, 0);
  EXPECT_GT(d.currentDownloadSpeed(), 0);

  d.setMaxDownloadSpeed(2 * kMiB);
  SleepMs(1000);
  const double second = settled(2.0 * kMiB, 0.5 * kMiB);
  EXPECT_NEAR(second, 2.0 * kMiB, 0.5 * kMiB);
  d.stop();
  EXPECT_EQ(Wait(run, 5), CANCELED);
}

TEST_F(ControlTest, EverySetterMayBeCalledWhileARunGoes) {
  ServeSlowly(8 * kMiB, 1 * kMiB);
  Downloader d;
  Connect(d);
  d.setThreadNum(4);
  d.setSlicePolicy(FIXED_SLICE_COUNT, 4);
  std::atomic<int64_t> downloaded{0};
  auto run = d.start(
      server_.Url("/f.bin"), zvxtest::OnC(kTarget), nullptr,
      [&](int64_t, int64_t done) { downloaded = done; }, [](int64_t) {});
  ASSERT_TRUE(WaitFor([&] { return downloaded > 0; }));

  // Another thread changes every option while the run reads them; the refused ones stay as they were.
  std::vector<Result> refused;
  Event neverSet;            // outlives the run, as a stop Event must
  dltest::Lines otherLines;  // a line on its way may still reach a replaced sink
  std::thread changer([&] {
    const auto until = Clock::now() + std::chrono::milliseconds(800);
    for (int i = 0; Clock::now() < until; ++i) {
      const bool odd = i % 2 == 1;
      d.setMaxDownloadSpeed(odd ? 64 * kMiB : -1);
      d.setNetworkConnectionTimeout(odd ? 7000 : 9000);
      d.setFetchFileInfoRetryTimes(odd ? 2 : 3);
      d.setTmpFileExpiredTime(odd ? 3600 : -1);
      d.setContentMd5Enabled(false);
      d.setRedirectedUrlCheckEnabled(odd);
      d.setStopEvent(odd ? &neverSet : nullptr);
      d.setVerboseOutput(odd ? otherLines.Sink() : verbose_.Sink());
      d.setErrorOutput(odd ? otherLines.Sink() : errors_.Sink());
      for (Result r :
           {d.setThreadNum(2), d.setDiskCacheSize(5), d.setSlicePolicy(AUTO_SLICE, 0),
            d.setHashVerifyPolicy(ALWAYS_VERIFY, HASH_MD5, "x"), d.setDohUrlList({"http://127.0.0.1:1/"}),
            d.setHttpHeaders({}), d.setCAPath("/nowhere.pem")})
        refused.push_back(r);
      (void)d.currentDownloadSpeed();
      (void)d.originFileSize();
      (void)d.getLastDownloadedSize();
      (void)d.httpHeaders();
      (void)d.state();
      SleepMs(1);
    }
    d.setStopEvent(nullptr);
    d.setVerboseOutput(verbose_.Sink());
    d.setErrorOutput(errors_.Sink());
  });
  changer.join();
  EXPECT_EQ(Wait(run), SUCCESSED);
  EXPECT_EQ(zvxtest::DigestHex("sha256", dltest::ReadFile(kTarget)), zvxtest::DigestHex("sha256", *content_));
  EXPECT_EQ(std::count(refused.begin(), refused.end(), ALREADY_DOWNLOADING),
            static_cast<long>(refused.size()));
  SlicePolicy policy;
  int64_t value;
  d.slicePolicy(policy, value);
  EXPECT_EQ(policy, FIXED_SLICE_COUNT);
  EXPECT_EQ(d.threadNum(), 4);
  EXPECT_EQ(d.httpHeaders().count("User-Agent"), 1u);
  // After the run the same setters are taken.
  EXPECT_EQ(d.setSlicePolicy(AUTO_SLICE, 0), SUCCESSED);
  EXPECT_EQ(d.setCAPath(""), SUCCESSED);
}

TEST_F(ControlTest, TheSpeedReportedIsTheRateOfTheBytesReceived) {
  // Six slices one after the other, each at the server's rate: finished slices add nothing to the speed.
  const int64_t rate = 400 * 1024;
  ServeSlowly(6 * 200 * 1024, rate);
  Downloader d;
  Connect(d);
  d.setThreadNum(1);
  d.setSlicePolicy(FIXED_SLICE_COUNT, 6);
  std::mutex mutex;
  std::vector<int64_t> speeds;
  const auto started = Clock::now();
  auto run = d.start(server_.Url("/f.bin"), zvxtest::OnC(kTarget), nullptr, nullptr, [&](int64_t speed) {
    std::lock_guard<std::mutex> lock(mutex);
    if (Clock::now() - started > std::chrono::milliseconds(1500)) speeds.push_back(speed);
  });
  ASSERT_EQ(Wait(run), SUCCESSED);
  std::lock_guard<std::mutex> lock(mutex);
  ASSERT_FALSE(speeds.empty());
  EXPECT_LE(*std::max_element(speeds.begin(), speeds.end()), rate * 3 / 2);
  EXPECT_GE(*std::max_element(speeds.begin(), speeds.end()), rate / 2);
}

TEST_F(ControlTest, ManyLimitChangesDuringOneRunNeverEndItEarly) {
  server_.SetSendBuffer(32768);
  ServeSlowly(10 * kMiB, 0);
  const std::string expected = zvxtest::DigestHex("sha256", *content_);
  {
    // Transfers held back under a tiny limit follow the limit that replaces it, not the one they met.
    Downloader d;
    Connect(d);
    d.setThreadNum(4);
    d.setSlicePolicy(FIXED_SLICE_COUNT, 4);
    d.setMaxDownloadSpeed(1000);
    auto run = d.start(server_.Url("/f.bin"), zvxtest::OnC(kTarget));
    SleepMs(300);
    d.setMaxDownloadSpeed(32 * kMiB);
    EXPECT_EQ(Wait(run, 10), SUCCESSED);
    EXPECT_EQ(zvxtest::DigestHex("sha256", dltest::ReadFile(kTarget)), expected);
  }
  std::remove(dltest::Host(kTarget).c_str());
  {
    // Limits up and down every few milliseconds while transfers are held back, end and start.
    Downloader d;
    Connect(d);
    d.setThreadNum(4);
    d.setSlicePolicy(FIXED_SLICE_COUNT, 8);
    d.setDiskCacheSize(256 * 1024);
    d.setMaxDownloadSpeed(4 * kMiB);
    const auto started = Clock::now();
    auto run = d.start(server_.Url("/f.bin"), zvxtest::OnC(kTarget));
    const int limits[] = {6 * kMiB, 2 * kMiB, 1 * kMiB, 8 * kMiB, 3 * kMiB,
                          1 * kMiB, 2 * kMiB, 4 * kMiB, 5 * kMiB};
    for (int i = 0; run.wait_for(std::chrono::milliseconds(15)) != std::future_status::ready; ++i)
      d.setMaxDownloadSpeed(limits[i % (sizeof limits / sizeof limits[0])]);
    EXPECT_EQ(Wait(run), SUCCESSED);
    EXPECT_GT(Clock::now() - started, std::chrono::milliseconds(1250));  // never above the highest limit
    EXPECT_FALSE(errors_.Has("Slice total size error"));
    EXPECT_EQ(zvxtest::DigestHex("sha256", dltest::ReadFile(kTarget)), expected);
  }
}

TEST_F(ControlTest, DestroyingTheDownloaderDuringARunStopsItFirst) {
  ServeSlowly(4 * kMiB, 512 * 1024);
  std::atomic<int> results{0};
  std::atomic<int> reportsAfter{0};
  std::atomic<bool> destroyed{false};
  auto d = std::make_unique<Downloader>();
  d->setThreadNum(2);
  d->setSlicePolicy(FIXED_SLICE_COUNT, 2);
  auto run = d->start(
      server_.Url("/f.bin"), zvxtest::OnC(kTarget), [&](Result) { ++results; },
      [&](int64_t, int64_t) { reportsAfter += destroyed ? 1 : 0; },
      [&](int64_t) { reportsAfter += destroyed ? 1 : 0; });
  SleepMs(300);
  d.reset();
  destroyed = true;
  EXPECT_EQ(run.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(run.get(), CANCELED);
  SleepMs(300);
  EXPECT_EQ(results, 1);
  EXPECT_EQ(reportsAfter, 0);
}

TEST_F(ControlTest, ARestartAfterStopNeverMixesTheRuns) {
  ServeSlowly(3 * kMiB, 512 * 1024);
  Downloader d;
  Connect(d);
  std::atomic<int> firstResults{0}, firstAfter{0}, secondResults{0};
  std::atomic<bool> restarted{false};
  auto first = d.start(
      server_.Url("/f.bin"), zvxtest::OnC(kTarget), [&](Result) { ++firstResults; },
      [&](int64_t, int64_t) { firstAfter += restarted ? 1 : 0; });
  SleepMs(300);
  d.stop();
  server_.SetFaults("/f.bin", {});
  auto second = d.start(server_.Url("/f.bin"), zvxtest::OnC(kTarget), [&](Result) { ++secondResults; });
  restarted = true;
  EXPECT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::ready);  // over before the new run
  EXPECT_EQ(first.get(), CANCELED);
  EXPECT_EQ(Wait(second), SUCCESSED);
  EXPECT_EQ(firstResults, 1);
  EXPECT_EQ(firstAfter, 0);
  EXPECT_EQ(secondResults, 1);
  EXPECT_EQ(zvxtest::DigestHex("sha256", dltest::ReadFile(kTarget)), zvxtest::DigestHex("sha256", *content_));
}
}  // namespace
