// NsStopLauncher ends the process's logging and its worker pool for good, so it has a program of its own:
// no other case may run after it in the same process.
#include "entry_point_fixture.h"

namespace {
using plugintest::EntryPointTest;

TEST_F(EntryPointTest, NsStopLauncherRunsQueuedTasksThenRefusesNewOnes) {
  Init({"chan"});
  CLauncherApp& app = CLauncherApp::GetInstance();
  std::atomic<int> ran{0};
  for (int i = 0; i < 4; ++i)
    app.RunAsync([&ran] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      ++ran;
    });
  app.RunAsync([] { throw std::runtime_error("a failing task stays inside its task"); });
  Call(&NsStopLauncher);
  EXPECT_EQ(Drain(), std::vector<std::string>{"0"});
  EXPECT_EQ(ran.load(), 4);
  EXPECT_THROW(app.RunAsync([] {}), std::runtime_error);

  // The failing task was caught and logged inside the task; logging was closed with "End of log.".
  std::string log;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.driveC()))
    if (entry.path().filename().string().rfind("nsis_log-", 0) == 0)
      log = zvxtest::ReadHostFile(entry.path().u8string());
  EXPECT_NE(log.find("] async task failed: a failing task stays inside its task\r\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.rfind("End of log.\r\n"), log.size() - 13) << log;
}
}  // namespace
