// The parts of the test servers' interface that the Linux build and the Windows build share: request
// headers, test content, digests and the CA file.
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "http_server.h"
#include "native/digest.h"

namespace zvxtest {
namespace {
// Sizes must match first; each byte is folded with tolower after a cast to unsigned char, so bytes
// above 127 are valid input.
bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

// Returns the value of the first header whose name matches in any case, or an empty string when
// none does, so HasHeader is needed to tell an empty value from an absent header.
std::string HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (SameNoCase(key, name)) return value;
  return "";
}

bool HttpRequest::HasHeader(std::string_view name) const {
  for (const auto& header : headers)
    if (SameNoCase(header.first, name)) return true;
  return false;
}

std::shared_ptr<const std::string> MakeContent(size_t n, uint64_t seed) {
  auto content = std::make_shared<std::string>(n, '\0');
  // The seed is scrambled into the starting state, and each step shifts and xors that 64-bit
  // state, so the same n and seed always give the same bytes.
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
  char* out = content->data();
  size_t i = 0;
  // Whole 8-byte states are copied in machine byte order, then each of the last n % 8 bytes takes
  // the low byte of a new state; n = 10 gives one copy and two single bytes.
  for (; i + 8 <= n; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(out + i, &x, 8);
  }
  for (; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = static_cast<char>(x);
  }
  return content;
}

std::string DigestHex(const std::string& algorithm, std::string_view data) {
  if (algorithm == "crc32") {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib's crc32 takes a uInt length, so the data is fed in pieces of at most 1 GiB.
    for (size_t at = 0; at < data.size(); at += 1u << 30) {
      const size_t n = std::min<size_t>(data.size() - at, 1u << 30);
      crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + at), static_cast<uInt>(n));
    }
    char text[9];
    std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(crc));
    return text;
  }
  const struct {
    const char* name;
    native::DigestAlgorithm algorithm;
  } kAlgorithms[] = {{"md5", native::DigestAlgorithm::Md5},
                     {"sha1", native::DigestAlgorithm::Sha1},
                     {"sha256", native::DigestAlgorithm::Sha256}};
  for (const auto& known : kAlgorithms)
    if (algorithm == known.name) return native::HexOf(native::DigestOf(known.algorithm, data));
  return "";
}

std::string Md5Base64(std::string_view data) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string digest = native::DigestOf(native::DigestAlgorithm::Md5, data);
  std::string text;
  // Padded base64 by hand: the 16-byte MD5 gives five full groups plus one group of one byte,
  // which emits two digits and "==", 24 characters in all.
  for (size_t at = 0; at < digest.size(); at += 3) {
    uint32_t bits = 0;
    const size_t n = std::min<size_t>(3, digest.size() - at);
    for (size_t i = 0; i < 3; ++i) bits = bits << 8 | (i < n ? static_cast<uint8_t>(digest[at + i]) : 0u);
    for (size_t i = 0; i < 4; ++i) text += i <= n ? kDigits[(bits >> (18 - 6 * i)) & 63] : '=';
  }
  return text;
}

// Writes caPem_ to test-ca.pem inside dir and returns that path; u8path reads dir as UTF-8.
std::string TestCa::WriteCaFile(const std::string& dir) const {
  const std::string path = dir + "/test-ca.pem";
  std::ofstream(std::filesystem::u8path(path), std::ios::binary) << caPem_;
  return path;
}
}  // namespace zvxtest
