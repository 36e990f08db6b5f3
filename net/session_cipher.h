// The session cipher of the service link, one direction of it: an FNV-1a/fmix64 keystream
// and an 8-byte FNV-1a tag (encipher, then tag). The secure store seals its files with it too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "qlm/profile.h"

namespace qlm {

class SessionCipher {
 public:
  static constexpr std::size_t kKeySize = 32;
  static constexpr std::size_t kTagSize = 8;
  using Key = std::array<std::uint8_t, kKeySize>;

  // Disabled, key and counter zero: data passes through unchanged.
  SessionCipher() = default;
  ~SessionCipher();
  SessionCipher(const SessionCipher&) = default;
  SessionCipher& operator=(const SessionCipher&) = default;

  // Enables the state with key, direction and counter; the FNV initial value is the profile's
  // unless one is given (tests check the construction against other values).
  void Setup(const Key& key, std::uint8_t direction, std::uint64_t counter = 0);
  void Setup(const std::uint8_t* key32, std::uint8_t direction, std::uint64_t counter = 0);
  void SetFnvInitialValue(std::uint64_t value) { fnvInitial_ = value; }

  // Back to the disabled, zeroed state (the FNV initial value is kept).
  void Reset();

  bool Enabled() const { return enabled_; }
  std::uint64_t Counter() const { return counter_; }
  std::uint8_t Direction() const { return direction_; }

  // Enciphers length bytes in place with the next counter value and writes the tag after them;
  // the caller provides length + kTagSize bytes of room. Returns the new length (length + 8),
  // or length unchanged when disabled.
  std::size_t Seal(std::uint8_t* buffer, std::size_t length);

  // Checks the tag in the last 8 bytes against the current counter, then deciphers in place and
  // advances the counter. Returns the deciphered length (length - 8), length unchanged when
  // disabled, or nothing when the data is shorter than a tag or the tag does not match (the
  // buffer and the counter are then left as they were).
  std::optional<std::size_t> Open(std::uint8_t* buffer, std::size_t length);

  // XORs length bytes with the keystream for the given counter value (its own inverse).
  void ApplyKeystream(std::uint8_t* buffer, std::size_t length, std::uint64_t counter) const;

  // The tag over length bytes of ciphertext for the given counter value.
  std::uint64_t Tag(const std::uint8_t* data, std::size_t length, std::uint64_t counter) const;

 private:
  Key key_{};
  std::uint64_t counter_ = 0;
  std::uint64_t fnvInitial_ = profile::kCipherFnvInitialValue;
  std::uint8_t direction_ = 0;
  bool enabled_ = false;
};

}  // namespace qlm
