/*
 * Enciphers and tags messages in place, with one counter value for each message. Seal XORs the
 * text with a keystream hashed from key, direction, counter and block index, then tags the result;
 * Open recomputes the tag first and deciphers only on a match. The counter is not transmitted:
 * each end counts for itself, so messages must be opened in the order they were sealed. Until
 * Setup is called, data passes through unchanged and no counter moves.
 */
#include "net/session_cipher.h"

#include <cstring>

namespace qlm {

namespace {

constexpr std::uint64_t kFnvPrime = 1099511628211ull;

std::uint64_t FnvByte(std::uint64_t h, std::uint8_t byte) {
  return (h ^ byte) * kFnvPrime;
}

std::uint64_t FnvBytes(std::uint64_t h, const std::uint8_t* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) h = FnvByte(h, data[i]);
  return h;
}

std::uint64_t FnvWord(std::uint64_t h, std::uint64_t value) {
  // Feeds the low byte first by shifting, so the result does not depend on the host's byte order.
  for (int i = 0; i < 8; ++i) h = FnvByte(h, static_cast<std::uint8_t>(value >> (8 * i)));
  return h;
}

std::uint64_t Fmix64(std::uint64_t h) {
  // This is MurmurHash3's 64-bit finaliser. Multiplication carries only upwards, so the shifts
  // bring high bits down and let neighbouring block indexes give very different keystream words.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

// Clears key material in a way the optimiser does not drop.
void Wipe(void* data, std::size_t length) {
  auto* p = static_cast<volatile std::uint8_t*>(data);
  for (std::size_t i = 0; i < length; ++i) p[i] = 0;
}

}  // namespace

SessionCipher::~SessionCipher() {
  Wipe(key_.data(), key_.size());
}

void SessionCipher::Setup(const Key& key, std::uint8_t direction, std::uint64_t counter) {
  Setup(key.data(), direction, counter);
}

void SessionCipher::Setup(const std::uint8_t* key32, std::uint8_t direction, std::uint64_t counter) {
  // Setup leaves fnvInitial_ alone, so a value set beforehand stays in force.
  std::memcpy(key_.data(), key32, kKeySize);
  direction_ = direction;
  counter_ = counter;
  enabled_ = true;
}

void SessionCipher::Reset() {
  Wipe(key_.data(), key_.size());
  direction_ = 0;
  counter_ = 0;
  enabled_ = false;
}

void SessionCipher::ApplyKeystream(std::uint8_t* buffer, std::size_t length, std::uint64_t counter) const {
  // Every block hashes the same key, direction and counter before its index, so that prefix
  // is hashed once.
  std::uint64_t prefix = FnvBytes(fnvInitial_, key_.data(), key_.size());
  prefix = FnvByte(prefix, direction_);
  prefix = FnvWord(prefix, counter);
  std::uint32_t block = 0;
  for (std::size_t offset = 0; offset < length; offset += 8, ++block) {
    const std::uint64_t h = Fmix64(FnvWord(prefix, block));
    // The last block may be partial: 20 bytes use two full blocks and the first 4 bytes of a
    // third.
    const std::size_t n = length - offset < 8 ? length - offset : 8;
    for (std::size_t j = 0; j < n; ++j) buffer[offset + j] ^= static_cast<std::uint8_t>(h >> (8 * j));
  }
}

std::uint64_t SessionCipher::Tag(const std::uint8_t* data, std::size_t length, std::uint64_t counter) const {
  std::uint64_t h = FnvBytes(fnvInitial_, key_.data(), key_.size());
  h = FnvWord(h, counter);
  return FnvBytes(h, data, length);
}

std::size_t SessionCipher::Seal(std::uint8_t* buffer, std::size_t length) {
  if (!enabled_) return length;
  // Keystream and tag must share this one value, because Open uses its current counter for both.
  const std::uint64_t c = counter_++;
  ApplyKeystream(buffer, length, c);
  const std::uint64_t tag = Tag(buffer, length, c);
  for (std::size_t i = 0; i < kTagSize; ++i) buffer[length + i] = static_cast<std::uint8_t>(tag >> (8 * i));
  return length + kTagSize;
}

std::optional<std::size_t> SessionCipher::Open(std::uint8_t* buffer, std::size_t length) {
  if (!enabled_) return length;
  if (length < kTagSize) return std::nullopt;
  const std::size_t textLength = length - kTagSize;
  std::uint64_t received = 0;
  // Each byte is widened to 64 bits before the shift; a plain int could not be shifted by up to
  // 56.
  for (std::size_t i = 0; i < kTagSize; ++i) received |= std::uint64_t{buffer[textLength + i]} << (8 * i);
  // The tag covers the ciphertext, so it has to be checked before ApplyKeystream changes the
  // buffer.
  if (Tag(buffer, textLength, counter_) != received) return std::nullopt;
  ApplyKeystream(buffer, textLength, counter_);
  ++counter_;
  return textLength;
}

}  // namespace qlm
