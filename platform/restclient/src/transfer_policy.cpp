/*
 * Sets the redirect options and then the TLS checks on a curl handle: the peer certificate is
 * verified, the host name must match it, and revocation is checked on a best-effort basis. Each
 * step runs only while the earlier ones succeeded.
 */
#include "restclient/transfer_policy.h"

namespace restclient {
CURLcode ApplyTransferPolicy(CURL* curl, const std::string& url, bool follow, bool sendsBody,
                             const std::string& caFile) {
  CURLcode code = ApplyRedirectPolicy(curl, url, follow, sendsBody);
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  if (code == CURLE_OK) code = curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (code == CURLE_OK)
    code = curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  // An empty caFile falls back to TestCaFile(); if that is empty too, CAINFO keeps libcurl's
  // default.
  const std::string trusted = caFile.empty() ? TestCaFile() : caFile;
  if (code == CURLE_OK && !trusted.empty()) code = curl_easy_setopt(curl, CURLOPT_CAINFO, trusted.c_str());
  return code;
}
}  // namespace restclient
