// Digests and HMAC over Windows' CNG (bcrypt).
// The Win32 headers in the order they need.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include "native/digest.h"

namespace native {
namespace {
LPCWSTR AlgorithmId(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::Md5:
      return BCRYPT_MD5_ALGORITHM;
    case DigestAlgorithm::Sha1:
      return BCRYPT_SHA1_ALGORITHM;
    case DigestAlgorithm::Sha256:
      return BCRYPT_SHA256_ALGORITHM;
  }
  return nullptr;
}

bool Succeeded(NTSTATUS status) { return status >= 0; }

// One CNG hash object: a plain digest, or an HMAC.
struct CngHash {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;
  ~CngHash() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
  // A plain digest, or an HMAC when a key is given.
  bool Open(DigestAlgorithm kind, std::string_view key, bool hmac) {
    if (!Succeeded(BCryptOpenAlgorithmProvider(&algorithm, AlgorithmId(kind), nullptr,
                                               hmac ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0)))
      return false;
    auto* secret = reinterpret_cast<PUCHAR>(const_cast<char*>(key.data()));
    return Succeeded(BCryptCreateHash(algorithm, &hash, nullptr, 0, hmac ? secret : nullptr,
                                      hmac ? static_cast<ULONG>(key.size()) : 0, 0));
  }
  bool Update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const UCHAR*>(data);
    // CNG takes at most ULONG bytes per call.
    while (ok && size > 0) {
      const ULONG piece = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
      ok = Succeeded(BCryptHashData(hash, const_cast<PUCHAR>(bytes), piece, 0));
      bytes += piece;
      size -= piece;
    }
    return ok;
  }
  bool Finish(std::string& digest) {
    DWORD length = 0;
    ULONG written = 0;
    const bool sized =
        ok && Succeeded(BCryptGetProperty(hash, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length),
                                          sizeof length, &written, 0));
    ok = false;
    if (!sized) return false;
    std::string bytes(length, '\0');
    if (!Succeeded(BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(bytes.data()), length, 0))) return false;
    digest = std::move(bytes);
    return true;
  }
};
}  // namespace

struct Digest::State : CngHash {};

Digest::Digest(DigestAlgorithm algorithm) : state_(std::make_unique<State>()) {
  state_->ok = state_->Open(algorithm, std::string_view(), false);
}

Digest::~Digest() = default;

bool Digest::update(const void* data, std::size_t size) { return state_->Update(data, size); }

bool Digest::finish(std::string& digest) { return state_->Finish(digest); }

std::string HmacOf(DigestAlgorithm algorithm, std::string_view key, std::string_view data) {
  CngHash state;
  // CNG refuses an empty key buffer pointer; an empty key is a valid HMAC key all the same.
  static const char kNone = '\0';
  state.ok = state.Open(algorithm, key.empty() ? std::string_view(&kNone, 0) : key, true);
  std::string digest;
  if (!state.Update(data.data(), data.size()) || !state.Finish(digest)) return std::string();
  return digest;
}
}  // namespace native
