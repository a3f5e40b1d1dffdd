/*
 * Computes file digests as lower-case hexadecimal text. MD5, SHA-1 and SHA-256 use the platform's
 * native::Digest, and CRC-32 uses zlib. Each path entry point opens the file, hashes it through
 * digestStream and closes it. Each stream entry point rewinds the stream and leaves it open. Data
 * is read in 1024-byte chunks, and the context's events are checked between chunks so that a stop
 * cancels the work. contentMd5Hex converts a Content-MD5 header into the same hexadecimal form, so
 * it can be compared with the MD5 output.
 */
#include "digests.h"

#include <zlib.h>

#include <cstdint>
#include <memory>

#include "context.h"
#include "file_utils.h"
#include "native/digest.h"

namespace DOWNLOADER {
namespace {
// Cancellation is checked once per chunk, so at most this many bytes are read after a stop.
constexpr size_t kChunk = 1024;

// One running digest: the platform's message digests, or zlib's CRC-32.
class Digest {
 public:
  // An unknown type falls into the else branch with ok_ false, which makes digestStream fail with
  // CALCULATE_HASH_FAILED.
  explicit Digest(int type) : type_(type) {
    if (type == HASH_MD5 || type == HASH_SHA1 || type == HASH_SHA256) {
      digest_ = std::make_unique<native::Digest>(type == HASH_MD5    ? native::DigestAlgorithm::Md5
                                                 : type == HASH_SHA1 ? native::DigestAlgorithm::Sha1
                                                                     : native::DigestAlgorithm::Sha256);
      ok_ = true;
    } else {
      ok_ = type == HASH_CRC32;
      // crc32 with a null buffer returns the starting CRC value.
      crc_ = crc32(0L, Z_NULL, 0);
    }
  }
  bool ok() const { return ok_; }
  // For the native digests, one failed update keeps ok_ false, so finish fails too.
  void update(const unsigned char* data, size_t n) {
    if (type_ == HASH_CRC32)
      crc_ = crc32(crc_, data, static_cast<uInt>(n));
    else
      ok_ = ok_ && digest_->update(data, n);
  }
  bool finish(std::string& out) {
    if (type_ == HASH_CRC32) {
      char text[16];
      // "%08lx" pads to eight digits: CRC 0x1a2b gives "00001a2b". The buffer has room for those
      // digits and the terminator.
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

// A null context never interrupts. Otherwise a set finished_event_ or caller stop Event cancels
// the read.
bool interrupted(DownloaderContext* context) {
  return context != nullptr && (context->finished_event_.isSetted() || context->stopEventSet());
}

Result digestStream(int type, FILE* stream, DownloaderContext* context, std::string& out) {
  if (stream == nullptr) return CALCULATE_HASH_FAILED;
  Digest digest(type);
  if (!digest.ok()) return CALCULATE_HASH_FAILED;
  // Rewinding and clearing the EOF and error flags make the whole file be read, and make the
  // ferror check below reflect only this pass.
  if (seekFile(stream, 0, SEEK_SET) != 0) return CALCULATE_HASH_FAILED;
  std::clearerr(stream);
  unsigned char buffer[kChunk];
  for (;;) {
    const size_t n = std::fread(buffer, 1, kChunk, stream);
    // fread returns 0 at end of file and on error; the two are told apart after the loop.
    if (n == 0) break;
    // The check comes before update, so a chunk read after the stop is not hashed. On CANCELED,
    // out is left unchanged.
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
  // out is written only on success.
  out = text;
  return SUCCESSED;
}

Result digestPath(int type, const std::string& path, DownloaderContext* context, std::string& out) {
  FILE* stream = openFile(path, "rb");
  if (stream == nullptr) return CALCULATE_HASH_FAILED;
  const Result result = digestStream(type, stream, context, out);
  // The stream is closed whatever the result.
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

namespace {
// The value of one base64 digit; -1 for anything else.
int Base64Digit(char c) {
  // Standard base64 alphabet. '=', '-' and '_' give -1.
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string contentMd5Hex(const std::string& value) {
  static const char kHex[] = "0123456789abcdef";
  // A 16-byte MD5 in base64 is 24 characters ending in "==". An example is
  // "1B2M2Y8AsgTpgAmY7PhCfg==".
  if (value.size() == 24 && value.compare(22, 2, "==") == 0) {
    // 22 digits carry the 16 bytes (and 4 zero bits).
    std::string hex;
    unsigned bits = 0;
    int count = 0;
    for (size_t i = 0; i < 22; ++i) {
      const int digit = Base64Digit(value[i]);
      // A non-base64 character means the value is treated as hexadecimal text.
      if (digit < 0) return toLower(value);
      // Each digit adds 6 bits. Once 8 or more are pending, the top 8 become one byte. For
      // "1B...": '1'=53 and 'B'=1 give bits 3393 with 12 pending, so byte (3393>>4)&0xFF = 0xd4 is
      // emitted and 4 bits remain.
      bits = (bits << 6) | static_cast<unsigned>(digit);
      count += 6;
      if (count >= 8) {
        count -= 8;
        const unsigned byte = (bits >> count) & 0xFF;
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
      }
    }
    // 22 digits give 132 bits: 128 form the 16 bytes and the 4 left over must be zero. Any other
    // result falls back to lower-casing.
    if ((bits & ((1u << count) - 1)) == 0 && hex.size() == 32) return hex;
  }
  // "D41D8CD98F00B204E9800998ECF8427E" becomes "d41d8cd98f00b204e9800998ecf8427e".
  return toLower(value);
}

// Dispatches by type to the shared helpers; an unknown type fails in the Digest constructor.
Result digestFile(int type, const std::string& path, DownloaderContext* context, std::string& out) {
  return digestPath(type, path, context, out);
}
Result digestFile(int type, FILE* stream, DownloaderContext* context, std::string& out) {
  return digestStream(type, stream, context, out);
}
}  // namespace DOWNLOADER
