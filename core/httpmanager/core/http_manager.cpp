/*
 * Runs a request through the interceptors, the transport and the caller's hooks, and turns the
 * outcome into a DataWrapper. post builds a POST with the manager's settings, and runSyncWrapper
 * repeats runSync while it answers kCodeRepeat. runSync checks and notifies interceptors at each
 * stage, lets prepare adjust the request, then either passes status and body to respond or parses
 * the body as JSON.
 */
#include "httpmanager/core/http_manager.h"

#include <exception>

#include "filelog/timber.h"
#include "json/njson.h"
#include "vkn/common/utils/redact.h"
#include "vkn/common/utils/text.h"

namespace httpmgr {
namespace {
// Name used in log lines; form requests and unknown methods log an empty name.
const char* MethodName(int method) {
  switch (method) {
    case kMethodGet:
      return "GET";
    case kMethodPost:
      return "POST";
    default:
      return "";
  }
}
}  // namespace

DataWrapper HttpManager::post(const std::string& host, const std::string& path, const std::string& body,
                              PrepareFn prepare, RespondFn respond) {
  return runSyncWrapper(makeRequest(host, path, body), std::move(prepare), std::move(respond));
}

std::shared_ptr<HttpRequest> HttpManager::makeRequest(const std::string& host, const std::string& path,
                                                      const std::string& body) {
  auto request = std::make_shared<HttpRequest>(kMethodPost, host, path, body);
  request->connectTimeout = connectTimeout;
  // For example, a connectTimeout of 8 gives an operation time-out of 16 seconds.
  request->operationTimeout = connectTimeout * 2;
  request->retryCount = 3;
  request->proxy = proxy;
  return request;
}

DataWrapper HttpManager::runSyncWrapper(std::shared_ptr<HttpRequest> request, PrepareFn prepare,
                                        RespondFn respond) {
  if (!client || !request) return DataWrapper();
  // Repetitions come only from interceptors; they are bounded by the request's retry count.
  for (int repeated = 0;;) {
    DataWrapper result = runSync(request, prepare, respond);
    // With retryCount 3 and every pass answering kCodeRepeat, runSync runs four times and the
    // fourth kCodeRepeat reaches the caller. With retryCount 0 it runs once.
    if (result.code != kCodeRepeat || repeated >= request->retryCount) return result;
    ++repeated;
    LOGV("continue => code = %d, msg = %s, retry_count = %d", result.code, result.msg.c_str(), repeated);
  }
}

DataWrapper HttpManager::runSync(std::shared_ptr<HttpRequest> request, PrepareFn prepare, RespondFn respond) {
  // A null client or request, a null response, a transport failure and a caught exception all
  // return with this code and message.
  DataWrapper result;
  result.code = kCodeNetwork;
  result.msg = "network err";
  if (!client || !request) return result;
  try {
    for (const auto& interceptor : interceptors) {
      // The first interceptor that refuses is notified with stage 3 and ends the call;
      // interceptors after it are not asked.
      if (!interceptor->allow(request)) {
        interceptor->notify(request, 3);
        result.code = kCodeRefused;
        result.msg = "Operation limited";
        return result;
      }
    }
    for (const auto& interceptor : interceptors) interceptor->notify(request, 0);
    const char* method = MethodName(request->method);
    const std::string url = request->getUrl();
    LOGI("%d#%s req => %s, %s", clientType, method, url.c_str(), vkn::RedactJsonText(request->body).c_str());
    // prepare runs after the first log line and may change the request, so the second line shows
    // the values actually sent.
    if (prepare) prepare(request);
    LOGD("%d#%s req => %s, conn_timeout=%d, oper_timeout=%d, retry_count=%d, contenttype=%s", clientType,
         method, url.c_str(), request->connectTimeout, request->operationTimeout, request->retryCount,
         request->getContentType().c_str());
    for (const auto& interceptor : interceptors) interceptor->notify(request, 1);
    const std::shared_ptr<HttpResponse> response = client->runSync(request);
    if (!response) return result;
    for (const auto& interceptor : interceptors) interceptor->notify(request, 2);
    const std::string error = response->error.value_or(std::string());
    const std::string body = response->body.value_or(std::string());
    // Every response other than a completed 200 reaches the retry check, including a 204. The
    // first interceptor that agrees turns the result into kCodeRepeat for runSyncWrapper.
    if (!(response->ok && response->status == 200)) {
      for (const auto& interceptor : interceptors) {
        if (!interceptor->shouldRetry(request, response)) continue;
        if (response->ok)
          LOGW("%d#%s retry => %s, errcode => %d", clientType, method, url.c_str(), 1);
        else
          LOGW("%d#%s retry => %s, errmsg => %s", clientType, method, url.c_str(), error.c_str());
        result.code = kCodeRepeat;
        return result;
      }
    }
    if (!response->ok) {
      LOGE("%d#%s network err => %s, %s", clientType, method, url.c_str(), error.c_str());
      // The code stays kCodeNetwork and the message is the transport's error text.
      result.msg = error;
      return result;
    }
    if (response->status != 200 && response->status != 204) {
      result.msg = vkn::JoinCodeText(response->status, "http error");
      result.code = kCodeHttpStatus;
      LOGE("%d#%s http err => %s ,%d, %s", clientType, method, url.c_str(), response->status,
           vkn::RedactJsonText(body).c_str());
      return result;
    }
    if (respond) {
      // respond replaces the whole result, code included.
      result = respond(response->status, body);
    } else {
      nlohmann::json parsed;
      // An empty or non-JSON body leaves data null but still gives kCodeOk, as for a 204 with no
      // body.
      if (!body.empty() && json_from_str(body, parsed)) result.data = std::move(parsed);
      result.msg = "ok";
      result.code = kCodeOk;
    }
    LOGV("%d#%s res => %s, %s", clientType, method, url.c_str(),
         vkn::RedactJson(result.data).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    return result;
  } catch (const std::exception& e) {
    LOGE("%s", e.what());
    result.msg = e.what();
    return result;
  }
}
}  // namespace httpmgr
