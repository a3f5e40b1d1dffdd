// The one redirect rule of every curl transfer (the REST client, the HTTP request manager, the downloader and
// the log producer's uploads).
#pragma once

#include <curl/curl.h>

#include <string>

namespace restclient {
// No transfer follows more redirects than this.
constexpr long kMaxRedirects = 30;

// Sets the handle's redirect options for a request to the URL. Redirects are followed only when `follow` is
// set and the request sends no body (a body, and the headers that sign it, never go to an address the server
// names); at most kMaxRedirects; from an https URL only to https (never a downgrade), from any other URL to
// http or https. The first option that fails gives its code, else CURLE_OK.
CURLcode ApplyRedirectPolicy(CURL* curl, const std::string& url, bool follow, bool sendsBody);
}  // namespace restclient
