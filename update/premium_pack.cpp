/*
 * Seals and opens encrypted packs and picks the service details out of their records. Opening goes
 * through size and magic checks, key derivation from the salt in the file, the tag check,
 * decryption and, when flagged, decompression; sealing lays out the same parts from the inside
 * outwards. The announced content size is tested before room is made for it. Keys and the
 * intermediate plaintext are zeroed on the way out, on failure as well as on success.
 */
#include "update/premium_pack.h"

#include <cstring>

#include "platform/crypto.h"
#include "platform/fs.h"
#include "qlm/profile.h"
#include "update/lznt1.h"

namespace qlm {

namespace {

constexpr char kMagic[8] = {'M', 'U', 'P', 'R', 'E', 'M', '0', '1'};
constexpr std::size_t kHeader = 40;  // magic, salt, IV
constexpr std::size_t kTag = 32;

std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PutLe32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Zeroes a string's bytes before it lets go of them.
void Wipe(std::string& s) {
  crypto::SecureZero(s.data(), s.size());
  s.clear();
}

// Both keys from the salt. The secret exists only inside this call.
bool DeriveKeys(std::string_view salt, std::uint8_t cipherKey[32], std::uint8_t macKey[32]) {
  // Each key is SHA-256 over secret, salt and a one-byte label, so the label alone tells the two
  // digests apart. When the first digest fails the second is not computed, so neither key may be
  // used after false.
  std::uint8_t secret[32];
  for (int i = 0; i < 32; ++i) secret[i] = profile::kPackSecretTableA[i] ^ profile::kPackSecretTableB[i];
  const char cipherLabel = static_cast<char>(profile::kPackCipherLabel);
  const char macLabel = static_cast<char>(profile::kPackMacLabel);
  const std::string_view s(reinterpret_cast<const char*>(secret), 32);
  const bool ok = crypto::Sha256({s, salt, std::string_view(&cipherLabel, 1)}, cipherKey) &&
                  crypto::Sha256({s, salt, std::string_view(&macLabel, 1)}, macKey);
  crypto::SecureZero(secret, sizeof secret);
  return ok;
}

// Compares every byte before deciding, so the time taken says nothing about where they differ.
bool SameTag(const std::uint8_t* a, const unsigned char* b) {
  unsigned diff = 0;
  for (std::size_t i = 0; i < kTag; ++i) diff |= static_cast<unsigned>(a[i] ^ b[i]);
  return diff == 0;
}

std::string FieldText(const unsigned char* p, std::size_t size) {
  // A field that fills all its size bytes has no terminating zero, hence the bound on n.
  std::size_t n = 0;
  while (n < size && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

bool OpenPremiumPackBytes(std::string_view file, std::string& content) {
  content.clear();
  if (file.size() < premium::kMinFileSize || file.size() > premium::kMaxFileSize) return false;
  if (std::memcmp(file.data(), kMagic, 8) != 0) return false;
  // Cannot wrap: the smallest accepted file has 88 bytes, which leaves 88 - 40 - 32 = 16, one
  // cipher block.
  const std::size_t n = file.size() - kHeader - kTag;
  if (n % 16 != 0) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(file.data());

  std::uint8_t cipherKey[32];
  std::uint8_t macKey[32];
  if (!DeriveKeys(file.substr(8, 16), cipherKey, macKey)) {
    crypto::SecureZero(cipherKey, 32);
    crypto::SecureZero(macKey, 32);
    return false;
  }
  // The tag covers magic, salt, IV and ciphertext, so a changed byte in any of them is refused
  // before the cipher runs.
  std::uint8_t tag[32];
  const bool macOk = crypto::HmacSha256(std::string_view(reinterpret_cast<const char*>(macKey), 32),
                                        {file.substr(0, kHeader + n)}, tag);
  crypto::SecureZero(macKey, 32);
  if (!macOk || !SameTag(tag, bytes + kHeader + n)) {
    crypto::SecureZero(cipherKey, 32);
    return false;
  }
  std::string plain;
  const bool decrypted =
      crypto::Aes256CbcDecrypt(std::string_view(reinterpret_cast<const char*>(cipherKey), 32),
                               file.substr(24, 16), file.substr(kHeader, n), plain);
  crypto::SecureZero(cipherKey, 32);
  // The 8 bytes are the flags, the unused bytes and the size; without them the reads through p
  // would run past the end.
  if (!decrypted || plain.size() < 8) {
    Wipe(plain);
    return false;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(plain.data());
  const std::uint32_t contentSize = Le32(p + 4);
  const bool compressed = (p[0] & 1u) != 0;
  const std::string_view payload = std::string_view(plain).substr(8);
  bool ok = contentSize != 0 && contentSize <= premium::kMaxContentSize;
  // For a compressed payload of 10 bytes the bound is (10 / 3 + 1) * 4096 = 16384, so an announced
  // 20000 is refused.
  if (ok && compressed) {
    // Every LZNT1 chunk takes at least 3 bytes and yields at most 4096, so a size beyond that
    // cannot come out of this payload; refusing it here saves allocating room for it.
    ok = !payload.empty() && contentSize <= (payload.size() / 3 + 1) * 4096;
    if (ok) {
      // One byte of room more than announced, so that a payload that would decompress to more
      // is caught even by a decompressor that stops silently when its room is full.
      content.assign(static_cast<std::size_t>(contentSize) + 1, '\0');
      std::size_t produced = 0;
      // A result shorter than announced fails the comparison just as a longer one does.
      ok = Lznt1Decompress(payload, content, produced) && produced == contentSize;
      if (ok)
        content.resize(contentSize);
      else
        Wipe(content);
    }
  } else if (ok) {
    ok = payload.size() == contentSize;
    if (ok) content.assign(payload);
  }
  Wipe(plain);
  return ok;
}

bool OpenPremiumPack(const std::string& path, std::string& content) {
  content.clear();
  const FileInfo info = GetFileInfo(path);
  // The size is checked before the file is read, so a huge file costs nothing.
  if (!info.exists || info.isDirectory || info.size < premium::kMinFileSize ||
      info.size > premium::kMaxFileSize)
    return false;
  std::string file;
  if (!ReadWholeFile(path, file)) return false;
  const bool ok = OpenPremiumPackBytes(file, content);
  Wipe(file);
  return ok;
}

PremiumInfo PremiumInfoFromContent(std::string_view content) {
  PremiumInfo info;
  const auto* p = reinterpret_cast<const unsigned char*>(content.data());
  std::size_t at = 0;
  // at never passes content.size(), because a length is checked against what is left before it is
  // added, so the subtraction cannot wrap. With 92 bytes holding a type 2 record of 8 bytes and
  // then one of type 1, at goes 0, 8, 16, 24, and the 68 bytes left just fit the record.
  while (content.size() - at >= 8) {
    const std::uint32_t type = Le32(p + at);
    const std::uint32_t length = Le32(p + at + 4);
    at += 8;
    if (length > content.size() - at) break;
    if (type != 1) {
      at += length;
      continue;
    }
    // A type 1 record that is too short still ends the search and leaves info at its defaults. A
    // longer one is accepted and its extra bytes are ignored.
    if (length >= premium::kInfoRecordSize) {
      const unsigned char* r = p + at;
      info.kind = r[0];
      info.serverName = FieldText(r + 1, 32);
      info.serviceHost = FieldText(r + 33, 32);
      // Low byte first: 0x50 then 0x1F gives 0x1F50 = 8016. Byte 65, between the second name and
      // the port, is not read.
      info.servicePort = static_cast<std::uint16_t>(r[66] | (r[67] << 8));
      info.hasServiceHost = !info.serviceHost.empty() && info.servicePort != 0;
    }
    break;
  }
  return info;
}

PremiumInfo ReadPremiumInfo(const std::string& path) {
  std::string content;
  if (!OpenPremiumPack(path, content)) return {};
  PremiumInfo info = PremiumInfoFromContent(content);
  Wipe(content);
  return info;
}

namespace premium {

// Mirrors the offsets that PremiumInfoFromContent reads. The zero fill ends names shorter than 32
// bytes and leaves byte 65 zero.
std::string MakeInfoRecord(std::uint8_t kind, std::string_view serverName, std::string_view serviceHost,
                           std::uint16_t servicePort) {
  std::string r(kInfoRecordSize, '\0');
  r[0] = static_cast<char>(kind);
  std::memcpy(r.data() + 1, serverName.data(), std::min<std::size_t>(serverName.size(), 32));
  std::memcpy(r.data() + 33, serviceHost.data(), std::min<std::size_t>(serviceHost.size(), 32));
  r[66] = static_cast<char>(servicePort & 0xff);
  r[67] = static_cast<char>(servicePort >> 8);
  return r;
}

std::string SealPlaintext(std::string_view plaintext, std::string_view salt, std::string_view iv) {
  // The opener finds salt, IV and ciphertext at fixed offsets, so other lengths would shift what
  // follows.
  if (salt.size() != 16 || iv.size() != 16) return {};
  std::uint8_t cipherKey[32];
  std::uint8_t macKey[32];
  std::string file;
  std::string cipher;
  if (DeriveKeys(salt, cipherKey, macKey) &&
      crypto::Aes256CbcEncrypt(std::string_view(reinterpret_cast<const char*>(cipherKey), 32), iv, plaintext,
                               cipher)) {
    file.assign(kMagic, 8);
    file.append(salt);
    file.append(iv);
    file += cipher;
    std::uint8_t tag[32];
    // Taken before the tag is appended, so it covers the same bytes that opening checks.
    if (crypto::HmacSha256(std::string_view(reinterpret_cast<const char*>(macKey), 32), {file}, tag))
      file.append(reinterpret_cast<const char*>(tag), 32);
    else
      file.clear();
  }
  crypto::SecureZero(cipherKey, 32);
  crypto::SecureZero(macKey, 32);
  return file.size() > kMaxFileSize ? std::string() : file;
}

std::string SealPack(std::string_view content, bool compress, std::string_view salt, std::string_view iv) {
  if (content.empty() || content.size() > kMaxContentSize) return {};
  std::string plain;
  plain.push_back(compress ? 1 : 0);
  plain.append(3, '\0');
  // The cast loses nothing: the size was checked against kMaxContentSize, which is 2^28.
  PutLe32(plain, static_cast<std::uint32_t>(content.size()));
  if (compress)
    plain += Lznt1Compress(content);
  else
    plain.append(content);
  std::string file = SealPlaintext(plain, salt, iv);
  Wipe(plain);
  return file;
}

}  // namespace premium

}  // namespace qlm
