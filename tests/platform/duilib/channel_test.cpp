#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "channel_environment.h"
#include "duilib/test_channel.h"
#include "temp_root.h"
#include "test_skin.h"

namespace {
using DuiLib::testchannel::Client;
using ChannelTest = zvxtest::RootTest;

// Starts the test window program with the channel on; ends it when the test leaves.
class ChildWindow {
 public:
  explicit ChildWindow(const std::string& channelFolder) {
    std::vector<std::string> env = zvxtest::ChannelEnvironment(channelFolder);
    std::vector<char*> envp = zvxtest::SpawnPointers(env);
    std::string program = ZVX_DUILIB_TEST_WINDOW;
    char* argv[] = {program.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
  }
  ~ChildWindow() {
    if (pid_ > 0 && Wait(std::chrono::seconds(5)) < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // The exit code, or -1 when the process has not ended in time.
  int Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

TEST_F(ChannelTest, TestChannelDrivesAWindowInAnotherProcess) {
  duitest::WriteSkinFolder(root_.driveC() + "/skin");
  const std::string folder = root_.path() + "/channel";
  ChildWindow child(folder);
  ASSERT_GT(child.pid(), 0);
  Client client(DuiLib::testchannel::SocketPath(folder, child.pid()));
  ASSERT_TRUE(client.Connect());
  EXPECT_EQ(DuiLib::testchannel::ChannelProcesses(folder), std::vector<int>{child.pid()});
  ASSERT_TRUE(client.WaitForWindow("ZvxTestWnd"));
  const std::string w = "ZvxTestWnd";

  EXPECT_NE(client.Call("not json").find(R"("ok":false)"), std::string::npos);
  EXPECT_NE(client.Call(R"({"op":"dance","window":"ZvxTestWnd"})").find("unknown op"), std::string::npos);

  auto windows = client.Windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].title, "Test window");
  EXPECT_TRUE(windows[0].visible);
  EXPECT_TRUE(windows[0].enabled);

  // Reading: texts as shown (through the text table), visibility, pages.
  auto status = client.Control(w, "lblStatus");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->text, "Required space：%s");
  EXPECT_EQ(status->key, "KEY_STATUS");
  EXPECT_TRUE(status->visible);
  EXPECT_TRUE(status->enabled);
  EXPECT_FALSE(client.Control(w, "lblHidden")->visible);
  EXPECT_FALSE(client.Control(w, "nothing"));
  EXPECT_FALSE(client.Control("NoSuchClass", "lblStatus"));
  EXPECT_EQ(client.CurrentTab(w, "tabs"), 0);
  EXPECT_EQ(client.Control(w, "btnLink")->tooltip, "Terms");

  auto text = [&](const char* name) {
    auto c = client.Control(w, name);
    return c ? c->text : std::string("<none>");
  };

  // Clicks go through the window's mouse path.
  ASSERT_TRUE(client.Click(w, "btnOk"));
  EXPECT_EQ(text("lblStatus"), "Confirm");
  ASSERT_TRUE(client.Click(w, "boxAgree"));
  EXPECT_TRUE(client.Control(w, "boxAgree")->selected);
  EXPECT_FALSE(client.Click(w, "lblHidden")) << "a hidden control cannot be clicked";

  // Typing into the edit.
  ASSERT_TRUE(client.Type(w, "editPath", "D:\\Spiele"));
  EXPECT_EQ(text("editPath"), "D:\\Spiele");

  // The shell's folder dialog shows the picker: answered while it is shown, or by an answer given beforehand.
  ASSERT_TRUE(client.Click(w, "btnA"));
  ASSERT_TRUE(Client::WaitUntil([&] { return client.GetFolderState().pending; }));
  EXPECT_EQ(client.GetFolderState().title, "Pick");
  EXPECT_EQ(client.GetFolderState().start, "C:\\skin");
  EXPECT_FALSE(client.Windows()[0].enabled) << "the owner is disabled while the picker is shown";
  ASSERT_TRUE(client.AnswerFolder("D:\\Games"));
  ASSERT_TRUE(Client::WaitUntil([&] { return text("lblStatus") == "D:\\Games"; }));
  ASSERT_TRUE(client.CancelFolder());
  ASSERT_TRUE(client.Click(w, "btnA"));
  ASSERT_TRUE(Client::WaitUntil([&] { return text("lblStatus") == "cancelled"; }));

  // A modal box: the owner takes no clicks until the box is answered.
  ASSERT_TRUE(client.Click(w, "btnB"));
  ASSERT_TRUE(client.WaitForWindow("ZvxTestBox"));
  EXPECT_EQ(client.Windows().size(), 2u);
  ASSERT_TRUE(client.Click(w, "btnOk"));
  EXPECT_EQ(text("lblStatus"), "cancelled") << "the disabled owner ignored the click";
  ASSERT_TRUE(client.Click("ZvxTestBox", "btnOk"));
  ASSERT_TRUE(Client::WaitUntil([&] { return text("lblStatus") == "box:1"; }));
  EXPECT_EQ(client.Windows().size(), 1u);

  ASSERT_TRUE(client.Click(w, "btnClose"));
  EXPECT_EQ(child.Wait(std::chrono::seconds(5)), 0);
  EXPECT_EQ(client.Call(R"({"op":"windows"})"), "") << "the channel is gone with its process";
  EXPECT_TRUE(DuiLib::testchannel::ChannelProcesses(folder).empty());
}
}  // namespace
