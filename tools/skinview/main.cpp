// zvx-skinview: the skin's windows from the skin embedded in this program. See Usage().
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "SkinPreview.h"
#include "duilib/display.h"

namespace {
// Prints to the given stream, so --help goes to stdout and errors go to stderr.
void Usage(std::FILE* out) {
  std::fprintf(out,
               "Usage: zvx-skinview snapshots FOLDER [--lang CODE]... [--dpi N]\n"
               "       zvx-skinview show [--lang CODE]\n"
               "\n"
               "snapshots  writes a PNG of every page of the install window, the uninstall window and the\n"
               "           message box, per language (default: en zh_CN ar ru), at a DPI (default 96)\n"
               "show       shows the install window on the display (DISPLAY); without a display, writes the\n"
               "           snapshots into $ZVX_SNAPSHOT_DIR, else ./snapshots\n");
}

// An empty list means the four default languages. The run stops with 1 at the first language that
// writes nothing, and files of earlier languages stay.
int Snapshots(const std::string& folder, std::vector<std::string> languages, int dpi) {
  if (languages.empty()) languages = {"en", "zh_CN", "ar", "ru"};
  int total = 0;
  for (const std::string& language : languages) {
    const int written = skinview::WriteSnapshots(folder, language, dpi);
    if (written == 0) return 1;
    total += written;
  }
  std::printf("%d snapshots in %s\n", total, folder.c_str());
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage(stderr);
    return 2;
  }
  const std::string command = argv[1];
  std::string folder;
  std::vector<std::string> languages;
  // 96 is the default, where the layout renders unscaled.
  int dpi = 96;
  int i = 2;
  if (command == "snapshots") {
    if (argc < 3) {
      Usage(stderr);
      return 2;
    }
    // The folder must come right after the command; options follow it.
    folder = argv[i++];
  } else if (command != "show") {
    Usage(command == "--help" ? stdout : stderr);
    return command == "--help" ? 0 : 2;
  }
  // Any unknown option, or --lang or --dpi without a value, prints the usage and exits with 2.
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--lang" && i + 1 < argc) {
      languages.push_back(argv[++i]);
    } else if (arg == "--dpi" && i + 1 < argc) {
      // atoi gives 0 for text that isn't a number, which falls below 48 and is rejected.
      dpi = std::atoi(argv[++i]);
      if (dpi < 48 || dpi > 480) {
        std::fprintf(stderr, "zvx-skinview: bad DPI %s\n", argv[i]);
        return 2;
      }
    } else {
      Usage(stderr);
      return 2;
    }
  }
  if (command == "snapshots") return Snapshots(folder, languages, dpi);
  // show uses only the first --lang and ignores the rest.
  const std::string language = languages.empty() ? "en" : languages.front();
  // Without a display, show falls back to snapshots, into ZVX_SNAPSHOT_DIR when it is set and not
  // empty.
  if (!DuiLib::display::IsOpen()) {
    const char* dir = std::getenv("ZVX_SNAPSHOT_DIR");
    return Snapshots(dir && *dir ? dir : "snapshots", {language}, dpi);
  }
  if (!skinview::UseEmbeddedSkin(language)) {
    std::fprintf(stderr, "zvx-skinview: no skin or no language %s in this program\n", language.c_str());
    return 1;
  }
  return skinview::ShowInstallWindow();
}
