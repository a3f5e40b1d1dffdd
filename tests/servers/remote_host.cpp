// The test server host: runs the test servers of Windows test programs under wine (remote.h). Listens on a
// free loopback port, writes the port into PORT_FILE and runs until its parent process ends.
//   zvx-test-server-host PORT_FILE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "remote.h"

namespace {
using namespace zvxtest;

// One test program: its servers and the connection its handlers are called over.
class Session {
 public:
  // Session does not close control_; Serve closes that socket after the session ends.
  explicit Session(int control) : control_(control) {}
  ~Session();
  // Serves the program's commands until it goes away.
  void Run();
  // Takes the program's callback connection.
  void SetCallback(int socket);

 private:
  remote::Writer Answer(remote::Reader& command);
  HttpServer& Server(int id);
  HttpResponse Call(int handler, const HttpRequest& request);

  const int control_;
  // callbackMutex_ guards callback_ and also keeps each handler call's request and response
  // together on that connection.
  std::mutex callbackMutex_;
  int callback_ = -1;
  std::map<int, std::unique_ptr<HttpServer>> servers_;
  int nextServer_ = 1;
};

// Live sessions by number, so that a "callback" connection can find its session. Entries point at
// Session objects on Serve threads' stacks and are erased before those objects end. Guarded by
// sessionsMutex.
std::mutex sessionsMutex;
std::map<int, Session*> sessions;
int nextSession = 1;

Session::~Session() {
  servers_.clear();  // before the callback connection: handler calls may still be under way
  // The lock keeps this close from racing a concurrent SetCallback.
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (callback_ >= 0) ::close(callback_);
}

// Each command gets exactly one answer. An exception from Answer becomes "error" plus its text,
// which Link::Exchange in the program turns back into an exception.
void Session::Run() {
  std::string message;
  while (remote::Receive(control_, message)) {
    remote::Reader command(std::move(message));
    remote::Writer answer;
    try {
      answer = Answer(command);
    } catch (const std::exception& e) {
      answer = remote::Writer().Put("error").Put(e.what());
    }
    if (!remote::Send(control_, answer)) break;
  }
}

// A later callback connection replaces an earlier one and closes it.
void Session::SetCallback(int socket) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (callback_ >= 0) ::close(callback_);
  callback_ = socket;
}

HttpServer& Session::Server(int id) {
  const auto found = servers_.find(id);
  if (found == servers_.end()) throw std::runtime_error("no server " + std::to_string(id));
  return *found->second;
}

// Holding the lock across send and receive makes handler calls from different server connections
// take turns, matching the program's one-at-a-time Serve loop. Without a callback connection, or
// when it fails, the request gets a 500 instead.
HttpResponse Session::Call(int handler, const HttpRequest& request) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  std::string answer;
  if (callback_ >= 0 && remote::Send(callback_, remote::Writer().Put(handler).Put(request)) &&
      remote::Receive(callback_, answer))
    return remote::Reader(std::move(answer)).Response();
  HttpResponse failed;
  failed.status = 500;
  failed.body = "the test program's handler is out of reach";
  return failed;
}

