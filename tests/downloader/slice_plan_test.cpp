// The slice plan: cutting the file, the resume index (format, reload checks), verification and completion.
#include <gtest/gtest.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "context.h"
#include "download_fixture.h"
#include "file_utils.h"
#include "slice.h"
#include "slice_manager.h"
#include "target_file.h"

namespace {
using namespace DOWNLOADER;
using dltest::Exists;
using dltest::Host;
using dltest::ReadFile;
using nlohmann::json;

const char kTarget[] = "C:\\dl\\pkg.bin";
const char kTmp[] = "C:\\dl\\pkg.bin.tmp";
const char kIndex[] = "C:\\dl\\pkg.bin.efdindex";
// From the dump below, U is 65536 here.
constexpr int64_t U = kMinSliceSize;  // the smallest slice but the last

class SlicePlanTest : public dltest::DownloadTest {
 protected:
  // Each test points the context at the same target and sends error and verbose output to the
  // fixture's sinks.
  void SetUp() override {
    context_.target_file_path_ = zvxtest::OnC(kTarget);
    context_.url_ = "http://127.0.0.1:1/pkg.bin";
    context_.error_output_ = errors_.Sink();
    context_.verbose_output_ = verbose_.Sink();
    context_.finished_event_.unset();
  }
  // The plan's temporary file comes from createSlices, so every test that writes slices goes
  // through here first.
  std::shared_ptr<SliceManager> Plan(int64_t size, bool ranges = true, const std::string& redirect = "") {
    auto plan = std::make_shared<SliceManager>(&context_, redirect);
    plan->setOriginFileSize(size);
    EXPECT_EQ(plan->createSlices(ranges), SUCCESSED);
    return plan;
  }
  // An end of -1 marks an open-ended last slice, which runs to the file's end.
  static std::vector<std::pair<int64_t, int64_t>> Ranges(const std::shared_ptr<SliceManager>& plan) {
    std::vector<std::pair<int64_t, int64_t>> ranges;
    for (const auto& slice : plan->slices()) ranges.emplace_back(slice->begin(), slice->end());
    return ranges;
  }
  // Writes the content's bytes of every slice, up to limit bytes per slice.
  static void Fill(const std::shared_ptr<SliceManager>& plan, const std::string& content,
                   int64_t limit = -1) {
    for (const auto& slice : plan->slices()) {
      // For the open-ended slice, the last byte is taken from the content's size. With
      // "0123456789" and limit 4, the single slice [0,-1] gets last 9 and n 10, capped to 4, so
      // "0123" is written.
      const int64_t last = slice->end() == -1 ? static_cast<int64_t>(content.size()) - 1 : slice->end();
      int64_t n = last - slice->begin() + 1;
      if (limit >= 0) n = std::min(n, limit);
      ASSERT_TRUE(slice->writeData(content.data() + slice->begin(), static_cast<size_t>(n)));
    }
  }
  json StoredIndex() {
    const std::string text = ReadFile(kIndex);
    // Skips the 34-character tag that comes before the JSON.
    return json::parse(text.substr(34));
  }
  void StoreIndex(const json& doc) {
    // Writes the tag followed by compact JSON, which is the format saveIndex produces.
    zvxtest::WriteHostFile(Host(kIndex), std::string(kIndexTag) + doc.dump());
  }
  Result Reload(int64_t size, const std::string& md5 = "", const std::string& redirect = "") {
    // Each reload uses a new manager, so nothing carries over from the plan that saved the index.
    auto plan = std::make_shared<SliceManager>(&context_, redirect);
    return plan->loadIndex(size, md5);
  }
  DownloaderContext context_;
};

using Cut = std::vector<std::pair<int64_t, int64_t>>;

// AUTO_SLICE keeps up to 15728640 bytes as one slice; past that it cuts 10485760-byte slices with
// an open last one. A count divides the size with integer division, so 3 slices of 3U+1 give
// slices of U plus a fourth 1-byte slice. Sizes are never below U, a size of -1 or no range
// support gives one slice, and FIXED_SLICE_SIZE 4 is raised to U.
TEST_F(SlicePlanTest, PoliciesCutTheFile) {
  struct Case {
    SlicePolicy policy;
    int64_t value;
    int64_t size;
    bool ranges;
    Cut cut;
  } cases[] = {
      {AUTO_SLICE, 0, 15728640, true, {{0, -1}}},
      {AUTO_SLICE, 0, 15728641, true, {{0, 10485759}, {10485760, -1}}},
      {AUTO_SLICE, 0, 31457280, true, {{0, 10485759}, {10485760, 20971519}, {20971520, -1}}},
      {FIXED_SLICE_COUNT, 3, 3 * U + 1, true, {{0, U - 1}, {U, 2 * U - 1}, {2 * U, 3 * U - 1}, {3 * U, -1}}},
      {FIXED_SLICE_COUNT, 2, 2 * U + 2, true, {{0, U}, {U + 1, -1}}},
      {FIXED_SLICE_COUNT, 1, 10, true, {{0, -1}}},
      // Never a slice below the floor: a small file is one slice, a large count gives slices of the floor.
      {FIXED_SLICE_COUNT, 2, 10, true, {{0, -1}}},
      {FIXED_SLICE_COUNT, 5, 3, true, {{0, -1}}},
      {FIXED_SLICE_COUNT, 4, 1, true, {{0, -1}}},
      {FIXED_SLICE_COUNT, 1000000, 3 * U, true, {{0, U - 1}, {U, 2 * U - 1}, {2 * U, -1}}},
      {FIXED_SLICE_SIZE, U, 2 * U + 10, true, {{0, U - 1}, {U, 2 * U - 1}, {2 * U, -1}}},
      {FIXED_SLICE_SIZE, 4, 2 * U + 10, true, {{0, U - 1}, {U, 2 * U - 1}, {2 * U, -1}}},
      {FIXED_SLICE_SIZE, 4, 10, true, {{0, -1}}},
      {FIXED_SLICE_SIZE, 4, -1, true, {{0, -1}}},
      {FIXED_SLICE_COUNT, 3, 10, false, {{0, -1}}},
  };
  for (const Case& c : cases) {
    context_.slice_policy_ = c.policy;
    context_.slice_policy_value_ = c.value;
    auto plan = Plan(c.size, c.ranges);
    EXPECT_EQ(Ranges(plan), c.cut) << c.policy << " " << c.value << " " << c.size;
    // Measured through the plan's own handle: the open temporary file is not opened a second time.
    EXPECT_EQ(plan->targetFile()->size(), std::max<int64_t>(c.size, 0));
    // A fresh plan numbers its first slice 0; after a reload, the first slice is numbered 1.
    EXPECT_EQ(plan->slices().front()->number(), 0);
  }
  context_.slice_policy_ = FIXED_SLICE_SIZE;
  context_.slice_policy_value_ = U;
  auto plan = Plan(2 * U + 10);
  // Each line reads <number> [begin~end] (end minus begin, or * for an open end) followed by the
  // disk and buffer counts, separated by CRLF.
  plan->dumpSlices();
  EXPECT_TRUE(
      verbose_.Has("<0> [0~65535] (65535), Disk: 0, Buffer: 0\r\n<1> [65536~131071] (65535), Disk: 0, "
                   "Buffer: 0\r\n<2> [131072~-1] (*), Disk: 0, Buffer: 0\r\n"));
}

TEST_F(SlicePlanTest, IndexIsSavedAsTagAndSortedCompactJsonAndReloads) {
  context_.slice_policy_ = FIXED_SLICE_SIZE;
  context_.slice_policy_value_ = U;
  auto plan = Plan(2 * U + 2, true, "http://127.0.0.1:1/real.bin");
  plan->setContentMd5("AbC");
  const std::string content = *zvxtest::MakeContent(2 * U + 2);
  // With a limit of 2, every slice is saved with a capacity of 2.
  Fill(plan, content, 2);
  ASSERT_TRUE(plan->saveIndex());
  const std::string text = ReadFile(kIndex);
  ASSERT_EQ(text.substr(0, 34), "DOWNLOADER:EASY-FILE-DOWNLOAD(1.0)");
  const json doc = StoredIndex();
  // nlohmann's default object sorts its keys, so the text equalling the dump shows the index is
  // compact and sorted.
  EXPECT_EQ(text.substr(34), doc.dump());  // compact, keys sorted
  EXPECT_EQ(doc["content_md5"], "AbC");
  EXPECT_EQ(doc["file_size"], 2 * U + 2);
  EXPECT_EQ(doc["redirect_url"], "http://127.0.0.1:1/real.bin");
  EXPECT_EQ(doc["slices"],
            json::parse(R"([{"begin":0,"capacity":2,"end":65535},{"begin":65536,"capacity":2,"end":131071},)"
                        R"({"begin":131072,"capacity":2,"end":-1}])"));
  EXPECT_EQ(doc["target_tmp_file_path"], zvxtest::OnC(kTmp));
  EXPECT_LE(std::abs(doc["update_time"].get<int64_t>() - static_cast<int64_t>(std::time(nullptr))), 5);
  EXPECT_EQ(doc["url"], "http://127.0.0.1:1/pkg.bin");
  // No .part file is left once the save has returned.
  EXPECT_FALSE(Exists(std::string(kIndex) + ".part"));
  // Closes the plan's handle on the temporary file before the reload below opens it.
  plan->targetFile()->close();

  // The URL is cleared so that the reload must restore it from the index.
  context_.url_.clear();
  auto reloaded = std::make_shared<SliceManager>(&context_, "http://127.0.0.1:1/real.bin");
  // The stored md5 "AbC" matches the given "abc".
  ASSERT_EQ(reloaded->loadIndex(2 * U + 2, "abc"), SUCCESSED);
  EXPECT_EQ(context_.url_, "http://127.0.0.1:1/pkg.bin");
  EXPECT_EQ(Ranges(reloaded), (Cut{{0, U - 1}, {U, 2 * U - 1}, {2 * U, -1}}));
  EXPECT_EQ(reloaded->slices().front()->number(), 1);
  // 3 slices times 2 bytes each gives 6.
  EXPECT_EQ(reloaded->restoredSize(), 6);
  EXPECT_EQ(reloaded->downloadedSize(), 6);
  EXPECT_EQ(reloaded->unfinishedSliceCount(), 2);  // the last slice holds its two bytes
  EXPECT_TRUE(verbose_.Has("[downloader] Load exist slice success."));
}

TEST_F(SlicePlanTest, ReloadChecksDecideTheResult) {
  auto plan = Plan(10);
  Fill(plan, "0123456789", 4);
  ASSERT_TRUE(plan->saveIndex());
  plan->targetFile()->close();
  const json good = StoredIndex();
  const std::string kOther = zvxtest::OnC("C:\\dl\\other.bin.tmp");
  // kOther is a 10-byte file of the right size but at another path.
  zvxtest::WriteHostFile(Host(kOther), std::string(10, 'o'));
  const int64_t now = std::time(nullptr);

  struct Case {
    const char* what;
    std::function<void(json&)> change;
    Result result;
    std::function<void()> setup;
  } cases[] = {
      {"as saved", [](json&) {}, SUCCESSED, nullptr},
      {"no update_time", [](json& d) { d.erase("update_time"); }, INVALID_INDEX_FORMAT, nullptr},
      {"size as text", [](json& d) { d["file_size"] = "10"; }, INVALID_INDEX_FORMAT, nullptr},
      {"slice without capacity", [](json& d) { d["slices"][0].erase("capacity"); }, INVALID_INDEX_FORMAT,
       nullptr},
      {"foreign temporary file", [&](json& d) { d["target_tmp_file_path"] = kOther; }, INVALID_INDEX_FORMAT,
       nullptr},
      {"no slices", [](json& d) { d.erase("slices"); }, INVALID_INDEX_FORMAT, nullptr},
      {"slices as object", [](json& d) { d["slices"] = json::object(); }, INVALID_INDEX_FORMAT, nullptr},
      {"gap", [](json& d) { d["slices"] = json::parse(R"([{"begin":1,"capacity":0,"end":-1}])"); },
       INVALID_INDEX_FORMAT, nullptr},
      {"capacity past its end",
       [](json& d) {
         // The first slice spans 0 to 4, which is 5 bytes, so a capacity of 6 overruns it.
         d["slices"] = json::parse(R"([{"begin":0,"capacity":6,"end":4},{"begin":5,"capacity":0,"end":-1}])");
       },
       INVALID_INDEX_FORMAT, nullptr},
      {"last slice short",
       [](json& d) { d["slices"] = json::parse(R"([{"begin":0,"capacity":0,"end":4}])"); },
       INVALID_INDEX_FORMAT, nullptr},
      {"3601 s old", [&](json& d) { d["update_time"] = now - 3601; }, TMP_FILE_EXPIRED,
       [&] { context_.tmp_file_expired_time_ = 3600; }},
      {"3590 s old", [&](json& d) { d["update_time"] = now - 3590; }, SUCCESSED,
       [&] { context_.tmp_file_expired_time_ = 3600; }},
      {"old, never expires", [&](json& d) { d["update_time"] = now - 999999; }, SUCCESSED,
       [&] { context_.tmp_file_expired_time_ = -1; }},
      {"size changed", [](json& d) { d["file_size"] = 11; }, TMP_FILE_EXPIRED, nullptr},
      {"md5 changed", [](json& d) { d["content_md5"] = "x"; }, TMP_FILE_EXPIRED,
       [&] { context_.content_md5_enabled_ = true; }},
      {"md5 case differs", [](json& d) { d["content_md5"] = "ABC"; }, SUCCESSED,
       [&] { context_.content_md5_enabled_ = true; }},
      {"md5 changed, check off", [](json& d) { d["content_md5"] = "x"; }, SUCCESSED, nullptr},
      {"redirect changed", [](json& d) { d["redirect_url"] = "http://127.0.0.1:1/r"; },
       REDIRECT_URL_DIFFERENT, nullptr},
      {"redirect changed, check off", [](json& d) { d["redirect_url"] = "http://127.0.0.1:1/r"; }, SUCCESSED,
       [&] { context_.redirected_url_check_enabled_ = false; }},
  };
  // All three flags are reset before each case's setup, so one case cannot leak into the next.
  for (const Case& c : cases) {
    context_.tmp_file_expired_time_ = -1;
    context_.content_md5_enabled_ = false;
    context_.redirected_url_check_enabled_ = true;
    if (c.setup) c.setup();
    json doc = good;
    c.change(doc);
    StoreIndex(doc);
    // The md5 check is case-insensitive and applies only when content_md5_enabled_ is set; a
    // changed redirect fails only while the redirect check is on.
    EXPECT_EQ(Reload(10, "abc"), c.result) << c.what;
  }
  StoreIndex(good);
  EXPECT_EQ(Reload(10, "abc"), SUCCESSED);
  // A 12-byte temporary file against a size of 10 gives TMP_FILE_SIZE_ERROR.
  zvxtest::WriteHostFile(Host(kTmp), std::string(12, 't'));
  EXPECT_EQ(Reload(10), TMP_FILE_SIZE_ERROR);
  EXPECT_EQ(Reload(-1), TMP_FILE_EXPIRED);  // an unknown size never resumes
  removeFile(zvxtest::OnC(kTmp));
  // With the temporary file gone, the read fails with TMP_FILE_CANNOT_RW.
  EXPECT_EQ(Reload(10), TMP_FILE_CANNOT_RW);
  // The temporary file stays deleted from here on, yet these reloads give INVALID_INDEX_FORMAT and
  // then OPEN_INDEX_FILE_FAILED. The index is therefore read and checked before the temporary file
  // is opened.
  zvxtest::WriteHostFile(Host(kIndex), "DOWNLOADER:EASY-FI");
  EXPECT_EQ(Reload(10), INVALID_INDEX_FORMAT);
  zvxtest::WriteHostFile(Host(kIndex), "DOWNLOADER:EASY-FILE-DOWNLOAD(1.1){}");
  EXPECT_EQ(Reload(10), INVALID_INDEX_FORMAT);
  zvxtest::WriteHostFile(Host(kIndex), std::string(kIndexTag) + "{not json");
  EXPECT_EQ(Reload(10), INVALID_INDEX_FORMAT);
  removeFile(zvxtest::OnC(kIndex));
  EXPECT_EQ(Reload(10), OPEN_INDEX_FILE_FAILED);
  // A JSON parse failure is logged as an exception, and a size change is logged with the old and
  // new sizes.
  EXPECT_TRUE(errors_.Has("[downloader] Load exist slice exception: "));
  EXPECT_TRUE(errors_.Has("[downloader] File size has changed, tmp file expired: 11 -> 10."));
}

TEST_F(SlicePlanTest, VerifyAndFinish) {
  // With U at 65536, the size is 131094, which is cut into two slices that each receive 50 bytes.
  const int64_t size = 2 * U + 22;
  const std::string content = *zvxtest::MakeContent(size);
  context_.slice_policy_ = FIXED_SLICE_COUNT;
  context_.slice_policy_value_ = 2;
  auto plan = Plan(size);
  Fill(plan, content, 50);
  EXPECT_EQ(plan->downloadedSize(), 100);
  // With the second argument true, the size shortfall fails the check without logging the
  // total-size message; with false, the message is logged with both numbers.
  EXPECT_EQ(plan->verify(true, true), SLICE_DOWNLOAD_FAILED);
  EXPECT_FALSE(errors_.Has("Slice total size error"));
  EXPECT_EQ(plan->verify(true, false), SLICE_DOWNLOAD_FAILED);
  EXPECT_TRUE(
      errors_.Has("[downloader] Slice total size error.origin_file_size=131094,totalDownloaded=100."));
  // A failed finish keeps the index for a later resume and closes the temporary file.
  EXPECT_EQ(plan->finish(true), SLICE_DOWNLOAD_FAILED);
  EXPECT_TRUE(Exists(kIndex));
  EXPECT_FALSE(plan->targetFile()->isOpen());

  // The rest arrives; a wrong expected hash keeps the files, the right one moves the file into place.
  auto done = std::make_shared<SliceManager>(&context_, "");
  ASSERT_EQ(done->loadIndex(size, ""), SUCCESSED);
  for (const auto& slice : done->slices()) {
    const int64_t last = slice->end() == -1 ? size - 1 : slice->end();
    // Each slice resumes at begin plus the capacity loaded from the index.
    const int64_t from = slice->begin() + slice->capacity();
    ASSERT_TRUE(slice->writeData(content.data() + from, static_cast<size_t>(last - from + 1)));
  }
  context_.hash_type_ = HASH_SHA256;
  // A SHA-256 value that does not match the content.
  context_.hash_value_ = std::string(64, '0');
  EXPECT_EQ(done->verify(true, true), HASH_VERIFY_NOT_PASS);
  // A hash mismatch keeps both the temporary file and the index.
  EXPECT_EQ(done->finish(true), HASH_VERIFY_NOT_PASS);
  EXPECT_TRUE(Exists(kTmp));
  EXPECT_TRUE(Exists(kIndex));
  context_.hash_verify_policy_ = VERIFY_IF_SIZE_UNKNOWN;  // the size is known: no comparison
  EXPECT_EQ(done->verify(true, true), SUCCESSED);
  context_.hash_verify_policy_ = ALWAYS_VERIFY;
  context_.hash_value_ = zvxtest::DigestHex("sha256", content);
  // An uppercase hex digest is accepted, so the hash comparison ignores case. The successful
  // finish moves the file into place and removes the temporary file and the index.
  for (char& c : context_.hash_value_) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(done->finish(true), SUCCESSED);
  EXPECT_EQ(ReadFile(kTarget), content);
  EXPECT_FALSE(Exists(kTmp));
  EXPECT_FALSE(Exists(kIndex));
}

TEST_F(SlicePlanTest, ContentMd5IsTheHexDigestOfTheFile) {
  const std::string content = *zvxtest::MakeContent(64);
  auto plan = Plan(64);
  Fill(plan, content);
  context_.content_md5_enabled_ = true;
  plan->setContentMd5("0000");
  // An uppercase hex digest of the whole file passes.
  EXPECT_EQ(plan->verify(true, false), HASH_VERIFY_NOT_PASS);
  std::string md5 = zvxtest::DigestHex("md5", content);
  for (char& c : md5) c = static_cast<char>(std::toupper(c));
  plan->setContentMd5(md5);
  EXPECT_EQ(plan->verify(true, false), SUCCESSED);
  // The header's standard form: base64 of the 16 bytes.
  struct Form {
    std::string value;
    Result result;
  } forms[] = {
      {zvxtest::Md5Base64(content), SUCCESSED},
      {zvxtest::Md5Base64(content + "x"), HASH_VERIFY_NOT_PASS},
      {"AAAAAAAAAAAAAAAAAAAAAA==", HASH_VERIFY_NOT_PASS},
  };
  for (const Form& form : forms) {
    plan->setContentMd5(form.value);
    EXPECT_EQ(plan->verify(true, false), form.result) << form.value;
  }
  // A mismatch names both values.
  EXPECT_TRUE(errors_.Has("[downloader] Content md5 verify not pass. temp file md5: " +
                          zvxtest::DigestHex("md5", content) + ", content md5: AAAAAAAAAAAAAAAAAAAAAA=="));
  // With the check off, any content md5 passes.
  context_.content_md5_enabled_ = false;
  plan->setContentMd5("0000");
  EXPECT_EQ(plan->verify(true, false), SUCCESSED);
}

TEST_F(SlicePlanTest, SlicesHandOutCacheAndNeverWritePastTheirEnd) {
  context_.slice_policy_ = FIXED_SLICE_SIZE;
  context_.slice_policy_value_ = U;
  auto plan = Plan(2 * U + 50);
  const auto slices = plan->slices();
  // Idle slices are handed out in order and marked SLICE_ASSIGNED.
  auto first = plan->nextIdleSlice(false, nullptr);
  EXPECT_EQ(first, slices[0]);
  EXPECT_EQ(first->state(), SLICE_ASSIGNED);
  EXPECT_EQ(plan->nextIdleSlice(false, nullptr), slices[1]);
  // With two of the three slices handed out, the count is 1, so assigned slices are not counted as
  // unfinished here.
  EXPECT_EQ(plan->unfinishedSliceCount(), 1);
  const std::string data(U + 20, 'z');
  // A write longer than the slice's remaining range is refused as a whole, and the error is
  // logged.
  EXPECT_FALSE(slices[0]->writeData(data.data(), U + 1));  // more than its range
  EXPECT_TRUE(slices[0]->writeData(data.data(), U - 40));
  EXPECT_FALSE(slices[0]->isFinished());
  EXPECT_TRUE(slices[0]->writeData(data.data(), 40));
  EXPECT_TRUE(slices[0]->isFinished());
  EXPECT_FALSE(slices[0]->writeData(data.data(), 1));
  // The open-ended slice starts at 2U in a file of 2U+50 bytes, so exactly 50 bytes fill it.
  EXPECT_TRUE(slices[2]->writeData(data.data(), 50));  // the open end stops at the file's size
  EXPECT_FALSE(slices[2]->writeData(data.data(), 1));
  EXPECT_TRUE(slices[2]->isFinished());
  EXPECT_TRUE(errors_.Has("received more than its range"));
  // The finished slice is not handed out; the last idle one is.
  EXPECT_EQ(plan->nextIdleSlice(true, nullptr), nullptr);
  // setMaxSpeed reports whether the stored value changed, and it stores a negative value as 0. So
  // -5 is refused while the speed is 0, and accepted after 500.
  EXPECT_EQ(slices[1]->setMaxSpeed(-5), false);  // 0 already
  EXPECT_TRUE(slices[1]->setMaxSpeed(500));
  EXPECT_FALSE(slices[1]->setMaxSpeed(500));
  EXPECT_TRUE(slices[1]->setMaxSpeed(-5));
  EXPECT_EQ(slices[1]->maxSpeed(), 0);
}
}  // namespace
