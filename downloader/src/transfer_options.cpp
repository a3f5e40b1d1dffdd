/*
 * Helpers for the requests of a run: they set the protocol and TLS options on a handle, build the
 * header list and parse the status and header lines the server sends.
 */
#include "transfer_options.h"

#include <cstdlib>

#include "file_utils.h"
#include "restclient/transfer_policy.h"

namespace DOWNLOADER {
CURLcode applySecureTransport(CURL* handle, const std::string& caPath, const std::string& url) {
  CURLcode code = curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // The policy is applied only after the protocol limit was set.
  if (code == CURLE_OK) code = restclient::ApplyTransferPolicy(handle, url, true, false, caPath);
  return code;
}

curl_slist* buildHeaderList(const DownloaderContext* context) {
  curl_slist* list = nullptr;
  for (const auto& [name, value] : context->http_headers_) {
    const std::string line = name + ": " + value;
    outputLog(context->verbose_output_, "[downloader] CURLOPT_HTTPHEADER: %s.",
              redactHeader(name, value).c_str());
    curl_slist* grown = curl_slist_append(list, line.c_str());
    // On an allocation failure, the lines added so far are kept and returned.
    if (grown == nullptr) break;
    list = grown;
  }
  return list;
}

long parseStatusLine(const std::string& line) {
  if (line.compare(0, 5, "HTTP/") != 0) return -1;
  // Example: "HTTP/2 200" gives 200, while "HTTP/1.1 OK" gives -1 because no digit follows the
  // first space.
  const size_t blank = line.find(' ');
  if (blank == std::string::npos) return -1;
  const char* digits = line.c_str() + blank + 1;
  if (digits[0] < '0' || digits[0] > '9') return -1;
  return std::strtol(digits, nullptr, 10);
}

bool splitHeaderLine(const char* data, size_t length, std::string& lowerName, std::string& value) {
  std::string line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  const size_t colon = line.find(':');
  // A line starting with a colon has no name and is rejected.
  if (colon == std::string::npos || colon == 0) return false;
  lowerName = toLower(line.substr(0, colon));
  size_t first = colon + 1;
  while (first < line.size() && (line[first] == ' ' || line[first] == '\t')) ++first;
  size_t last = line.size();
  while (last > first && (line[last - 1] == ' ' || line[last - 1] == '\t')) --last;
  // Example: "Content-Length:  42 " followed by CR LF gives "content-length" and "42".
  value = line.substr(first, last - first);
  return true;
}
}  // namespace DOWNLOADER
