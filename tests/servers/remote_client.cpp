// The Windows build's test servers: each HttpServer is a handle on a server that the test server host runs
// on the Linux side (remote.h, remote_host.cpp). The host's loopback port comes in ZVX_TEST_SERVERS.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "remote.h"

namespace zvxtest {
namespace {
// The program's two connections to the host, made on first use and kept until the process ends.
class Link {
 public:
  // As a function-local static, the first call constructs the Link thread-safely; if the
  // constructor throws, the next call tries again.
  static Link& Get() {
    static Link* link = new Link;  // never destroyed: its thread serves handler calls to the end
    return *link;
  }
  // Sends a command and returns the answer after its "ok"; throws on an "error" answer or a lost host.
  remote::Reader Call(const remote::Writer& command) {
    // Holding mutex_ through the exchange keeps one thread's command and answer together on
    // control_; otherwise two threads' messages could interleave and each read the other's answer.
    std::lock_guard<std::mutex> lock(mutex_);
    return Exchange(control_, command);
  }
  // Ids start at 1 and only grow, and handlers are never removed, so any id the host sends back
  // stays valid.
  int AddHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(handlersMutex_);
    handlers_[nextHandler_] = std::move(handler);
    return nextHandler_++;
  }

 private:
  // Order matters: the control connection gets a session number from the host, the callback
  // connection presents that number to join the same session, and only then does the thread start
  // reading handler calls.
  Link() {
    const char* port = std::getenv(remote::kHostEnv);
    if (port == nullptr || *port == '\0')
      throw std::runtime_error(std::string(remote::kHostEnv) +
                               " is not set: run the program under tools/windows/with-test-servers.sh");
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
    // strtol yields 0 for text that is not a number, and Connect then fails as out of reach.
    const int number = static_cast<int>(std::strtol(port, nullptr, 10));
    control_ = Connect(number);
    const int session = Exchange(control_, remote::Writer().Put("control")).Int();
    callback_ = Connect(number);
    Exchange(callback_, remote::Writer().Put("callback").Put(session));
    std::thread([this] { Serve(); }).detach();
  }

