// zvx-download: downloads one URL with the segmented downloader.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "downloader/downloader.h"
#include "win32/codec.h"
#include "win32/root.h"

namespace {
// The signal handler only sets this flag; the wait loop below polls it every 100 ms. A volatile
// sig_atomic_t is the kind of object a handler may write.
volatile std::sig_atomic_t g_interrupted = 0;
void OnSignal(int) { g_interrupted = 1; }

// Printed to stdout for -h or --help, and to stderr after an unknown option or a wrong count of
// positional arguments.
const char kUsage[] =
    "usage: zvx-download URL TARGET [options]\n"
    "  TARGET              a Windows path (C:\\dir\\file), or a host path taken as its Z:\\ form\n"
    "  --slices N          N slices on N transfers (FIXED_SLICE_COUNT)\n"
    "  --slice-size B      slices of B bytes (FIXED_SLICE_SIZE)\n"
    "  --single-stream     one open-ended transfer, no size asked first\n"
    "  --threads N         transfers at once (1..100)\n"
    "  --speed-limit B     at most B bytes per second\n"
    "  --cache B           disk cache shared by the transfers, in bytes\n"
    "  --hash TYPE:HEX     expected digest: md5, crc32, sha1 or sha256\n"
    "  --content-md5       compare the server's Content-MD5\n"
    "  --cafile F          CA certificates for TLS (default: the system store)\n"
    "  --doh URL           DNS-over-HTTPS resolver used after a failed lookup (repeatable)\n"
    "  --header 'N: V'     an extra request header (repeatable)\n"
    "  --retry N           file-information retries\n"
    "  --timeout MS        connect time-out\n"
    "  --expire S          age in seconds after which a resume index is not used\n"
    "  -q, --quiet         no progress lines\n"
    "  -v, --verbose       the downloader's information lines\n"
    "Exit status: 0 on success, else the result code (its name is printed).\n";

// A target whose second character is ':' (as in C:\x) or that starts with two backslashes goes
// through unchanged. Any other target is made absolute and normalised, then handed to
// win32::WindowsPath. For example, "out/../f.bin" run from /home/u becomes "/home/u/f.bin" before
// conversion.
std::string WindowsTarget(const std::string& target) {
  const bool windowsForm = (target.size() >= 2 && target[1] == ':') || target.rfind("\\\\", 0) == 0;
  if (windowsForm) return target;
  return win32::WideToUtf8(win32::WindowsPath(std::filesystem::absolute(target).lexically_normal().string()));
}

// Splits at the first colon, so "sha256:ab12" gives HASH_SHA256 and "ab12". An unknown name
// returns false and leaves type untouched, though value has already been written.
bool ParseHash(const std::string& text, DOWNLOADER::HashType& type, std::string& value) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  const std::string name = text.substr(0, colon);
  value = text.substr(colon + 1);
  if (name == "md5")
    type = DOWNLOADER::HASH_MD5;
  else if (name == "crc32")
    type = DOWNLOADER::HASH_CRC32;
  else if (name == "sha1")
    type = DOWNLOADER::HASH_SHA1;
  else if (name == "sha256")
    type = DOWNLOADER::HASH_SHA256;
  else
    return false;
  // "md5:" names a known type but fails here because its digest is empty.
  return !value.empty();
}
}  // namespace

