// The one policy of every curl transfer (the REST client, the HTTP request manager, the downloader and the
// log producer's uploads): the redirect rule, and whom the transfer trusts.
#pragma once

#include <curl/curl.h>

#include <string>

#include "restclient/redirect_policy.h"

namespace restclient {
// Sets the handle's redirect options (ApplyRedirectPolicy) and its trust:
// - the server's certificate and host name are verified; that is never switched off;
// - against the certificates of caFile (PEM, a host path) when the calling code gives one, else those of
//   TestCaFile() when it names one, else the system's store;
// - where the TLS layer checks revocation (schannel on Windows), a revocation server that cannot be reached
//   does not fail the transfer; a certificate known to be revoked still does.
// The first option that fails gives its code, else CURLE_OK.
CURLcode ApplyTransferPolicy(CURL* curl, const std::string& url, bool follow, bool sendsBody,
                             const std::string& caFile = std::string());

// The CA file the environment variable kCaFileVariable names, in the builds made for tests only (the test
// programs, the loopback plug-in): they link the object library zvx_restclient_test_ca, whose definition
// takes the place of the production one. Production code is always empty here, and its libraries hold
// neither the variable's name nor code that reads it: what the user's programs can set in the environment
// never decides whom an installer trusts.
std::string TestCaFile();
}  // namespace restclient
