/*
 * Implements the launcher's hashing, message authentication, AES and signature checks on OpenSSL's
 * EVP interface. Each operation builds its own context, runs it and frees it, so calls share no
 * changing state and need no order among themselves. Results come back through a bool, and a
 * failure inside OpenSSL gives the same false as input of the wrong size. The two public AES calls
 * are one helper run in opposite directions.
 */
#include "platform/crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>
#include <vector>

namespace qlm::crypto {

namespace {

// These deleters let unique_ptr free each OpenSSL object on every early return.
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct MacFree {
  void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
};
struct MacCtxFree {
  void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

// The pointer stays valid only as long as the bytes the view refers to.
const unsigned char* U(Bytes b) {
  return reinterpret_cast<const unsigned char*>(b.data());
}

// CBC with OpenSSL's default PKCS#7 padding. The output is cleared first, so input must not refer
// to its storage; it stays empty on failure.
bool AesCbc(bool encrypt, Bytes key, Bytes iv, Bytes input, std::string& output) {
  output.clear();
  if (key.size() != 32 || iv.size() != 16) return false;
  // Padding always adds 1 to 16 bytes, so a ciphertext is never empty and is a whole number of
  // blocks.
  if (!encrypt && (input.empty() || input.size() % 16 != 0)) return false;
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, U(key), U(iv), encrypt ? 1 : 0) != 1)
    return false;
  // Room for one block of padding: 20 bytes encrypt to 32, and 32 bytes to 48.
  std::string out(input.size() + 16, '\0');
  int n1 = 0;
  int n2 = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_CipherUpdate(ctx.get(), o, &n1, U(input), static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), o + n1, &n2) != 1) {
    // A failed decryption may already have written plaintext here, so it is wiped before the
    // buffer is freed.
    SecureZero(out.data(), out.size());
    return false;
  }
  out.resize(static_cast<std::size_t>(n1 + n2));
  output = std::move(out);
  return true;
}

}  // namespace

// OPENSSL_cleanse is not optimised away, as a memset just before a free can be.
void SecureZero(void* data, std::size_t length) {
  if (length) OPENSSL_cleanse(data, length);
}

// Hashes the ranges as one run of bytes: "ab", "c" gives the same digest as "abc". On false, out
// must not be used.
bool Sha256(std::initializer_list<Bytes> ranges, std::uint8_t out[32]) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return false;
  for (Bytes r : ranges)
    if (!r.empty() && EVP_DigestUpdate(ctx.get(), r.data(), r.size()) != 1) return false;
  unsigned int n = 0;
  return EVP_DigestFinal_ex(ctx.get(), out, &n) == 1 && n == 32;
}

bool HmacSha256(Bytes key, std::initializer_list<Bytes> ranges, std::uint8_t out[32]) {
  std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  if (!mac) return false;
  std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(mac.get()));
  char digest[] = "SHA256";
  // Length 0 makes OpenSSL measure the string itself.
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_END};
  // An empty key is legal for HMAC; hand OpenSSL a valid pointer for it.
  static const unsigned char kNoKey = 0;
  if (!ctx || EVP_MAC_init(ctx.get(), key.empty() ? &kNoKey : U(key), key.size(), params) != 1) return false;
  for (Bytes r : ranges)
    if (!r.empty() && EVP_MAC_update(ctx.get(), U(r), r.size()) != 1) return false;
  std::size_t n = 0;
  return EVP_MAC_final(ctx.get(), out, &n, 32) == 1 && n == 32;
}

bool Aes256CbcDecrypt(Bytes key, Bytes iv, Bytes ciphertext, std::string& plaintext) {
  return AesCbc(false, key, iv, ciphertext, plaintext);
}

bool Aes256CbcEncrypt(Bytes key, Bytes iv, Bytes plaintext, std::string& ciphertext) {
  return AesCbc(true, key, iv, plaintext, ciphertext);
}

bool EcdsaP256Verify(Bytes publicKey, Bytes message, Bytes signature) {
  // An uncompressed point is 0x04, then 32 bytes each of x and y: 65 in all. The signature is r
  // and s, 32 big-endian bytes each.
  if (publicKey.size() != 65 || publicKey[0] != 0x04 || signature.size() != 64) return false;
  char group[] = "prime256v1";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
                         OSSL_PARAM_construct_octet_string(
                             OSSL_PKEY_PARAM_PUB_KEY, const_cast<char*>(publicKey.data()), publicKey.size()),
                         OSSL_PARAM_END};
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> build(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!build || EVP_PKEY_fromdata_init(build.get()) != 1 ||
      EVP_PKEY_fromdata(build.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) != 1)
    return false;
  std::unique_ptr<EVP_PKEY, PkeyFree> key(raw);

  // OpenSSL takes the DER form of (r, s).
  ECDSA_SIG* sig = ECDSA_SIG_new();
  if (!sig) return false;
  BIGNUM* r = BN_bin2bn(U(signature), 32, nullptr);
  BIGNUM* s = BN_bin2bn(U(signature) + 32, 32, nullptr);
  // Once set0 succeeds, sig owns r and s; until then they must be freed separately. BN_free
  // accepts null.
  if (!r || !s || ECDSA_SIG_set0(sig, r, s) != 1) {
    BN_free(r);
    BN_free(s);
    ECDSA_SIG_free(sig);
    return false;
  }
  // With der null, i2d allocates the buffer, which OPENSSL_free below must release.
  unsigned char* der = nullptr;
  const int derLength = i2d_ECDSA_SIG(sig, &der);
  ECDSA_SIG_free(sig);
  if (derLength <= 0) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // Only 1 means a valid signature; a mismatch gives 0 and errors can be negative, so a plain
  // truth test would be wrong.
  const bool ok =
      ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
      EVP_DigestVerify(ctx.get(), der, static_cast<std::size_t>(derLength), U(message), message.size()) == 1;
  OPENSSL_free(der);
  return ok;
}

bool SystemLznt1Available() {
  return false;
}

// Always fails, reporting 0 bytes produced and leaving the output string untouched.
bool SystemLznt1Decompress(Bytes, std::string&, std::size_t& produced) {
  produced = 0;
  return false;
}

}  // namespace qlm::crypto
