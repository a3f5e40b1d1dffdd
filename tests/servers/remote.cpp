/*
 * Encodes and decodes the messages between a Windows test program and the test server host. Writer
 * appends each field as a 4-byte little-endian length followed by its bytes, with numbers as
 * decimal text and the composite test types as a fixed sequence of fields. Reader walks the same
 * sequence with a cursor and throws as soon as a length runs past the end. Send puts the whole
 * message's length in front of it, and Receive reads that prefix and then exactly that many bytes.
 * Each composite Put must write its fields in the same order as the matching Reader function reads
 * them, or every later field shifts.
 */
#include "remote.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace zvxtest::remote {
namespace {
// Least significant byte first; for example, 300 becomes the bytes 2C 01 00 00.
void AppendLength(std::string& out, size_t length) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((length >> (8 * i)) & 0xff);
}

// Starts from the most significant byte at at+3 and shifts each earlier byte in, so 2C 01 00 00
// gives 0x012C = 300. The uint8_t cast keeps bytes above 0x7f from sign-extending. The caller must
// make sure four bytes are available.
uint32_t LengthAt(const std::string& bytes, size_t at) {
  uint32_t length = 0;
  for (int i = 3; i >= 0; --i)
    length = length << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return length;
}

// send may write fewer bytes than asked, hence the loop. Each call is capped at 1 MiB so the count
// fits the int that Winsock takes. On Linux, MSG_NOSIGNAL turns a closed peer into an error
// instead of SIGPIPE, and EINTR retries the call. Any other failure returns false, and part of the
// message may already be on the wire.
bool SendAll(Socket socket, const char* data, size_t n) {
  while (n > 0) {
    const int chunk = static_cast<int>(std::min<size_t>(n, 1 << 20));
#ifdef _WIN32
    const int sent = ::send(socket, data, chunk, 0);
#else
    const auto sent = ::send(socket, data, static_cast<size_t>(chunk), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
#endif
    if (sent <= 0) return false;
    data += sent;
    n -= static_cast<size_t>(sent);
  }
  return true;
}

// Same loop for recv; a result of 0 means the peer closed before n bytes arrived.
bool ReceiveAll(Socket socket, char* data, size_t n) {
  while (n > 0) {
    const int chunk = static_cast<int>(std::min<size_t>(n, 1 << 20));
#ifdef _WIN32
    const int got = ::recv(socket, data, chunk, 0);
#else
    const auto got = ::recv(socket, data, static_cast<size_t>(chunk), 0);
    if (got < 0 && errno == EINTR) continue;
#endif
    if (got <= 0) return false;
    data += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}
}  // namespace

Writer& Writer::Put(std::string_view field) {
  AppendLength(bytes_, field.size());
  bytes_.append(field);
  return *this;
}

// Seventeen significant digits are enough for std::stod in Reader::Real to recover the same
// double.
Writer& Writer::Put(double number) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", number);
  return Put(std::string_view(text));
}

// Five strings, the connection number, the header count, then name/value pairs: the order
// Reader::Request reads.
Writer& Writer::Put(const HttpRequest& request) {
  Put(request.method).Put(request.target).Put(request.path).Put(request.query).Put(request.body);
  Put(request.connection).Put(static_cast<int64_t>(request.headers.size()));
  for (const auto& [name, value] : request.headers) Put(name).Put(value);
  return *this;
}

// raw always goes as a flag plus a text (empty when absent), so the field count is fixed and an
// absent raw stays distinct from an empty one.
Writer& Writer::Put(const HttpResponse& response) {
  Put(response.status).Put(response.body).Put(response.raw.has_value()).Put(response.raw.value_or(""));
  Put(static_cast<int64_t>(response.headers.size()));
  for (const auto& [name, value] : response.headers) Put(name).Put(value);
  return *this;
}

// headContentLength needs the flag too, because "" there means "omit the header" while absent
// means the default.
Writer& Writer::Put(const FileFaults& f) {
  Put(f.cutAfter).Put(f.stallAfter).Put(f.bytesPerSecond).Put(f.ignoreRange).Put(f.shiftContentRange);
  Put(f.wrongTotal).Put(f.status).Put(f.acceptRangesNone).Put(f.headContentLength.has_value());
  return Put(f.headContentLength.value_or("")).Put(f.contentMd5).Put(f.closeDelimited);
}

Writer& Writer::Put(const ConnectionStats& s) {
  return Put(s.id).Put(s.requests).Put(s.bytesSent).Put(s.bodyBytes).Put(s.firstBody).Put(s.lastBody);
}

// Both checks subtract from the remaining count rather than adding to at_. For example, with 10
// bytes and at_ at 8, only 2 remain and it throws.
std::string Reader::Text() {
  if (bytes_.size() - at_ < 4) throw std::runtime_error("test server message cut short");
  const uint32_t length = LengthAt(bytes_, at_);
  if (bytes_.size() - at_ - 4 < length) throw std::runtime_error("test server message cut short");
  std::string field = bytes_.substr(at_ + 4, length);
  at_ += 4 + length;
  return field;
}

// std::stoll throws when the field is not a number, so a misaligned read surfaces as an exception.
int64_t Reader::Number() { return std::stoll(Text()); }

double Reader::Real() { return std::stod(Text()); }

HttpRequest Reader::Request() {
  HttpRequest request;
  request.method = Text();
  request.target = Text();
  request.path = Text();
  request.query = Text();
  request.body = Text();
  request.connection = Int();
  // The name goes into a local before the pair is built, because the order in which two Text()
  // calls as arguments run is unspecified.
  for (int64_t n = Number(); n > 0; --n) {
    std::string name = Text();
    request.headers.emplace_back(std::move(name), Text());
  }
  return request;
}

HttpResponse Reader::Response() {
  HttpResponse response;
  response.status = Int();
  response.body = Text();
  // The flag and the text are both read either way, keeping the cursor aligned.
  const bool raw = Flag();
  std::string rawBytes = Text();
  if (raw) response.raw = std::move(rawBytes);
  for (int64_t n = Number(); n > 0; --n) {
    std::string name = Text();
    response.headers.emplace_back(std::move(name), Text());
  }
  return response;
}

FileFaults Reader::Faults() {
  FileFaults f;
  f.cutAfter = Number();
  f.stallAfter = Number();
  f.bytesPerSecond = Number();
  f.ignoreRange = Flag();
  f.shiftContentRange = Number();
  f.wrongTotal = Number();
  f.status = Int();
  f.acceptRangesNone = Flag();
  const bool headLength = Flag();
  std::string length = Text();
  if (headLength) f.headContentLength = std::move(length);
  f.contentMd5 = Text();
  f.closeDelimited = Flag();
  return f;
}

ConnectionStats Reader::Stats() {
  ConnectionStats s;
  s.id = Int();
  s.requests = Int();
  s.bytesSent = Number();
  s.bodyBytes = Number();
  s.firstBody = Real();
  s.lastBody = Real();
  return s;
}

bool Send(Socket socket, const Writer& message) {
  std::string length;
  AppendLength(length, message.Bytes().size());
  return SendAll(socket, length.data(), length.size()) &&
         SendAll(socket, message.Bytes().data(), message.Bytes().size());
}

// The buffer is sized from the prefix before the body is read. A zero-length message is complete
// without a second read.
bool Receive(Socket socket, std::string& message) {
  char length[4];
  if (!ReceiveAll(socket, length, sizeof length)) return false;
  message.assign(LengthAt(std::string(length, sizeof length), 0), '\0');
  return message.empty() || ReceiveAll(socket, message.data(), message.size());
}
}  // namespace zvxtest::remote
