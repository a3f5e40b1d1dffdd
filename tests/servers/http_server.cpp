#include "http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace zvxtest {
namespace {
// A request head that grows past this without its blank line ends the connection with no reply.
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kChunk = 64 * 1024;

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// "bytes=a-b" or "bytes=a-" against a size; false when absent or not a single satisfiable range.
bool ParseRange(const std::string& header, int64_t size, int64_t& first, int64_t& last, bool& present) {
  present = !header.empty();
  if (!present) return false;
  long long a = -1, b = -1;
  // A suffix range such as "bytes=-5" reads a as -5 and is refused; "bytes=5-" reads only a,
  // leaving b at -1 so the range runs to the end.
  if (std::sscanf(header.c_str(), "bytes=%lld-%lld", &a, &b) < 1 || a < 0) return false;
  first = a;
  // With size 100, "bytes=10-500" gives 10..99, while "bytes=100-" gives first 100 and last 99,
  // which fails and leads to a 416.
  last = b < 0 || b >= size ? size - 1 : b;
  return first <= last;
}

// One eventfd is shared by the accept loop and every connection; nothing here reads it back, so
// once the destructor writes to it, it stays readable for each poll that includes it.
int NewWakeFd() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) throw std::runtime_error("eventfd failed");
  return fd;
}
}  // namespace

// One accepted connection, plain or TLS.
struct HttpServer::Connection {
  int id = 0;
  int fd = -1;
  SSL* ssl = nullptr;
  int wakeFd = -1;
  std::string pending;  // bytes read past the last request
  // stats is written by the connection's thread and copied by Connections() from other threads, so
  // every access holds statsMutex.
  ConnectionStats stats;
  std::mutex statsMutex;

  // Runs when the last shared_ptr goes, which the server's destructor lets happen only after every
  // connection thread is joined.
  ~Connection() {
    if (ssl != nullptr) SSL_free(ssl);
    if (fd >= 0) ::close(fd);
  }
  // Waits for input or the server's shutdown; false on shutdown.
  bool WaitReadable() {
    // Bytes OpenSSL has already decrypted do not make the socket readable, so they are checked
    // before polling.
    if (ssl != nullptr && SSL_pending(ssl) > 0) return true;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    for (;;) {
      const int n = ::poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      // Shutdown wins: when the wake fd is readable, false is returned even if input is also
      // waiting.
      if (n < 0 || (fds[1].revents & POLLIN)) return false;
      return true;
    }
  }
  // End of stream, errors and shutdown all come back as -1, so callers treat any non-positive
  // count as the end.
  long ReadSome(char* buffer, size_t n) {
    if (!WaitReadable()) return -1;
    if (ssl != nullptr) {
      const int got = SSL_read(ssl, buffer, static_cast<int>(n));
      return got > 0 ? got : -1;
    }
    const ssize_t got = ::recv(fd, buffer, n, 0);
    return got > 0 ? got : -1;
  }
  bool WriteAll(const char* data, size_t n) {
    while (n > 0) {
      long sent;
      if (ssl != nullptr) {
        // TLS writes are capped at 1 MiB so the length fits SSL_write's int; plain sends use
        // MSG_NOSIGNAL and retry on EINTR.
        const int w = SSL_write(ssl, data, static_cast<int>(std::min<size_t>(n, 1 << 20)));
        sent = w > 0 ? w : -1;
      } else {
        sent = ::send(fd, data, n, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
      }
      if (sent <= 0) return false;
      {
        std::lock_guard<std::mutex> lock(statsMutex);
        stats.bytesSent += sent;
      }
      data += sent;
      n -= static_cast<size_t>(sent);
    }
    return true;
  }
};

// Content and faults are replaced together by swapping the shared_ptr, so a SendFile already
// running keeps the snapshot Dispatch took.
struct HttpServer::ServedFile {
  std::shared_ptr<const std::string> content;
  FileFaults faults;
};

HttpServer::HttpServer(Scheme scheme, int port)
    : scheme_(scheme), started_(std::chrono::steady_clock::now()) {
  // SIGPIPE is ignored for the whole process because SSL_write cannot pass MSG_NOSIGNAL; a peer
  // that closed mid-write then yields an error instead of ending the test run.
  std::signal(SIGPIPE, SIG_IGN);
  if (scheme_ == Scheme::kHttps) {
    const TestCa& ca = TestCa::Get();
    tls_ = SSL_CTX_new(TLS_server_method());
    BIO* certBio = BIO_new_mem_buf(ca.certPem().data(), static_cast<int>(ca.certPem().size()));
    X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    BIO_free(certBio);
    BIO* keyBio = BIO_new_mem_buf(ca.keyPem().data(), static_cast<int>(ca.keyPem().size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    BIO_free(keyBio);
    const bool ok = tls_ != nullptr && cert != nullptr && key != nullptr &&
                    SSL_CTX_use_certificate(tls_, cert) == 1 && SSL_CTX_use_PrivateKey(tls_, key) == 1;
    // The context holds its own references, so the parsed certificate and key are released here on
    // both the success and failure paths.
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ok) throw std::runtime_error("TLS set-up failed");
  }
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 128) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
  socklen_t length = sizeof address;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  // Port 0 lets the kernel choose; getsockname reads back the port actually bound.
  port_ = ntohs(address.sin_port);
  wakeFd_ = NewWakeFd();
  // The accept thread starts last, once the socket, TLS context and wake fd it uses are ready.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

HttpServer::~HttpServer() {
  // Order matters: stopping_ and the wake fd release every poll, stallsReleased_ frees senders
  // waiting for a stall, and the accept thread is joined before threads_ is taken so no thread can
  // be added after the swap.
  stopping_ = true;
  const uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stallsReleased_ = true;
  }
  stallReleased_.notify_all();
  acceptThread_.join();
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // shutdown rather than close breaks any recv or send still blocked on the socket while the
    // descriptor stays valid for its thread.
    for (const auto& connection : connections_) ::shutdown(connection->fd, SHUT_RDWR);
    threads.swap(threads_);
  }
  for (std::thread& thread : threads) thread.join();
  // Connections are destroyed, freeing SSL objects and closing fds, only once no thread can touch
  // them.
  connections_.clear();
  ::close(listenFd_);
  ::close(wakeFd_);
  if (tls_ != nullptr) SSL_CTX_free(tls_);
}

