// httpmgr::HttpManager: builds requests, runs them synchronously on the calling thread, logs them (secret
// JSON members masked) and turns the outcome into a DataWrapper with a result code.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "httpmanager/core/http_types.h"
#include "vkn/common/utils/thread_pool.h"

namespace httpmgr {
using PrepareFn = std::function<void(std::shared_ptr<HttpRequest>)>;
using RespondFn = std::function<DataWrapper(int status, const std::string& body)>;

class HttpManager : public std::enable_shared_from_this<HttpManager> {
 public:
  // makeRequest, then runSyncWrapper.
  DataWrapper post(const std::string& host, const std::string& path, const std::string& body,
                   PrepareFn prepare, RespondFn respond);
  // A POST request with the manager's time-outs (operation: twice the connect time-out) and proxy.
  std::shared_ptr<HttpRequest> makeRequest(const std::string& host, const std::string& path,
                                           const std::string& body);
  // runSync, repeated while an interceptor asks for a repetition.
  DataWrapper runSyncWrapper(std::shared_ptr<HttpRequest> request, PrepareFn prepare, RespondFn respond);
  // One request.
  DataWrapper runSync(std::shared_ptr<HttpRequest> request, PrepareFn prepare, RespondFn respond);

  int connectTimeout = 8;
  int clientType = 1;
  Proxy proxy;
  std::vector<std::shared_ptr<RequestInterceptor>> interceptors;
  std::shared_ptr<BaseHttpClient> client;
  std::weak_ptr<vkn::utils::ThreadPool> threadPool;
};
}  // namespace httpmgr
