/*
 * Small network helpers for the package download: a single GET through restclient, taking the file
 * name out of a URL, swapping a URL's scheme and host, filtering a host list down to https
 * entries, a connectivity check and a wall-clock tick in milliseconds. The functions share no
 * state, so they can be called in any order; FirstHttpsHost builds on HttpsHosts, and
 * GetFileNameFromUrl leaves its final say to IsPlainFileName.
 */
#include "pulib/Network.h"

// The Win32 headers in the order they need.
// clang-format off
#include <windows.h>
#include <netlistmgr.h>
#include <wininet.h>
// clang-format on

#include <cctype>
#include <chrono>

#include "pulib/PathGuard.h"

namespace PULIB {
restclient::Response HttpGet(const std::string& url, int timeoutSeconds) {
  restclient::Connection connection("");
  connection.SetTimeout(timeoutSeconds);
  return connection.get(url);
}

std::string GetFileNameFromUrl(const std::string& url) {
  const size_t slash = url.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t query = url.rfind('?');
  const bool cut = query != std::string::npos && (slash == std::string::npos || query > slash);
  const std::string name = cut ? url.substr(start, query - start) : url.substr(start);
  return IsPlainFileName(name) ? name : std::string();
}

std::string ReplaceUrlHost(const std::string& url, const std::string& baseUrl) {
  if (url.empty()) return std::string();
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const size_t hostStart = scheme + 3;
  const size_t path = hostStart < url.size() ? url.find('/', hostStart) : std::string::npos;
  if (path == std::string::npos) return baseUrl;
  return baseUrl + url.substr(path);
}

std::vector<std::string> HttpsHosts(const std::vector<std::string>& hosts) {
  std::vector<std::string> out;
  for (const std::string& host : hosts) {
    // substr clamps a shorter host to its whole text, which then never equals the eight-character
    // scheme.
    std::string scheme = host.substr(0, 8);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == "https://") out.push_back(host);
  }
  return out;
}

std::string FirstHttpsHost(const std::vector<std::string>& hosts) {
  const std::vector<std::string> https = HttpsHosts(hosts);
  return https.empty() ? std::string() : https.front();
}

int64_t GetTickMs() {
  using namespace std::chrono;
  // system_clock is wall time, so two ticks can go backwards when the clock is set.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
}  // namespace PULIB

namespace PULIB {
bool IsNetworkConnected() {
  INetworkListManager* manager = nullptr;
  // A manager that cannot be created counts as connected, matching the header's rule that a failed
  // question means online.
  if (FAILED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                              reinterpret_cast<LPVOID*>(&manager))) ||
      manager == nullptr)
    return true;
  VARIANT_BOOL connected = VARIANT_FALSE;
  const HRESULT asked = manager->IsConnectedToInternet(&connected);
  manager->Release();
  // Only a successful "not connected" answer from the manager falls through to WinINet, and false
  // comes back only when WinINet agrees.
  if (FAILED(asked) || connected == VARIANT_TRUE) return true;
  DWORD flags = 0;
  return InternetGetConnectedState(&flags, 0) != FALSE;
}
}  // namespace PULIB
