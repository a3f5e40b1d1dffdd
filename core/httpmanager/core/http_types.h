// httpmgr records: the request, the response, the result record and the transport and interceptor
// interfaces.
#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>

namespace httpmgr {
enum HttpMethod { kMethodGet = 1, kMethodPost = 2, kMethodForm = 3 };

// Result codes.
constexpr int kCodeOk = 0;
constexpr int kCodeNetwork = 1000002;
constexpr int kCodeHttpStatus = 1000004;
constexpr int kCodeRefused = 1000007;
constexpr int kCodeRepeat = 1000008;

struct Proxy {
  std::string host;
  int port = 0;
};

class Equalable {
 public:
  virtual std::string toString() const = 0;
  virtual ~Equalable() = default;
};

class HttpRequest : public Equalable {
 public:
  HttpRequest(int method, std::string host, std::string path, std::string body)
      : method(method), host(std::move(host)), path(std::move(path)), body(std::move(body)) {}
  std::string toString() const override { return getUrl(); }

  // GET: host + path (+ "?" + body when there is one); POST: host + path; form: url; otherwise "".
  std::string getUrl() const;
  // The "Content-Type" header, or "".
  std::string getContentType() const;

  std::map<std::string, std::string> headers;  // sent in ascending key order
  int method;
  std::string host;
  std::string path;
  std::string body;          // POST body; for GET the query string
  std::string url;           // form requests only
  nlohmann::json form;       // form requests only: its string members become the parts
  int retryCount = 0;        // logged only
  int connectTimeout = 8;    // seconds
  int operationTimeout = 8;  // seconds
  Proxy proxy;
};

struct HttpResponse {
  int status = 0;
  bool ok = false;  // the transfer completed
  std::optional<std::string> error;
  std::optional<std::string> body;
  bool connectionRefused = false;
  bool badRequest = false;  // malformed URL, time-out or TLS connect error
};

struct DataWrapper {
  int code = 0;
  std::string msg;
  nlohmann::json data;
  nlohmann::json extra;
  std::unordered_map<std::string, nlohmann::json> values;
};

class BaseHttpClient {
 public:
  virtual ~BaseHttpClient() = default;
  virtual std::shared_ptr<HttpResponse> runSync(std::shared_ptr<HttpRequest> request) = 0;
};

// Stages of notify: 0 before logging, 1 before the transfer, 2 after it, 3 refused.
class RequestInterceptor {
 public:
  virtual ~RequestInterceptor() = default;
  virtual void notify(std::shared_ptr<HttpRequest> request, int stage) = 0;
  virtual bool allow(std::shared_ptr<HttpRequest> request) = 0;
  virtual bool shouldRetry(std::shared_ptr<HttpRequest> request, std::shared_ptr<HttpResponse> response) = 0;
};
}  // namespace httpmgr
