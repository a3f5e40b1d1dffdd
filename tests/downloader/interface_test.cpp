/*
 * Exercises the downloader's public surface without any network transfer. The options test runs
 * every setter against its getter to pin defaults, clamps and rejections. Result names are checked
 * against their numeric codes. The Event test covers waits that time out, return at once or wake
 * when another thread sets the event. The start test uses inputs that are refused before any
 * transfer and checks that the refusal arrives through both the returned future and the callback.
 */
#include <gtest/gtest.h>

#include <thread>

#include "download_fixture.h"

namespace {
using namespace DOWNLOADER;

// Out-of-range values are clamped rather than refused, except where a Result says otherwise:
// thread count 0 reads back 1, while 101 gives INVALID_THREAD_NUM and leaves the earlier 100 in
// place.
TEST(Options, SettersClampRejectAndReadBack) {
  Downloader d;
  EXPECT_EQ(d.setThreadNum(0), SUCCESSED);
  EXPECT_EQ(d.threadNum(), 1);
  EXPECT_EQ(d.setThreadNum(100), SUCCESSED);
  EXPECT_EQ(d.setThreadNum(101), INVALID_THREAD_NUM);
  EXPECT_EQ(d.threadNum(), 100);

  EXPECT_EQ(d.diskCacheSize(), 0x1400000);
  // A negative cache size is stored as 0, and a speed of 0 reads back as the default -1. A timeout
  // of 0 falls back to 8000, and a retry count of -1 to 1. The expiry time is stored unchanged,
  // even when negative.
  d.setDiskCacheSize(-5);
  EXPECT_EQ(d.diskCacheSize(), 0);
  EXPECT_EQ(d.maxDownloadSpeed(), -1);
  d.setMaxDownloadSpeed(0);
  EXPECT_EQ(d.maxDownloadSpeed(), -1);
  d.setMaxDownloadSpeed(5000);
  EXPECT_EQ(d.maxDownloadSpeed(), 5000);
  d.setNetworkConnectionTimeout(0);
  EXPECT_EQ(d.networkConnectionTimeout(), 8000);
  d.setFetchFileInfoRetryTimes(-1);
  EXPECT_EQ(d.fetchFileInfoRetryTimes(), 1);
  d.setTmpFileExpiredTime(-7);
  EXPECT_EQ(d.tmpFileExpiredTime(), -7);

  struct Case {
    // Held as int so that the out-of-range value 4 can be cast to SlicePolicy.
    int policy;
    int64_t value;
    Result result;
    SlicePolicy readPolicy;
    int64_t readValue;
  } cases[] = {
      {FIXED_SLICE_SIZE, 0, SUCCESSED, FIXED_SLICE_SIZE, 10485760},
      {FIXED_SLICE_COUNT, -3, SUCCESSED, FIXED_SLICE_COUNT, 1},
      {AUTO_SLICE, 99, SUCCESSED, AUTO_SLICE, 0},
      {SINGLE_STREAM, 1, SUCCESSED, SINGLE_STREAM, 1},
      {4, 7, INVALID_SLICE_POLICY, SINGLE_STREAM, 1},  // the old pair remains
  };
  // The cases share one Downloader and run in order, so the refused policy 4 reads back the
  // SINGLE_STREAM pair set by the case before it. FIXED_SLICE_SIZE 0 reads back 10485760, a count
  // of -3 reads back 1, and AUTO_SLICE drops its value to 0.
  for (const Case& c : cases) {
    EXPECT_EQ(d.setSlicePolicy(static_cast<SlicePolicy>(c.policy), c.value), c.result) << c.policy;
    SlicePolicy policy;
    int64_t value;
    d.slicePolicy(policy, value);
    EXPECT_EQ(policy, c.readPolicy) << c.policy;
    EXPECT_EQ(value, c.readValue) << c.policy;
  }

  d.setDohUrlList({"https://a/dns-query"});
  d.setDohUrlList({});
  EXPECT_EQ(d.setHashVerifyPolicy(VERIFY_IF_SIZE_UNKNOWN, HASH_SHA256, "AB"), SUCCESSED);
  HashVerifyPolicy policy;
  HashType type;
  std::string hash;
  d.hashVerifyPolicy(policy, type, hash);
  EXPECT_EQ(policy, VERIFY_IF_SIZE_UNKNOWN);
  EXPECT_EQ(type, HASH_SHA256);
  EXPECT_EQ(hash, "AB");
  // Setting an empty multimap replaces the default User-Agent entry instead of merging with it.
  EXPECT_EQ(d.httpHeaders(),
            (std::multimap<std::string, std::string>{{"User-Agent", "ZVX/1.0 (Windows; en-us)"}}));
  d.setHttpHeaders({});
  EXPECT_TRUE(d.httpHeaders().empty());
  EXPECT_TRUE(d.redirectedUrlCheckEnabled());
  EXPECT_FALSE(d.contentMd5Enabled());

  // Before any start.
  EXPECT_EQ(d.state(), STATE_IDLE);
  // With no start, the origin size is -1 and both counters are 0.
  EXPECT_FALSE(d.isDownloading());
  EXPECT_EQ(d.originFileSize(), -1);
  EXPECT_EQ(d.getLastDownloadedSize(), 0);
  EXPECT_EQ(d.currentDownloadSpeed(), 0);
}

TEST(Results, NamesOfResults) {
  struct Case {
    int code;
    const char* name;
  } cases[] = {{0, "SUCCESSED"},
               {12, "CANCELED"},
               {28, "SLICE_DOWNLOAD_FAILED"},
               {33, "REDIRECT_URL_DIFFERENT"},
               {34, "UNKNOWN_ERROR"},
               {35, "UNKNOWN_ERROR"},
               {37, "UNKNOWN_ERROR"},
               {-1, "UNKNOWN_ERROR"}};
  // Any code past the last named one, or a negative code, maps to UNKNOWN_ERROR.
  for (const Case& c : cases) EXPECT_STREQ(GetResultString(c.code), c.name) << c.code;
}

TEST(Event, WaitSetAndUnset) {
  Event unset;
  // A zero timeout on an unset event returns false at once.
  EXPECT_FALSE(unset.wait(0));
  Event set(true);
  const auto before = std::chrono::steady_clock::now();
  // An event constructed set returns well before the 1000 ms timeout.
  EXPECT_TRUE(set.wait(1000));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
  set.unset();
  EXPECT_FALSE(set.isSetted());
  // After unset the event times out again, here after 30 ms.
  EXPECT_FALSE(set.wait(30));

  Event later;
  // The setter fires after 50 ms, so the wait must wake early; the 2000 ms bound leaves slack for
  // a slow machine.
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    later.set();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(later.wait(5000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  setter.join();
}

TEST(Start, RefusalsArriveThroughTheFutureAndTheCallbackOnAnotherThread) {
  struct Case {
    std::string url, target;
    Result result;
  } cases[] = {{"", "C:\\x.bin", INVALID_URL}, {"http://127.0.0.1:1/x", "", INVALID_TARGET_FILE_PATH}};
  for (const Case& c : cases) {
    Downloader d;
    // The callback fulfils the promise with its result and its own thread id, so the test can
    // block until the callback has run.
    std::promise<std::pair<Result, std::thread::id>> called;
    auto future = d.start(c.url, c.target, [&](Result r) {
      called.set_value({r, std::this_thread::get_id()});
    });
    EXPECT_EQ(dltest::Wait(future), c.result);
    const auto [result, thread] = called.get_future().get();
    EXPECT_EQ(result, c.result);
    // The callback runs on a thread other than the test's, and the downloader is back in
    // STATE_IDLE after the refusal.
    EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_EQ(d.state(), STATE_IDLE);
  }
}
}  // namespace
