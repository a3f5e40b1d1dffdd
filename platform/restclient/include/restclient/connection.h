// The REST client: a connection with a base URL and a time-out, and GET requests relative to that URL.
//
// Every request takes the shared transfer policy (restclient/transfer_policy.h): it follows no redirects (a
// 3xx answer comes back as it is) and verifies the server's TLS certificate and host name against the
// system's certificate store; verification is never switched off. It is aborted when it runs below 30 bytes
// per second for 15 seconds.
#pragma once

#include <map>
#include <string>

namespace restclient {
struct Response {
  // The HTTP status; after a transport failure the transfer's error number (1 to 99, -1 above 99) with the
  // error's text as the body.
  int code = 0;
  std::string body;                            // the answer's raw bytes
  std::map<std::string, std::string> headers;  // header fields of the final answer, by name as sent
};

class Connection {
 public:
  // Throws std::runtime_error("Couldn't initialize curl handle") when no transfer can be set up.
  explicit Connection(const std::string& baseUrl);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Bounds each whole transfer to this many seconds (0: no bound).
  void SetTimeout(int seconds);
  // GET of base URL + path.
  Response get(const std::string& path);

 private:
  std::string m_baseUrl;
  int m_timeout = 0;
  void* m_handle = nullptr;
};
}  // namespace restclient
