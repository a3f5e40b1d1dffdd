// Started by the process tests:
//   report CODE ARGS...  writes report.txt in its working folder (working folder, own path, descriptors
//                        above 2, arguments), exits CODE
//   sleep MS             sleeps, exits 0 (and dies with its parent)
//   exit CODE FILE       registers two exit hooks and a static object that append to FILE, calls
//   ExitProcess(CODE)
#include <dirent.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "win32/codec.h"
#include "win32/process.h"
#include "win32/root.h"

namespace {
void Append(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::app) << text; }

struct Trace {
  std::string file;
  ~Trace() {
    if (!file.empty()) Append(file, "static\n");
  }
};
Trace g_trace;
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 100;
  const std::string mode = argv[1];
  const int code = std::atoi(argv[2]);
  if (mode == "report") {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return 101;
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    int inherited = 0;
    DIR* fds = ::opendir("/proc/self/fd");
    while (dirent* e = fds ? ::readdir(fds) : nullptr) {
      const int fd = std::atoi(e->d_name);
      if (e->d_name[0] != '.' && fd > 2 && fd != ::dirfd(fds)) ++inherited;
    }
    if (fds) ::closedir(fds);
    std::ofstream out("report.txt");
    out << win32::WideToUtf8(win32::WindowsPath(cwd)) << "\n" << win32::WideToUtf8(self) << "\n";
    out << "descriptors " << inherited << "\n";
    for (int i = 3; i < argc; ++i) out << "[" << argv[i] << "]\n";
    return code;
  }
  if (mode == "sleep") {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(code));
    return 0;
  }
  if (mode == "exit" && argc > 3) {
    const std::string file = win32::HostPath(win32::Utf8ToWide(argv[3]));
    g_trace.file = file;
    win32::AddExitProcessHook([file] { Append(file, "first\n"); });
    win32::AddExitProcessHook([file] { Append(file, "second\n"); });
    ExitProcess(static_cast<UINT>(code));
  }
  return 102;
}
