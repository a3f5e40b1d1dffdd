/*
 * Sets libcurl's redirect options for one transfer. A transfer that sends a body never follows
 * redirects, and one that starts on https may only be redirected to https. Each option is set only
 * while the earlier ones succeeded.
 */
#include "restclient/redirect_policy.h"

#include <cctype>

namespace restclient {
namespace {
bool IsHttps(const std::string& url) {
  static const std::string kScheme = "https://";
  if (url.size() < kScheme.size()) return false;
  for (size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  return true;
}
}  // namespace

CURLcode ApplyRedirectPolicy(CURL* curl, const std::string& url, bool follow, bool sendsBody) {
  CURLcode code = curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, follow && !sendsBody ? 1L : 0L);
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  if (code == CURLE_OK)
    code = curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, IsHttps(url) ? "https" : "http,https");
  return code;
}
}  // namespace restclient
