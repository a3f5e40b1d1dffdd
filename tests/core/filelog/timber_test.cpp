// The registry and the record: dispatch, planting, priorities, function names.
#include "filelog/timber.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "native/native.h"

namespace {
#ifdef _WIN32
constexpr char kNarrow[] = "e";
#else
constexpr char kNarrow[] = "\xc3\xa9";
#endif
// A tree that keeps what it is given.
class MemoryTree : public timber::Tree {
 public:
  struct Record {
    timber::Leaf leaf;
    std::string message;
  };
  std::vector<Record> records;
  std::vector<std::string> lines;
  int destroyed = 0;

  // Accepting everything leaves the forest's minimum priority as the only filter.
  bool isLoggable(int, const std::string&) override { return true; }
  bool log(int, const std::string&, const std::wstring& text) override {
    // Wide lines are kept as UTF-8 so both kinds compare as std::string.
    lines.push_back(native::WideToUtf8(text));
    return true;
  }
  bool log(int, const std::string&, const std::string& text) override {
    lines.push_back(text);
    return true;
  }
  void destroy() override { ++destroyed; }
  std::wstring formatWide(const std::wstring& message, const timber::Leaf& leaf) override {
    records.push_back({leaf, native::WideToUtf8(message)});
    return L"w:" + message;
  }
  std::string format(const std::string& message, const timber::Leaf& leaf) override {
    records.push_back({leaf, message});
    return "n:" + message;
  }
};

class TimberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_ = std::make_shared<MemoryTree>();
    timber::plant(tree_, "memory");
  }
  void TearDown() override {
    timber::Forest::Instance().uprootAll();
    // The forest is process-wide, so without restoring the minimum, a case that raises it would
    // drop records in later cases.
    timber::Forest::Instance().setMinPriority(timber::kVerbose);
  }
  std::shared_ptr<MemoryTree> tree_;
};

TEST_F(TimberTest, CallSitesPassFileFunctionLineAndFormattedMessage) {
  const int line = __LINE__ + 1;
  // The leaf takes the base file name, the function name without return type or parameters, the
  // macro's line and the ids of the calling process and thread.
  LOGE("count %d of %s", 3, "five");
  // %hs: narrow text, read as UTF-8 by the stand-in; Windows reads it in the C runtime's code page, so only
  // ASCII passes the same on both.
  WLOGI(L"wide %s %hs", L"\u4e2d", kNarrow);
  ASSERT_EQ(tree_->records.size(), 2u);
  const timber::Leaf& leaf = tree_->records[0].leaf;
  EXPECT_EQ(leaf.priority_, timber::kError);
  EXPECT_EQ(leaf.tag_, "timber");
  EXPECT_EQ(leaf.file_, "timber_test.cpp");
  EXPECT_EQ(leaf.function_,
            "{anonymous}::TimberTest_CallSitesPassFileFunctionLineAndFormattedMessage_Test::TestBody");
  EXPECT_EQ(leaf.line_, std::to_string(line));
  EXPECT_EQ(leaf.process_id_, std::to_string(GetCurrentProcessId()));
  EXPECT_EQ(leaf.thread_id_, std::to_string(GetCurrentThreadId()));
  EXPECT_EQ(tree_->records[0].message, "count 3 of five");
  // The wide message is converted to UTF-8 before the test compares it.
  EXPECT_EQ(tree_->records[1].message, std::string("wide \xe4\xb8\xad ") + kNarrow);
  EXPECT_EQ(tree_->lines,
            (std::vector<std::string>{"n:count 3 of five", std::string("w:wide \xe4\xb8\xad ") + kNarrow}));
}

TEST_F(TimberTest, DropsRecordsBelowTheMinimumAndEmptyFormats) {
  timber::Forest::Instance().setMinPriority(timber::kWarn);
  LOGI("dropped");
  LOGW("kept");
  const char* empty = "";
  // All four calls use kFatal, above the minimum, so only the empty format, the null leaf or the
  // null format can keep them out.
  timber::log(timber::Forest::Instance(), timber::makeLeaf(timber::kFatal, "", "", "", "1"), empty);
  timber::wlog(timber::Forest::Instance(), timber::makeLeaf(timber::kFatal, "", "", "", "1"), L"");
  timber::log(timber::Forest::Instance(), nullptr, "no leaf");
  timber::log(timber::Forest::Instance(), timber::makeLeaf(timber::kFatal, "", "", "", "1"), nullptr);
  EXPECT_EQ(tree_->lines, std::vector<std::string>{"n:kept"});
}

