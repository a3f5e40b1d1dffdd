// Message digests and HMAC over the platform's own cryptography (OpenSSL's libcrypto on Linux, CNG on
// Windows). Results are the raw digest bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace native {
enum class DigestAlgorithm { Md5, Sha1, Sha256 };

// A digest fed in pieces. After a failed step every later step fails and finish answers false.
class Digest {
 public:
  explicit Digest(DigestAlgorithm algorithm);
  ~Digest();
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  bool update(const void* data, std::size_t size);
  // The digest of everything fed; the object is used up.
  bool finish(std::string& digest);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of one text; empty on failure.
std::string DigestOf(DigestAlgorithm algorithm, std::string_view data);
// HMAC of the data under the key; empty on failure.
std::string HmacOf(DigestAlgorithm algorithm, std::string_view key, std::string_view data);
// Lower-case hexadecimal text of bytes.
std::string HexOf(std::string_view bytes);
}  // namespace native
