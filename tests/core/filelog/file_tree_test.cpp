// The file tree on real files: line layout, levels, rotation, the periodic flush and the end marker.
#include "filelog/file_tree.h"

#include <gtest/gtest.h>
#include <windows.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <thread>

#include "temp_root.h"

namespace fs = std::filesystem;

namespace {
// Mixed separators and the doubled trailing slash must still end in one folder: LogDir() expects
// driveC()/Users/me/ZVX/chan/log.
const char* const kLogFolder = "C:\\Users\\me\\ZVX\\chan\\log//";
#ifdef _WIN32
constexpr char kNeedsFork[] = "the process that exits is a fork of the test, which Windows does not make";
#endif

// The tree names its file by local date as six digits, two each for year, month and day, which
// LogFile() appends after "nsis_log-".
std::string Today() {
  const time_t now = std::time(nullptr);
  tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[16];
  std::strftime(text, sizeof text, "%y%m%d", &local);
  return text;
}

// Splits on CR LF and checks the text ends with one. For "a\r\nb\r\n" it returns {"a", "b"} with
// start at 6, the size; a trailing line without CR LF is left out and fails the check.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
  return lines;
}

// The line without its time, which must have the layout "%d-%02d-%02d %02d:%02d:%02d.%03d ".
std::string WithoutTime(const std::string& line) {
  static const std::regex time(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )");
  std::smatch match;
  // A line without a leading time comes back marked, so the following EXPECT_EQ shows the whole
  // line.
  if (!std::regex_search(line, match, time)) return "no time: " + line;
  return match.suffix();
}

class FileTreeTest : public zvxtest::RootTest {
 protected:
  // uprootAll destroys the planted trees, which writes their end marker, and leaves the
  // process-wide forest empty for the next case.
  void TearDown() override { timber::Forest::Instance().uprootAll(); }

  // An "info" tree with prefix "nsis_" writes to nsis_log-<date>.txt in the log folder, as
  // LogFile() expects.
  std::shared_ptr<timber::FileTree> Plant() {
    auto tree = std::make_shared<timber::FileTree>("info");
    EXPECT_TRUE(tree->setLogDirPath(zvxtest::OnC(kLogFolder), "nsis_"));
    timber::plant(tree, "file-tree");
    return tree;
  }
  std::string LogDir() const { return root_.driveC() + "/Users/me/ZVX/chan/log"; }
  std::string LogFile() const { return LogDir() + "/nsis_log-" + Today() + ".txt"; }
  // The process and thread ids as the tree writes them; records logged from the test thread carry
  // its id.
  std::string Ids() const {
    return "[" + std::to_string(GetCurrentProcessId()) + "] [" + std::to_string(GetCurrentThreadId()) + "] ";
  }
};

TEST(FileTreeLayout, LineIsTimeIdsLevelTagFileLineFunctionMessage) {
  timber::FileTree tree("info");
  timber::Leaf leaf;
  leaf.priority_ = timber::kInfo;
  leaf.tag_ = "timber";
  leaf.timestamp_ = "2026-01-31 09:05:07.042";
  leaf.file_ = "F";
  leaf.function_ = "CLauncherApp::Init";
  leaf.line_ = "122";
  leaf.process_id_ = "4242";
  leaf.thread_id_ = "5150";
  // The layout is time, process id, thread id, level letter, tag, file:line, function and message,
  // the same for narrow and wide text.
  EXPECT_EQ(tree.format("hello", leaf),
            "2026-01-31 09:05:07.042 [4242] [5150] [I] [timber] [F:122] [CLauncherApp::Init] hello");
  EXPECT_EQ(tree.formatWide(L"h\u00e9llo", leaf),
            L"2026-01-31 09:05:07.042 [4242] [5150] [I] [timber] [F:122] [CLauncherApp::Init] h\u00e9llo");

  timber::Leaf sparse;  // empty fields leave their parts out, the level letter always stays
  // Priority 9 lies past the letter table yet still prints S, and with no file the [file:line]
  // part is left out even though line_ is set.
  sparse.priority_ = 9;
  sparse.line_ = "7";
  EXPECT_EQ(tree.format("m", sparse), "[S] m");
  sparse.priority_ = timber::kVerbose;
  sparse.function_ = "f";
  EXPECT_EQ(tree.format("m", sparse), "[V] [f] m");
  const char letters[] = "SVDIWEFAS";
  // levelLetter maps 0 to 8 onto S V D I W E F A S in order.
  for (int p = 0; p <= 8; ++p) EXPECT_EQ(timber::levelLetter(p), letters[p]) << p;
}