// Options and the two positional arguments may come in any order; every setting reaches d before
// start.
int main(int argc, char** argv) {
  std::vector<std::string> positional;
  DOWNLOADER::Downloader d;
  bool quiet = false, verbose = false, threadsGiven = false;
  int slices = 0;
  std::vector<std::string> doh;
  // Starts from the downloader's current headers, so --header adds to them. Being a multimap, it
  // keeps repeated names. It is handed back once, after parsing.
  std::multimap<std::string, std::string> headers = d.httpHeaders();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the following argument. A missing value ends the process with status 2 at once,
    // from inside the loop.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "zvx-download: %s needs a value\n", arg.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--slices") {
      // atoi gives 0 for a non-number. The count is kept so it can set the number of transfers
      // after parsing.
      slices = std::atoi(next().c_str());
      d.setSlicePolicy(DOWNLOADER::FIXED_SLICE_COUNT, slices);
    } else if (arg == "--slice-size") {
      d.setSlicePolicy(DOWNLOADER::FIXED_SLICE_SIZE, std::atoll(next().c_str()));
    } else if (arg == "--single-stream") {
      d.setSlicePolicy(DOWNLOADER::SINGLE_STREAM, 1);
    } else if (arg == "--threads") {
      threadsGiven = true;
      // The range check is left to the downloader; a refused count shows up only as a
      // non-SUCCESSED result.
      if (d.setThreadNum(std::atoi(next().c_str())) != DOWNLOADER::SUCCESSED) {
        std::fprintf(stderr, "zvx-download: --threads takes 1..100\n");
        return 2;
      }
    } else if (arg == "--speed-limit") {
      d.setMaxDownloadSpeed(std::atoi(next().c_str()));
    } else if (arg == "--cache") {
      d.setDiskCacheSize(std::atoi(next().c_str()));
    } else if (arg == "--hash") {
      DOWNLOADER::HashType type;
      std::string value;
      if (!ParseHash(next(), type, value)) {
        std::fprintf(stderr, "zvx-download: --hash takes md5|crc32|sha1|sha256:HEX\n");
        return 2;
      }
      d.setHashVerifyPolicy(DOWNLOADER::ALWAYS_VERIFY, type, value);
    } else if (arg == "--content-md5") {
      d.setContentMd5Enabled(true);
    } else if (arg == "--cafile") {
      d.setCAPath(next());
    } else if (arg == "--doh") {
      doh.push_back(next());
    } else if (arg == "--header") {
      const std::string header = next();
      const size_t colon = header.find(':');
      if (colon == std::string::npos) {
        std::fprintf(stderr, "zvx-download: --header takes 'Name: value'\n");
        return 2;
      }
      // Skips the spaces after the colon, so "X-A:  b" gives name "X-A" and value "b". The name
      // itself is not trimmed.
      size_t value = colon + 1;
      while (value < header.size() && header[value] == ' ') ++value;
      headers.emplace(header.substr(0, colon), header.substr(value));
    } else if (arg == "--retry") {
      d.setFetchFileInfoRetryTimes(std::atoi(next().c_str()));
    } else if (arg == "--timeout") {
      d.setNetworkConnectionTimeout(std::atoi(next().c_str()));
    } else if (arg == "--expire") {
      d.setTmpFileExpiredTime(std::atoi(next().c_str()));
    } else if (arg == "-q" || arg == "--quiet") {
      quiet = true;
    } else if (arg == "-v" || arg == "--verbose") {
      verbose = true;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "zvx-download: unknown option %s\n%s", arg.c_str(), kUsage);
      return 2;
    } else {
      positional.push_back(arg);
    }
  }
  // Exactly URL and TARGET, in that order.
  if (positional.size() != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // With --slices N and no --threads, N transfers run, wherever --threads would have stood on the
  // line. The return code is not checked here, unlike for --threads.
  if (slices > 0 && !threadsGiven) d.setThreadNum(slices);
  d.setDohUrlList(doh);
  d.setHttpHeaders(headers);
  // Error lines always go to stderr; information lines go there only with -v.
  d.setErrorOutput([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  if (verbose)
    d.setVerboseOutput([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });

  // The handlers are installed only now, so an interrupt during parsing still ends the process the
  // default way.
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  const std::string target = WindowsTarget(positional[1]);
  DOWNLOADER::ProgressCallback progress;
  if (!quiet) {
    // Prints on every fifth call, counted by one static counter. An unknown or zero total shows
    // 0.0%; for example, total 1000 and done 250 show 25.0%.
    progress = [](int64_t total, int64_t done) {
      static int tick = 0;
      if (++tick % 5 == 0)
        std::fprintf(stderr, "%lld / %lld bytes (%.1f%%)\n", static_cast<long long>(done),
                     static_cast<long long>(total),
                     total > 0 ? 100.0 * static_cast<double>(done) / total : 0.0);
    };
  }
  // start returns a future holding the final result; the loop below waits on it.
  auto run = d.start(positional[0], target, nullptr, progress);
  bool stopped = false;
  // The 100 ms wait lets the flag be noticed. stop is asked for only once, and the loop still
  // waits until the run has ended.
  while (run.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (g_interrupted && !stopped) {
      stopped = true;
      d.stop();  // keeps the temporary file and the index for a later resume
    }
  }
  const DOWNLOADER::Result result = run.get();
  std::printf("%s\n", DOWNLOADER::GetResultString(result));
  // The result's name is always printed. The exit status is 0 only for SUCCESSED; otherwise it is
  // the result's numeric value.
  return result == DOWNLOADER::SUCCESSED ? 0 : static_cast<int>(result);
}
