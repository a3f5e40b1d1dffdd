/*
 * Helpers shared by both digest back ends: the one-shot DigestOf built on the Digest class, and
 * HexOf.
 */
#include "native/digest.h"

namespace native {
// Empty on any failure of either step.
std::string DigestOf(DigestAlgorithm algorithm, std::string_view data) {
  Digest digest(algorithm);
  std::string out;
  if (!digest.update(data.data(), data.size()) || !digest.finish(out)) return std::string();
  return out;
}

// Two characters per byte, high nibble first: byte 0x3A gives "3a".
std::string HexOf(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    text += kHex[b >> 4];
    text += kHex[b & 0x0F];
  }
  return text;
}
}  // namespace native