std::string HttpServer::Url(const std::string& path) const {
  return std::string(scheme_ == Scheme::kHttps ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         path;
}

double HttpServer::Now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

void HttpServer::Handle(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  // New handlers go to the front, so the latest registration for a method and path wins Dispatch's
  // first-match scan; an empty method matches any.
  handlers_.insert(handlers_.begin(), {{method, path}, std::move(handler)});
}

void HttpServer::ServeFile(const std::string& path, std::shared_ptr<const std::string> content,
                           FileFaults faults) {
  auto file = std::make_shared<ServedFile>();
  file->content = std::move(content);
  file->faults = std::move(faults);
  std::lock_guard<std::mutex> lock(mutex_);
  files_[path] = std::move(file);
}

void HttpServer::SetFaults(const std::string& path, const FileFaults& faults) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = files_.find(path);
  if (found == files_.end()) return;
  // The entry is copied and replaced rather than changed in place; an unknown path is ignored.
  auto file = std::make_shared<ServedFile>(*found->second);
  file->faults = faults;
  found->second = std::move(file);
}

void HttpServer::Redirect(const std::string& from, const std::string& to, int status) {
  Handle("", from, [to, status](const HttpRequest&, HttpResponse& response) {
    response.status = status;
    response.SetHeader("Location", to);
    response.body = "moved";
  });
}

// Read in AcceptLoop, so only connections accepted afterwards get the new buffer size.
void HttpServer::SetSendBuffer(int bytes) { sendBuffer_ = bytes; }

int64_t HttpServer::BodyBytesSent() const { return bodyBytes_.load(); }

// Nothing here sets stallsReleased_ back, so once released every later stall passes at once.
void HttpServer::ReleaseStalls() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stallsReleased_ = true;
  }
  stallReleased_.notify_all();
}

std::vector<HttpRequest> HttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<ConnectionStats> HttpServer::Connections() const {
  // The shared_ptrs are copied first so a per-connection lock is never taken while mutex_ is held.
  std::vector<std::shared_ptr<Connection>> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connections = connections_;
  }
  std::vector<ConnectionStats> stats;
  for (const auto& connection : connections) {
    std::lock_guard<std::mutex> lock(connection->statsMutex);
    stats.push_back(connection->stats);
  }
  return stats;
}