// "ok" is put first so any data follows it. Every command except "ca" and "new" carries a server
// id, and an unknown id makes Server throw, which answers "error".
remote::Writer Session::Answer(remote::Reader& command) {
  remote::Writer ok;
  ok.Put("ok");
  const std::string name = command.Text();
  if (name == "ca") return ok.Put(TestCa::Get().caPem());
  if (name == "new") {
    const auto scheme = command.Flag() ? HttpServer::Scheme::kHttps : HttpServer::Scheme::kHttp;
    const int id = nextServer_++;
    auto server = std::make_unique<HttpServer>(scheme);
    const int port = server->port();
    servers_[id] = std::move(server);
    return ok.Put(id).Put(port);
  }
  const int id = command.Int();
  // Deleting an id that does not exist is not an error; erase of a missing key does nothing.
  if (name == "delete") {
    servers_.erase(id);
    return ok;
  }
  HttpServer& server = Server(id);
  if (name == "file") {
    const std::string path = command.Text();
    // Path and content are read into locals first, so Faults(), as the last argument, is the only
    // read left inside the call and the field order holds.
    auto content = std::make_shared<const std::string>(command.Text());
    server.ServeFile(path, std::move(content), command.Faults());
  } else if (name == "faults") {
    const std::string path = command.Text();
    server.SetFaults(path, command.Faults());
  } else if (name == "redirect") {
    const std::string from = command.Text();
    const std::string to = command.Text();
    // from and to are read before the call for the same reason: argument evaluation order is
    // unspecified.
    server.Redirect(from, to, command.Int());
  } else if (name == "doh") {
    const std::string path = command.Text();
    std::map<std::string, std::string> names;
    for (int64_t n = command.Number(); n > 0; --n) {
      std::string host = command.Text();
      // A host name given twice keeps its last address.
      names[host] = command.Text();
    }
    server.ServeDoh(path, std::move(names));
  } else if (name == "handle") {
    const std::string method = command.Text();
    const std::string path = command.Text();
    const int handler = command.Int();
    // Capturing this holds up because the destructor clears servers_ first, joining the threads
    // that could still run this lambda.
    server.Handle(method, path, [this, handler](const HttpRequest& request, HttpResponse& response) {
      response = Call(handler, request);
    });
  } else if (name == "release") {
    server.ReleaseStalls();
  } else if (name == "sendbuffer") {
    server.SetSendBuffer(command.Int());
  } else if (name == "requests") {
    const auto requests = server.Requests();
    ok.Put(static_cast<int64_t>(requests.size()));
    for (const HttpRequest& request : requests) ok.Put(request);
  } else if (name == "connections") {
    const auto connections = server.Connections();
    ok.Put(static_cast<int64_t>(connections.size()));
    for (const ConnectionStats& stats : connections) ok.Put(stats);
  } else if (name == "bodybytes") {
    ok.Put(server.BodyBytesSent());
  } else if (name == "now") {
    ok.Put(server.Now());
  } else {
    throw std::runtime_error("unknown command " + name);
  }
  return ok;
}

// A new connection: "control" starts a session, "callback" with a session's number joins it.
void Serve(int socket) {
  std::string message;
  // A connection that closes before its hello is dropped.
  if (!remote::Receive(socket, message)) {
    ::close(socket);
    return;
  }
  try {
    remote::Reader hello(std::move(message));
    const std::string kind = hello.Text();
    if (kind == "control") {
      // The Session lives on this thread's stack for as long as the control connection lasts; the
      // map holds only a pointer to it.
      Session session(socket);
      int number;
      {
        std::lock_guard<std::mutex> lock(sessionsMutex);
        number = nextSession++;
        sessions[number] = &session;
      }
      // The number goes out before Run starts, so the program can open its callback connection
      // with it.
      if (remote::Send(socket, remote::Writer().Put("ok").Put(number))) session.Run();
      std::lock_guard<std::mutex> lock(sessionsMutex);
      sessions.erase(number);
    } else if (kind == "callback") {
      const int number = hello.Int();
      // The lock stays held through SetCallback, so the session cannot leave the map and end in
      // between.
      std::lock_guard<std::mutex> lock(sessionsMutex);
      const auto found = sessions.find(number);
      if (found != sessions.end() && remote::Send(socket, remote::Writer().Put("ok"))) {
        found->second->SetCallback(socket);
        // Returning here skips the close: the session now owns the socket.
        return;
      }
    }
  } catch (const std::exception& e) {
    // A malformed hello is logged and its socket closed.
    std::fprintf(stderr, "zvx-test-server-host: %s\n", e.what());
  }
  ::close(socket);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PORT_FILE\n", argv[0]);
    return 2;
  }
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // Otherwise writing to a program that has gone away would kill the host; ignored, send fails
  // with EPIPE and the session loop ends.
  std::signal(SIGPIPE, SIG_IGN);
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed port asks the kernel for a free one, and getsockname reads back the port it chose.
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("zvx-test-server-host: listen");
    return 1;
  }
  const std::string portFile = argv[1];
  // Writing under a temporary name and renaming means a reader of PORT_FILE never sees a
  // half-written number, since rename replaces the file in one step on the same filesystem.
  std::ofstream(portFile + ".new") << ntohs(address.sin_port) << "\n";
  if (std::rename((portFile + ".new").c_str(), portFile.c_str()) != 0) return 1;
  for (;;) {
    // Each connection runs on its own detached thread; a failed accept is simply retried.
    const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket >= 0) std::thread(Serve, socket).detach();
  }
}
