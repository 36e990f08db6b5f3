/*
 * Hashes the message behind one masked key block, then hashes that digest behind a second,
 * differently masked block.
 */
#include "core/hmac.h"

#include <cstring>

namespace qlm {

Sha256Digest HmacSha256(std::string_view key, std::string_view message) {
  constexpr std::size_t kBlock = 64;
  std::uint8_t block[kBlock] = {};
  // A key of exactly 64 bytes is used as it is.
  if (key.size() > kBlock) {
    const Sha256Digest hashed = Sha256::Hash(key);
    std::memcpy(block, hashed.data(), hashed.size());
  } else if (!key.empty()) {
    // Skipped for an empty key, whose data pointer may be null.
    std::memcpy(block, key.data(), key.size());
  }

  std::uint8_t pad[kBlock];
  for (std::size_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x36;
  Sha256 inner;
  inner.Update(pad, kBlock);
  inner.Update(message);
  const Sha256Digest innerDigest = inner.Final();

  for (std::size_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x5c;
  Sha256 outer;
  outer.Update(pad, kBlock);
  outer.Update(innerDigest.data(), innerDigest.size());
  return outer.Final();
}

}  // namespace qlm
