/*
 * Runs the duilib test window program in a child process with its test channel on, and drives it
 * over the channel's socket with a Client. ChildWindow spawns the program with the channel
 * environment, then reaps it, or kills it if it hangs. Each test writes the test skin under the
 * root's drive C and connects to the socket named by the channel folder and the child's pid. It
 * waits for the main window, then reads controls and sends clicks, keys, typing, mouse actions and
 * clipboard requests, checking the state the window reports. Both tests end by clicking btnClose
 * and expecting exit code 0.
 */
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
  // The child gets only the variables ChannelEnvironment builds for this folder, not this
  // process's environment, and its argv holds just the program path.
  explicit ChildWindow(const std::string& channelFolder) {
    std::vector<std::string> env = zvxtest::ChannelEnvironment(channelFolder);
    std::vector<char*> envp = zvxtest::SpawnPointers(env);
    std::string program = ZVX_DUILIB_TEST_WINDOW;
    char* argv[] = {program.data(), nullptr};
    // On a failed spawn pid_ stays -1, which the tests catch with ASSERT_GT and which keeps the
    // destructor from waiting or killing.
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
  }
  // A child still running gets five seconds to exit on its own, then is killed with SIGKILL and
  // reaped so no zombie is left; a child already reaped by Wait has pid_ -1 and is skipped.
  ~ChildWindow() {
    if (pid_ > 0 && Wait(std::chrono::seconds(5)) < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // The exit code, or -1 when the process has not ended in time.
  int Wait(std::chrono::milliseconds timeout) {
    // Polls waitpid with WNOHANG every 10 ms until the deadline instead of blocking, so a hung
    // child cannot stall the test.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // Once reaped, pid_ becomes -1 so neither a second Wait nor the destructor acts on that
        // pid again; a child that did not exit normally, such as one ended by a signal, reports
        // 128.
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
  // The socket path comes from the channel folder and the child's pid, so Connect reaches this
  // child's channel only.
  Client client(DuiLib::testchannel::SocketPath(folder, child.pid()));
  ASSERT_TRUE(client.Connect());
  // The folder lists exactly one channel process, the child, so no other process's socket is left
  // in it.
  EXPECT_EQ(DuiLib::testchannel::ChannelProcesses(folder), std::vector<int>{child.pid()});
  ASSERT_TRUE(client.WaitForWindow("ZvxTestWnd"));
  const std::string w = "ZvxTestWnd";

  // Which requests fail, and how: the window is looked for first, except by the ops on no window.
  const struct {
    const char* request;
    const char* answer;  // a part of the answer
  } answers[] = {
      {"not json", R"("error":"bad request")"},
      {"[1]", R"("error":"bad request")"},
      {R"({"op":"dance","window":"ZvxTestWnd"})", R"("error":"unknown op")"},
      {R"({"op":"dance","window":"NoSuchWnd"})", R"("error":"no such window")"},
      {R"({"op":"click","window":"NoSuchWnd","name":"lblStatus"})", R"("error":"no such window")"},
      {R"({"op":"control","window":"ZvxTestWnd","name":"nothing"})", R"("error":"no such control")"},
      {R"({"op":"click","window":"ZvxTestWnd","name":"lblHidden"})", R"("error":"no such visible control")"},
      {R"({"op":"type","window":"ZvxTestWnd","name":"nothing","text":"x"})",
       R"("error":"no such visible control")"},
      {R"({"op":"mouse","window":"ZvxTestWnd","name":"nothing","action":"down"})",
       R"("error":"no such visible control")"},
      {R"({"op":"mouse","window":"ZvxTestWnd","name":"lblStatus","action":"spin"})",
       R"("error":"unknown mouse action")"},
      {R"({"op":"snapshot","window":"ZvxTestWnd"})", R"("error":"no path")"},
      {R"({"op":"folder_state","window":"NoSuchWnd"})", R"("ok":true)"},
      {R"({"op":"windows","window":"NoSuchWnd"})", R"("ok":true)"},
  };
  // Answers are matched by substring, so only the quoted part must appear; the request and the
  // full answer are printed on failure.
  for (const auto& a : answers) {
    const std::string answer = client.Call(a.request);
    EXPECT_NE(answer.find(a.answer), std::string::npos) << a.request << " -> " << answer;
  }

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
  // The picker opens after the click has been answered, so the folder state is polled until it
  // reports a pending dialog before its title and start folder are read.
  ASSERT_TRUE(Client::WaitUntil([&] { return client.GetFolderState().pending; }));
  EXPECT_EQ(client.GetFolderState().title, "Pick");
  EXPECT_EQ(client.GetFolderState().start, "C:\\skin");
  EXPECT_FALSE(client.Windows()[0].enabled) << "the owner is disabled while the picker is shown";
  ASSERT_TRUE(client.AnswerFolder("D:\\Games"));
  ASSERT_TRUE(Client::WaitUntil([&] { return text("lblStatus") == "D:\\Games"; }));
  // This cancel is given with no picker shown and is taken as the answer of the next picker, which
  // the following click opens.
  ASSERT_TRUE(client.CancelFolder());
  ASSERT_TRUE(client.Click(w, "btnA"));
  ASSERT_TRUE(Client::WaitUntil([&] { return text("lblStatus") == "cancelled"; }));

  // A modal box: the owner takes no clicks until the box is answered.
  ASSERT_TRUE(client.Click(w, "btnB"));
  ASSERT_TRUE(client.WaitForWindow("ZvxTestBox"));
  EXPECT_EQ(client.Windows().size(), 2u);
  ASSERT_TRUE(client.Click(w, "btnOk"));
  // The status still holds "cancelled" from the picker above, showing that the click on the
  // disabled owner changed nothing.
  EXPECT_EQ(text("lblStatus"), "cancelled") << "the disabled owner ignored the click";
  ASSERT_TRUE(client.Click("ZvxTestBox", "btnOk"));
  ASSERT_TRUE(Client::WaitUntil([&] { return text("lblStatus") == "box:1"; }));
  EXPECT_EQ(client.Windows().size(), 1u);

  ASSERT_TRUE(client.Click(w, "btnClose"));
  EXPECT_EQ(child.Wait(std::chrono::seconds(5)), 0);
  // After the child exits, Call on the old connection returns an empty string.
  EXPECT_EQ(client.Call(R"({"op":"windows"})"), "") << "the channel is gone with its process";
  EXPECT_TRUE(DuiLib::testchannel::ChannelProcesses(folder).empty());
}
}  // namespace

namespace {
TEST_F(ChannelTest, TestChannelEditsWithKeysMouseAndTheProcesssClipboard) {
  using namespace DuiLib::testchannel;
  duitest::WriteSkinFolder(root_.driveC() + "/skin");
  const std::string folder = root_.path() + "/channel";
  ChildWindow child(folder);
  ASSERT_GT(child.pid(), 0);
  Client client(SocketPath(folder, child.pid()));
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.WaitForWindow("ZvxTestWnd"));
  const std::string w = "ZvxTestWnd";
  auto edit = [&] { return client.Control(w, "editPath").value_or(ControlInfo{}); };
  // Packs the edit into text|selStart,selEnd,caret: after typing D:\Spiele, nine characters, it
  // reads D:\Spiele|9,9,9.
  auto state = [&] {
    const ControlInfo c = edit();
    return c.text + "|" + std::to_string(c.selStart) + "," + std::to_string(c.selEnd) + "," +
           std::to_string(c.caret);
  };

  ASSERT_TRUE(client.Type(w, "editPath", "D:\\Spiele"));
  EXPECT_EQ(state(), "D:\\Spiele|9,9,9");
  // Waiting first for a shown caret and then for a hidden one checks that it blinks rather than
  // staying in one state.
  EXPECT_TRUE(Client::WaitUntil([&] { return edit().caretShown; }));
  EXPECT_TRUE(Client::WaitUntil([&] { return !edit().caretShown; })) << "the caret blinks";

  // Keys one by one, as a keyboard sends them: with Ctrl or Alt a letter types nothing.
  struct Press {
    unsigned vk;
    unsigned modifiers;
    const char* after;
  };
  // Traced: Ctrl+A selects 0..9; Ctrl+X cuts all to the clipboard; Ctrl+V pastes it back with the
  // caret at 9; Home goes to 0; Q types q, Shift+Q types Q; Alt+A types nothing; Shift+Ctrl+Right
  // selects only the D at 2..3; Delete removes it; Backspace removes the Q, leaving q:\Spiele with
  // the caret at 1.
  const Press presses[] = {
      {'A', kCtrl, "D:\\Spiele|0,9,9"},
      {'X', kCtrl, "|0,0,0"},
      {'V', kCtrl, "D:\\Spiele|9,9,9"},
      {0x24 /* Home */, 0, "D:\\Spiele|0,0,0"},
      {'Q', 0, "qD:\\Spiele|1,1,1"},
      {'Q', kShift, "qQD:\\Spiele|2,2,2"},
      {'A', kAlt, "qQD:\\Spiele|2,2,2"},
      {0x27 /* Right */, kShift | kCtrl, "qQD:\\Spiele|2,3,3"},
      {0x2E /* Delete */, 0, "qQ:\\Spiele|2,2,2"},
      {0x08 /* Backspace */, 0, "q:\\Spiele|1,1,1"},
      {'C', kCtrl, "q:\\Spiele|1,1,1"},
  };
  for (const Press& p : presses) {
    ASSERT_TRUE(client.Key(w, p.vk, p.modifiers));
    // A paste arrives a moment after its key.
    EXPECT_TRUE(Client::WaitUntil([&] { return state() == p.after; }, std::chrono::seconds(2)))
        << p.vk << " " << p.modifiers << ": " << state();
  }
  // The clipboard still holds what the Ctrl+X above cut.
  EXPECT_EQ(client.GetClipboard(w).value_or("<none>"), "D:\\Spiele")
      << "Ctrl+C with nothing selected keeps it";

  // The process's clipboard set from outside: Ctrl+V pastes its first line at the caret.
  ASSERT_TRUE(client.SetClipboard(w, "E:\\X\nsecond line"));
  ASSERT_TRUE(client.Key(w, 0x23 /* End */));
  ASSERT_TRUE(client.Key(w, 'V', kCtrl));
  // End puts the caret at 9, and only the first line E:\X, four characters, is inserted, so the
  // caret ends at 13.
  EXPECT_TRUE(Client::WaitUntil([&] { return state() == "q:\\SpieleE:\\X|13,13,13"; })) << state();

  // A drag over the whole box selects all and offers it as the primary selection; a middle click at the
  // left pastes that there.
  const ControlInfo box = edit();
  // pos is the edit's left, top, right and bottom; the mouse points are offsets inside it, running
  // from x 1 to width-2 at half its height.
  const int width = box.pos[2] - box.pos[0], middle = (box.pos[3] - box.pos[1]) / 2;
  ASSERT_TRUE(client.Mouse(w, "editPath", "down", 1, middle));
  ASSERT_TRUE(client.Mouse(w, "editPath", "drag", width / 2, middle));
  ASSERT_TRUE(client.Mouse(w, "editPath", "drag", width - 2, middle));
  ASSERT_TRUE(client.Mouse(w, "editPath", "up", width - 2, middle));
  EXPECT_EQ(state(), "q:\\SpieleE:\\X|0,13,13");
  EXPECT_EQ(client.GetClipboard(w, true).value_or("<none>"), "q:\\SpieleE:\\X");
  ASSERT_TRUE(client.Mouse(w, "editPath", "middle", 1, middle));
  // The middle click at x 1 inserts the 13 selected characters at position 0, and the caret ends
  // right after them at 13.
  EXPECT_TRUE(Client::WaitUntil([&] { return state() == "q:\\SpieleE:\\Xq:\\SpieleE:\\X|13,13,13"; }))
      << state();
  EXPECT_FALSE(client.Mouse(w, "editPath", "wiggle", 1, middle));

  ASSERT_TRUE(client.Click(w, "btnClose"));
  EXPECT_EQ(child.Wait(std::chrono::seconds(5)), 0);
}
}  // namespace
