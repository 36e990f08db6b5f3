/*
 * Pins the session cipher to fixed byte vectors and to a second, slow model of its keystream. Each
 * 8-byte keystream block is a hash over key, direction, counter and block number; Seal encrypts in
 * place and appends an 8-byte tag, and Open checks the tag and decrypts. Both move the counter on
 * by one when they succeed, so sender and receiver must start at the same value and handle
 * messages in the same order. A cipher that was not set up, or was reset, passes bytes through
 * unchanged.
 */
#include "net/session_cipher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/hex.h"
#include "core/sha256.h"
#include "qlm/profile.h"

namespace {

// Test-only values, so the vectors below hold for every server profile. The expected bytes
// were worked out with a separate script that follows the construction byte by byte.
constexpr std::uint64_t kTestFnvInit = 0xcbf29ce484222325ull;
// Eight different bytes, so a wrong byte order in the block input would change the vectors.
constexpr std::uint64_t kTestCounter = 0x0102030405060708ull;

qlm::SessionCipher::Key TestKey() {
  qlm::SessionCipher::Key key;
  // Key byte i has the value i, so a swapped or skipped key byte changes the hash.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  return key;
}

// Replaces the profile's initial value, which a cipher otherwise uses by default, and starts at
// the given counter.
qlm::SessionCipher TestCipher(std::uint8_t direction, std::uint64_t counter = 0) {
  qlm::SessionCipher cipher;
  cipher.SetFnvInitialValue(kTestFnvInit);
  cipher.Setup(TestKey(), direction, counter);
  return cipher;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  return qlm::HexEncode(bytes.data(), bytes.size());
}

// A deliberately naive model: the whole 49-byte block input is built and hashed for every
// block, and the tag input is concatenated before hashing.
std::uint64_t ModelFnv(std::uint64_t h, const std::vector<std::uint8_t>& data) {
  for (const std::uint8_t b : data) {
    // XOR comes before the multiplication, as in FNV-1a. The product wraps modulo 2^64, which is
    // part of the hash.
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

void PutLe(std::vector<std::uint8_t>& out, std::uint64_t v) {
  // Low byte first whatever the host's byte order: 0x0102 becomes 02 01 and six zeros.
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::vector<std::uint8_t> ModelKeystream(std::uint64_t init, std::uint8_t direction, std::uint64_t counter,
                                         std::size_t length) {
  const qlm::SessionCipher::Key key = TestKey();
  std::vector<std::uint8_t> out;
  // The block number starts at 0 for each message. 33 bytes take five blocks, the last of which
  // gives one byte.
  for (std::uint64_t block = 0; out.size() < length; ++block) {
    std::vector<std::uint8_t> k(key.begin(), key.end());
    k.push_back(direction);
    PutLe(k, counter);
    PutLe(k, block);
    std::uint64_t h = ModelFnv(init, k);
    // Multiplication carries differences only towards higher bits; the right shifts bring them
    // back down, so the low bytes of a block depend on the whole hash too.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    for (int j = 0; j < 8 && out.size() < length; ++j) out.push_back(static_cast<std::uint8_t>(h >> (8 * j)));
  }
  return out;
}

TEST(CipherTest, KeystreamVectorsOverShortLengths) {
  // Keystream over zeros is the keystream itself; each length uses only the front of the
  // last block and leaves the bytes after it alone.
  const std::string nine = "128167f160716781d4";
  for (const std::size_t length : {0u, 1u, 7u, 8u, 9u}) {
    SCOPED_TRACE(length);
    const qlm::SessionCipher cipher = TestCipher(0x5A);
    // The four extra bytes are guards: they must still be zero after a length that ends inside a
    // block.
    std::vector<std::uint8_t> buffer(length + 4, 0);
    cipher.ApplyKeystream(buffer.data(), length, kTestCounter);
    EXPECT_EQ(Hex({buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length)}),
              nine.substr(0, 2 * length));
    EXPECT_EQ(Hex({buffer.end() - 4, buffer.end()}), "00000000");
  }
}

TEST(CipherTest, KeystreamOverTheLargestMessage) {
  const qlm::SessionCipher cipher = TestCipher(0x5A);
  // 61440 bytes are 7680 blocks, so the block number outgrows one byte. The result is compared by
  // its SHA-256 to avoid a literal of that size.
  std::vector<std::uint8_t> buffer(61440, 0);
  cipher.ApplyKeystream(buffer.data(), buffer.size(), kTestCounter);
  EXPECT_EQ(qlm::HexEncode(qlm::Sha256::Hash(buffer.data(), buffer.size()).data(), 32),
            "85143d80b4bdfa699fb18bb28e53738e070e562df5e88355a5fabbb504d89394");
  // Applying it again restores the zeros: the keystream is its own inverse.
  cipher.ApplyKeystream(buffer.data(), buffer.size(), kTestCounter);
  EXPECT_EQ(buffer, std::vector<std::uint8_t>(61440, 0));
}

TEST(CipherTest, KeystreamDependsOnDirectionAndCounter) {
  const qlm::SessionCipher a = TestCipher(0xA5);
  std::vector<std::uint8_t> buffer(9, 0);
  a.ApplyKeystream(buffer.data(), buffer.size(), 0);
  EXPECT_EQ(Hex(buffer), "b4e090ba70febe2291");
  std::vector<std::uint8_t> other(9, 0);
  // The cipher is const and its own counter stays at 0, so the counter argument alone makes the
  // difference.
  a.ApplyKeystream(other.data(), other.size(), 1);
  EXPECT_NE(other, buffer);
}

TEST(CipherTest, TagVectorsLeaveTheDirectionOut) {
  const std::vector<std::uint8_t> hello = {'h', 'e', 'l', 'l', 'o'};
  // The same tags are expected for three directions: the direction enters the keystream but not
  // the tag.
  for (const std::uint8_t direction : {0x00, 0x5A, 0xA5}) {
    const qlm::SessionCipher cipher = TestCipher(direction);
    EXPECT_EQ(cipher.Tag(hello.data(), hello.size(), 3), 0x9cbffce109812e16ull);
    // An empty message has a tag of its own, with no data pointer needed.
    EXPECT_EQ(cipher.Tag(nullptr, 0, 0), 0x5c11acdf8cadd565ull);
  }
}

TEST(CipherTest, SealVectorsUseOneCounterValuePerMessage) {
  qlm::SessionCipher cipher = TestCipher(0xA5);
  const std::string text = R"({"t":"ping"})";
  // The same text sealed at counter 0 and then at 1. Each result is 12 text bytes and 8 tag bytes,
  // so 40 hex digits.
  const char* expected[] = {"cfc2e4984adcce4bff189d37a238182d4e4533c1",
                            "c32dbff0fc66ae913c9bbb9f1f2531c6d4888616"};
  for (int i = 0; i < 2; ++i) {
    std::vector<std::uint8_t> buffer(text.begin(), text.end());
    // The caller provides the room for the tag, which Seal writes directly behind the text.
    buffer.resize(text.size() + qlm::SessionCipher::kTagSize);
    EXPECT_EQ(cipher.Seal(buffer.data(), text.size()), text.size() + 8);
    EXPECT_EQ(Hex(buffer), expected[i]);
    EXPECT_EQ(cipher.Counter(), static_cast<std::uint64_t>(i + 1));
  }
}

TEST(CipherTest, OpenReversesSealAndAdvancesTheCounter) {
  // The lengths lie around the 8-byte block edge, plus the empty message and one of many blocks.
  for (const std::size_t length : {0u, 1u, 7u, 8u, 9u, 100u}) {
    SCOPED_TRACE(length);
    qlm::SessionCipher sender = TestCipher(0x11, 41);
    qlm::SessionCipher receiver = TestCipher(0x11, 41);
    std::vector<std::uint8_t> plain(length);
    for (std::size_t i = 0; i < length; ++i) plain[i] = static_cast<std::uint8_t>(i * 7 + 3);
    std::vector<std::uint8_t> buffer = plain;
    buffer.resize(length + 8);
    ASSERT_EQ(sender.Seal(buffer.data(), length), length + 8);
    // Open takes the size with the tag and returns the size without it.
    const auto opened = receiver.Open(buffer.data(), buffer.size());
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(*opened, length);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length)),
              plain);
    EXPECT_EQ(receiver.Counter(), 42u);
  }
}

