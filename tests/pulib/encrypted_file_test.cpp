/*
 * Tests PULIB::IEncryptedFile, which stores text in a file either as written or inside a keyed
 * container: the "KVKV" magic, a checksum, a body length, a body of random header plus plaintext,
 * then zero fill. TestFile pins the file to a path under the test root and exposes the container's
 * encode and decode. Small helpers make random text, read little-endian words and list a host
 * folder. The tests cover round trips and the stored layout, a container built by hand, damaged
 * containers being refused without changing anything, reads cutting at a zero byte, and failed
 * writes keeping the previous file.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "log_capture.h"
#include "pulib/EncryptedFile.h"
#include "temp_root.h"

namespace {
using Bytes = std::vector<uint8_t>;

// A data file at a fixed Windows path, with the container's internals reachable.
class TestFile : public PULIB::IEncryptedFile {
 public:
  explicit TestFile(std::wstring path) : path_(std::move(path)) {}
  // Every read and write of the base class goes to this path, so each TestFile names a single
  // file.
  std::wstring GetFilePath() override { return path_; }
  using IEncryptedFile::DecodeContainer;
  using IEncryptedFile::EncodeContainer;

 private:
  std::wstring path_;
};

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string ToString(const Bytes& b) { return std::string(b.begin(), b.end()); }
std::string ToString(const PULIB::CByteBuffer& b) {
  // The Empty check means an empty buffer gives an empty string without reading Data().
  return b.Empty() ? std::string() : std::string(reinterpret_cast<const char*>(b.Data()), b.Size());
}

uint32_t Le32(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  // Reads from the highest byte down, and each shift moves the bytes already read upward. For
  // example, the bytes 25 00 00 00 give 0x25 = 37, the body length of kFixedContainer.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[offset + i]);
  return v;
}

// Text of the given length without zero bytes (a zero byte ends the text that Read hands back).
std::string RandomText(size_t length, unsigned seed) {
  std::mt19937 engine(seed);
  std::string text(length, '\0');
  // 1 + (x % 255) falls in 1..255, so no character is zero.
  for (auto& c : text) c = static_cast<char>(1 + engine() % 255);
  return text;
}

// The entries of a host folder, sorted.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error_code overload, a missing folder gives an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(dir), ec))
    names.push_back(entry.path().filename().u8string());
  std::sort(names.begin(), names.end());
  return names;
}

class EncryptedFileTest : public zvxtest::RootTest {
 protected:
  // Writes into a missing folder fail, so the data folder has to exist before any test writes.
  void SetUp() override { std::filesystem::create_directories(root_.driveC() + "/data"); }
  std::string HostFile() const { return root_.driveC() + "/data/file.dat"; }
  // root_ is a member of the base class, so it is built before this initializer uses it.
  TestFile file_{root_.windowsPath(L"C:\\data\\file.dat")};
};

TEST_F(EncryptedFileTest, RoundTripsEveryShortLengthAndSomeLongOnes) {
  std::vector<size_t> lengths;
  for (size_t n = 1; n <= 20; ++n) lengths.push_back(n);
  // These lengths cross one byte's range, a page, 64 KiB and reach 1 MiB.
  for (size_t n : {255u, 4096u, 65537u, 1u << 20}) lengths.push_back(n);
  for (size_t n : lengths) {
    SCOPED_TRACE("plaintext length " + std::to_string(n));
    // Seeding with the length makes each case's text repeatable.
    const std::string text = RandomText(n, static_cast<unsigned>(n));
    ASSERT_TRUE(file_.Write(text, true));
    const std::string stored = zvxtest::ReadHostFile(HostFile());
    // The stored size is 12 fixed bytes, plus a body of H + n, plus 256 - H bytes of fill. That
    // always comes to n + 268 whatever H was drawn.
    ASSERT_EQ(stored.size(), n + 268);
    EXPECT_EQ(stored.substr(0, 4), "KVKV");
    EXPECT_EQ(Le32(stored, 4), PULIB::IEncryptedFile::Checksum(reinterpret_cast<const uint8_t*>(text.data()),
                                                               static_cast<uint32_t>(n)));
    const uint32_t body = Le32(stored, 8);
    // The random header length H is the body length minus the plaintext length.
    const uint32_t h = body - static_cast<uint32_t>(n);
    EXPECT_GE(h, PULIB::kMinHeaderLength);
    EXPECT_LE(h, PULIB::kMaxHeaderLength);
    EXPECT_EQ(stored.find_first_not_of('\0', 12 + body), std::string::npos) << "fill after the body";

    // Starting from "old" shows that Read replaces the string rather than appending to it.
    std::string back = "old";
    ASSERT_TRUE(file_.Read(back, true));
    EXPECT_EQ(back, text);
    PULIB::CByteBuffer plain;
    ASSERT_TRUE(file_.Decode(reinterpret_cast<const uint8_t*>(stored.data()),
                             static_cast<uint32_t>(stored.size()), plain));
    EXPECT_EQ(ToString(plain), text);
    // Reads one byte past Size(), where Decode leaves a terminating zero.
    EXPECT_EQ(plain.Data()[plain.Size()], 0) << "terminating zero byte";
  }
}

TEST_F(EncryptedFileTest, EmptyTextIsRefusedAndCreatesNoFile) {
  // An empty text is refused in both the keyed and the plain mode.
  EXPECT_FALSE(file_.Write("", true));
  EXPECT_FALSE(file_.Write("", false));
  EXPECT_FALSE(zvxtest::HostExists(HostFile()));
  PULIB::CByteBuffer out;
  EXPECT_FALSE(file_.EncodeContainer("", out));
}

TEST(ContainerChecksum, AddsWholeLittleEndianWordsWithWrapping) {
  struct Case {
    Bytes bytes;
    uint32_t sum;
  } cases[] = {
      {ToBytes("abc"), 0},                                // no whole word
      {{1, 0, 0, 0}, 1},                                  // one word
      {{0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0}, 1},          // wraps
      {{1, 0, 0, 0, 1, 0, 0, 0, 9}, 2},                   // last byte left out
      {Bytes(4 * 9, 0x01), 9 * 0x01010101u},              // longer than the four-word stride
      {{0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}, 0x12345678}  // little-endian
  };
  // The sums run modulo 2^32, so 0xFFFFFFFF + 2 gives 1. Any trailing bytes that do not fill a
  // word are ignored.
  for (const auto& c : cases)
    EXPECT_EQ(PULIB::IEncryptedFile::Checksum(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.sum);
  // A null pointer gives 0 even when a length is passed.
  EXPECT_EQ(PULIB::IEncryptedFile::Checksum(nullptr, 8), 0u);
}

// Plaintext {"env":"prod","region":"cn"} (28 bytes, checksum 0x75f6dbb9) with H = 9, header bytes
// 11 22 33 44 55 66 77 and the check byte 0xea, keyed with the built-in table: two pieces of 16 and 21 bytes.
const Bytes kFixedContainer = {
    0x4b, 0x56, 0x4b, 0x56, 0xb9, 0xdb, 0xf6, 0x75, 0x25, 0x00, 0x00, 0x00,  // "KVKV", checksum, B = 37
    0x52, 0xf3, 0x35, 0x9a, 0x78, 0x81, 0x17, 0x78, 0x7c, 0x53, 0xe7, 0x0b,  // body
    0xdd, 0x3c, 0xd2, 0xb7, 0x79, 0x92, 0x65, 0xc6, 0x58, 0xf6, 0x5d, 0x2d, 0xe4,
    0x4d, 0xa2, 0x07, 0xdc, 0x24, 0xd2, 0xb7, 0x79, 0x81, 0x79, 0x8b, 0x41,
};
const char kFixedPlaintext[] = R"({"env":"prod","region":"cn"})";

TEST_F(EncryptedFileTest, OpensAContainerMadeByHand) {
#ifdef ZVX_CONTAINER_KEY
  GTEST_SKIP() << "built with another cipher table";
#endif
  // As written (plaintext + 268 bytes), without fill, and with extra bytes after the fill.
  const size_t fills[] = {256 - 9, 0, 256 - 9 + 1000};
  for (size_t fill : fills) {
    SCOPED_TRACE("fill " + std::to_string(fill));
    Bytes bytes = kFixedContainer;
    bytes.resize(bytes.size() + fill, 0);
    zvxtest::WriteHostFile(HostFile(), ToString(bytes));
    std::string text;
    ASSERT_TRUE(file_.Read(text, true));
    EXPECT_EQ(text, kFixedPlaintext);
  }
}

TEST_F(EncryptedFileTest, RefusedContainersAreLoggedAndChangeNothing) {
  // A sound container to spoil.
  PULIB::CByteBuffer good;
  // The container is built by encoding, so these cases hold under whichever cipher table is
  // compiled in.
  ASSERT_TRUE(file_.EncodeContainer(kFixedPlaintext, good));
  const std::string sound = ToString(good);
  const auto& table = PULIB::ContainerCipherTable();
  const uint32_t bodyLength = Le32(sound, 8);
  // The first body byte is H keyed with table[0], so XOR with table[0] recovers it.
  const uint8_t h = static_cast<uint8_t>(sound[12] ^ table[0]);

  struct Case {
    const char* name;
    std::string bytes;
    const char* logged;
  };
  auto spoil = [&](size_t offset, uint8_t xorWith) {
    std::string b = sound;
    b[offset] = static_cast<char>(b[offset] ^ xorWith);
    return b;
  };
  auto withBodyLength = [&](uint32_t length) {
    std::string b = sound;
    // Writes the new length little-endian into bytes 8 to 11.
    for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<char>(length >> (8 * i));
    return b;
  };
  auto withoutPlaintext = [&]() {
    // A body length equal to H leaves no plaintext. The checksum is zeroed because a sum of no
    // words is 0, so only the emptiness is left to refuse.
    std::string b = withBodyLength(h);
    for (int i = 0; i < 4; ++i) b[4 + i] = 0;  // the checksum of nothing
    return b;
  };
  auto withHeaderLength = [&](uint8_t value) {
    std::string b = sound;
    // Keys the chosen value so that it decodes as the header length.
    b[12] = static_cast<char>(value ^ table[0]);
    return b;
  };
  // In "would wrap", 12 + 0xFFFFFFF8 comes to 4 in 32-bit arithmetic, yet the container must still
  // be refused as exceeding the file. Offset 12 + h + 3 is the fourth plaintext byte, and 12 + h -
  // 1 is the header's last byte, its check byte.
  const Case cases[] = {
      {"shorter than the fixed header", sound.substr(0, 11), "too short"},
      {"cut inside the body", sound.substr(0, 12 + bodyLength - 1), "exceeds"},
      {"wrong magic", spoil(0, 0x20), "wrong magic"},
      {"body length past the end", withBodyLength(static_cast<uint32_t>(sound.size())), "exceeds"},
      {"body length that would wrap", withBodyLength(0xFFFFFFF8u), "exceeds"},
      {"wrong checksum", spoil(4, 0x01), "checksum"},
      {"plaintext changed", spoil(12 + h + 3, 0x04), "checksum"},
      {"header length below the range", withHeaderLength(PULIB::kMinHeaderLength - 1), "header"},
      {"header length above the range", withHeaderLength(PULIB::kMaxHeaderLength + 1), "header"},
      {"wrong check byte", spoil(12 + h - 1, 0x01), "header"},
      {"no plaintext", withoutPlaintext(), "empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Collects the log records of this case only, so that log.Has checks the error this case
    // raised.
    zvxtest::LogCapture log;
    zvxtest::WriteHostFile(HostFile(), c.bytes);
    std::string text = "unchanged";
    EXPECT_FALSE(file_.Read(text, true));
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(zvxtest::ReadHostFile(HostFile()), c.bytes) << "the file is left as it was";

    PULIB::CByteBuffer out;
    // Pre-filling the output shows that a refused decode leaves it untouched.
    ASSERT_TRUE(out.Resize(3, 'x'));
    EXPECT_FALSE(file_.Decode(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                              static_cast<uint32_t>(c.bytes.size()), out));
    EXPECT_EQ(ToString(out), "xxx");
    EXPECT_TRUE(log.Has(timber::kError, c.logged)) << "no error record holding \"" << c.logged << "\"";
  }
}

TEST_F(EncryptedFileTest, ReadCutsAtTheFirstZeroByteAndRefusesAnEmptyFile) {
  // The zero sits at index 2. The plain write keeps all five bytes, but Read hands back only "ab".
  const std::string withZero("ab\0cd", 5);
  ASSERT_TRUE(file_.Write(withZero, true));
  std::string text;
  ASSERT_TRUE(file_.Read(text, true));
  EXPECT_EQ(text, "ab");
  ASSERT_TRUE(file_.Write(withZero, false));
  EXPECT_EQ(zvxtest::ReadHostFile(HostFile()), withZero);
  ASSERT_TRUE(file_.Read(text, false));
  EXPECT_EQ(text, "ab");

  // An empty file is refused in both modes, and the string keeps its old value.
  zvxtest::WriteHostFile(HostFile(), "");
  text = "kept";
  EXPECT_FALSE(file_.Read(text, false));
  EXPECT_FALSE(file_.Read(text, true));
  EXPECT_EQ(text, "kept");
  EXPECT_FALSE(TestFile(root_.windowsPath(L"C:\\data\\missing.dat")).Read(text, false));
  // An empty path fails just like a missing file.
  EXPECT_FALSE(TestFile(L"").Read(text, false));
}

TEST_F(EncryptedFileTest, PlainWriteReplacesTheFileWhole) {
  ASSERT_TRUE(file_.Write("a much longer first content", false));
  ASSERT_TRUE(file_.Write("short", false));
  EXPECT_EQ(zvxtest::ReadHostFile(HostFile()), "short");
  // Only file.dat remains, so no temporary or side file is left beside it.
  EXPECT_EQ(Entries(root_.driveC() + "/data"), std::vector<std::string>{"file.dat"});
}

TEST_F(EncryptedFileTest, FailedWritesKeepThePreviousFile) {
#ifdef _WIN32
  GTEST_SKIP() << "no file size limit to refuse the bytes part-way on Windows";
#else
  ASSERT_TRUE(file_.Write("previous content", true));
  const std::string previous = zvxtest::ReadHostFile(HostFile());

  // The file system refuses the bytes part-way: a file size limit below the new container's size.
  struct sigaction ignore {};
  struct sigaction saved {};
  ignore.sa_handler = SIG_IGN;
  // SIGXFSZ is ignored so that passing the size limit makes the write fail with an error instead
  // of ending the process.
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &saved), 0);
  rlimit savedLimit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &savedLimit), 0);
  rlimit small = savedLimit;
  // 4096 bytes is well below the container of 64 KiB + 268 bytes, so the write is cut part-way.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = file_.Write(RandomText(64 * 1024, 7), true);
  // The limit is restored before any assertion on the result, so a failure here cannot leave later
  // tests limited.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &savedLimit), 0);
  ::sigaction(SIGXFSZ, &saved, nullptr);

  EXPECT_FALSE(written);
  // The old container must still be whole and readable after the cut-off write.
  EXPECT_EQ(zvxtest::ReadHostFile(HostFile()), previous);
  EXPECT_EQ(Entries(root_.driveC() + "/data"), std::vector<std::string>{"file.dat"})
      << "no temporary file left";
  std::string text;
  ASSERT_TRUE(file_.Read(text, true));
  EXPECT_EQ(text, "previous content");
#endif
}

TEST_F(EncryptedFileTest, WritesToAFolderOrIntoAMissingFolderFail) {
  ASSERT_TRUE(file_.Write("previous content", true));
  // A folder under the target file's name makes that write's destination a directory.
  std::filesystem::create_directories(root_.driveC() + "/data/folder.dat");
  EXPECT_FALSE(TestFile(root_.windowsPath(L"C:\\data\\folder.dat")).Write("text", true));
  EXPECT_FALSE(TestFile(root_.windowsPath(L"C:\\missing\\file.dat")).Write("text", true));
  // The missing parent folder is not created by Write.
  EXPECT_FALSE(zvxtest::HostExists(root_.driveC() + "/missing"));
  EXPECT_EQ(Entries(root_.driveC() + "/data"), (std::vector<std::string>{"file.dat", "folder.dat"}));
}

TEST(ContainerKeying, BuffersRefuseMissingPointersAndPassEmptyInput) {
  uint8_t src[4] = {1, 2, 3, 4};
  // 32 bytes is enough room for the 4-byte input plus any header drawn here.
  uint8_t dst[32] = {};
  uint32_t out = 99;
  EXPECT_FALSE(PULIB::EncryptBuffer(nullptr, 4, dst, out));
  EXPECT_FALSE(PULIB::EncryptBuffer(src, 4, nullptr, out));
  EXPECT_TRUE(PULIB::EncryptBuffer(src, 0, dst, out));
  EXPECT_EQ(out, 0u);
  out = 99;
  EXPECT_FALSE(PULIB::DecryptBuffer(nullptr, 4, dst, out));
  // DecryptBuffer clears the output length even when it refuses its input.
  EXPECT_EQ(out, 0u);
  out = 99;
  EXPECT_TRUE(PULIB::DecryptBuffer(src, 0, dst, out));
  EXPECT_EQ(out, 0u);

  // The header length is drawn anew: every length of the range turns up.
  std::vector<bool> seen(256, false);
  // Each round trip must give back the four input bytes, whichever H was drawn.
  for (int i = 0; i < 400; ++i) {
    ASSERT_TRUE(PULIB::EncryptBuffer(src, 4, dst, out));
    // seen has 256 slots, so any decoded byte value indexes it safely.
    seen[dst[0] ^ PULIB::ContainerCipherTable()[0]] = true;
    uint8_t back[32] = {};
    uint32_t backLength = 0;
    ASSERT_TRUE(PULIB::DecryptBuffer(dst, out, back, backLength));
    ASSERT_EQ(backLength, 4u);
    EXPECT_EQ(std::memcmp(back, src, 4), 0);
  }
  for (int h = PULIB::kMinHeaderLength; h <= PULIB::kMaxHeaderLength; ++h) EXPECT_TRUE(seen[h]) << h;
}
}  // namespace
