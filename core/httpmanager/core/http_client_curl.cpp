/*
 * Performs each request as one blocking libcurl easy transfer on a fresh handle and maps the
 * outcome into an HttpResponse. The constructor runs libcurl's global init and keeps its result.
 * runSync collects the body through OnBody into a local string, and Classify sets flags for
 * certain failure codes.
 */
#include "httpmanager/core/http_client_curl.h"

#include <curl/curl.h>

#include <cstdlib>
#include <new>

#include "filelog/timber.h"
#include "restclient/transfer_policy.h"
#include "vkn/common/utils/text.h"

namespace httpmgr {
namespace {
// libcurl write callback that appends each chunk to the std::string given as CURLOPT_WRITEDATA.
// Returning 0 instead of size * count makes libcurl abort with a write error, so an allocation
// failure ends the transfer instead of losing data silently.
size_t OnBody(char* data, size_t size, size_t count, void* userdata) {
  auto* received = static_cast<std::string*>(userdata);
  const size_t length = size * count;
  try {
    received->append(data, length);
  } catch (const std::bad_alloc&) {
    LOGE("not enough memory (realloc returned NULL)");
    return 0;
  }
  return length;
}

// Adds the string members of the form object as parts; null when no part could be made.
curl_mime* BuildForm(CURL* curl, const nlohmann::json& form) {
  curl_mime* mime = curl_mime_init(curl);
  if (mime == nullptr || !form.is_object()) return mime;
  for (auto it = form.begin(); it != form.end(); ++it) {
    if (!it.value().is_string()) continue;
    curl_mimepart* part = curl_mime_addpart(mime);
    if (part == nullptr) continue;
    curl_mime_name(part, it.key().c_str());
    const std::string& value = it.value().get_ref<const std::string&>();
    curl_mime_data(part, value.data(), value.size());
  }
  return mime;
}

// This runs only for failed transfers. For example, CURLE_COULDNT_CONNECT gives connectionRefused
// true and badRequest false, while a time-out gives badRequest true.
void Classify(CURLcode code, HttpResponse& response) {
  response.connectionRefused = code == CURLE_COULDNT_CONNECT;
  response.badRequest =
      code == CURLE_URL_MALFORMAT || code == CURLE_OPERATION_TIMEDOUT || code == CURLE_SSL_CONNECT_ERROR;
}
}  // namespace

HttpClientCurl::HttpClientCurl() : init_result_(static_cast<int>(curl_global_init(CURL_GLOBAL_ALL))) {
  if (init_result_ != 0) LOGE("CURL INIT ERROR!");
}

std::shared_ptr<HttpResponse> HttpClientCurl::runSync(std::shared_ptr<HttpRequest> request) {
  auto response = std::make_shared<HttpResponse>();
  if (!request) return response;
  // If the global init failed, no handle is ever created, so every call returns an error with ok
  // still false.
  CURL* curl = init_result_ == 0 ? curl_easy_init() : nullptr;
  if (curl == nullptr) {
    response->error = "curl error: init faild";
    return response;
  }
  std::string received;
  const std::string url = request->method == kMethodForm ? request->url : request->getUrl();
  curl_mime* mime = nullptr;
  if (request->method == kMethodPost) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request->body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request->body.size()));
  } else if (request->method == kMethodGet) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request->method == kMethodForm) {
    // The mime handle must stay alive until the transfer ends, so it is freed only after cleanup.
    mime = BuildForm(curl, request->form);
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(request->connectTimeout));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(request->operationTimeout));
  restclient::ApplyTransferPolicy(curl, url, true, request->method != kMethodGet);
  // Keeps libcurl from using signals for its time-outs, which matters when transfers run on
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (request->proxy.port > 0) {
    LOGV("curl proxy info %s:%d", request->proxy.host.c_str(), request->proxy.port);
    curl_easy_setopt(curl, CURLOPT_PROXY, request->proxy.host.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYPORT, static_cast<long>(request->proxy.port));
  }
  curl_slist* headers = nullptr;
  for (const auto& [key, value] : request->headers) {
    LOGV("curl header info %s:%s", key.c_str(), value.c_str());
    const std::string line = key + ": " + value;
    // If an append fails, the list built so far is kept and only that header is skipped.
    if (curl_slist* grown = curl_slist_append(headers, line.c_str())) headers = grown;
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

  const CURLcode code = curl_easy_perform(curl);
  // On failure, error holds the curl code joined with its text, and any partial body received
  // still ends up in response->body.
  if (code != CURLE_OK) {
    LOGE("curl error code: %d", static_cast<int>(code));
    LOGE("curl error msg: %s", curl_easy_strerror(code));
    response->ok = false;
    response->error = vkn::JoinCodeText(static_cast<int>(code), curl_easy_strerror(code));
    Classify(code, *response);
  } else {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    LOGV("curl http code :%d", static_cast<int>(status));
    // ok only means the transfer completed. The HTTP status, including 4xx and 5xx, is judged by
    // HttpManager.
    response->ok = true;
    response->status = static_cast<int>(status);
  }
  response->body = std::move(received);
  // The handle is cleaned up first because it still refers to the header list and the mime. Both
  // frees accept null.
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  curl_mime_free(mime);
  return response;
}
}  // namespace httpmgr