TEST(CipherTest, AnyFlippedBitFailsAndLeavesCounterAndBuffer) {
  qlm::SessionCipher sender = TestCipher(0x22);
  const std::string text = R"({"t":"pong","play":true})";
  std::vector<std::uint8_t> sealed(text.begin(), text.end());
  sealed.resize(text.size() + 8);
  sender.Seal(sealed.data(), text.size());

  for (std::size_t bit = 0; bit < sealed.size() * 8; ++bit) {
    // A new receiver for each bit, so each attempt starts at counter 0, the value the message was
    // sealed with.
    qlm::SessionCipher receiver = TestCipher(0x22);
    std::vector<std::uint8_t> damaged = sealed;
    // Bit 13, for example, is byte 1 with the mask 0x20. The loop runs through the text and the
    // tag alike.
    damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    // Open works in place, so a copy is needed to show that a refused message is left as it came.
    const std::vector<std::uint8_t> before = damaged;
    EXPECT_FALSE(receiver.Open(damaged.data(), damaged.size()).has_value()) << "bit " << bit;
    EXPECT_EQ(receiver.Counter(), 0u);
    EXPECT_EQ(damaged, before);
    // The intact message still opens afterwards: nothing was consumed.
    std::vector<std::uint8_t> intact = sealed;
    ASSERT_TRUE(receiver.Open(intact.data(), intact.size()).has_value());
  }
}

