// Small network operations around the package download: one HTTP GET, the file name of a URL, the
// connectivity check, host replacement and a wall-clock tick.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "restclient/connection.h"

namespace PULIB {
// One GET of the whole URL on a fresh connection, bounded to timeoutSeconds; no redirects are followed and
// TLS is verified (restclient/connection.h). Failures come back as the response's code and body; only a
// connection that cannot be set up throws std::runtime_error.
restclient::Response HttpGet(const std::string& url, int timeoutSeconds);

// The last path segment of a URL, cut at a "?" behind it. The result is a plain file name (IsPlainFileName,
// pulib/PathGuard.h): a segment that is none, as "", "..", "a:b", "nul.txt" or one ending in a dot, gives "".
std::string GetFileNameFromUrl(const std::string& url);

// Whether the machine is on the internet: the network list manager's answer, else WinINet's. A question
// that fails counts as connected. COM must be initialised on the calling thread.
bool IsNetworkConnected();

// The URL with its scheme and host replaced by the base URL (path and query kept); an empty URL gives "",
// a URL without "://" comes back unchanged, one without a path gives the base URL alone.
std::string ReplaceUrlHost(const std::string& url, const std::string& baseUrl);

// The hosts of a list whose URL is https (letter case ignored), in order.
std::vector<std::string> HttpsHosts(const std::vector<std::string>& hosts);
// The first of them; empty when there is none.
std::string FirstHttpsHost(const std::vector<std::string>& hosts);

// Milliseconds since 1970-01-01 00:00 UTC.
int64_t GetTickMs();
}  // namespace PULIB
