// Sealed files: a text enciphered and tagged with the session cipher under a key derived from
// a fresh salt, this machine's hwid and the profile's store key. A changed, truncated,
// foreign or copied file does not unseal, and callers treat it as missing.
//
// Layout: "QLMS", version 1, 16-byte salt, the enciphered text, its 8-byte tag (LE).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qlm {

inline constexpr std::size_t kSealedSaltSize = 16;
// Magic, version, salt and tag: the size of a sealed empty text.
inline constexpr std::size_t kSealedOverhead = 4 + 1 + kSealedSaltSize + 8;

// HMAC-SHA256 keyed with the profile's store key over label + hwid + "|" + hex(salt).
std::array<std::uint8_t, 32> DeriveStoreKey(const std::uint8_t (&salt)[kSealedSaltSize]);
std::array<std::uint8_t, 32> DeriveStoreKey(const std::uint8_t (&salt)[kSealedSaltSize],
                                            std::string_view hwid);

// Seals text and replaces the file at path atomically; false (and the old file untouched)
// when the random source or the write fails.
bool WriteSealedFile(const std::string& path, std::string_view text);

// Reads and unseals; false on a missing, unreadable, short, foreign or altered file.
bool ReadSealedFile(const std::string& path, std::string& text);

// The same over bytes in memory, with the hwid given (MachineHwid() by the two above).
bool SealText(std::string_view text, std::string_view hwid, std::string& sealed);
bool UnsealText(std::string_view sealed, std::string_view hwid, std::string& text);

}  // namespace qlm
