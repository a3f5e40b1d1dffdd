// Data files read and written whole, as plain bytes or wrapped in the enciphered container.
//
// Container (integers little-endian): "KVKV", the checksum of the plaintext, the body length B, then B keyed
// bytes (H, H - 2 random bytes, the check byte of H, the plaintext), then zero fill up to plaintext + 268
// bytes. Byte i of the body is combined by exclusive or with byte i mod 16 of the cipher table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace PULIB {
// An owned byte buffer: Resize(n) holds n bytes plus one terminating byte, all set to the fill byte.
class CByteBuffer {
 public:
  // Frees the old block and makes n (+1) bytes of `fill`; 0 bytes or a failed allocation leave the buffer
  // empty and answer false.
  bool Resize(uint32_t size, uint8_t fill = 0);
  void Clear();
  uint8_t* Data() { return size_ == 0 ? nullptr : bytes_.data(); }
  const uint8_t* Data() const { return size_ == 0 ? nullptr : bytes_.data(); }
  uint32_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t size_ = 0;
};

// Constants every program that exchanges these files shares.
constexpr uint8_t kContainerMagic[4] = {'K', 'V', 'K', 'V'};
constexpr uint32_t kContainerHeaderSize = 12;  // magic, checksum, body length
constexpr uint32_t kContainerFillSize = 256;   // fill after the body is 256 - H bytes
constexpr uint8_t kMinHeaderLength = 6;        // H lies in kMinHeaderLength .. kMaxHeaderLength
constexpr uint8_t kMaxHeaderLength = 13;
// The byte at position H - 1 of the body.
constexpr uint8_t HeaderCheckByte(uint8_t h) { return static_cast<uint8_t>((h * 0x25u) ^ 0xA7u); }
// The 16-byte cipher table (the build setting ZVX_CONTAINER_KEY may replace it).
const std::array<uint8_t, 16>& ContainerCipherTable();

// Keys H, the header and the plaintext into dst (room for srcLen + kMaxHeaderLength bytes); outLen = H +
// srcLen. False for a missing source or destination; true with nothing written for length 0.
bool EncryptBuffer(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t& outLen);
// The inverse: unkeys a body into dst (room for srcLen bytes), checks H and its check byte and leaves only
// the plaintext; outLen is set to 0 first. True with nothing written for length 0.
bool DecryptBuffer(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t& outLen);

// Base of every data-file manager: one file, read and written whole. Failures answer false; a refused
// container is logged at error level. Writes go to a temporary file in the same folder that then replaces
// the file, so a failed write leaves the previous file as it was.
class IEncryptedFile {
 public:
  // The full Windows path of the manager's file.
  virtual std::wstring GetFilePath() = 0;

  // Reads the whole file (unwrapping the container when decipher is set); on success the text is the
  // content up to its first zero byte. A failed read leaves the text as it was.
  bool Read(std::string& text, bool decipher);
  // Writes the text (wrapped in a container when encipher is set), replacing the file. An empty text or a
  // missing folder fails and creates nothing.
  bool Write(const std::string& text, bool encipher);
  // Unwraps a container held in memory into out (plaintext plus a terminating zero byte).
  bool Decode(const uint8_t* data, uint32_t length, CByteBuffer& out);

  // Wrapping sum of the 32-bit little-endian words; the last 1 to 3 bytes of a length that is not a multiple
  // of 4 are left out. 0 for a missing pointer.
  static uint32_t Checksum(const uint8_t* words, uint32_t length);

 protected:
  IEncryptedFile() = default;
  ~IEncryptedFile() = default;

  // A container of plaintext + 268 bytes; false for an empty plaintext.
  bool EncodeContainer(const std::string& plaintext, CByteBuffer& out);
  // Checks and unwraps a container; out is untouched on failure.
  bool DecodeContainer(const uint8_t* data, uint32_t length, CByteBuffer& out);
};
}  // namespace PULIB
