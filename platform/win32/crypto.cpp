/*
 * Wraps Windows CNG for SHA-256, HMAC-SHA-256, AES-256-CBC and ECDSA P-256 verification, and
 * borrows the LZNT1 decompressor of ntdll. Both hash entry points run through HashRanges, both AES
 * entry points through AesCbc, and signature verification hashes its message with the same Sha256.
 * Each CNG operation opens its own algorithm provider, held by a scope object that closes it on
 * every return, so calls share no CNG state. Failures come back as a plain false, without a status
 * code.
 */
#include "platform/crypto.h"

// bcrypt.h needs the types of windows.h first.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <cstring>
#include <vector>

namespace qlm::crypto {

namespace {

// NTSTATUS keeps failure in its sign bit, so informational codes above zero count as success too.
bool Ok(NTSTATUS status) {
  return status >= 0;
}

// CNG declares its inputs non-const; use this only for buffers that the call reads.
PUCHAR U(Bytes b) {
  return reinterpret_cast<PUCHAR>(const_cast<char*>(b.data()));
}

class Algorithm {
 public:
  Algorithm(LPCWSTR id, ULONG flags) {
    // Null after a failure, so get() doubles as the success test and the destructor has nothing to
    // close.
    if (!Ok(BCryptOpenAlgorithmProvider(&handle_, id, nullptr, flags))) handle_ = nullptr;
  }
  ~Algorithm() {
    if (handle_) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  // A copy would close the same handle twice.
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// Hashes the ranges as one joined message: {"ab", "c"} and {"abc"} give the same digest. On false,
// out must not be used.
bool HashRanges(bool hmac, Bytes key, std::initializer_list<Bytes> ranges, std::uint8_t out[32]) {
  Algorithm alg(BCRYPT_SHA256_ALGORITHM, hmac ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0);
  if (!alg.get()) return false;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // An empty HMAC key still needs a valid pointer.
  UCHAR noKey = 0;
  // With no object buffer given, CNG allocates the hash object itself and BCryptDestroyHash frees
  // it.
  if (!Ok(BCryptCreateHash(alg.get(), &hash, nullptr, 0, hmac ? (key.empty() ? &noKey : U(key)) : nullptr,
                           hmac ? static_cast<ULONG>(key.size()) : 0, 0)))
    return false;
  bool ok = true;
  for (Bytes r : ranges) {
    // One call takes at most 4 GiB; ranges here are far smaller, but split to be exact.
    std::size_t at = 0;
    while (ok && at < r.size()) {
      // Steps of 1 GiB: a range of 2.5 GiB goes in as 1, 1 and 0.5.
      const ULONG n = static_cast<ULONG>(std::min<std::size_t>(r.size() - at, 0x40000000u));
      ok = Ok(BCryptHashData(hash, U(r) + at, n, 0));
      at += n;
    }
  }
  ok = ok && Ok(BCryptFinishHash(hash, out, 32, 0));
  BCryptDestroyHash(hash);
  return ok;
}

// AES-256-CBC with PKCS#7 through CNG: one call for the size, one for the data, each with a
// fresh copy of the IV (CNG updates the IV it is given).
bool AesCbc(bool encrypt, Bytes key, Bytes iv, Bytes input, std::string& output) {
  // Filled again only on full success, so each failure leaves the output empty.
  output.clear();
  if (key.size() != 32 || iv.size() != 16) return false;
  // Padded ciphertext is one or more whole blocks. Plaintext may be empty: it encrypts to 16 bytes
  // of padding.
  if (!encrypt && (input.empty() || input.size() % 16 != 0)) return false;
  Algorithm alg(BCRYPT_AES_ALGORITHM, 0);
  if (!alg.get()) return false;
  // The mode must be set before the key is generated, because the key takes it from the provider.
  if (!Ok(BCryptSetProperty(alg.get(), BCRYPT_CHAINING_MODE,
                            reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC)),
                            sizeof(BCRYPT_CHAIN_MODE_CBC), 0)))
    return false;
  DWORD objectLength = 0;
  ULONG got = 0;
  if (!Ok(BCryptGetProperty(alg.get(), BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                            sizeof objectLength, &got, 0)))
    return false;
  // CNG keeps the key's working state in this buffer, so it must outlive the key handle.
  std::vector<UCHAR> object(objectLength);
  BCRYPT_KEY_HANDLE handle = nullptr;
  if (!Ok(BCryptGenerateSymmetricKey(alg.get(), &handle, object.data(), objectLength, U(key), 32, 0)))
    return false;
  UCHAR ivCopy[16];
  std::memcpy(ivCopy, iv.data(), 16);
  ULONG size = 0;
  const ULONG inLength = static_cast<ULONG>(input.size());
  // A null output only asks for the size: 20 bytes of plaintext need 32.
  bool ok = encrypt ? Ok(BCryptEncrypt(handle, U(input), inLength, nullptr, ivCopy, 16, nullptr, 0, &size,
                                       BCRYPT_BLOCK_PADDING))
                    : Ok(BCryptDecrypt(handle, U(input), inLength, nullptr, ivCopy, 16, nullptr, 0, &size,
                                       BCRYPT_BLOCK_PADDING));
  std::string out;
  if (ok) {
    out.resize(size);
    std::memcpy(ivCopy, iv.data(), 16);
    ULONG done = 0;
    auto* o = reinterpret_cast<PUCHAR>(out.data());
    ok = encrypt ? Ok(BCryptEncrypt(handle, U(input), inLength, nullptr, ivCopy, 16, o, size, &done,
                                    BCRYPT_BLOCK_PADDING))
                 : Ok(BCryptDecrypt(handle, U(input), inLength, nullptr, ivCopy, 16, o, size, &done,
                                    BCRYPT_BLOCK_PADDING));
    if (ok) {
      // When decrypting, the size asked for can include the padding; done is the real length.
      out.resize(done);
      output = std::move(out);
    } else {
      SecureZero(out.data(), out.size());
    }
  }
  BCryptDestroyKey(handle);
  // Wiped only after the key is destroyed, since the handle uses this memory until then.
  SecureZero(object.data(), object.size());
  return ok;
}

using RtlDecompressBufferFn = LONG(WINAPI*)(USHORT, PUCHAR, ULONG, PUCHAR, ULONG, PULONG);

RtlDecompressBufferFn LookUpDecompressor() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return nullptr;
  FARPROC proc = GetProcAddress(ntdll, "RtlDecompressBuffer");
  return reinterpret_cast<RtlDecompressBufferFn>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace

// Unlike a plain memset, this is not optimised away when the buffer is never read again.
void SecureZero(void* data, std::size_t length) {
  if (length) SecureZeroMemory(data, length);
}

bool Sha256(std::initializer_list<Bytes> ranges, std::uint8_t out[32]) {
  return HashRanges(false, {}, ranges, out);
}

bool HmacSha256(Bytes key, std::initializer_list<Bytes> ranges, std::uint8_t out[32]) {
  return HashRanges(true, key, ranges, out);
}

bool Aes256CbcDecrypt(Bytes key, Bytes iv, Bytes ciphertext, std::string& plaintext) {
  return AesCbc(false, key, iv, ciphertext, plaintext);
}

bool Aes256CbcEncrypt(Bytes key, Bytes iv, Bytes plaintext, std::string& ciphertext) {
  return AesCbc(true, key, iv, plaintext, ciphertext);
}

bool EcdsaP256Verify(Bytes publicKey, Bytes message, Bytes signature) {
  // The key is an uncompressed point: 0x04, then 32 bytes each of X and Y. The signature is raw r
  // and s, 32 bytes each, not DER.
  if (publicKey.size() != 65 || publicKey[0] != 0x04 || signature.size() != 64) return false;
  std::uint8_t digest[32];
  if (!Sha256({message}, digest)) return false;
  Algorithm alg(BCRYPT_ECDSA_P256_ALGORITHM, 0);
  if (!alg.get()) return false;
  std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64);
  BCRYPT_ECCKEY_BLOB header{};
  header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
  header.cbKey = 32;
  std::memcpy(blob.data(), &header, sizeof header);
  // The blob is the header followed by X and Y, so the 0x04 prefix is skipped.
  std::memcpy(blob.data() + sizeof header, publicKey.data() + 1, 64);
  BCRYPT_KEY_HANDLE key = nullptr;
  if (!Ok(BCryptImportKeyPair(alg.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, blob.data(),
                              static_cast<ULONG>(blob.size()), 0)))
    return false;
  const bool ok = Ok(BCryptVerifySignature(key, nullptr, digest, 32, U(signature), 64, 0));
  BCryptDestroyKey(key);
  return ok;
}

bool SystemLznt1Available() {
  return LookUpDecompressor() != nullptr;
}

// The caller sizes out beforehand, and that size is the limit. It is not shrunk afterwards: only
// the first produced bytes are valid.
bool SystemLznt1Decompress(Bytes compressed, std::string& out, std::size_t& produced) {
  produced = 0;
  // Looked up once, on the first call.
  static const RtlDecompressBufferFn decompress = LookUpDecompressor();
  if (!decompress || compressed.empty() || out.empty() || compressed.size() > 0xFFFFFFFFu ||
      out.size() > 0xFFFFFFFFu)
    return false;
  ULONG final = 0;
  const LONG status = decompress(2 /* COMPRESSION_FORMAT_LZNT1 */, reinterpret_cast<PUCHAR>(out.data()),
                                 static_cast<ULONG>(out.size()), U(compressed),
                                 static_cast<ULONG>(compressed.size()), &final);
  if (status < 0) return false;
  produced = final;
  return true;
}

}  // namespace qlm::crypto