void HttpServer::AcceptLoop() {
  int nextId = 1;
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A poll error other than EINTR, or a readable wake fd, ends the loop; a failed accept is
    // skipped.
    if (stopping_ || (fds[1].revents & POLLIN)) return;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (const int size = sendBuffer_.load(); size > 0)
      ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    auto connection = std::make_shared<Connection>();
    connection->id = nextId++;
    connection->fd = fd;
    connection->wakeFd = wakeFd_;
    connection->stats.id = connection->id;
    // mutex_ is held while the thread is added so the destructor's swap of threads_ sees it.
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.push_back(connection);
    threads_.emplace_back([this, connection] { Serve(connection); });
  }
}

void HttpServer::Serve(std::shared_ptr<Connection> connection) {
  // The TLS handshake runs on the connection's own thread, so a slow or failing client never holds
  // up accepts.
  if (tls_ != nullptr) {
    connection->ssl = SSL_new(tls_);
    SSL_set_fd(connection->ssl, connection->fd);
    if (SSL_accept(connection->ssl) != 1) {
      ERR_clear_error();
      ::shutdown(connection->fd, SHUT_RDWR);
      return;
    }
  }
  char buffer[16384];
  for (;;) {
    std::string& data = connection->pending;
    size_t headEnd;
    // Bytes past a head stay in pending, so a pipelined request is parsed in the next round
    // without another read.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
      if (data.size() > kMaxHead) return;
      const long n = connection->ReadSome(buffer, sizeof buffer);
      if (n <= 0) {
        ::shutdown(connection->fd, SHUT_RDWR);
        return;
      }
      data.append(buffer, static_cast<size_t>(n));
    }
    HttpRequest request;
    request.connection = connection->id;
    const std::string head = data.substr(0, headEnd);
    data.erase(0, headEnd + 4);
    size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const size_t s1 = requestLine.find(' ');
    const size_t s2 = requestLine.rfind(' ');
    // "GET /a?b=1 HTTP/1.1" gives method GET, target "/a?b=1", path "/a" and query "b=1"; a
    // request line with fewer than two spaces ends the connection.
    if (s1 == std::string::npos || s2 <= s1) return;
    request.method = requestLine.substr(0, s1);
    request.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
    const size_t question = request.target.find('?');
    request.path = request.target.substr(0, question);
    if (question != std::string::npos) request.query = request.target.substr(question + 1);
    while (lineEnd != std::string::npos) {
      const size_t start = lineEnd + 2;
      lineEnd = head.find("\r\n", start);
      const std::string line =
          head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
      const size_t colon = line.find(':');
      // Lines without a colon are skipped; names keep their spelling, and only leading spaces are
      // trimmed from values.
      if (colon == std::string::npos) continue;
      size_t value = colon + 1;
      while (value < line.size() && line[value] == ' ') ++value;
      request.headers.emplace_back(line.substr(0, colon), line.substr(value));
    }
    // Body: Content-Length or chunked.
    if (Lower(request.Header("Transfer-Encoding")).find("chunked") != std::string::npos) {
      for (;;) {
        size_t sizeEnd;
        while ((sizeEnd = data.find("\r\n")) == std::string::npos) {
          const long n = connection->ReadSome(buffer, sizeof buffer);
          if (n <= 0) return;
          data.append(buffer, static_cast<size_t>(n));
        }
        // The size line is hex and strtoul stops at any extension, so "1a;x" means 26; a zero-size
        // chunk ends the body.
        const size_t chunk = std::strtoul(data.c_str(), nullptr, 16);
        // Waits for the size line, the data and its trailing CRLF: "5\r\nhello\r\n" appends
        // "hello" and erases 10 bytes.
        while (data.size() < sizeEnd + 2 + chunk + 2) {
          const long n = connection->ReadSome(buffer, sizeof buffer);
          if (n <= 0) return;
          data.append(buffer, static_cast<size_t>(n));
        }
        request.body.append(data, sizeEnd + 2, chunk);
        data.erase(0, sizeEnd + 2 + chunk + 2);
        if (chunk == 0) break;
      }
    } else if (request.HasHeader("Content-Length")) {
      // A request with neither header is taken to have an empty body.
      const size_t length = std::strtoul(request.Header("Content-Length").c_str(), nullptr, 10);
      while (data.size() < length) {
        const long n = connection->ReadSome(buffer, sizeof buffer);
        if (n <= 0) return;
        data.append(buffer, static_cast<size_t>(n));
      }
      request.body = data.substr(0, length);
      data.erase(0, length);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Logged before dispatch, so Requests() lists a request even while its handler or a stalled
      // body is still running.
      requests_.push_back(request);
    }
    {
      std::lock_guard<std::mutex> lock(connection->statsMutex);
      ++connection->stats.requests;
    }
    // The connection stays open only if Dispatch allows it, the client did not ask to close, and
    // the server is not stopping.
    const bool keepOpen = Dispatch(*connection, request) && Lower(request.Header("Connection")) != "close";
    if (!keepOpen || stopping_) {
      ::shutdown(connection->fd, SHUT_RDWR);
      return;
    }
  }
}

