// Child processes for tests: this test binary started again in a helper mode. A mode is registered with a
// ChildMode object; in the child it runs before main and its result is the exit code.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace zvxtest {
constexpr const char* kChildVariable = "ZVX_TEST_CHILD";

// A running child; killed and reaped when it goes out of scope.
class Child {
 public:
  // Starts the binary with ZVX_TEST_CHILD=words ("<mode> <arguments...>"); its standard output is a pipe.
  explicit Child(const std::string& words) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind(std::string(kChildVariable) + "=", 0) != 0) env.emplace_back(*e);
    env.push_back(std::string(kChildVariable) + "=" + words);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    char exe[] = "/proc/self/exe";
    char* argv[] = {exe, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (posix_spawn(&pid_, exe, &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    out_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (out_ >= 0) ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  void Kill(int signal) { ::kill(pid_, signal); }

  // One line of the child's output without its newline; "" after timeoutMs or at the end of the output.
  std::string ReadLine(int timeoutMs) {
    std::string line;
    char c;
    pollfd p{out_, POLLIN, 0};
    while (::poll(&p, 1, timeoutMs) == 1 && ::read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  // Waits for the end: the exit code, or 128 + the signal that ended it.
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// Registers a helper mode: in a child started with that mode, runs fn with the remaining words and exits.
struct ChildMode {
  ChildMode(const char* mode, int (*fn)(const std::vector<std::string>& args)) {
    const char* words = std::getenv(kChildVariable);
    if (words == nullptr) return;
    std::istringstream in(words);
    std::vector<std::string> args;
    for (std::string w; in >> w;) args.push_back(w);
    if (args.empty() || args[0] != mode) return;
    args.erase(args.begin());
    const int code = fn(args);
    std::fflush(stdout);
    ::_exit(code);
  }
};
}  // namespace zvxtest
