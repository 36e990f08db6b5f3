/*
 * Checks HmacSha256 against the RFC 4231 vectors and the HMAC rules for preparing a key. Hex turns
 * each digest into lower-case text to match the published form, and Bytes builds keys and messages
 * of one repeated byte. The last test needs no published value: it compares pairs of MACs that
 * must agree or differ depending on whether the key was hashed, used whole or padded.
 */
#include "core/hmac.h"

#include <gtest/gtest.h>

#include <string>

#include "core/hex.h"

namespace {

std::string Hex(const qlm::Sha256Digest& digest) {
  return qlm::HexEncode(digest.data(), digest.size());
}

std::string Bytes(std::size_t count, char value) {
  return std::string(count, value);
}

TEST(HmacSha256, MatchesRfc4231TestCases) {
  std::string counting;  // 0x01 .. 0x19
  for (int i = 1; i <= 25; ++i) counting.push_back(static_cast<char>(i));
  struct Case {
    const char* name;
    std::string key;
    std::string data;
    const char* mac;
  };
  const Case cases[] = {
      {"1", Bytes(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"2", "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"3", Bytes(20, '\xaa'), Bytes(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {"4", counting, Bytes(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {"6", Bytes(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"7", Bytes(131, '\xaa'),
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs "
       "to "
       "be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  // The MACs are written in lower case because the comparison is on text, and the case name tells
  // which row failed.
  for (const Case& c : cases) EXPECT_EQ(Hex(qlm::HmacSha256(c.key, c.data)), c.mac) << "test case " << c.name;

  // Test case 5 publishes only the first 128 bits.
  EXPECT_EQ(Hex(qlm::HmacSha256(Bytes(20, '\x0c'), "Test With Truncation")).substr(0, 32),
            "a3b6167473100ee06e0c796c2955552b");
}

TEST(HmacSha256, AcceptsAnEmptyKey) {
  // An empty key is padded to a full block of zeros, so it still gives a fixed, defined MAC.
  EXPECT_EQ(Hex(qlm::HmacSha256("", "")), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
  EXPECT_EQ(Hex(qlm::HmacSha256("", "The quick brown fox jumps over the lazy dog")),
            "fb011e6154a19b9a4c767373c305275a5a69e8b68b0b4c9200c383dced19a416");
}

TEST(HmacSha256, HashesOnlyKeysLongerThanTheBlock) {
  // A 65-byte key is replaced by its digest; a 64-byte one is used as it is.
  const std::string message = "nonce-0123456789";
  // 65 is the first length above the 64-byte block of SHA-256.
  const std::string longKey = Bytes(65, 'k');
  const qlm::Sha256Digest longDigest = qlm::Sha256::Hash(longKey);
  // The key is built from iterators so that a zero byte inside the digest does not shorten it.
  EXPECT_EQ(qlm::HmacSha256(longKey, message),
            qlm::HmacSha256(std::string(longDigest.begin(), longDigest.end()), message));

  const std::string blockKey = Bytes(64, 'k');
  const qlm::Sha256Digest blockDigest = qlm::Sha256::Hash(blockKey);
  // At exactly 64 bytes the two MACs must differ; hashing keys from 64 bytes upward would make
  // them equal and fail here.
  EXPECT_NE(qlm::HmacSha256(blockKey, message),
            qlm::HmacSha256(std::string(blockDigest.begin(), blockDigest.end()), message));
  // Zero padding: a short key and the same key with trailing zeros up to the block agree.
  EXPECT_EQ(qlm::HmacSha256("secret", message),
            qlm::HmacSha256(std::string("secret") + Bytes(58, '\0'), message));
}

}  // namespace