bool HttpServer::Dispatch(Connection& connection, const HttpRequest& request) {
  Handler handler;
  std::shared_ptr<ServedFile> file;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [key, registered] : handlers_)
      if ((key.first.empty() || key.first == request.method) && key.second == request.path) {
        handler = registered;
        break;
      }
    if (!handler) {
      const auto found = files_.find(request.path);
      if (found != files_.end()) file = found->second;
    }
  }
  if (file) return SendFile(connection, request, *file);
  HttpResponse response;
  if (handler) {
    // The handler runs without mutex_ held.
    handler(request, response);
  } else {
    response.status = 404;
    response.body = "<html><body>not found</body></html>";
  }
  if (response.raw) {
    // A raw response is written byte for byte with no head added, and the connection is closed
    // afterwards.
    connection.WriteAll(response.raw->data(), response.raw->size());
    return false;
  }
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) + "\r\n";
  bool hasLength = false;
  for (const auto& [name, value] : response.headers) {
    head += name + ": " + value + "\r\n";
    hasLength = hasLength || Lower(name) == "content-length";
  }
  // Content-Length is added only when the handler set none; HEAD still reports the body's length
  // but sends no body.
  if (!hasLength) head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  head += "\r\n";
  if (request.method != "HEAD") head += response.body;
  return connection.WriteAll(head.data(), head.size());
}

bool HttpServer::SendFile(Connection& connection, const HttpRequest& request, const ServedFile& file) {
  const std::string& content = *file.content;
  const FileFaults& faults = file.faults;
  const int64_t size = static_cast<int64_t>(content.size());
  std::string head;
  auto common = [&] {
    head += std::string("Accept-Ranges: ") + (faults.acceptRangesNone ? "none" : "bytes") + "\r\n";
    if (!faults.contentMd5.empty()) head += "Content-MD5: " + faults.contentMd5 + "\r\n";
  };
  // A fault status replaces the file with a small HTML error page and skips range handling.
  if (faults.status != 0) {
    const std::string page = "<html><body>error " + std::to_string(faults.status) + "</body></html>";
    head = "HTTP/1.1 " + std::to_string(faults.status) + " " + Reason(faults.status) +
           "\r\nContent-Length: " + std::to_string(page.size()) + "\r\nContent-Type: text/html\r\n\r\n";
    if (request.method != "HEAD") head += page;
    return connection.WriteAll(head.data(), head.size());
  }
  if (request.method == "HEAD") {
    head = "HTTP/1.1 200 OK\r\n";
    common();
    // headContentLength overrides the size reported to HEAD; an empty override leaves the header
    // out.
    const std::string length = faults.headContentLength ? *faults.headContentLength : std::to_string(size);
    if (!length.empty()) head += "Content-Length: " + length + "\r\n";
    head += "\r\n";
    return connection.WriteAll(head.data(), head.size());
  }
  if (request.method != "GET") {
    head = "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n";
    return connection.WriteAll(head.data(), head.size());
  }
  int64_t first = 0, last = size - 1;
  bool ranged = false;
  const bool valid = ParseRange(request.Header("Range"), size, first, last, ranged);
  // A Range header that is present but unusable gives 416 unless ignoreRange is set, in which case
  // the whole file goes out with 200.
  if (ranged && !faults.ignoreRange && !valid) {
    head = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(size) +
           "\r\nContent-Length: 0\r\n\r\n";
    return connection.WriteAll(head.data(), head.size());
  }
  if (!ranged || faults.ignoreRange) {
    first = 0;
    last = size - 1;
    head = "HTTP/1.1 200 OK\r\n";
  } else {
    // wrongTotal and shiftContentRange change only the Content-Range header; the bytes sent are
    // still first..last.
    const int64_t total = faults.wrongTotal >= 0 ? faults.wrongTotal : size;
    head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
           std::to_string(first + faults.shiftContentRange) + "-" +
           std::to_string(last + faults.shiftContentRange) + "/" + std::to_string(total) + "\r\n";
  }
  common();
  const int64_t length = last - first + 1;
  // closeDelimited drops Content-Length and closes after the body, so the end of the connection
  // marks the end of the file.
  if (faults.closeDelimited)
    head += "Connection: close\r\n";
  else
    head += "Content-Length: " + std::to_string(length) + "\r\n";
  head += "Content-Type: application/octet-stream\r\n\r\n";
  if (!connection.WriteAll(head.data(), head.size())) return false;
  bool keepOpen = !faults.closeDelimited;
  if (!SendBody(connection, content, first, length, faults, keepOpen)) return false;
  return keepOpen;
}

