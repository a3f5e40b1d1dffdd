// Test servers: HTTP and HTTPS on 127.0.0.1 (port 0) with files served by byte range, redirects, a
// DNS-over-HTTPS answer, faults on demand and per-connection accounting measured at the server.
// In the Windows build the servers run in the test server host on the Linux side and these objects drive
// them (remote.h); the program then runs under tools/windows/with-test-servers.sh.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace zvxtest {

// A test CA and a server certificate for 127.0.0.1 and localhost signed by it, made once per process.
class TestCa {
 public:
  // On Windows only the CA certificate is known (the host keeps the server's certificate and key).
  static const TestCa& Get();
  const std::string& caPem() const { return caPem_; }
  const std::string& certPem() const { return certPem_; }
  const std::string& keyPem() const { return keyPem_; }
  // Writes the CA certificate as PEM into dir and returns the file's host path.
  std::string WriteCaFile(const std::string& dir) const;

 private:
  TestCa();
  std::string caPem_, certPem_, keyPem_;
};

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int connection = 0;  // the connection it arrived on, numbered from 1
  // The first header of that name (case-insensitive), "" when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // sent as given; Content-Length added if missing
  std::string body;
  // When set, exactly these bytes are the response (status line and headers included); the connection then
  // closes.
  std::optional<std::string> raw;
  void SetHeader(const std::string& name, const std::string& value) { headers.emplace_back(name, value); }
};

using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;

// Faults of a served file; they can be changed while the file is served.
struct FileFaults {
  int64_t cutAfter = -1;          // each GET body ends (connection closed) after this many bytes
  int64_t stallAfter = -1;        // each GET body stops after this many bytes until ReleaseStalls or shutdown
  int64_t bytesPerSecond = 0;     // per-connection sending rate of bodies; 0: as fast as possible
  bool ignoreRange = false;       // ranged GETs get the whole file with 200
  int64_t shiftContentRange = 0;  // 206 answers announce a Content-Range moved by this many bytes
  int64_t wrongTotal = -1;        // 206 answers announce this total size instead of the real one
  int status = 0;                 // every request gets this status with an error page
  bool acceptRangesNone = false;  // "Accept-Ranges: none" instead of "bytes"
  std::optional<std::string> headContentLength;  // Content-Length of HEAD answers as given; "" omits it
  std::string contentMd5;                        // Content-MD5 header of HEAD and GET answers
  bool closeDelimited = false;  // GET bodies without Content-Length, ended by closing the connection
};

struct ConnectionStats {
  int id = 0;
  int requests = 0;
  int64_t bytesSent = 0;  // everything written, headers included
  int64_t bodyBytes = 0;  // bytes of file bodies
  double firstBody = 0;   // seconds since the server started, of the first and last body bytes
  double lastBody = 0;
  // Body bytes per second between the first and the last body byte.
  double Rate() const {
    return lastBody > firstBody ? static_cast<double>(bodyBytes) / (lastBody - firstBody) : 0;
  }
};

class HttpServer {
 public:
  enum class Scheme { kHttp, kHttps };
  // Listens on the port given, or on a free one (0). A fixed port is for the loopback tables of the
  // end-to-end tests only.
  explicit HttpServer(Scheme scheme = Scheme::kHttp, int port = 0);
  ~HttpServer();  // closes every connection and joins every thread
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const { return port_; }
  // "http(s)://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;

  // A handler for a path (without query); method "" takes every method. Later registrations win. On Windows
  // it runs in this program, one call at a time, and must not call the server's other functions.
  void Handle(const std::string& method, const std::string& path, Handler handler);
  // Serves content at path: HEAD, GET, single byte ranges ("bytes=a-b", "bytes=a-").
  void ServeFile(const std::string& path, std::shared_ptr<const std::string> content, FileFaults faults = {});
  void SetFaults(const std::string& path, const FileFaults& faults);
  void Redirect(const std::string& from, const std::string& to, int status = 302);
  // A DNS-over-HTTPS resolver (RFC 8484, POST and GET) answering A queries for the given names with their
  // IPv4 addresses; other names get NXDOMAIN, AAAA queries an empty answer.
  void ServeDoh(const std::string& path, std::map<std::string, std::string> names);
  // Lets stalled bodies go on.
  void ReleaseStalls();
  // Keeps the kernel's send buffer of connections accepted from now on at about bytes, so that the bytes
  // counted as sent follow what the client takes (rate measurements).
  void SetSendBuffer(int bytes);

  std::vector<HttpRequest> Requests() const;  // every request so far, in arrival order
  std::vector<ConnectionStats> Connections() const;
  int64_t BodyBytesSent() const;
  // Seconds since the server started (the clock of ConnectionStats).
  double Now() const;

 private:
#ifdef _WIN32
  const Scheme scheme_;
  int id_ = 0;  // the server's number in the host
  int port_ = 0;
#else
  struct Connection;
  struct ServedFile;
  void AcceptLoop();
  void Serve(std::shared_ptr<Connection> connection);
  bool Dispatch(Connection& connection, const HttpRequest& request);
  bool SendFile(Connection& connection, const HttpRequest& request, const ServedFile& file);
  bool SendBody(Connection& connection, const std::string& data, int64_t begin, int64_t length,
                const FileFaults& faults, bool& keepOpen);
  bool WaitWhileStalled();

  const Scheme scheme_;
  SSL_CTX* tls_ = nullptr;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  const std::chrono::steady_clock::time_point started_;

  mutable std::mutex mutex_;
  std::condition_variable stallReleased_;
  bool stallsReleased_ = false;
  std::vector<std::pair<std::pair<std::string, std::string>, Handler>> handlers_;
  std::map<std::string, std::shared_ptr<ServedFile>> files_;
  std::vector<HttpRequest> requests_;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::vector<std::thread> threads_;
  std::atomic<int64_t> bodyBytes_{0};
  std::atomic<int> sendBuffer_{0};
#endif
};

// Deterministic content of n bytes for a seed.
std::shared_ptr<const std::string> MakeContent(size_t n, uint64_t seed = 1);
// Digests of a byte string as lower-case hexadecimal text ("md5", "sha1", "sha256", "crc32").
std::string DigestHex(const std::string& algorithm, std::string_view data);
// The MD5 digest of a byte string in base64, the standard form of a Content-MD5 header.
std::string Md5Base64(std::string_view data);

// Moves the calling thread, and every thread it creates afterwards, into a network namespace of its own with
// only the loopback interface up, so that no host lookup can leave the machine. Call before starting any
// thread. False when the system does not allow it (always on Windows).
bool IsolateNetwork();
}  // namespace zvxtest
