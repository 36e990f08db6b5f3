// The premium pack "main.premium": an encrypted, authenticated file the operator ships beside
// the launcher to name its service and its server. Layout (little-endian):
//   "MUPREM01" | salt (16) | IV (16) | AES-256-CBC ciphertext (n, a multiple of 16) | HMAC-SHA256 tag (32)
// The plaintext is flags (bit 0: LZNT1) | 3 unused | content size (32) | payload; the content
// is a run of records (type 32, length 32, data), of which the first of type 1 is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qlm {

struct PremiumInfo {
  std::uint8_t kind = 0;
  std::string serverName;   // at most 32 bytes
  std::string serviceHost;  // at most 32 bytes
  std::uint16_t servicePort = 0;
  bool hasServiceHost = false;  // serviceHost is not empty and servicePort is not 0
};

// Verifies, decrypts and (when flagged) decompresses the pack into content (cleared first).
bool OpenPremiumPack(const std::string& path, std::string& content);
// The same over a pack already in memory.
bool OpenPremiumPackBytes(std::string_view file, std::string& content);

// The first type-1 record of the pack; the empty record when there is none or the pack is bad.
PremiumInfo ReadPremiumInfo(const std::string& path);
// The same over content already opened.
PremiumInfo PremiumInfoFromContent(std::string_view content);

namespace premium {

// Sizes of the format.
inline constexpr std::size_t kMinFileSize = 88;
inline constexpr std::size_t kMaxFileSize = 268435456;
inline constexpr std::size_t kMaxContentSize = 268435456;
inline constexpr std::size_t kInfoRecordSize = 68;

// The type-1 record's 68 bytes for the given values (names cut at 32 bytes).
std::string MakeInfoRecord(std::uint8_t kind, std::string_view serverName, std::string_view serviceHost,
                           std::uint16_t servicePort);

// Builds a pack around content with the given salt and IV (16 bytes each), LZNT1-compressing
// the payload when compress is set. Empty on failure. Used by qlm-premium and the tests.
std::string SealPack(std::string_view content, bool compress, std::string_view salt, std::string_view iv);

// Encrypts and tags an arbitrary plaintext (flags, size and payload already laid out), so that
// tests can build packs whose inner fields are wrong. Empty on failure.
std::string SealPlaintext(std::string_view plaintext, std::string_view salt, std::string_view iv);

}  // namespace premium

}  // namespace qlm
