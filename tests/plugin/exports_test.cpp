// libzvxsetup.so loaded by zvx-host in a child process, as an installer loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "run_host.h"
#include "temp_root.h"

namespace {
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The entry points that do not store the call values use the stack the last storing call gave them, as in
// a script that called NsInit first; NsIsUpdateLauncher stores them and leaves "0".
const Lines kStoreCallValues = {"call", "NsIsUpdateLauncher"};

Lines With(Lines steps, const Lines& more) {
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

bool IsDecimal(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

class ExportsTest : public zvxtest::RootTest {
 protected:
  // The common desktop, C:\Users\Public\Desktop, emptied and filled with these shortcut files.
  void PlaceShortcuts(const Lines& names) {
    const fs::path desktop = fs::path(root_.driveC()) / "Users" / "Public" / "Desktop";
    fs::remove_all(desktop);
    fs::create_directories(desktop);
    for (const auto& name : names) zvxtest::WriteHostFile((desktop / name).string(), "shortcut");
  }
};

TEST_F(ExportsTest, InitScenarioPrintsWhatEveryGetterPushes) {
  const auto run = zvxtest::RunHost({"run", "init", "chan", "1.2.3", "7", "Title", "0", "gid", "1001", "sub",
                                     "prod", "123"});
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const Lines lines = run.Lines();
  ASSERT_EQ(lines.size(), 5u) << run.out;
  EXPECT_EQ(lines[0], "NsInit: 0");
  EXPECT_EQ(lines[1], "NsIsUpdateLauncher: 0");  // no install window: no previous install known
  EXPECT_EQ(lines[2], "NsGetInstallPath: ");     // no install window: no folder chosen
  EXPECT_EQ(lines[3], "NsGetText(LAUNCHER_APP_NAME): LAUNCHER_APP_NAME");
  EXPECT_EQ(lines[4].rfind("NsGetTimestamp: ", 0), 0u);
}

TEST_F(ExportsTest, NsGetTimestampPushesSecondsSince1970) {
  const auto before = std::time(nullptr);
  const auto run = zvxtest::RunHost(With(kStoreCallValues, {"NsGetTimestamp"}));
  const auto after = std::time(nullptr);
  ASSERT_EQ(run.exitCode, 0);
  const Lines lines = run.Lines();
  ASSERT_EQ(lines.size(), 2u) << run.out;
  ASSERT_TRUE(IsDecimal(lines[0])) << lines[0];
  EXPECT_EQ(lines[0].size(), 10u);
  EXPECT_GE(std::stoll(lines[0]), before);
  EXPECT_LE(std::stoll(lines[0]), after);
  EXPECT_EQ(lines[1], "0");

  // Before any storing call the entry point has no stack to push to.
  EXPECT_EQ(zvxtest::RunHost({"--push", "x", "call", "NsGetTimestamp"}).Lines(), Lines{"x"});
}

TEST_F(ExportsTest, NsConfirmLinkNameNumbersPastShortcutsOnTheCommonDesktop) {
  const struct {
    const char* name;
    Lines shortcuts;
    const char* result;
  } cases[] = {
      {"Game", {}, "Game"},
      {"Game", {"Game.lnk"}, "Game (1)"},
      {"Game", {"Game.lnk", "Game (3).lnk"}, "Game (4)"},
      {"Game", {"Game (3).lnk", "Game(5).lnk", "Game  (2).lnk"}, "Game (6)"},
      {"Game", {"Game.LNK", "Game (2) copy.lnk", "Gamer.lnk", "Game.txt", "My Game.lnk"}, "Game"},
      {"Game", {"Game.lnk", "Game (99999999999).lnk"}, "Game (1)"},  // a number past int is skipped
      // The name is literal text, whatever characters it holds.
      {"a+b (x)", {"a+b (x).lnk", "aab (x).lnk"}, "a+b (x) (1)"},
      {"a+b", {"aab.lnk", "aaab (4).lnk"}, "a+b"},
      {"[Game].*", {"[Game].* (2).lnk"}, "[Game].* (3)"},
      {"Spiel \xC3\xA4", {"Spiel \xC3\xA4 (1).lnk"}, "Spiel \xC3\xA4 (2)"},
  };
  for (const auto& c : cases) {
    PlaceShortcuts(c.shortcuts);
    const auto run = zvxtest::RunHost(With(kStoreCallValues, {"--push", c.name, "call", "NsConfirmLinkName"}));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.Lines(), (Lines{c.result, "0"})) << c.name;
  }
}

TEST_F(ExportsTest, NsExitProcessEndsTheProcessWithZeroInsideTheCall) {
  // Were the call to return, the host would call an export that does not exist and end with 4, and it would
  // print the stack.
  const auto run = zvxtest::RunHost(
      {"--push", "left", "call", "NsIsUpdateLauncher", "NsExitProcess", "NsNoSuchExport"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "");
}

TEST_F(ExportsTest, StringsAreCutToTheStackAndPopBuffers) {
  // Pushes hold at most string size - 1 units.
  auto run = zvxtest::RunHost(
      With({"--string-size", "8"}, With(kStoreCallValues, {"--push", "LongNameXYZ", "call", "NsConfirmLinkName"})));
  EXPECT_EQ(run.Lines(), (Lines{"LongNam", "0"}));

  // A host with longer strings than the plug-in's 1040-unit pop buffers: the text is cut, never overrun.
  const std::string longName(3000, 'n');
  run = zvxtest::RunHost(
      With({"--string-size", "4096"}, With(kStoreCallValues, {"--push", longName, "call", "NsConfirmLinkName"})));
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.Lines().size(), 2u);
  EXPECT_EQ(run.Lines()[0], std::string(1039, 'n'));
}

TEST_F(ExportsTest, HostCommandLine) {
  const struct {
    Lines args;
    int exitCode;
    const char* outHolds;
  } cases[] = {
      {{"--help"}, 0, "Usage: zvx-host"},
      {{"--help"}, 0, "run SCENARIO"},
      {{}, 2, ""},
      {{"run", "no-such-scenario"}, 2, ""},
      {{"call", "NsNoSuchExport"}, 4, ""},
      {{"--isolate", "call", "NsNoSuchExport"}, 4, ""},  // the child's code comes back
      {{"--isolate", "--push", "v", "call", "NsIsUpdateLauncher"}, 0, "0\nv\n"},
  };
  for (const auto& c : cases) {
    const auto run = zvxtest::RunHost(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << testing::PrintToString(c.args);
    EXPECT_NE(run.out.find(c.outHolds), std::string::npos) << run.out;
  }
  EXPECT_EQ(zvxtest::RunHost({"--plugin", "/nonexistent/libzvxsetup.so", "call", "NsInit"}).exitCode, 3);
}

TEST(PluginLibrary, ExportsOnlyTheEntryPoints) {
  void* module = ::dlopen(ZVX_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << ::dlerror();
  for (const char* name :
       {"NsInit", "NsShowInstallWnd", "NsShowUninstallWnd", "NsRegisterEvent", "NsSetProgressValue",
        "NsNotifyInstallEnd", "NsIsUpdateLauncher", "NsGetInstallPath", "NsGetText", "NsGetTimestamp",
        "NsConfirmLinkName", "NsCreateGameConfFile", "NsDeleteGameResource", "NsDeleteLastLauncher",
        "NsDeleteLauncherResource", "NsDeleteUserData", "NsKillProcess", "NsStopLauncher", "NsExitProcess"})
    EXPECT_NE(::dlsym(module, name), nullptr) << name;
  for (const char* name : {"popstring", "pushstring", "g_stacktop", "_ZN12CLauncherApp11GetInstanceEv", "DllMain"})
    EXPECT_EQ(::dlsym(module, name), nullptr) << name;
  // Never closed: the plug-in's threads run until the process ends.
}
}  // namespace
