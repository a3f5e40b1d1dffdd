// Options that every request of a run shares.
#pragma once

#include <curl/curl.h>

#include <string>

#include "context.h"

namespace DOWNLOADER {
// http and https only, then the shared transfer policy (restclient/transfer_policy.h): redirects followed
// by its rule for the URL, verified TLS against the CA file when given, else the system store.
CURLcode applySecureTransport(CURL* handle, const std::string& caPath, const std::string& url);
// The context's headers as "name: value" lines in the map's order, each logged (credentials masked); null
// when there are none.
curl_slist* buildHeaderList(const DownloaderContext* context);
// Parses the status code of a status line ("HTTP/1.1 206 Partial Content"); -1 when it is not one.
long parseStatusLine(const std::string& line);
// Splits a header line at its colon; the name is lower-cased and the value trimmed. False when the line
// holds no colon.
bool splitHeaderLine(const char* data, size_t length, std::string& lowerName, std::string& value);
}  // namespace DOWNLOADER
