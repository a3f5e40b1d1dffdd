/*
 * Fetches a file's size, range support, Content-MD5 and redirect URL with one body-less request on
 * an easy handle that is reused across calls. fetchFileInfoWithRetry repeats the request and
 * rotates through the DoH resolvers on resolve failures. Header lines are parsed one at a time,
 * and each status line resets the record, so the last response of the chain wins.
 */
#include "file_info.h"

#include <cerrno>
#include <cstdlib>

#include "entry_handler.h"
#include "file_utils.h"
#include "transfer_options.h"

namespace DOWNLOADER {
namespace {
// A size is a plain run of decimal digits; anything else (empty, signed, "abc", too large) is unknown.
int64_t parseSize(const std::string& text) {
  // More than 18 digits is refused: every 18-digit number fits in int64_t, while 19 digits could
  // overflow. "1234" gives 1234, and "-5" or "" give -1.
  if (text.empty() || text.size() > 18) return -1;
  for (char c : text)
    if (c < '0' || c > '9') return -1;
  return std::strtoll(text.c_str(), nullptr, 10);
}
}  // namespace

void parseFileInfoHeader(const char* data, size_t length, FileInfo& info) {
  const std::string raw(data, length);
  if (parseStatusLine(raw) >= 0) {
    // A new response of the redirect chain: only the last one describes the file.
    info.accept_ranges = true;
    info.file_size = -1;
    info.content_md5.clear();
    return;
  }
  std::string name, value;
  if (!splitHeaderLine(data, length, name, value)) return;
  if (name == "content-length") {
    info.file_size = parseSize(value);
  } else if (name == "content-md5") {
    info.content_md5 = value;
  } else if (name == "accept-ranges") {
    // The value is compared without regard to case, so "None" also counts.
    if (toLower(value) == "none") info.accept_ranges = false;
  }
}

size_t EntryHandler::fileInfoHeaderCallback(char* data, size_t size, size_t count, FileInfo* info) {
  // A count that differs from the one passed in makes libcurl abort the transfer.
  if (info == nullptr) return static_cast<size_t>(-1);
  const size_t n = size * count;
  // Lines shorter than two bytes are skipped.
  if (n >= 2) parseFileInfoHeader(data, n, *info);
  return n;
}

size_t EntryHandler::discardBodyCallback(char*, size_t size, size_t count, void*) { return size * count; }

int EntryHandler::fileInfoProgressCallback(void* handler, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return aborts the request in progress, so stop and the context's stop event both end
  // a request in progress.
  return static_cast<EntryHandler*>(handler)->stopRequested() ? 1 : 0;
}

int EntryHandler::fetchFileInfo(const std::string& url, FileInfo& info) {
  if (!fileInfoCurl_) fileInfoCurl_ = std::make_shared<ScopedCurl>();
  CURL* curl = fileInfoCurl_->get();
  if (curl == nullptr) return CURLE_FAILED_INIT;
  // The handle is reused, so it is reset to drop options from the previous request.
  curl_easy_reset(curl);

  curl_easy_setopt(curl, CURLOPT_VERBOSE, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // CURLOPT_NOBODY makes this a HEAD request: only headers are received.
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(context_->network_connection_timeout_));
  CURLcode code = applySecureTransport(curl, context_->caFile(), url);
  if (code != CURLE_OK) return code;
  // A transfer slower than 30 bytes a second for 5 seconds is aborted.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 30L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 5L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &EntryHandler::discardBodyCallback);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &EntryHandler::fileInfoHeaderCallback);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &info);
  // A stop ends a request in progress.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &EntryHandler::fileInfoProgressCallback);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  if (!context_->current_doh_url_.empty()) {
    outputLog(context_->error_output_, "[downloader] use doh domain: %s",
              redactUrl(context_->current_doh_url_).c_str());
    curl_easy_setopt(curl, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(curl, CURLOPT_DOH_URL, context_->current_doh_url_.c_str());
  }
  curl_slist* headers = nullptr;
  if (!context_->http_headers_.empty()) {
    headers = buildHeaderList(context_);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  }

  code = curl_easy_perform(curl);
  // The header list is detached before it is freed, because the handle outlives this call. The DoH
  // options are cleared so the next request does not inherit them.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  curl_easy_setopt(curl, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(curl, CURLOPT_DOH_URL, nullptr);
  if (code != CURLE_OK) {
    outputLog(context_->error_output_, "[downloader] curl_easy_perform failed, CURLcode: %ld.",
              static_cast<long>(code));
    return code;
  }
  char* redirect = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect != nullptr)
    info.redirect_url = redirect;
  long status = 0;
  code = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK) {
    outputLog(context_->error_output_, "[downloader] Get CURLINFO_RESPONSE_CODE failed, CURLcode: %ld.",
              static_cast<long>(code));
    return code;
  }
  // Only status 200 or 350 counts as success. Any other status becomes CURLE_RECV_ERROR.
  if (status == 200 || status == 350) return CURLE_OK;
  outputLog(context_->error_output_, "[downloader] HTTP response code error, code: %ld.", status);
  return CURLE_RECV_ERROR;
}

Result EntryHandler::fetchFileInfoWithRetry(FileInfo& info) {
  int resolver = -1;
  // A request is tried fetch_file_info_retry_times_ + 1 times in all: with 2 retries, that is 3
  // attempts.
  for (int attempt = 1;; ++attempt) {
    const int code = fetchFileInfo(context_->url_, info);
    if (code == CURLE_OK) return SUCCESSED;
    outputLog(context_->error_output_,
              "[downloader][%d] Fetching file size failed, url: %s, code: %ld, doh_url: %s", attempt,
              redactUrl(context_->url_).c_str(), static_cast<long>(code),
              redactUrl(context_->current_doh_url_).c_str());
    if (code == CURLE_COULDNT_RESOLVE_HOST && !context_->doh_url_list_.empty()) {
      ++resolver;
      // The resolver index wraps modulo the list size. The first resolve failure picks entry 0,
      // and with two entries the third picks entry 0 again.
      context_->current_doh_url_ = context_->doh_url_list_[resolver % context_->doh_url_list_.size()];
    }
    // A stop is checked only after a failed attempt, so a request that succeeds is still returned.
    if (stopRequested()) {
      outputLog(context_->error_output_, "[downloader] fetchFileInfo user stop is setted.");
      return CANCELED;
    }
    if (attempt >= context_->fetch_file_info_retry_times_ + 1) {
      outputLog(context_->error_output_, "[downloader] Fetch file size failed.");
      return FETCH_FILE_INFO_FAILED;
    }
  }
}
}  // namespace DOWNLOADER
