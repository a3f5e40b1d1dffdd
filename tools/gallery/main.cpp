// zvx-snapshots: PNG files of every page of the real windows. See Usage().
#include <cstdio>
#include <string>
#include <vector>

#include "Gallery.h"

namespace {
void Usage(std::FILE* out) {
  std::fprintf(
      out,
      "Usage: zvx-snapshots FOLDER [--page WINDOW/PAGE]... [LANG]...\n"
      "\n"
      "Writes a PNG of every page of the install window, the uninstall window and the message boxes\n"
      "(or of the pages named, such as install/custom or msgbox/quit) per language (default: en zh_CN\n"
      "ar ru) at the DPI of the machine (machine.json of the root).\n");
}
}  // namespace

int main(int argc, char** argv) {
  // With no folder the usage goes to stderr with exit code 2; "--help" counts only as the first
  // argument and exits with 0.
  if (argc < 2 || std::string(argv[1]) == "--help") {
    Usage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const std::string folder = argv[1];
  std::vector<std::string> languages, pages;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // A "--page" given as the last argument has no value and is taken as a language name.
    if (arg == "--page" && i + 1 < argc) {
      pages.push_back(argv[++i]);
    } else {
      languages.push_back(arg);
    }
  }
  if (languages.empty()) languages = {"en", "zh_CN", "ar", "ru"};
  int total = 0;
  for (const std::string& language : languages) {
    const int written = gallery::WriteSnapshots(folder, language, pages);
    // If a language writes no file, the run ends with 1 after Stop, the later languages are
    // skipped and no total is printed.
    if (written == 0) {
      gallery::Stop();
      return 1;
    }
    total += written;
  }
  // Stop runs once, after every language, as Gallery.h requires.
  gallery::Stop();
  std::printf("%d snapshots in %s\n", total, folder.c_str());
  std::fflush(stdout);
  return 0;
}
