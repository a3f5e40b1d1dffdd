/*
 * Adds a DNS-over-HTTPS endpoint to HttpServer. ServeDoh registers a handler that takes the DNS
 * message from the request body, or for a GET from the base64url "dns" query parameter, and Answer
 * builds the reply from a fixed map of names to IPv4 addresses. Unknown names get NXDOMAIN with no
 * records, and a message too short or cut inside its question gets HTTP 400.
 */
#include <arpa/inet.h>

#include <cstdint>

#include "http_server.h"

namespace zvxtest {
namespace {
// Base64url without padding (the "dns" parameter of a GET).
std::string Base64UrlDecode(const std::string& text) {
  // Both the URL-safe and the standard alphabet are accepted; the first other character, such as
  // "=" padding, ends decoding.
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-' || c == '+') return 62;
    if (c == '_' || c == '/') return 63;
    return -1;
  };
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) break;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    // Each full 8 bits are emitted and leftover bits are dropped: "AAE" carries 18 bits and
    // decodes to the two bytes 00 01.
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return out;
}

// Answers one DNS query message; an empty string for a malformed one.
std::string Answer(const std::string& query, const std::map<std::string, std::string>& names) {
  if (query.size() < 12) return "";
  // The question starts right after the fixed 12-byte header; its name is read as length-prefixed
  // labels joined by dots up to the zero byte.
  size_t at = 12;
  std::string name;
  while (at < query.size() && query[at] != 0) {
    const size_t length = static_cast<unsigned char>(query[at]);
    if (at + 1 + length > query.size()) return "";
    if (!name.empty()) name += '.';
    name += query.substr(at + 1, length);
    at += 1 + length;
  }
  // The zero byte plus two type bytes and two class bytes must all be present; questionEnd is one
  // past the class.
  if (at + 5 > query.size()) return "";
  const size_t questionEnd = at + 5;
  const int type =
      (static_cast<unsigned char>(query[at + 1]) << 8) | static_cast<unsigned char>(query[at + 2]);
  const auto found = names.find(name);
  std::string answer;
  answer += query.substr(0, 2);                      // id
  answer += '\x81';                                  // response, recursion desired
  answer += found == names.end() ? '\x83' : '\x80';  // recursion available; NXDOMAIN when unknown
  answer += std::string("\x00\x01", 2);              // one question
  // Only a type 1 query for a known name gets an answer record; any other type for a known name
  // gets a success reply with none.
  const bool hasRecord = found != names.end() && type == 1;
  answer += hasRecord ? std::string("\x00\x01", 2) : std::string("\x00\x00", 2);
  answer += std::string(4, '\0');
  answer += query.substr(12, questionEnd - 12);
  if (hasRecord) {
    in_addr address{};
    inet_pton(AF_INET, found->second.c_str(), &address);
    answer += std::string("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04", 12);
    answer.append(reinterpret_cast<const char*>(&address.s_addr), 4);
  }
  return answer;
}
}  // namespace

void HttpServer::ServeDoh(const std::string& path, std::map<std::string, std::string> names) {
  Handle("", path, [names = std::move(names)](const HttpRequest& request, HttpResponse& response) {
    std::string query = request.body;
    if (request.method == "GET") {
      // The value runs to the next "&" or to the end of the query; without "dns=" the request body
      // is used as it is.
      const size_t at = request.query.find("dns=");
      if (at != std::string::npos)
        query = Base64UrlDecode(request.query.substr(at + 4, request.query.find('&', at) - at - 4));
    }
    const std::string answer = Answer(query, names);
    if (answer.empty()) {
      response.status = 400;
      return;
    }
    response.SetHeader("Content-Type", "application/dns-message");
    response.body = answer;
  });
}
}  // namespace zvxtest
