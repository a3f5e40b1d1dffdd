// Digests and HMAC over OpenSSL's libcrypto.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "native/digest.h"

namespace native {
namespace {
// An enum value outside the three gives null, which makes EVP_DigestInit_ex fail so the Digest
// starts in the failed state.
const EVP_MD* MdOf(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::Md5:
      return EVP_md5();
    case DigestAlgorithm::Sha1:
      return EVP_sha1();
    case DigestAlgorithm::Sha256:
      return EVP_sha256();
  }
  return nullptr;
}
}  // namespace

// ok is sticky: once any step fails, every later update and finish fails too.
struct Digest::State {
  EVP_MD_CTX* ctx = nullptr;
  bool ok = false;
  ~State() { EVP_MD_CTX_free(ctx); }
};

Digest::Digest(DigestAlgorithm algorithm) : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  state_->ok = state_->ctx != nullptr && EVP_DigestInit_ex(state_->ctx, MdOf(algorithm), nullptr) == 1;
}

Digest::~Digest() = default;

bool Digest::update(const void* data, std::size_t size) {
  state_->ok = state_->ok && EVP_DigestUpdate(state_->ctx, data, size) == 1;
  return state_->ok;
}

bool Digest::finish(std::string& digest) {
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // finish works once: ok is cleared whether or not it succeeds, so later calls fail and leave
  // digest untouched.
  const bool ok = state_->ok && EVP_DigestFinal_ex(state_->ctx, bytes, &length) == 1;
  state_->ok = false;
  if (ok) digest.assign(reinterpret_cast<const char*>(bytes), length);
  return ok;
}

// One call with no Digest object; HMAC answers null on failure, which gives the empty result.
std::string HmacOf(DigestAlgorithm algorithm, std::string_view key, std::string_view data) {
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(MdOf(algorithm), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), bytes, &length) == nullptr)
    return std::string();
  return std::string(reinterpret_cast<const char*>(bytes), length);
}
}  // namespace native