bool HttpServer::WaitWhileStalled() {
  std::unique_lock<std::mutex> lock(mutex_);
  stallReleased_.wait(lock, [this] { return stallsReleased_ || stopping_.load(); });
  return !stopping_;
}

bool HttpServer::SendBody(Connection& connection, const std::string& data, int64_t begin, int64_t length,
                          const FileFaults& faults, bool& keepOpen) {
  const auto start = std::chrono::steady_clock::now();
  int64_t sent = 0;
  int64_t limit = length;
  // cutAfter sends fewer bytes than declared and forces a close: cutAfter 100 on a 1000-byte body
  // sends 100 bytes, then the connection ends.
  if (faults.cutAfter >= 0 && faults.cutAfter < limit) {
    limit = faults.cutAfter;
    keepOpen = false;
  }
  // Pacing writes a twentieth of the rate at a time, clamped between 1 byte and kChunk: 100000
  // bytes a second gives 5000-byte pieces, about 20 writes a second.
  const size_t chunk = faults.bytesPerSecond > 0
                           ? static_cast<size_t>(std::clamp<int64_t>(faults.bytesPerSecond / 20, 1, kChunk))
                           : kChunk;
  while (sent < limit) {
    if (stopping_) return false;
    if (faults.stallAfter >= 0 && sent >= faults.stallAfter) {
      if (!WaitWhileStalled()) return false;
    }
    int64_t n = std::min<int64_t>(static_cast<int64_t>(chunk), limit - sent);
    // Pieces are trimmed to end exactly at stallAfter: with stallAfter 1000 the first write is
    // 1000 bytes, then the loop waits for ReleaseStalls or shutdown.
    if (faults.stallAfter >= 0 && sent < faults.stallAfter) n = std::min(n, faults.stallAfter - sent);
    if (!connection.WriteAll(data.data() + begin + sent, static_cast<size_t>(n))) return false;
    sent += n;
    bodyBytes_ += n;
    {
      const double now = Now();
      std::lock_guard<std::mutex> lock(connection.statsMutex);
      // firstBody is stamped once per connection, by its first body bytes across all of its
      // requests.
      if (connection.stats.bodyBytes == 0) connection.stats.firstBody = now;
      connection.stats.bodyBytes += n;
      connection.stats.lastBody = now;
    }
    if (faults.bytesPerSecond > 0) {
      // Pace: the bytes sent so far may not run ahead of the rate.
      const auto due =
          start + std::chrono::duration<double>(static_cast<double>(sent) / faults.bytesPerSecond);
      // Waiting on stallReleased_ under mutex_ lets the destructor's notify end the wait early; at
      // 1000 bytes a second, after 500 bytes the loop sleeps until 0.5 s after start.
      std::unique_lock<std::mutex> lock(mutex_);
      stallReleased_.wait_until(lock, due, [this] { return stopping_.load(); });
    }
  }
  return true;
}
}  // namespace zvxtest
