// Process objects shared by the process sources of the layer.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "win32/process.h"

namespace win32 {
namespace detail {
struct ProcessState;

// A program to start: the host file, its argument vector (argv[0] included), the working folder ("" keeps
// the caller's) and the environment. With searchPath the file is looked up in PATH.
struct SpawnRequest {
  std::string file;
  bool searchPath = false;
  std::vector<std::string> argv;
  std::string workDir;
  std::vector<std::string> env;
};

// Starts a program with posix_spawn (no shell, no inherited descriptors beyond 0-2, default signal
// dispositions) and follows it until it ends, reaping it. Returns 0 or the errno value of the failure.
int StartProcess(const SpawnRequest& request, std::shared_ptr<ProcessState>& process);
// A handle with the given access rights to a process.
HANDLE NewProcessHandle(std::shared_ptr<ProcessState> process, DWORD access);
}  // namespace detail
}  // namespace win32
