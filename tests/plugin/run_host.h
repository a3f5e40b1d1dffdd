// Runs zvx-host in a child process and collects its standard output and exit code. zvx-host is built for
// Linux only: on Windows a run gives exit code -1 and no output, and the cases that need it are skipped with
// kNoHost.
#pragma once

#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif
#include <string>
#include <vector>

#ifndef _WIN32
extern char** environ;
#else
#define ZVX_HOST_PATH ""
#endif

namespace zvxtest {
constexpr char kNoHost[] =
    "zvx-host, the program that loads the plug-in as an installer does, is built for Linux only (on Windows "
    "the makensis installers of tests/nsis load the DLL)";

struct HostRun {
  int exitCode = -1;  // 128 + signal when killed by one
  std::string out;
  // The printed stack or scenario output, one entry per line.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
      lines.push_back(out.substr(start, nl - start));
    return lines;
  }
};

// A host program and plug-in of the caller's choice, run in the folder given (empty: the caller's).
inline HostRun RunHostFrom(const std::string& host, const std::string& plugin,
                           const std::vector<std::string>& args, const std::string& folder = std::string()) {
  HostRun run;
#ifdef _WIN32
  (void)host, (void)plugin, (void)args, (void)folder;
  return run;
#else
  std::vector<std::string> all{host, "--plugin", plugin};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe(fds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return run;
  }
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    run.out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
#endif
}
inline HostRun RunHost(const std::vector<std::string>& args) {
  return RunHostFrom(ZVX_HOST_PATH, ZVX_PLUGIN_PATH, args);
}
}  // namespace zvxtest