TEST_F(TimberTest, PlantingUnderATakenNameReplacesTheTree) {
  auto later = std::make_shared<MemoryTree>();
  // Planting under "memory" again swaps the tree out; the first one gets nothing and is not
  // destroyed.
  timber::plant(later, "memory");
  LOGI("once");
  EXPECT_TRUE(tree_->lines.empty());
  EXPECT_EQ(later->lines, std::vector<std::string>{"n:once"});
  timber::Forest::Instance().uprootAll();
  // uprootAll destroys the current tree once and leaves no tree for later records.
  EXPECT_EQ(later->destroyed, 1);
  EXPECT_EQ(tree_->destroyed, 0);
  LOGI("after uprooting");
  EXPECT_EQ(later->lines.size(), 1u);
}

TEST_F(TimberTest, MessagesAreCutToTheLimit) {
  const std::string big(200000, 'x');
  LOGI("%s", big.c_str());
  const std::wstring wbig(200000, L'y');
  WLOGI(L"%s", wbig.c_str());
  const std::string fits(1023, 'z');  // exactly fills the first buffer
  LOGI("%s", fits.c_str());
  ASSERT_EQ(tree_->records.size(), 3u);
  // Narrow and wide text alike are cut to kMaxMessage - 1 characters.
  EXPECT_EQ(tree_->records[0].message, std::string(timber::kMaxMessage - 1, 'x'));
  EXPECT_EQ(tree_->records[1].message, std::string(timber::kMaxMessage - 1, 'y'));
  // A message of exactly 1023 characters comes through whole.
  EXPECT_EQ(tree_->records[2].message, fits);
}

TEST_F(TimberTest, ScopeTracerRecordsEntryAndExit) {
  int line = 0;
  {
    line = __LINE__ + 1;
    // The tracer writes two verbose records, on entry and on exit, both with an empty file and the
    // macro's line.
    TIMBER_TRACE_SCOPE();
  }
  ASSERT_EQ(tree_->records.size(), 2u);
  for (const auto& record : tree_->records) {
    EXPECT_EQ(record.leaf.priority_, timber::kVerbose);
    EXPECT_EQ(record.leaf.file_, "");
    EXPECT_EQ(record.leaf.line_, std::to_string(line));
    EXPECT_EQ(record.leaf.function_, "{anonymous}::TimberTest_ScopeTracerRecordsEntryAndExit_Test::TestBody");
  }
  EXPECT_EQ(tree_->records[0].message, "Enter Function");
  EXPECT_EQ(tree_->records[1].message, "Exit Function");
}

TEST(Timber, FunctionNamesDropReturnTypeAndParameters) {
  const struct {
    const char* signature;
    const char* name;
  } cases[] = {
      {"void CLauncherApp::Init(const std::wstring&, int)", "CLauncherApp::Init"},
      {"CLauncherApp::CLauncherApp()", "CLauncherApp::CLauncherApp"},
      {"std::map<int, std::basic_string<char> > ns::Table::load(int) const", "ns::Table::load"},
      {"bool {anonymous}::json_from_str(const string&, nlohmann::json&)", "{anonymous}::json_from_str"},
      {"void Task::operator()()", "Task::operator()"},
      {"bool Version::operator<(const Version&) const", "Version::operator<"},
      {"const char* name()", "name"},
      {"main", "main"},
  };
  // functionName strips the return type, even a template one, and the parameter list and trailing
  // const. It keeps operator() and operator< whole, and a bare name stays as it is.
  for (const auto& c : cases) EXPECT_EQ(timber::functionName(c.signature), c.name) << c.signature;
}

TEST(Timber, FileBaseNameAndLevels) {
  EXPECT_EQ(timber::fileBaseName("C:\\src\\plugin\\LauncherApp.cpp"), "LauncherApp.cpp");
  EXPECT_EQ(timber::fileBaseName("/src/core/file_tree.cpp"), "file_tree.cpp");
  EXPECT_EQ(timber::fileBaseName("plain.cpp"), "plain.cpp");
  const struct {
    const char* name;
    int level;
  } levels[] = {{"verbose", 0}, {"debug", 1},  {"info", 2}, {"warn", 3},  {"error", 4},
                {"fatal", 5},   {"assert", 5}, {"Info", 2}, {"trace", 2}, {"", 2}};
  // Names compare without regard to case, and "assert" shares fatal's level. "trace", an empty
  // name or any other unknown word falls back to 2, the same as "info".
  for (const auto& l : levels) EXPECT_EQ(timber::levelFromName(l.name), l.level) << l.name;
}
}  // namespace
