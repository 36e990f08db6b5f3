/*
 * Creates P-256 keys and signs messages with ECDSA over SHA-256, passing keys and signatures as
 * strings. Private keys travel as PEM and are parsed anew for each call; public keys are the raw
 * 65-byte uncompressed point. Signatures leave as 64 fixed bytes instead of OpenSSL's DER form.
 */
#include "platform/signing.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace qlm::signing {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Returns null for text that does not parse, for keys that are not EC and for EC keys on another
// curve, so callers only test the pointer. OpenSSL names P-256 "prime256v1".
Key ReadPrivate(std::string_view pem) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return nullptr;
  Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) return nullptr;
  char group[64] = {};
  std::size_t n = 0;
  if (EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &n) != 1 ||
      std::string_view(group, n) != "prime256v1")
    return nullptr;
  return key;
}

// Asks for the uncompressed form first, since the exported bytes follow the key's own setting: one
// format byte plus two 32-byte coordinates makes 65.
bool Point(EVP_PKEY* key, std::string& publicKey) {
  unsigned char buffer[65];
  std::size_t n = 0;
  if (EVP_PKEY_set_utf8_string_param(key, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "uncompressed") != 1 ||
      EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, buffer, sizeof buffer, &n) != 1 || n != 65)
    return false;
  publicKey.assign(reinterpret_cast<const char*>(buffer), n);
  return true;
}

}  // namespace

bool GenerateKey(std::string& privatePem, std::string& publicKey) {
  Key key(EVP_EC_gen("P-256"));
  if (!key || !Point(key.get(), publicKey)) return false;
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) return false;
  char* data = nullptr;
  // The bytes still belong to the BIO, so they are copied out before it is freed on return.
  const long n = BIO_get_mem_data(bio.get(), &data);
  if (n <= 0) return false;
  privatePem.assign(data, static_cast<std::size_t>(n));
  return true;
}

bool PublicKeyOf(std::string_view privatePem, std::string& publicKey) {
  Key key = ReadPrivate(privatePem);
  return key && Point(key.get(), publicKey);
}

bool Sign(std::string_view privatePem, std::string_view message, std::string& signature) {
  Key key = ReadPrivate(privatePem);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::size_t derLength = 0;
  // With a null output this call only reports an upper bound for the DER length; the second call
  // signs and stores the real length.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &derLength, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1)
    return false;
  std::string der(derLength, '\0');
  auto* d = reinterpret_cast<unsigned char*>(der.data());
  if (EVP_DigestSign(ctx.get(), d, &derLength, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1)
    return false;
  const unsigned char* p = d;
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(derLength));
  if (!sig) return false;
  unsigned char raw[64];
  const BIGNUM* r = nullptr;
  const BIGNUM* s = nullptr;
  ECDSA_SIG_get0(sig, &r, &s);
  // Each number is left-padded to 32 bytes: an r of 31 bytes gets one leading zero, so s starts at
  // byte 32 whatever the values.
  const bool ok = BN_bn2binpad(r, raw, 32) == 32 && BN_bn2binpad(s, raw + 32, 32) == 32;
  ECDSA_SIG_free(sig);
  if (ok) signature.assign(reinterpret_cast<const char*>(raw), 64);
  return ok;
}

}  // namespace qlm::signing