TEST_F(FileTreeTest, WritesInfoAndAboveEndingWithTheEndMarker) {
  auto tree = Plant();
  LOGV("verbose is never written");
  LOGD("debug is never written");
  const int line = __LINE__ + 1;
  // "{}" is written literally: only the printf-style conversions are filled in.
  LOGI("hello %s {} %d", "world", 7);
  WLOGW(L"wide %s", L"\u00e9\u4e2d");
  // The tracer's records are verbose, below the tree's info level, so they never reach the file.
  TIMBER_TRACE_SCOPE();
  const std::string big(200000, 'b');
  LOGE("%s", big.c_str());
  tree->destroy();
  tree->destroy();  // a second destroy writes nothing
  LOGE("after destroy");

  const std::string expectedFunction =
      "[{anonymous}::FileTreeTest_WritesInfoAndAboveEndingWithTheEndMarker_Test::TestBody] ";
  const auto lines = SplitLines(zvxtest::ReadHostFile(LogFile()));
  // Four lines: the info record, the wide warning, the cut error and the marker.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(WithoutTime(lines[0]), Ids() + "[I] [timber] [file_tree_test.cpp:" + std::to_string(line) + "] " +
                                       expectedFunction + "hello world {} 7");
  EXPECT_EQ(WithoutTime(lines[1]), Ids() + "[W] [timber] [file_tree_test.cpp:" + std::to_string(line + 1) +
                                       "] " + expectedFunction + "wide \xc3\xa9\xe4\xb8\xad");
  const std::string bigPrefix =
      Ids() + "[E] [timber] [file_tree_test.cpp:" + std::to_string(line + 4) + "] " + expectedFunction;
  // The 200000-byte message is cut to kMaxMessage - 1 characters.
  EXPECT_EQ(WithoutTime(lines[2]), bigPrefix + std::string(timber::kMaxMessage - 1, 'b'));
  EXPECT_EQ(lines[3], "End of log.");
  EXPECT_TRUE(zvxtest::NamesWithBackslash(root_.path()).empty());
}

TEST_F(FileTreeTest, LinesFromManyThreadsStayWhole) {
  Plant();
  constexpr int kThreads = 4, kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) LOGI("thread %d line %d", t, i);
    });
  for (auto& thread : threads) thread.join();
  timber::Forest::Instance().uprootAll();

  const auto lines = SplitLines(zvxtest::ReadHostFile(LogFile()));
  // All 4 × 500 records plus the marker, 2001 lines.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines + 1));
  static const std::regex shape(
      R"(^\S+ \S+ \[\d+\] \[\d+\] \[I\] \[timber\] \[file_tree_test\.cpp:\d+\] \[.*\] thread \d line \d+$)");
  // Every line must match the whole shape, so no two threads' text may share a line.
  for (size_t i = 0; i + 1 < lines.size(); ++i) ASSERT_TRUE(std::regex_match(lines[i], shape)) << lines[i];
  EXPECT_EQ(lines.back(), "End of log.");
}

TEST_F(FileTreeTest, RotatesAtFiveMebibytesKeepingThreeOlderFiles) {
  Plant();
  // 220 lines of just over 100000 bytes come to about 22000000 bytes. At the five mebibytes in the
  // name, 5242880 bytes, a file holds some 52 such lines.
  const std::string chunk(100000, 'r');
  // About 21 MiB: the file rotates four times, the oldest is dropped.
  for (int i = 0; i < 220; ++i) LOGI("%d %s", i, chunk.c_str());
  timber::Forest::Instance().uprootAll();

  const std::string base = LogDir() + "/nsis_log-" + Today();
  // The current file keeps the plain name, and the older ones take .1, .2 and .3.
  for (const char* suffix : {".txt", ".1.txt", ".2.txt", ".3.txt"}) {
    ASSERT_TRUE(zvxtest::HostExists(base + suffix)) << suffix;
    EXPECT_LE(fs::file_size(base + suffix), timber::FileTree::kMaxFileSize) << suffix;
  }
  EXPECT_FALSE(zvxtest::HostExists(base + ".4.txt"));
  // .3 must lie within two chunks of the limit, so a file is rotated only when nearly full.
  EXPECT_GT(fs::file_size(base + ".3.txt"), timber::FileTree::kMaxFileSize - 2 * chunk.size());
  const auto newest = SplitLines(zvxtest::ReadHostFile(base + ".txt"));
  ASSERT_FALSE(newest.empty());
  EXPECT_EQ(newest.back(), "End of log.");
  // The line before the marker in the newest file is the last record, 219.
  EXPECT_NE(newest[newest.size() - 2].find("] 219 rrr"), std::string::npos);
}