  static remote::Socket Connect(int port) {
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    if (s == INVALID_SOCKET || ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("the test server host on 127.0.0.1:" + std::to_string(port) +
                               " is out of reach");
    // Commands are small messages sent in two writes (length, then body) that wait for an answer;
    // without TCP_NODELAY, Nagle's algorithm could hold the second write back.
    const BOOL on = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return s;
  }

  // Serves both the hello handshakes and commands. The answer's first field is "ok" or "error";
  // after "error" comes the message text. The returned reader is positioned just past "ok".
  static remote::Reader Exchange(remote::Socket socket, const remote::Writer& message) {
    std::string answer;
    if (!remote::Send(socket, message) || !remote::Receive(socket, answer))
      throw std::runtime_error("the test server host went away");
    remote::Reader reader(std::move(answer));
    const std::string status = reader.Text();
    if (status != "ok") throw std::runtime_error("test server host: " + reader.Text());
    return reader;
  }

  // Runs the handlers the host calls, one at a time.
  void Serve() {
    std::string message;
    // Ends when the host closes the callback connection or a response cannot be sent.
    while (remote::Receive(callback_, message)) {
      remote::Reader call(std::move(message));
      HttpResponse response;
      // A malformed call or a throwing handler becomes a 500 carrying the exception text, so every
      // call still gets exactly one response and the stream stays in step.
      try {
        const int id = call.Int();
        const HttpRequest request = call.Request();
        Handler handler;
        {
          std::lock_guard<std::mutex> lock(handlersMutex_);
          const auto found = handlers_.find(id);
          if (found != handlers_.end()) handler = found->second;
        }
        // An unknown id leaves the default response: status 200, empty body.
        if (handler) handler(request, response);
      } catch (const std::exception& e) {
        response = HttpResponse();
        response.status = 500;
        response.body = e.what();
      }
      if (!remote::Send(callback_, remote::Writer().Put(response))) break;
    }
  }

  std::mutex mutex_;
  remote::Socket control_ = INVALID_SOCKET;
  remote::Socket callback_ = INVALID_SOCKET;
  std::mutex handlersMutex_;
  std::map<int, Handler> handlers_;
  int nextHandler_ = 1;
};

// Every per-server command starts with its name and the server id, the order Session::Answer reads
// them in.
remote::Writer Command(const char* name, int server) {
  remote::Writer command;
  command.Put(name).Put(server);
  return command;
}
}  // namespace

// Only the CA certificate is fetched; certPem_ and keyPem_ stay empty here.
TestCa::TestCa() { caPem_ = Link::Get().Call(remote::Writer().Put("ca")).Text(); }

const TestCa& TestCa::Get() {
  static const TestCa ca;
  return ca;
}

HttpServer::HttpServer(Scheme scheme, int port) : scheme_(scheme) {
  if (port != 0) throw std::runtime_error("the Windows build's test servers listen on free ports only");
  remote::Reader answer = Link::Get().Call(remote::Writer().Put("new").Put(scheme == Scheme::kHttps));
  id_ = answer.Int();
  port_ = answer.Int();
}

// A destructor must not throw, and Link::Get itself can throw if the host was never reached.
HttpServer::~HttpServer() {
  try {
    Link::Get().Call(Command("delete", id_));
  } catch (const std::exception&) {
    // The host is gone; so is the server.
  }
}

std::string HttpServer::Url(const std::string& path) const {
  return std::string(scheme_ == Scheme::kHttps ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
         path;
}

// The handler is stored locally before the host learns its id, so a request arriving right after
// registration already finds it.
void HttpServer::Handle(const std::string& method, const std::string& path, Handler handler) {
  const int handlerId = Link::Get().AddHandler(std::move(handler));
  Link::Get().Call(Command("handle", id_).Put(method).Put(path).Put(handlerId));
}

void HttpServer::ServeFile(const std::string& path, std::shared_ptr<const std::string> content,
                           FileFaults faults) {
  // The whole content travels in the command, and the host builds its own string from it.
  Link::Get().Call(Command("file", id_).Put(path).Put(*content).Put(faults));
}

void HttpServer::SetFaults(const std::string& path, const FileFaults& faults) {
  Link::Get().Call(Command("faults", id_).Put(path).Put(faults));
}

void HttpServer::Redirect(const std::string& from, const std::string& to, int status) {
  Link::Get().Call(Command("redirect", id_).Put(from).Put(to).Put(status));
}

// The count comes first, then host/address pairs in the map's sorted order, as the host reads
// them.
void HttpServer::ServeDoh(const std::string& path, std::map<std::string, std::string> names) {
  remote::Writer command = Command("doh", id_);
  command.Put(path).Put(static_cast<int64_t>(names.size()));
  for (const auto& [host, address] : names) command.Put(host).Put(address);
  Link::Get().Call(command);
}

void HttpServer::ReleaseStalls() { Link::Get().Call(Command("release", id_)); }

void HttpServer::SetSendBuffer(int bytes) { Link::Get().Call(Command("sendbuffer", id_).Put(bytes)); }

std::vector<HttpRequest> HttpServer::Requests() const {
  remote::Reader answer = Link::Get().Call(Command("requests", id_));
  std::vector<HttpRequest> requests;
  for (int64_t n = answer.Number(); n > 0; --n) requests.push_back(answer.Request());
  return requests;
}

std::vector<ConnectionStats> HttpServer::Connections() const {
  remote::Reader answer = Link::Get().Call(Command("connections", id_));
  std::vector<ConnectionStats> connections;
  for (int64_t n = answer.Number(); n > 0; --n) connections.push_back(answer.Stats());
  return connections;
}

int64_t HttpServer::BodyBytesSent() const { return Link::Get().Call(Command("bodybytes", id_)).Number(); }

double HttpServer::Now() const { return Link::Get().Call(Command("now", id_)).Real(); }

bool IsolateNetwork() { return false; }
}  // namespace zvxtest
