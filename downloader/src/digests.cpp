#include "digests.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdint>
#include <memory>

#include "context.h"
#include "file_utils.h"

namespace DOWNLOADER {
namespace {
constexpr size_t kChunk = 1024;

// One running digest: OpenSSL's message digests, or zlib's CRC-32.
class Digest {
 public:
  explicit Digest(int type) : type_(type) {
    const EVP_MD* md = type == HASH_MD5      ? EVP_md5()
                       : type == HASH_SHA1   ? EVP_sha1()
                       : type == HASH_SHA256 ? EVP_sha256()
                                             : nullptr;
    if (md != nullptr) {
      ctx_.reset(EVP_MD_CTX_new());
      ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), md, nullptr) == 1;
    } else {
      ok_ = type == HASH_CRC32;
      crc_ = crc32(0L, Z_NULL, 0);
    }
  }
  bool ok() const { return ok_; }
  void update(const unsigned char* data, size_t n) {
    if (type_ == HASH_CRC32)
      crc_ = crc32(crc_, data, static_cast<uInt>(n));
    else
      ok_ = ok_ && EVP_DigestUpdate(ctx_.get(), data, n) == 1;
  }
  bool finish(std::string& out) {
    static const char kHex[] = "0123456789abcdef";
    char text[2 * EVP_MAX_MD_SIZE + 1];
    if (type_ == HASH_CRC32) {
      std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(crc_));
      out = text;
      return true;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), digest, &length) != 1) return false;
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
      hex += kHex[digest[i] >> 4];
      hex += kHex[digest[i] & 15];
    }
    out = hex;
    return true;
  }

 private:
  struct FreeCtx {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  };
  int type_;
  bool ok_ = false;
  std::unique_ptr<EVP_MD_CTX, FreeCtx> ctx_;
  uLong crc_ = 0;
};

bool interrupted(DownloaderContext* context) {
  return context != nullptr && (context->finished_event_.isSetted() || context->stopEventSet());
}

Result digestStream(int type, FILE* stream, DownloaderContext* context, std::string& out) {
  if (stream == nullptr) return CALCULATE_HASH_FAILED;
  Digest digest(type);
  if (!digest.ok()) return CALCULATE_HASH_FAILED;
  if (seekFile(stream, 0, SEEK_SET) != 0) return CALCULATE_HASH_FAILED;
  std::clearerr(stream);
  unsigned char buffer[kChunk];
  for (;;) {
    const size_t n = std::fread(buffer, 1, kChunk, stream);
    if (n == 0) break;
    if (interrupted(context)) return CANCELED;
    digest.update(buffer, n);
  }
  // A read error is no end of the file: the digest would cover only a part of it.
  if (std::ferror(stream) != 0) {
    std::clearerr(stream);
    return CALCULATE_HASH_FAILED;
  }
  std::string text;
  if (!digest.finish(text)) return CALCULATE_HASH_FAILED;
  out = text;
  return SUCCESSED;
}

Result digestPath(int type, const std::string& path, DownloaderContext* context, std::string& out) {
  FILE* stream = openFile(path, "rb");
  if (stream == nullptr) return CALCULATE_HASH_FAILED;
  const Result result = digestStream(type, stream, context, out);
  closeFile(stream);
  return result;
}
}  // namespace

Result md5File(const std::string& path, DownloaderContext* context, std::string& out) {
  return digestPath(HASH_MD5, path, context, out);
}
Result md5File(FILE* stream, DownloaderContext* context, std::string& out) {
  return digestStream(HASH_MD5, stream, context, out);
}
Result crc32File(const std::string& path, DownloaderContext* context, std::string& out) {
  return digestPath(HASH_CRC32, path, context, out);
}
Result crc32File(FILE* stream, DownloaderContext* context, std::string& out) {
  return digestStream(HASH_CRC32, stream, context, out);
}
Result sha1File(const std::string& path, DownloaderContext* context, std::string& out) {
  return digestPath(HASH_SHA1, path, context, out);
}
Result sha1File(FILE* stream, DownloaderContext* context, std::string& out) {
  return digestStream(HASH_SHA1, stream, context, out);
}
Result sha256File(const std::string& path, DownloaderContext* context, std::string& out) {
  return digestPath(HASH_SHA256, path, context, out);
}
Result sha256File(FILE* stream, DownloaderContext* context, std::string& out) {
  return digestStream(HASH_SHA256, stream, context, out);
}

std::string contentMd5Hex(const std::string& value) {
  static const char kHex[] = "0123456789abcdef";
  if (value.size() == 24 && value.compare(22, 2, "==") == 0) {
    unsigned char bytes[18];
    if (EVP_DecodeBlock(bytes, reinterpret_cast<const unsigned char*>(value.data()), 24) == 18) {
      std::string hex;
      for (int i = 0; i < 16; ++i) {
        hex += kHex[bytes[i] >> 4];
        hex += kHex[bytes[i] & 15];
      }
      return hex;
    }
  }
  return toLower(value);
}

Result digestFile(int type, const std::string& path, DownloaderContext* context, std::string& out) {
  return digestPath(type, path, context, out);
}
Result digestFile(int type, FILE* stream, DownloaderContext* context, std::string& out) {
  return digestStream(type, stream, context, out);
}
}  // namespace DOWNLOADER
