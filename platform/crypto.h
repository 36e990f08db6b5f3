// Cryptography of the platform: AES-256-CBC decryption, SHA-256 and HMAC-SHA256 over lists of
// byte ranges, ECDSA P-256 signature checks, and the system's LZNT1 decompression. CNG and ntdll on
// Windows, OpenSSL libcrypto elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qlm::crypto {

using Bytes = std::string_view;

// SHA-256 over the concatenation of the ranges; false when the platform call failed.
bool Sha256(std::initializer_list<Bytes> ranges, std::uint8_t out[32]);
bool HmacSha256(Bytes key, std::initializer_list<Bytes> ranges, std::uint8_t out[32]);

// AES-256-CBC with PKCS#7 padding removed. key is 32 bytes, iv 16, ciphertext a positive
// multiple of 16. False (and plaintext empty) on bad sizes or bad padding.
bool Aes256CbcDecrypt(Bytes key, Bytes iv, Bytes ciphertext, std::string& plaintext);

// The encrypting direction, for the operator's tools and the tests.
bool Aes256CbcEncrypt(Bytes key, Bytes iv, Bytes plaintext, std::string& ciphertext);

// ECDSA over P-256 with SHA-256 of message. publicKey is the 65-byte uncompressed point
// (0x04 || X || Y); signature is the 64-byte raw r || s.
bool EcdsaP256Verify(Bytes publicKey, Bytes message, Bytes signature);

// The system's LZNT1 decompressor (RtlDecompressBuffer from ntdll, looked up at run time),
// when there is one: decompresses into out, which the caller sized to the most it accepts,
// and sets produced to the decompressed length. SystemLznt1Available() is false off Windows,
// where update/lznt1.h's own decoder does the work.
bool SystemLznt1Available();
bool SystemLznt1Decompress(Bytes compressed, std::string& out, std::size_t& produced);

// Wipes a buffer in a way the compiler keeps.
void SecureZero(void* data, std::size_t length);

}  // namespace qlm::crypto
