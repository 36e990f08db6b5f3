// The platform's cryptography against published vectors and a signature made by openssl.
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/hex.h"
#include "core/hmac.h"
#include "core/sha256.h"
#include "qlm/profile.h"
#include "unit/support/test_bytes.h"

namespace qlm {
namespace {

using test::Unhex;

std::string Hex(const std::uint8_t* p, std::size_t n) {
  return HexEncode(p, n);
}

TEST(CryptoHash, Sha256OverRangesIsTheHashOfTheirConcatenation) {
  std::uint8_t out[32];
  ASSERT_TRUE(crypto::Sha256({"a", "", "bc"}, out));
  EXPECT_EQ(Hex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  ASSERT_TRUE(crypto::Sha256({}, out));
  EXPECT_EQ(Hex(out, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  std::string big(1 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(
      crypto::Sha256({std::string_view(big).substr(0, 1000), std::string_view(big).substr(1000)}, out));
  const Sha256Digest ours = Sha256::Hash(big);
  EXPECT_EQ(Hex(out, 32), HexEncode(ours.data(), ours.size()));
}

TEST(CryptoHash, HmacSha256MatchesRfc4231) {
  std::uint8_t out[32];
  // Test case 2, with the message split over ranges.
  ASSERT_TRUE(crypto::HmacSha256("Jefe", {"what do ya want ", "for nothing?"}, out));
  EXPECT_EQ(Hex(out, 32), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // Test case 6: a key longer than the block is hashed first.
  const std::string key(131, '\xaa');
  ASSERT_TRUE(crypto::HmacSha256(key, {"Test Using Larger Than Block-Size Key - Hash Key First"}, out));
  EXPECT_EQ(Hex(out, 32), "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  // Agrees with the launcher's own implementation, also for an empty key.
  ASSERT_TRUE(crypto::HmacSha256("", {"message"}, out));
  const Sha256Digest ours = HmacSha256("", "message");
  EXPECT_EQ(Hex(out, 32), HexEncode(ours.data(), ours.size()));
}

TEST(CryptoAes, DecryptsTheNistCbcVectorAndStripsPadding) {
  // NIST SP 800-38A, F.2.5/F.2.6 (CBC-AES256), all four blocks.
  const std::string key = Unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  const std::string iv = Unhex("000102030405060708090a0b0c0d0e0f");
  const std::string plain = Unhex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
      "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  const std::string cipherBlocks = Unhex(
      "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
      "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
  std::string cipher;
  ASSERT_TRUE(crypto::Aes256CbcEncrypt(key, iv, plain, cipher));
  ASSERT_EQ(cipher.size(), 80u);  // a whole block of padding follows
  EXPECT_EQ(HexEncode(cipher.substr(0, 64)), HexEncode(cipherBlocks));
  std::string back;
  ASSERT_TRUE(crypto::Aes256CbcDecrypt(key, iv, cipher, back));
  EXPECT_EQ(back, plain);

  for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 1000u}) {
    const std::string text(n, 'q');
    ASSERT_TRUE(crypto::Aes256CbcEncrypt(key, iv, text, cipher));
    EXPECT_EQ(cipher.size(), (n / 16 + 1) * 16);
    ASSERT_TRUE(crypto::Aes256CbcDecrypt(key, iv, cipher, back));
    EXPECT_EQ(back, text);
  }
}

TEST(CryptoAes, RefusesBadSizesAndBadPadding) {
  const std::string key(32, 'k');
  const std::string iv(16, 'i');
  std::string cipher;
  ASSERT_TRUE(crypto::Aes256CbcEncrypt(key, iv, "some secret text", cipher));
  std::string out = "stale";
  EXPECT_FALSE(crypto::Aes256CbcDecrypt(key, iv, "", out));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(crypto::Aes256CbcDecrypt(key, iv, cipher.substr(0, 20), out));
  EXPECT_FALSE(crypto::Aes256CbcDecrypt(key.substr(0, 16), iv, cipher, out));
  EXPECT_FALSE(crypto::Aes256CbcDecrypt(key, iv.substr(0, 8), cipher, out));
  // Decrypting under another key leaves padding that does not check out (almost always; this
  // key and text are fixed, so the outcome is too).
  EXPECT_FALSE(crypto::Aes256CbcDecrypt(std::string(32, 'x'), iv, cipher, out));
  EXPECT_TRUE(out.empty());
}

// Signed with profile/dev-update-signing.pem by "openssl dgst -sha256 -sign", turned into r || s.
constexpr char kSignedMessage[] = "quilmora signed statement test";
constexpr char kSignature[] =
    "0BCAD3F8976804559E59F71075962A4F4B4A7EC3DB52FB075AD7DD4FC5439435"
    "8414746C139F06DA2DD4F0C22A55C7FE660B3BD642A86FD94905ED3A21BF6C49";
constexpr char kDevPublicKey[] =
    "04d143a5a9d31d0f06f5d4763e00f4275187b8c70ab43e1d33d08a348be3ae5e7ffb1d150a6b78fe9da5b4ae85102d238fcecec2"
    "64920333bde6ad80b108231dcc";

TEST(CryptoEcdsa, VerifiesASignatureMadeByOpenssl) {
  const std::string key = Unhex(kDevPublicKey);
  const std::string signature = Unhex(kSignature);
  EXPECT_TRUE(crypto::EcdsaP256Verify(key, kSignedMessage, signature));

  std::string message = kSignedMessage;
  message[0] = 'Q';
  EXPECT_FALSE(crypto::EcdsaP256Verify(key, message, signature));
  for (std::size_t at : {0u, 31u, 32u, 63u}) {
    std::string bad = signature;
    bad[at] = static_cast<char>(bad[at] ^ 1);
    EXPECT_FALSE(crypto::EcdsaP256Verify(key, kSignedMessage, bad)) << at;
  }
  EXPECT_FALSE(crypto::EcdsaP256Verify(key, kSignedMessage, signature.substr(0, 63)));
  EXPECT_FALSE(crypto::EcdsaP256Verify(key, kSignedMessage, std::string(64, '\0')));
  // Another point on the curve (the generator) does not verify it, and a point off the curve
  // or in another encoding is refused outright.
  const std::string generator = Unhex(
      "046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
      "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
  EXPECT_FALSE(crypto::EcdsaP256Verify(generator, kSignedMessage, signature));
  std::string offCurve = key;
  offCurve[64] = static_cast<char>(offCurve[64] ^ 1);
  EXPECT_FALSE(crypto::EcdsaP256Verify(offCurve, kSignedMessage, signature));
  std::string compressed = key;
  compressed[0] = 0x02;
  EXPECT_FALSE(crypto::EcdsaP256Verify(compressed, kSignedMessage, signature));
}

TEST(CryptoEcdsa, TheDevelopmentProfileCarriesTheDevelopmentKey) {
  const std::string key(reinterpret_cast<const char*>(profile::kUpdateSigningPublicKey), 65);
  if (std::string(profile::kName) != "dev") GTEST_SKIP() << "built for another profile";
  EXPECT_EQ(HexEncode(key), kDevPublicKey);
  EXPECT_TRUE(crypto::EcdsaP256Verify(key, kSignedMessage, Unhex(kSignature)));
}

TEST(CryptoWipe, SecureZeroClearsEveryByte) {
  char buffer[37];
  std::memset(buffer, 0x5a, sizeof buffer);
  crypto::SecureZero(buffer, sizeof buffer);
  for (char c : buffer) EXPECT_EQ(c, 0);
  crypto::SecureZero(nullptr, 0);
}

}  // namespace
}  // namespace qlm
