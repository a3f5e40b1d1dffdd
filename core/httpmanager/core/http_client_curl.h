// The libcurl transport: one easy transfer per call, under the shared transfer policy
// (restclient/transfer_policy.h): TLS certificates and host names are always verified, against the system
// store.
#pragma once

#include "httpmanager/core/http_types.h"

namespace httpmgr {
class HttpClientCurl : public BaseHttpClient {
 public:
  HttpClientCurl();
  std::shared_ptr<HttpResponse> runSync(std::shared_ptr<HttpRequest> request) override;

 private:
  int init_result_;
};
}  // namespace httpmgr
