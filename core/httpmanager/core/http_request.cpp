/*
 * Derives a request's URL from its method and reads its content type from the headers.
 */
#include "httpmanager/core/http_types.h"

namespace httpmgr {
std::string HttpRequest::getUrl() const {
  switch (method) {
    case kMethodGet:
      return body.empty() ? host + path : host + path + "?" + body;
    case kMethodPost:
      return host + path;
    case kMethodForm:
      return url;
    default:
      return std::string();
  }
}

std::string HttpRequest::getContentType() const {
  const auto found = headers.find("Content-Type");
  return found == headers.end() ? std::string() : found->second;
}
}  // namespace httpmgr
