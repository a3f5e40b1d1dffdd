// zvx-bench-paint: the time to lay out and paint the real install window's first page (the skin embedded in
// the program, English), at 96 DPI and at 150 %. Each round marks the whole tree for a new layout, lays it
// out and draws it into a new image. Prints the first (cold: images decoded) round and the median and the
// 95th percentile of the rest.
//   zvx-bench-paint [ROUNDS]      (default 300)
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Gallery.h"
#include "duilib/painter.h"
#include "win32/system.h"

using namespace DuiLib;

namespace {
double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void Measure(int dpi, int rounds) {
  win32::UpdateMachineFile("{\"dpi\": " + std::to_string(dpi) + "}");
  gallery::Windows windows;
  CPaintManagerUI* pm = windows.Show({"install", "start"});
  if (pm == nullptr) {
    std::fprintf(stderr, "zvx-bench-paint: the install window does not open\n");
    std::exit(1);
  }
  CPainter::ClearImageCache();
  std::vector<double> times;
  for (int i = 0; i <= rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    pm->NeedUpdate();
    std::unique_ptr<CPaintSurface> frame = CPainter::PaintWindow(pm);
    times.push_back(Ms(std::chrono::steady_clock::now() - start));
  }
  const double cold = times.front();
  times.erase(times.begin());
  std::sort(times.begin(), times.end());
  const SIZE size = pm->GetClientSize();
  std::printf("install page 0 at %d DPI (%ldx%ld): cold %.2f ms, median %.2f ms, p95 %.2f ms (%d rounds)\n",
              dpi, static_cast<long>(size.cx), static_cast<long>(size.cy), cold, times[times.size() / 2],
              times[times.size() * 95 / 100], rounds);
}
}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  // A private platform root, unless one is given.
  char root[] = "/tmp/zvx-bench-paint-XXXXXX";
  const bool ownRoot = !getenv("ZVX_PLATFORM_ROOT") && mkdtemp(root);
  if (ownRoot) setenv("ZVX_PLATFORM_ROOT", root, 1);
  unsetenv("DISPLAY");
  // Per-monitor DPI awareness: each window takes the machine's DPI of the moment.
  win32::UpdateMachineFile(R"({"dpi_awareness": 2})");
  if (!gallery::UseLanguage("en")) {
    std::fprintf(stderr, "zvx-bench-paint: no skin in this program\n");
    return 1;
  }
  Measure(96, rounds);
  Measure(144, rounds);
  gallery::Stop();
  CPaintManagerUI::Term();
  if (ownRoot) std::filesystem::remove_all(root);
  return 0;
}
