/*
 * Checks the native digest helpers against known hex results. Each algorithm is run once in a
 * single DigestOf call and once fed piece by piece to a Digest object. HmacOf with SHA-256 is
 * checked separately. A Digest takes update calls and then one finish; a second finish fails.
 */
#include "native/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using native::DigestAlgorithm;

TEST(NativeDigest, KnownDigestsWholeAndInPieces) {
  const std::string million(1000000, 'a');
  const struct {
    DigestAlgorithm algorithm;
    std::string data;
    const char* hex;
  } cases[] = {
      {DigestAlgorithm::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {DigestAlgorithm::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {DigestAlgorithm::Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {DigestAlgorithm::Sha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {DigestAlgorithm::Sha256, million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(native::HexOf(native::DigestOf(c.algorithm, c.data)), c.hex) << c.hex;
    // Fed in uneven pieces, the digest is the same.
    native::Digest digest(c.algorithm);
    // Piece sizes are 1, 4, 13, 40 and so on (each is three times the last plus one), and min
    // clips the final piece. For "abc", "a" goes first and then the 4 is clipped to 2 for "bc".
    // Empty data skips the loop, so finish runs with no update.
    for (size_t at = 0, piece = 1; at < c.data.size(); at += piece, piece = piece * 3 + 1)
      ASSERT_TRUE(digest.update(c.data.data() + at, std::min(piece, c.data.size() - at)));
    std::string bytes;
    ASSERT_TRUE(digest.finish(bytes));
    EXPECT_EQ(native::HexOf(bytes), c.hex);
    EXPECT_FALSE(digest.finish(bytes)) << "a finished digest is used up";
  }
}

TEST(NativeDigest, HmacSha256) {
  const struct {
    std::string key;
    std::string data;
    const char* hex;
  } cases[] = {
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(native::HexOf(native::HmacOf(DigestAlgorithm::Sha256, c.key, c.data)), c.hex) << c.data;
}
}  // namespace
