/*
 * Runs blocking HTTP GET requests with libcurl against a base URL, reusing one easy handle per
 * Connection. The constructor initializes libcurl once per process and creates the handle. get()
 * resets the handle, applies the shared transfer policy and the time limits, then lets OnBody and
 * OnHeader fill one Response. On a transport failure the Response carries the curl error in place
 * of an HTTP status.
 */
#include "restclient/connection.h"

#include <curl/curl.h>

#include <mutex>
#include <stdexcept>

#include "restclient/transfer_policy.h"

namespace restclient {
namespace {
// Together with kLowSpeedTime, libcurl aborts a transfer that stays below 30 bytes per second for
// 15 seconds in a row.
constexpr long kLowSpeedLimit = 30;  // bytes per second
constexpr long kLowSpeedTime = 15;   // seconds

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  // Example: " text/html\r\n" gives "text/html"; a text made only of blanks gives an empty string.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  static_cast<Response*>(user)->body.append(data, size * count);
  // Returning fewer bytes than libcurl handed over would make it abort the transfer.
  return size * count;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* response = static_cast<Response*>(user);
  const std::string line(data, size * count);
  if (line.compare(0, 5, "HTTP/") == 0) {
    // Headers seen before the last status line, as after a 100 Continue, are dropped, so only the
    // final answer's headers remain.
    response->headers.clear();  // a new answer (after an interim one) starts
  } else if (const size_t colon = line.find(':'); colon != std::string::npos) {
    // A repeated header name keeps its last value.
    response->headers[Trim(line.substr(0, colon))] = Trim(line.substr(colon + 1));
  }
  return size * count;
}
}  // namespace

Connection::Connection(const std::string& baseUrl) : m_baseUrl(baseUrl) {
  GlobalInit();
  m_handle = curl_easy_init();
  if (m_handle == nullptr) throw std::runtime_error("Couldn't initialize curl handle");
}

Connection::~Connection() { curl_easy_cleanup(static_cast<CURL*>(m_handle)); }

// A negative value becomes 0, which CURLOPT_TIMEOUT treats as no overall time limit.
void Connection::SetTimeout(int seconds) { m_timeout = seconds < 0 ? 0 : seconds; }

Response Connection::get(const std::string& path) {
  CURL* curl = static_cast<CURL*>(m_handle);
  const std::string url = m_baseUrl + path;
  Response response;
  // Clears the options of the previous call, since the handle is reused.
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  ApplyTransferPolicy(curl, url, false, false);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(m_timeout));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimit);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kLowSpeedTime);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);

  const CURLcode result = curl_easy_perform(curl);
  if (result != CURLE_OK) {
    // Codes up to 99 (e.g. 28 for a timeout) are kept, so they sit below any HTTP status; larger
    // ones become -1, and the body holds curl's message.
    response.code = result <= 99 ? static_cast<int>(result) : -1;
    response.body = curl_easy_strerror(result);
    response.headers.clear();
    return response;
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  response.code = static_cast<int>(status);
  return response;
}
}  // namespace restclient
