#include "digests.h"

#include <zlib.h>

#include <cstdint>
#include <memory>

#include "context.h"
#include "file_utils.h"
#include "native/digest.h"

namespace DOWNLOADER {
namespace {
constexpr size_t kChunk = 1024;

// One running digest: the platform's message digests, or zlib's CRC-32.
class Digest {
 public:
  explicit Digest(int type) : type_(type) {
    if (type == HASH_MD5 || type == HASH_SHA1 || type == HASH_SHA256) {
      digest_ = std::make_unique<native::Digest>(type == HASH_MD5    ? native::DigestAlgorithm::Md5
                                                 : type == HASH_SHA1 ? native::DigestAlgorithm::Sha1
                                                                     : native::DigestAlgorithm::Sha256);
      ok_ = true;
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
      ok_ = ok_ && digest_->update(data, n);
  }
  bool finish(std::string& out) {
    if (type_ == HASH_CRC32) {
      char text[16];
      std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(crc_));
      out = text;
      return true;
    }
    std::string bytes;
    if (!ok_ || !digest_->finish(bytes)) return false;
    out = native::HexOf(bytes);
    return true;
  }

 private:
  int type_;
  bool ok_ = false;
  std::unique_ptr<native::Digest> digest_;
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
  unsigned char buffer[kChunk];
  for (;;) {
    const size_t n = std::fread(buffer, 1, kChunk, stream);
    if (n == 0) break;
    if (interrupted(context)) return CANCELED;
    digest.update(buffer, n);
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

Result digestFile(int type, const std::string& path, DownloaderContext* context, std::string& out) {
  return digestPath(type, path, context, out);
}
Result digestFile(int type, FILE* stream, DownloaderContext* context, std::string& out) {
  return digestStream(type, stream, context, out);
}
}  // namespace DOWNLOADER
