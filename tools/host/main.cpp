// zvx-host: plays the NSIS installer for the plug-in. See Usage() or run with --help.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Host.h"
#include "Scenarios.h"

namespace {
using zvxhost::Host;

// The scenario's own return values and an export that ends the process can give other codes.
enum ExitCode { kOk = 0, kUsage = 2, kLoadFailed = 3, kNoExport = 4 };

void Usage(std::FILE* out) {
  std::fprintf(out,
               "Usage: zvx-host [OPTIONS] STEP...\n"
               "       zvx-host [OPTIONS] run SCENARIO [ARGS...]\n"
               "\n"
               "Loads the installer plug-in and plays the installer: owns the string stack and the extra\n"
               "parameters, calls exports by name and runs script functions by number.\n"
               "\n"
               "Options:\n"
               "  --plugin PATH      plug-in to load (default: libzvxsetup.so beside zvx-host)\n"
               "  --string-size N    UTF-16 units per stack string (default %d)\n"
               "  --isolate          run in a child process and end with its exit code\n"
               "  --help             this text\n"
               "\n"
               "Steps, carried out in order:\n"
               "  --push TEXT        push TEXT on the stack\n"
               "  call EXPORT...     call each export in turn (NsInit, NsGetTimestamp, ...)\n"
               "After the steps the stack is printed, top first, one entry per line.\n"
               "\n"
               "Scenarios:\n",
               Host::kDefaultStringSize);
  for (const auto& scenario : zvxhost::Scenarios())
    std::fprintf(out, "  %s %s\n      %s\n", scenario.name, scenario.usage, scenario.summary);
  std::fprintf(out,
               "\nExit codes: 0 done, 2 usage error, 3 plug-in not loaded, 4 no such export; an export that\n"
               "ends the process decides the code itself.\n");
}

std::string DefaultPluginPath() {
  char self[PATH_MAX] = {};
  // readlink does not add a terminating NUL, so the string is built from the length it returns,
  // with one byte of the buffer held back.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  // If the executable's path cannot be read, the bare name is used and dlopen searches the library
  // path for it.
  if (n <= 0) return "libzvxsetup.so";
  std::string dir(self, static_cast<size_t>(n));
  // The path is cut after its last slash, so "/opt/zvx/zvx-host" gives "/opt/zvx/libzvxsetup.so".
  return dir.substr(0, dir.rfind('/') + 1) + "libzvxsetup.so";
}

struct Step {
  bool push;  // else: call
  std::string value;
};

struct Command {
  std::string plugin = DefaultPluginPath();
  int stringSize = Host::kDefaultStringSize;
  bool isolate = false;
  std::vector<Step> steps;
  const zvxhost::Scenario* scenario = nullptr;
  std::vector<std::string> scenarioArgs;
};

// Parses the command line; returns -1 to go on, else the exit code.
int Parse(int argc, char** argv, Command& command) {
  // After "call", bare words are export names until the next "--push".
  bool inCall = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but comes last reaches the error branch, because it starts with
    // "--". A final "run" after "call" is taken as an export name.
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return kOk;
    } else if (arg == "--plugin" && hasValue) {
      command.plugin = argv[++i];
    } else if (arg == "--string-size" && hasValue) {
      char* end = nullptr;
      const long size = std::strtol(argv[++i], &end, 10);
      // The whole value must be digits in the range 2 to 1 048 576; an empty value parses as 0 and
      // is rejected.
      if (*end != '\0' || size < 2 || size > 1 << 20) {
        std::fprintf(stderr, "zvx-host: bad string size %s\n", argv[i]);
        return kUsage;
      }
      command.stringSize = static_cast<int>(size);
    } else if (arg == "--isolate") {
      command.isolate = true;
    } else if (arg == "--push" && hasValue) {
      command.steps.push_back({true, argv[++i]});
      inCall = false;
    } else if (arg == "call") {
      inCall = true;
    } else if (arg == "run" && hasValue && command.steps.empty()) {
      command.scenario = zvxhost::FindScenario(argv[++i]);
      if (command.scenario == nullptr) {
        std::fprintf(stderr, "zvx-host: no scenario %s\n", argv[i]);
        return kUsage;
      }
      command.scenarioArgs.assign(argv + i + 1, argv + argc);
      return -1;
    } else if (inCall && arg.rfind("--", 0) != 0) {
      command.steps.push_back({false, arg});
    } else {
      std::fprintf(stderr, "zvx-host: unexpected argument %s (see --help)\n", arg.c_str());
      return kUsage;
    }
  }
  // Without a scenario, at least one step is needed; otherwise the usage goes to stderr with code
  // 2.
  if (command.steps.empty()) {
    Usage(stderr);
    return kUsage;
  }
  return -1;
}

int Play(const Command& command) {
  // The host is built before the load, so its destructor still pops whatever is left on the stack.
  Host host(command.stringSize);
  std::string error;
  if (!host.Load(command.plugin, error)) {
    std::fprintf(stderr, "zvx-host: %s\n", error.c_str());
    return kLoadFailed;
  }
  int code = kOk;
  if (command.scenario != nullptr) {
    code = command.scenario->run(host, command.scenarioArgs);
  } else {
    for (const auto& step : command.steps) {
      if (step.push) {
        host.Push(step.value);
      } else if (!host.Call(step.value)) {
        std::fprintf(stderr, "zvx-host: the plug-in has no export %s\n", step.value.c_str());
        // Steps stop at the first missing export, but the stack is still printed.
        code = kNoExport;
        break;
      }
    }
    for (const auto& entry : host.PopAll()) std::printf("%s\n", entry.c_str());
  }
  std::fflush(stdout);
  // Registered callbacks get the unload message before the host is destroyed on return.
  host.EndInstaller();
  return code;
}

// Runs the command in a child process (forked before the plug-in is loaded) and returns its exit code.
int PlayIsolated(const Command& command) {
  // All streams are flushed before fork, so buffered output is not written twice, once by the
  // parent and once by the child.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("zvx-host: fork");
    // A failed fork is reported with the code for a plug-in that was not loaded.
    return kLoadFailed;
  }
  if (pid == 0) {
    const int code = Play(command);
    std::fflush(nullptr);
    // The child never returns into main, so only the parent reaches the wait.
    std::exit(code);
  }
  int status = 0;
  // The wait is retried after a signal interrupts it; any other error gives code 3.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return kLoadFailed;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by a signal gives 128 plus the signal's number, so SIGSEGV (11) gives 139.
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
}  // namespace

int main(int argc, char** argv) {
  Command command;
  const int parsed = Parse(argc, argv, command);
  if (parsed >= 0) return parsed;
  return command.isolate ? PlayIsolated(command) : Play(command);
}
