/*
 * Formats log lines for the debugger output and an optional sink, and supplies the small text
 * helpers used around them: path joining and splitting on the backslash only, ASCII lowercasing,
 * and masking of credentials in URLs and header lines before they are logged.
 */
#include <windows.h>

#include <cstdarg>
#include <vector>

#include "file_utils.h"
#include "native/native.h"

namespace DOWNLOADER {
void outputLog(const OutputCallback& sink, const char* format, ...) {
  if (format == nullptr) return;
  // Starts at 1 KiB and retries with a larger buffer until the whole formatted line fits; the
  // argument list is restarted on every pass because vsnprintf consumes it.
  std::vector<char> buffer(1024);
  for (;;) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    // A negative count is a formatting error: nothing is logged.
    if (n < 0) return;
    if (static_cast<size_t>(n) < buffer.size()) break;
    // Grows in whole KiB steps to at least n + 1 bytes for the terminating zero; e.g. n = 1500
    // with 1024 bytes adds 1024 * ((1501 - 1024 + 1023) / 1024) = 1024, giving 2048.
    buffer.resize(buffer.size() + 1024 * ((static_cast<size_t>(n) + 1 - buffer.size() + 1023) / 1024));
  }
  const std::string text(buffer.data());
  OutputDebugStringW(native::Utf8ToWide(text).c_str());
  if (sink) sink(text);
}

std::string joinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '\\') return dir + name;
  return dir + "\\" + name;
}

std::string parentDirectory(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::wstring utf8ToWide(const std::string& text) { return native::Utf8ToWide(text.c_str()); }

std::string toLower(const std::string& text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string redactUrl(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const size_t hostStart = scheme + 3;
  const size_t authorityEnd = url.find_first_of("/?#", hostStart);
  // The last '@' before the path, query or fragment ends the user information, so a password that
  // itself holds '@' is masked whole.
  const size_t at = url.rfind('@', authorityEnd == std::string::npos ? url.size() : authorityEnd);
  if (at == std::string::npos || at < hostStart) return url;
  const size_t colon = url.find(':', hostStart);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + "***" + url.substr(at);
}

std::string redactHeader(const std::string& name, const std::string& value) {
  static const char* const kSecret[] = {"authorization", "proxy-authorization", "cookie", "x-api-key"};
  // Header names compare case-insensitively, so "Cookie" and "COOKIE" are both masked.
  const std::string lower = toLower(name);
  for (const char* secret : kSecret)
    if (lower == secret) return name + ": ***";
  return name + ": " + value;
}
}  // namespace DOWNLOADER
