// The test servers across processes: a Windows test program under wine drives HttpServer objects that live in
// the test server host (remote_host.cpp, a native program on the same machine) over loopback TCP.
//
// A message is a 4-byte little-endian length and that many bytes of fields; each field is a 4-byte
// little-endian length and its bytes (numbers as decimal text). The program's control connection sends
// commands and reads one answer each; its callback connection carries the host's calls of the handlers that
// the program registered (a request out, a response back).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http_server.h"

namespace zvxtest::remote {
#ifdef _WIN32
using Socket = uintptr_t;
#else
using Socket = int;
#endif

// The environment variable that gives the Windows program the host's loopback port.
constexpr char kHostEnv[] = "ZVX_TEST_SERVERS";

class Writer {
 public:
  Writer& Put(std::string_view field);
  Writer& Put(int64_t number) { return Put(std::string_view(std::to_string(number))); }
  Writer& Put(int number) { return Put(static_cast<int64_t>(number)); }
  Writer& Put(bool flag) { return Put(static_cast<int64_t>(flag ? 1 : 0)); }
  Writer& Put(double number);
  Writer& Put(const char* field) { return Put(std::string_view(field)); }
  Writer& Put(const std::string& field) { return Put(std::string_view(field)); }
  Writer& Put(const HttpRequest& request);
  Writer& Put(const HttpResponse& response);
  Writer& Put(const FileFaults& faults);
  Writer& Put(const ConnectionStats& stats);
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// Reads the fields of a message in order; reading past the end throws.
class Reader {
 public:
  explicit Reader(std::string bytes) : bytes_(std::move(bytes)) {}
  bool AtEnd() const { return at_ == bytes_.size(); }
  std::string Text();
  int64_t Number();
  int Int() { return static_cast<int>(Number()); }
  bool Flag() { return Number() != 0; }
  double Real();
  HttpRequest Request();
  HttpResponse Response();
  FileFaults Faults();
  ConnectionStats Stats();

 private:
  std::string bytes_;
  size_t at_ = 0;
};

// Sends a message / reads the next one (false when the connection is gone).
bool Send(Socket socket, const Writer& message);
bool Receive(Socket socket, std::string& message);
}  // namespace zvxtest::remote
