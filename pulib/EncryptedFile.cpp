/*
 * Stores text in files either as plain bytes or inside a container. The container holds a 4-byte
 * magic, a checksum of the plaintext at byte 4, the body's length at byte 8, and then the body.
 * EncryptBuffer builds the body from a random-length header followed by the plaintext, each byte
 * XOR-ed with the 16-byte table at its offset mod 16. Write goes through EncodeContainer and
 * ReplaceFile. Read loads the whole file and, when asked, undoes the container through Decode,
 * DecodeContainer and DecryptBuffer.
 */
#include "pulib/EncryptedFile.h"

#include <windows.h>

#include <cstring>
#include <limits>
#include <new>
#include <random>

#include "filelog/timber.h"
#include "pulib/FileUtils.h"

// The container's cipher table as 32 hex digits. A build may set its own (CMake: -DZVX_CONTAINER_KEY=...);
// every program that reads or writes these files must then use the same one.
#ifndef ZVX_CONTAINER_KEY
#define ZVX_CONTAINER_KEY "5be217a93cd4710f9628c56eb34af08d"
#endif

namespace PULIB {
namespace {
constexpr uint8_t HexDigit(char c) {
  return static_cast<uint8_t>(c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : 0xFF);
}

// Requires exactly 32 hex digits followed by the terminator. The static_assert below turns any
// other build key into a compile error.
constexpr bool IsKeyText(const char* text) {
  for (int i = 0; i < 32; ++i)
    if (text[i] == '\0' || HexDigit(text[i]) == 0xFF) return false;
  return text[32] == '\0';
}
static_assert(IsKeyText(ZVX_CONTAINER_KEY), "ZVX_CONTAINER_KEY must be 32 hex digits");

// Two digits per byte, high nibble first: "3f" becomes 0x3F.
constexpr std::array<uint8_t, 16> ParseKey(const char* text) {
  std::array<uint8_t, 16> key{};
  for (size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<uint8_t>(HexDigit(text[2 * i]) << 4 | HexDigit(text[2 * i + 1]));
  return key;
}

constexpr std::array<uint8_t, 16> kCipherTable = ParseKey(ZVX_CONTAINER_KEY);
constexpr uint32_t kPiece = 16;

std::mt19937& Random() {
  thread_local std::mt19937 engine{std::random_device{}()};
  return engine;
}

uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void WriteLe32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Writes all bytes to a new file beside `path` and moves it over `path`. Nothing is left behind on failure.
bool ReplaceFile(const std::wstring& path, const uint8_t* data, uint32_t size) {
  static const wchar_t kHex[] = L"0123456789abcdef";
  std::wstring temp = path + L".~";
  // Two 32-bit draws make a 64-bit tag, written as 16 lower-case hex digits, so the name is path +
  // ".~" + 16 digits + ".tmp".
  const uint64_t tag = (static_cast<uint64_t>(Random()()) << 32) | Random()();
  for (int i = 60; i >= 0; i -= 4) temp += kHex[(tag >> i) & 0xF];
  temp += L".tmp";

  bool written = false;
  {
    ScopedFileHandle file{CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!file.IsOpen()) return false;
    DWORD done = 0;
    written =
        WriteFile(file.get(), data, size, &done, nullptr) && done == size && FlushFileBuffers(file.get());
  }
  // The braces end file's lifetime before the move. MOVEFILE_WRITE_THROUGH makes the call return
  // only after the move reaches the disk.
  if (written && MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  DeleteFileW(temp.c_str());
  return false;
}
}  // namespace

// Allocates one byte past size, also set to fill. Size 0 and a failed allocation both leave the
// buffer empty and return false.
bool CByteBuffer::Resize(uint32_t size, uint8_t fill) {
  Clear();
  if (size == 0) return false;
  try {
    bytes_.assign(static_cast<size_t>(size) + 1, fill);
  } catch (const std::bad_alloc&) {
    Clear();
    return false;
  } catch (const std::length_error&) {
    Clear();
    return false;
  }
  size_ = size;
  return true;
}

void CByteBuffer::Clear() {
  std::vector<uint8_t>().swap(bytes_);
  size_ = 0;
}

const std::array<uint8_t, 16>& ContainerCipherTable() { return kCipherTable; }

bool EncryptBuffer(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t& outLen) {
  if (src == nullptr || dst == nullptr) return false;
  outLen = 0;
  if (srcLen == 0) return true;
  // Guards H + srcLen against 32-bit overflow. dst must hold srcLen + kMaxHeaderLength bytes,
  // because the header can take up to that many.
  if (srcLen > std::numeric_limits<uint32_t>::max() - kMaxHeaderLength) return false;

  // H is drawn uniformly from [kMinHeaderLength, kMaxHeaderLength]. Byte 0 holds H, bytes 1 to H -
  // 2 are random, and byte H - 1 holds HeaderCheckByte(H), which DecryptBuffer checks.
  const uint8_t h =
      static_cast<uint8_t>(kMinHeaderLength + Random()() % (kMaxHeaderLength - kMinHeaderLength + 1));
  dst[0] = h;
  for (uint8_t i = 1; i + 1 < h; ++i) dst[i] = static_cast<uint8_t>(Random()() % 256);
  dst[h - 1] = HeaderCheckByte(h);
  std::memcpy(dst + h, src, srcLen);
  const uint32_t total = h + srcLen;
  // Pieces of 16 bytes: the first holds the header and the first 16 - H plaintext bytes; the last may be
  // shorter.
  for (uint32_t piece = 0; piece < total; piece += kPiece)
    for (uint32_t i = piece; i < total && i < piece + kPiece; ++i) dst[i] ^= kCipherTable[i % kPiece];
  outLen = total;
  return true;
}

bool DecryptBuffer(const uint8_t* src, uint32_t srcLen, uint8_t* dst, uint32_t& outLen) {
  outLen = 0;
  if (src == nullptr || dst == nullptr) return false;
  if (srcLen == 0) return true;

  uint8_t first[kPiece];
  // Only the first piece is deciphered into a local copy, because H and its check byte both lie
  // inside it.
  const uint32_t firstLen = srcLen < kPiece ? srcLen : kPiece;
  for (uint32_t i = 0; i < firstLen; ++i) first[i] = src[i] ^ kCipherTable[i];
  const uint8_t h = first[0];
  // For example, a 5-byte body whose byte 0 deciphers to 6 is refused by h > firstLen.
  if (h < kMinHeaderLength || h > kMaxHeaderLength || h > firstLen || first[h - 1] != HeaderCheckByte(h))
    return false;

  // dst receives srcLen - H bytes: the plaintext from the first piece, then the rest deciphered at
  // their own offsets. dst must have room for that many.
  uint32_t out = 0;
  for (uint32_t i = h; i < firstLen; ++i) dst[out++] = first[i];
  for (uint32_t i = firstLen; i < srcLen; ++i) dst[out++] = src[i] ^ kCipherTable[i % kPiece];
  outLen = out;
  return true;
}

// Sums the little-endian 32-bit words of the first length / 4 * 4 bytes modulo 2^32, so for length
// 10 only bytes 0 to 7 count. The four partial sums add up to the same value as one running sum.
uint32_t IEncryptedFile::Checksum(const uint8_t* words, uint32_t length) {
  if (words == nullptr) return 0;
  uint32_t sums[4] = {0, 0, 0, 0};
  const uint32_t count = length / 4;
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4)
    for (uint32_t k = 0; k < 4; ++k) sums[k] += ReadLe32(words + 4 * (i + k));
  for (; i < count; ++i) sums[0] += ReadLe32(words + 4 * i);
  return sums[0] + sums[1] + sums[2] + sums[3];
}

bool IEncryptedFile::EncodeContainer(const std::string& plaintext, CByteBuffer& out) {
  if (plaintext.empty()) return false;
  // Room for the container header, the plaintext and kContainerFillSize more bytes, which
  // EncryptBuffer's header uses. Any fill bytes the header leaves stay zero and are written to the
  // file too. Decoding reads only the stored body length.
  const uint64_t total = static_cast<uint64_t>(plaintext.size()) + kContainerHeaderSize + kContainerFillSize;
  if (total > std::numeric_limits<uint32_t>::max()) return false;
  const uint32_t length = static_cast<uint32_t>(plaintext.size());

  CByteBuffer buffer;
  if (!buffer.Resize(static_cast<uint32_t>(total), 0)) return false;
  uint8_t* p = buffer.Data();
  const auto* text = reinterpret_cast<const uint8_t*>(plaintext.data());
  std::memcpy(p, kContainerMagic, 4);
  WriteLe32(p + 4, Checksum(text, length));
  uint32_t bodyLength = 0;
  if (!EncryptBuffer(text, length, p + kContainerHeaderSize, bodyLength)) return false;
  WriteLe32(p + 8, bodyLength);
  // out changes only on success; every earlier return leaves it as it was.
  out = std::move(buffer);
  return true;
}

bool IEncryptedFile::DecodeContainer(const uint8_t* data, uint32_t length, CByteBuffer& out) {
  if (data == nullptr || length < kContainerHeaderSize) {
    LOGE("encrypted data refused: %u bytes are too short for a container", length);
    return false;
  }
  if (std::memcmp(data, kContainerMagic, 4) != 0) {
    LOGE("encrypted data refused: wrong magic");
    return false;
  }
  const uint32_t stored = ReadLe32(data + 4);
  const uint32_t bodyLength = ReadLe32(data + 8);
  if (bodyLength > length - kContainerHeaderSize) {
    LOGE("encrypted data refused: body length %u exceeds the %u bytes present", bodyLength,
         length - kContainerHeaderSize);
    return false;
  }
  CByteBuffer work;
  // length bytes are always enough: the plaintext is no longer than bodyLength, which fits within
  // length.
  if (!work.Resize(length, 0)) {
    LOGE("encrypted data refused: no memory for %u bytes", length);
    return false;
  }
  uint32_t plainLength = 0;
  if (!DecryptBuffer(data + kContainerHeaderSize, bodyLength, work.Data(), plainLength)) {
    LOGE("encrypted data refused: damaged header");
    return false;
  }
  const uint32_t computed = Checksum(work.Data(), plainLength);
  if (computed != stored) {
    LOGE("encrypted data refused: checksum %08x does not match the stored %08x", computed, stored);
    return false;
  }
  // Checked after the checksum: a zero body length deciphers to nothing, and its checksum is 0.
  if (plainLength == 0) {
    LOGE("encrypted data refused: empty plaintext");
    return false;
  }
  CByteBuffer plain;
  if (!plain.Resize(plainLength, 0)) return false;
  std::memcpy(plain.Data(), work.Data(), plainLength);
  out = std::move(plain);
  return true;
}

bool IEncryptedFile::Decode(const uint8_t* data, uint32_t length, CByteBuffer& out) {
  if (data == nullptr || length == 0) return false;
  return DecodeContainer(data, length, out);
}

bool IEncryptedFile::Read(std::string& text, bool decipher) {
  const std::wstring path = GetFilePath();
  if (path.empty()) return false;
  ScopedFileHandle file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (!file.IsOpen()) return false;
  LARGE_INTEGER size{};
  // Files of 0 bytes or over 4 GiB - 1 are refused. The whole file is then read with one ReadFile
  // call.
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 ||
      size.QuadPart > static_cast<LONGLONG>(std::numeric_limits<uint32_t>::max()))
    return false;

  CByteBuffer bytes;
  const auto length = static_cast<uint32_t>(size.QuadPart);
  if (!bytes.Resize(length, 0)) return false;
  DWORD done = 0;
  if (!ReadFile(file.get(), bytes.Data(), length, &done, nullptr) || done != length) return false;

  const uint8_t* content = bytes.Data();
  uint32_t contentLength = length;
  CByteBuffer plain;
  if (decipher) {
    if (!Decode(bytes.Data(), length, plain)) return false;
    content = plain.Data();
    contentLength = plain.Size();
  }
  const auto* chars = reinterpret_cast<const char*>(content);
  // The text stops at the first NUL in the content: content "ab\0cd" gives "ab".
  text.assign(chars, strnlen(chars, contentLength));
  return true;
}

bool IEncryptedFile::Write(const std::string& text, bool encipher) {
  const std::wstring path = GetFilePath();
  if (path.empty() || text.empty()) return false;
  if (encipher) {
    CByteBuffer container;
    if (!EncodeContainer(text, container)) return false;
    return ReplaceFile(path, container.Data(), container.Size());
  }
  if (text.size() > std::numeric_limits<uint32_t>::max()) return false;
  return ReplaceFile(path, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}
}  // namespace PULIB
