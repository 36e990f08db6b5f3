/*
 * Turns a text into a sealed record and back, in memory or through a file. Sealing writes the
 * header and a fresh salt in clear, derives a key from that salt and the hwid, then has the
 * session cipher encipher and tag the text in place. Unsealing checks the header, derives the same
 * key from the stored salt and opens a copy of the rest. Output strings are cleared first and
 * filled only on success.
 */
#include "net/secure_store.h"

#include <cstring>

#include "core/hex.h"
#include "core/hmac.h"
#include "net/machine_identity.h"
#include "net/random_bytes.h"
#include "net/session_cipher.h"
#include "platform/fs.h"
#include "qlm/profile.h"

namespace qlm {

namespace {

constexpr char kMagic[4] = {'Q', 'L', 'M', 'S'};
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kSaltOffset = 5;
constexpr std::size_t kTextOffset = kSaltOffset + kSealedSaltSize;

std::string_view StoreKey() {
  return {profile::kStoreKey, sizeof profile::kStoreKey - 1};
}
std::string_view StoreLabel() {
  return {profile::kStoreLabel, sizeof profile::kStoreLabel - 1};
}

// Both values feed every derived key, so changing either makes existing files unreadable. The
// asserts catch a change of length, not a changed character.
static_assert(sizeof profile::kStoreKey - 1 == 42, "the store key is 42 characters");
static_assert(sizeof profile::kStoreLabel - 1 == 6, "the store label is 6 characters");

}  // namespace

std::array<std::uint8_t, 32> DeriveStoreKey(const std::uint8_t (&salt)[kSealedSaltSize],
                                            std::string_view hwid) {
  std::string message(StoreLabel());
  message.append(hwid);
  message.push_back('|');
  message.append(HexEncode(salt, sizeof salt));
  return HmacSha256(StoreKey(), message);
}

std::array<std::uint8_t, 32> DeriveStoreKey(const std::uint8_t (&salt)[kSealedSaltSize]) {
  return DeriveStoreKey(salt, MachineHwid());
}

bool SealText(std::string_view text, std::string_view hwid, std::string& sealed) {
  sealed.clear();
  // The buffer already has room for the tag that Seal writes behind the text. A 10-byte text gives
  // 39 bytes: text at 21 to 30, tag at 31 to 38.
  std::string buffer(kSealedOverhead + text.size(), '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(buffer.data());
  std::memcpy(bytes, kMagic, sizeof kMagic);
  bytes[4] = kVersion;
  std::uint8_t salt[kSealedSaltSize];
  if (!RandomBytes(salt, sizeof salt)) return false;
  std::memcpy(bytes + kSaltOffset, salt, sizeof salt);
  if (!text.empty()) std::memcpy(bytes + kTextOffset, text.data(), text.size());

  SessionCipher cipher;
  // Each record starts at counter 0; what varies the keystream between records is the key, through
  // the fresh salt.
  cipher.Setup(DeriveStoreKey(salt, hwid), profile::kCipherSendDirection, 0);
  cipher.Seal(bytes + kTextOffset, text.size());
  sealed = std::move(buffer);
  return true;
}

bool UnsealText(std::string_view sealed, std::string_view hwid, std::string& text) {
  text.clear();
  // Shape first, so a foreign or short file costs no key derivation.
  if (sealed.size() < kSealedOverhead) return false;
  if (std::memcmp(sealed.data(), kMagic, sizeof kMagic) != 0) return false;
  if (static_cast<std::uint8_t>(sealed[4]) != kVersion) return false;

  std::uint8_t salt[kSealedSaltSize];
  std::memcpy(salt, sealed.data() + kSaltOffset, sizeof salt);
  // The size check guarantees at least the 8 tag bytes here. Open works in place, so it needs a
  // copy of the read-only view.
  std::string body(sealed.substr(kTextOffset));
  SessionCipher cipher;
  // Must mirror the Setup in SealText, because the keystream depends on both direction and
  // counter.
  cipher.Setup(DeriveStoreKey(salt, hwid), profile::kCipherSendDirection, 0);
  const auto opened = cipher.Open(reinterpret_cast<std::uint8_t*>(body.data()), body.size());
  if (!opened) return false;
  body.resize(*opened);
  text = std::move(body);
  return true;
}

bool WriteSealedFile(const std::string& path, std::string_view text) {
  std::string sealed;
  if (!SealText(text, MachineHwid(), sealed)) return false;
  return WriteFileAtomic(path, sealed.data(), sealed.size());
}

bool ReadSealedFile(const std::string& path, std::string& text) {
  text.clear();
  std::string bytes;
  if (!ReadWholeFile(path, bytes)) return false;
  return UnsealText(bytes, MachineHwid(), text);
}

}  // namespace qlm
