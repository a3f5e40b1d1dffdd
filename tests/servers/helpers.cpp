/*
 * Linux versions of the test helpers for generated content, digests and network isolation, built
 * on OpenSSL's EVP interface and zlib. MakeContent yields the same bytes as its counterpart in
 * common.cpp for a given size and seed, DigestHex accepts "crc32" or any digest name OpenSSL
 * knows, and IsolateNetwork moves the caller into its own network namespace.
 */
#include <net/if.h>
#include <openssl/evp.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include "http_server.h"

namespace zvxtest {
std::shared_ptr<const std::string> MakeContent(size_t n, uint64_t seed) {
  auto content = std::make_shared<std::string>(n, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
  char* out = content->data();
  size_t i = 0;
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
  // Zeroed and sized for the longest EVP digest in hex plus its terminator; an unknown digest name
  // returns an empty string.
  char text[2 * EVP_MAX_MD_SIZE + 1] = {0};
  if (algorithm == "crc32") {
    uLong crc = crc32(0L, Z_NULL, 0);
    for (size_t at = 0; at < data.size(); at += 1u << 30) {
      const size_t n = std::min<size_t>(data.size() - at, 1u << 30);
      crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data() + at), static_cast<uInt>(n));
    }
    std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(crc));
    return text;
  }
  const EVP_MD* md = EVP_get_digestbyname(algorithm.c_str());
  if (md == nullptr) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, md, nullptr);
  for (unsigned int i = 0; i < length; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
  return text;
}

std::string Md5Base64(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
  unsigned char text[4 * EVP_MAX_MD_SIZE / 3 + 4] = {0};
  // EVP_EncodeBlock writes padded standard base64 and returns its length, 24 for a 16-byte MD5.
  const int n = EVP_EncodeBlock(text, digest, static_cast<int>(length));
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
}

bool IsolateNetwork() {
  if (::unshare(CLONE_NEWNET) != 0) return false;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  ::close(fd);
  return up;
}
}  // namespace zvxtest
