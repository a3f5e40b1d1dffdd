// One upload of a log group: the group as JSON, lz4 block-compressed, POSTed over verified HTTPS and signed
// with the temporary credentials (HMAC-SHA256 over method, path, date and the body's digest).
#include <curl/curl.h>
#include <lz4.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>

#include "internal.h"
#include "native/digest.h"
#include "restclient/transfer_policy.h"

namespace logproducer {
namespace {
// Lower-case hex of the data's SHA-256; empty when the digest fails, since DigestOf and HexOf both
// give empty then.
std::string Sha256Hex(const std::string& data) {
  return native::HexOf(native::DigestOf(native::DigestAlgorithm::Sha256, data));
}

// HMAC-SHA256 under the key as lower-case hex, the form the request signature takes in Upload.
std::string HmacSha256Hex(const std::string& key, const std::string& data) {
  return native::HexOf(native::HmacOf(native::DigestAlgorithm::Sha256, key, data));
}

// The request date in HTTP form, always UTC from GetSystemTime, with English names whatever the
// locale.
std::string HttpDate() {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  SYSTEMTIME utc{};
  GetSystemTime(&utc);
  char text[64];
  // SYSTEMTIME counts months from 1 and weekdays from 0 for Sunday, so wMonth 1 gives index (1 +
  // 11) % 12 = 0, "Jan", and 12 gives 11, "Dec"; the modulo keeps both indexes inside the tables.
  std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d GMT", kDays[utc.wDayOfWeek % 7], utc.wDay,
                kMonths[(utc.wMonth + 11) % 12], utc.wYear, utc.wHour, utc.wMinute, utc.wSecond);
  return text;
}

std::string Escape(CURL* curl, const std::string& text) {
  // Percent-encodes one path segment, so a project or logstore name with "/" or spaces stays a
  // single segment; a failed escape becomes an empty string.
  char* escaped = curl_easy_escape(curl, text.c_str(), static_cast<int>(text.size()));
  std::string out = escaped != nullptr ? escaped : "";
  curl_free(escaped);
  return out;
}

// Per-request state that the three curl callbacks share through their user pointer; it lives on
// Upload's stack for the whole curl_easy_perform.
struct Transfer {
  std::string body;
  std::string requestId;
  // Must point at Upload's abort function before the transfer starts, since OnProgress calls it
  // without a check.
  const std::function<bool()>* abort = nullptr;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  // Appends chunks only while fewer than 4096 bytes are held, so an error text stays short; the
  // full size is still returned because any other count makes curl fail the transfer.
  if (transfer->body.size() < 4096) transfer->body.append(data, size * count);
  return size * count;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string line(data, size * count);
  static const std::string name = "x-log-requestid:";
  // The header name is matched case-insensitively, and the line must be longer than the name, so a
  // bare "x-log-requestid:" is skipped.
  if (line.size() > name.size() && curl_strnequal(line.c_str(), name.c_str(), name.size())) {
    std::string value = line.substr(name.size());
    const auto begin = value.find_first_not_of(" \t");
    const auto end = value.find_last_not_of(" \t\r\n");
    // Trims leading blanks and trailing blanks and CR/LF, so "x-log-requestid:  abc\r\n" yields
    // "abc"; an all-blank value gives an empty id.
    transfer->requestId = begin == std::string::npos ? "" : value.substr(begin, end - begin + 1);
  }
  return size * count;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  // A nonzero answer makes curl stop with CURLE_ABORTED_BY_CALLBACK, which Upload reports as a
  // network error.
  return (*transfer->abort)() ? 1 : 0;
}
}  // namespace

std::string BaseUrl(std::string endpoint) {
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
  if (endpoint.empty()) return endpoint;
  static const std::string http = "http://";
  static const std::string https = "https://";
  if (endpoint.compare(0, https.size(), https) == 0) return endpoint;
  // Logs and credentials never travel in the clear: a plain-HTTP endpoint is reached over HTTPS.
  if (endpoint.compare(0, http.size(), http) == 0) return https + endpoint.substr(http.size());
  return https + endpoint;
}