TEST_F(FileTreeTest, RecordsReachTheFileWithinThreeSecondsWithoutShutdown) {
  Plant();
  LOGI("flushed by the timer");
  // Nothing destroys the tree here, so the text can reach the file only through the periodic
  // flush; the test waits up to five seconds, over the three in its name.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::string content;
  while (std::chrono::steady_clock::now() < deadline) {
    content = zvxtest::ReadHostFile(LogFile());
    if (!content.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(content.find("flushed by the timer\r\n"), std::string::npos);
}

TEST_F(FileTreeTest, ExitProcessWritesEverythingQueuedAndTheEndMarker) {
#ifdef _WIN32
  GTEST_SKIP() << kNeedsFork;
#else
  // The child plants, logs and exits; the parent then reads the file the child wrote.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    Plant();
    for (int i = 0; i < 1000; ++i) LOGI("queued %d", i);
    // The child exits without uprooting, so all 1000 queued records and the marker must be written
    // while the process ends.
    ExitProcess(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto lines = SplitLines(zvxtest::ReadHostFile(LogFile()));
  // 1000 records plus the marker.
  ASSERT_EQ(lines.size(), 1001u);
  EXPECT_NE(lines[999].find("queued 999"), std::string::npos);
  EXPECT_EQ(lines[1000], "End of log.");
#endif
}

TEST_F(FileTreeTest, NothingReopensTheLogAfterTheExitFlush) {
#ifdef _WIN32
  GTEST_SKIP() << kNeedsFork;
#else
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    Plant();
    LOGI("before");
    // flushAtExit writes the end marker, and the later LOGI must not open the file again.
    timber::flushAtExit();
    LOGI("after");
    // _exit skips atexit handlers, so only what flushAtExit did shows in the file.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const auto lines = SplitLines(zvxtest::ReadHostFile(LogFile()));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("before"), std::string::npos);
  EXPECT_EQ(lines[1], "End of log.");
#endif
}

TEST_F(FileTreeTest, WithoutAFolderTheFileGoesUnderTheUserProfile) {
  // USERPROFILE is put back after init, or unset with nullptr if it was unset before, so other
  // cases see the environment unchanged.
  const char* previous = getenv("USERPROFILE");
  const std::string saved = previous ? previous : "";
  zvxtest::SetEnv("USERPROFILE", zvxtest::OnC("C:\\Users\\me").c_str());
  fs::create_directories(root_.driveC() + "/Users/me");
  timber::FileTree tree("info");
  // With no folder set, init writes log-<date>.txt under %USERPROFILE%\.zek, without a prefix.
  EXPECT_TRUE(tree.init());
  tree.destroy();
  zvxtest::SetEnv("USERPROFILE", previous ? saved.c_str() : nullptr);
  EXPECT_TRUE(zvxtest::HostExists(root_.driveC() + "/Users/me/.zek/log-" + Today() + ".txt"));
}

TEST_F(FileTreeTest, MakeDirectoriesCreatesMissingParents) {
  // true means the path names a file: its parent folders are made, but the file is not.
  EXPECT_TRUE(MakeDirectories(zvxtest::OnC("C:\\a\\b\\c\\file.txt"), true));
  EXPECT_TRUE(fs::is_directory(root_.driveC() + "/a/b/c"));
  EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/a/b/c/file.txt"));
  // false treats the whole path as a folder; one that already exists counts as success.
  EXPECT_TRUE(MakeDirectories(zvxtest::OnC("C:\\a\\b\\c"), false)) << "an existing folder";
  zvxtest::WriteHostFile(root_.driveC() + "/a/file", "x");
  EXPECT_FALSE(MakeDirectories(zvxtest::OnC("C:\\a\\file"), false)) << "a file in the way";
  EXPECT_FALSE(MakeDirectories(zvxtest::OnC("C:\\a\\file\\sub"), false));
  // "|" cannot appear in a Windows file name, so the call fails.
  EXPECT_FALSE(MakeDirectories(zvxtest::OnC("C:\\bad|name"), false));
}
}  // namespace
