/*
 * Starts a private Xvfb server once per process and runs X clients as child processes while the
 * calling thread keeps pumping its own messages and the display. Xvfb::SetUp makes the test
 * channel folder, forks Xvfb with -displayfd, reads the display number the server writes on a pipe
 * and exports DISPLAY; the destructor removes the folder and ends the server. RunClient writes the
 * client's standard input and collects its standard output inside PumpUntil, killing the client
 * when it overruns its timeout; Xdotool builds on RunClient.
 */
#include "x11_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "duilib/display.h"
#include "duilib/test_channel.h"
#include "win32/window.h"

extern char** environ;

namespace xtest {
int Xvfb::display_ = -1;
std::string Xvfb::channel_;
[[maybe_unused]] const auto* const kXvfb = ::testing::AddGlobalTestEnvironment(new Xvfb);

void Xvfb::SetUp() {
  // A non-empty channel means an earlier repetition already ran this set-up.
  if (!channel_.empty()) return;
  char folder[] = "/tmp/zvx-x11-test-XXXXXX";
  if (::mkdtemp(folder)) {
    channel_ = folder;
    ::setenv(DuiLib::testchannel::kEnvironmentVariable, channel_.c_str(), 1);
  }
  if (::access("/usr/bin/Xvfb", X_OK) != 0) return;
  int fds[2];
  if (::pipe(fds) != 0) return;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  std::string fd = std::to_string(fds[1]);
  const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                        "1920x1080x24", "-nolisten",  "tcp",      nullptr};
  pid_ = ::fork();
  if (pid_ == 0) {
    // The server ends with the test process, also when that dies.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv("/usr/bin/Xvfb", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // Reads one byte at a time up to the newline, each poll waiting at most 10 seconds; e.g. "1\n"
  // gives display 1 and DISPLAY ":1", while a silent server leaves number empty and Ready false.
  while (pid_ > 0 && ::poll(&p, 1, 10000) > 0) {
    char ch = 0;
    if (::read(fds[0], &ch, 1) != 1 || ch == '\n') break;
    number += ch;
  }
  ::close(fds[0]);
  if (number.empty()) return;
  display_ = std::stoi(number);
  ::setenv("DISPLAY", (":" + number).c_str(), 1);
}

Xvfb::~Xvfb() {
  if (!channel_.empty()) std::filesystem::remove_all(channel_);
  // pid_ stays -1 when no server was forked.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    MSG msg{};
    while (DuiLib::display::PeekMessage(&msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Between checks the loop waits about 10 ms, so a result can come that much after its deadline
    // check.
    DuiLib::display::Wait(10);
  }
}

int RunClient(const std::vector<std::string>& args, const std::string& input, std::string* output,
              int timeoutMs) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return -1;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  if (output)
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> all = args;
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (spawned && !input.empty()) (void)!::write(in[1], input.data(), input.size());
  ::close(in[1]);
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  int status = -1;
  bool ended = false;
  if (spawned) {
    ended = PumpUntil(
        [&] {
          char buffer[4096];
          ssize_t got;
          while ((got = ::read(out[0], buffer, sizeof buffer)) > 0)
            if (output) output->append(buffer, static_cast<size_t>(got));
          // Output is drained before each waitpid, so a client filling the pipe is not left
          // blocked.
          return ::waitpid(pid, &status, WNOHANG) == pid;
        },
        timeoutMs);
    if (!ended) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
  char buffer[4096];
  ssize_t got;
  // Output written after the last check is read here.
  while (output && (got = ::read(out[0], buffer, sizeof buffer)) > 0)
    output->append(buffer, static_cast<size_t>(got));
  ::close(out[0]);
  // A client never spawned, killed at the timeout, or ended by a signal gives -1.
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int Xdotool(const std::vector<std::string>& args) {
  // "mousemove --sync" waits until the pointer moves, so a move to where an earlier case left it would
  // wait for ever: the pointer goes to the corner first.
  if (args.size() > 1 && args[0] == "mousemove" && args[1] == "--sync")
    RunClient({"xdotool", "mousemove", "0", "0"});
  std::vector<std::string> all = {"xdotool"};
  all.insert(all.end(), args.begin(), args.end());
  return RunClient(all);
}

bool HaveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':'))
    if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}
}  // namespace xtest
