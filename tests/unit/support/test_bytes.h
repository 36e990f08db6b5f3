// Bytes for the tests: from hexadecimal text, and noise that is the same for the same seed.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/hex.h"

namespace qlm::test {

// The bytes that hexadecimal text spells; the test fails on text that is not hexadecimal.
inline std::string Unhex(std::string_view text) {
  std::string bytes;
  EXPECT_TRUE(HexDecode(text, bytes)) << text;
  return bytes;
}

// n bytes of a linear congruential sequence: no run compresses well, and a seed repeats them.
inline std::string NoiseBytes(std::size_t n, std::uint32_t seed) {
  std::string s(n, '\0');
  for (auto& c : s) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

}  // namespace qlm::test