// Builds the request body from the config's topic, source and tags and each log's time and
// contents; every content and tag pair is written as a two-element [name, value] array, so order
// and repeated names survive.
std::string GroupJson(const log_producer_config& config, const Group& group) {
  nlohmann::json logs = nlohmann::json::array();
  for (const auto& log : group.logs) {
    nlohmann::json contents = nlohmann::json::array();
    for (const auto& pair : log.contents) contents.push_back({pair.first, pair.second});
    logs.push_back({{"time", log.time}, {"contents", std::move(contents)}});
  }
  nlohmann::json tags = nlohmann::json::array();
  for (const auto& tag : config.tags) tags.push_back({tag.first, tag.second});
  const nlohmann::json document = {{"topic", config.topic},
                                   {"source", config.source},
                                   {"tags", std::move(tags)},
                                   {"logs", std::move(logs)}};
  // Compact output that keeps non-ASCII text as UTF-8; invalid UTF-8 is replaced with U+FFFD
  // instead of throwing.
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Each failing step returns early with a result code and a short error text.
UploadResult Upload(const log_producer_config& config, const Credentials& credentials, const Group& group,
                    const std::function<bool()>& abort) {
  UploadResult out;
  std::string base, project, logstore, raw;
  {
    // Everything read from the config is copied under its mutex, so the transfer itself runs
    // without holding the lock.
    std::lock_guard<std::mutex> lock(config.mutex);
    base = BaseUrl(config.endpoint);
    project = config.project;
    logstore = config.logstore;
    raw = GroupJson(config, group);
  }
  if (base.empty()) {
    out.result = kNetworkError;
    out.error = "no endpoint";
    return out;
  }
  // LZ4_compressBound gives the worst-case size, or 0 when the JSON is too large for LZ4;
  // compression then returns 0 and the upload ends as kInvalid.
  std::string compressed(static_cast<size_t>(LZ4_compressBound(static_cast<int>(raw.size()))), '\0');
  const int size = LZ4_compress_default(raw.data(), compressed.data(), static_cast<int>(raw.size()),
                                        static_cast<int>(compressed.size()));
  if (size <= 0) {
    out.result = kInvalid;
    out.error = "compression failed";
    return out;
  }
  // Shrinks the buffer to the bytes actually produced; the signature and the POST body both use
  // this exact length.
  compressed.resize(static_cast<size_t>(size));
  out.compressedBytes = compressed.size();

  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    out.result = kNetworkError;
    out.error = "no transfer handle";
    return out;
  }
  // The same escaped path forms both the URL and the signed text, so the two always match.
  const std::string path =
      "/projects/" + Escape(curl, project) + "/logstores/" + Escape(curl, logstore) + "/groups";
  const std::string date = HttpDate();
  // The signed text is method, path, date and the compressed body's SHA-256, one per line; the
  // same date goes out in x-log-date so the server can rebuild it.
  const std::string signature = HmacSha256Hex(credentials.accessKeySecret,
                                              "POST\n" + path + "\n" + date + "\n" + Sha256Hex(compressed));
  curl_slist* headers = nullptr;
  // x-log-bodyrawsize gives the uncompressed length, which an LZ4 block does not record; the empty
  // "Expect:" stops curl from waiting for a 100-continue answer before sending the body.
  for (const std::string& header :
       {std::string("Content-Type: application/json"), std::string("x-log-compresstype: lz4"),
        "x-log-bodyrawsize: " + std::to_string(raw.size()), "x-log-date: " + date,
        "x-log-accesskeyid: " + credentials.accessKeyId, "x-log-securitytoken: " + credentials.securityToken,
        "x-log-signature: " + signature, std::string("Expect:")})
    headers = curl_slist_append(headers, header.c_str());

  Transfer transfer;
  transfer.abort = &abort;
  const std::string url = base + path;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Refuses every protocol but HTTPS on this handle, on top of BaseUrl's rewrite.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  // Follows no redirects, since the request carries a signed body, and verifies the certificate
  // and host name.
  restclient::ApplyTransferPolicy(curl, url, false, true);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // curl keeps only this pointer, so compressed must stay alive until curl_easy_perform returns.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, compressed.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(compressed.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Keeps curl from using signals, as its use from several threads requires; connecting is bounded
  // at 10 seconds and the whole transfer at 30.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  // Progress callbacks are off by default; turning them on is what lets OnProgress poll abort
  // during the transfer.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  // Read before cleanup; it stays 0 when no status line arrived.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  // The request id is kept whatever the outcome, so it can be quoted for failures too.
  out.requestId = transfer.requestId;
  if (code != CURLE_OK) {
    out.result = kNetworkError;
    out.error = curl_easy_strerror(code);
  } else if (status == 200) {
    out.result = kOk;
  } else {
    // 401 and 403 mean the credentials were refused; 5xx, 429 and 0 count as server trouble;
    // anything else, such as 400, 404 or an unfollowed 3xx, counts as rejected, with the status
    // and the start of the body as the error.
    out.result = status == 401 || status == 403                  ? kUnauthorized
                 : status >= 500 || status == 429 || status == 0 ? kServerError
                                                                 : kRejected;
    out.error = std::to_string(status) + " " + transfer.body;
  }
  return out;
}
}  // namespace logproducer
