// Making ECDSA P-256 signatures for the operator's publishing tool: key generation and signing
// with a PEM private key. Verification, which the launcher needs, is in platform/crypto.h.
// Only the Linux build signs; the Windows backend reports that it cannot.
#pragma once

#include <string>
#include <string_view>

namespace qlm::signing {

// A new key pair: the private key as PEM text, the public key as the 65-byte uncompressed point.
bool GenerateKey(std::string& privatePem, std::string& publicKey);

// The 65-byte public point of a PEM private key (SEC1 "EC PRIVATE KEY" or PKCS#8).
bool PublicKeyOf(std::string_view privatePem, std::string& publicKey);

// ECDSA with SHA-256 of message; signature is the 64-byte raw r || s.
bool Sign(std::string_view privatePem, std::string_view message, std::string& signature);

}  // namespace qlm::signing