TEST(CipherTest, OpenRefusesWhatIsShorterThanATagOrFromAnotherCounter) {
  qlm::SessionCipher receiver = TestCipher(0x33);
  std::vector<std::uint8_t> shortData(7, 0);
  // Lengths 0 to 7 cannot hold a tag and must be refused without a counter step.
  for (std::size_t n = 0; n < 8; ++n) EXPECT_FALSE(receiver.Open(shortData.data(), n).has_value());

  qlm::SessionCipher sender = TestCipher(0x33, 5);
  // Two bytes of text and eight for the tag.
  std::vector<std::uint8_t> buffer = {'{', '}', 0, 0, 0, 0, 0, 0, 0, 0};
  sender.Seal(buffer.data(), 2);
  EXPECT_FALSE(receiver.Open(buffer.data(), buffer.size()).has_value());  // receiver expects 0, got 5
  EXPECT_EQ(receiver.Counter(), 0u);
}

TEST(CipherTest, DisabledStatePassesThrough) {
  qlm::SessionCipher cipher;
  std::vector<std::uint8_t> buffer = {'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0};
  // Without a key no tag is added: the length stays 3 and the counter does not move.
  EXPECT_EQ(cipher.Seal(buffer.data(), 3), 3u);
  EXPECT_EQ(buffer[0], 'a');
  ASSERT_TRUE(cipher.Open(buffer.data(), 3).has_value());
  // A second Open of the same bytes succeeds because pass-through neither changes the buffer nor
  // uses up a counter value.
  EXPECT_EQ(*cipher.Open(buffer.data(), 3), 3u);
  EXPECT_EQ(cipher.Counter(), 0u);

  // Reset turns an enabled state back into pass-through.
  qlm::SessionCipher enabled = TestCipher(1, 9);
  enabled.Reset();
  EXPECT_FALSE(enabled.Enabled());
  EXPECT_EQ(enabled.Counter(), 0u);
  EXPECT_EQ(enabled.Seal(buffer.data(), 3), 3u);
}

TEST(CipherTest, ProductionStateMatchesTheModelWithTheProfileValue) {
  // The default initial value is the profile's; checked against the naive model over
  // lengths around block edges and several counters, including one that wraps.
  for (const std::uint64_t counter : {0ull, 1ull, 0xffffffffull, 0xffffffffffffffffull}) {
    // Up to four whole blocks and one byte of a fifth.
    for (std::size_t length = 0; length <= 33; ++length) {
      // Built without TestCipher, which would replace the initial value that is under test here.
      qlm::SessionCipher cipher;
      cipher.Setup(TestKey(), qlm::profile::kCipherSendDirection, counter);
      std::vector<std::uint8_t> buffer(length, 0);
      cipher.ApplyKeystream(buffer.data(), length, counter);
      ASSERT_EQ(buffer, ModelKeystream(qlm::profile::kCipherFnvInitialValue,
                                       qlm::profile::kCipherSendDirection, counter, length))
          << counter << " " << length;
    }
  }
  qlm::SessionCipher wrapping = TestCipher(0, 0xffffffffffffffffull);
  std::vector<std::uint8_t> buffer(8, 0);
  // Even an empty message uses up a counter value, and the 8-byte buffer holds just its tag. The
  // step from the largest 64-bit value wraps to 0.
  wrapping.Seal(buffer.data(), 0);
  EXPECT_EQ(wrapping.Counter(), 0u);
}

}  // namespace
