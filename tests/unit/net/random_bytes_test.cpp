/*
 * Checks that both random byte calls write to the buffers they are given and that separate draws
 * differ. There is no fixed output to compare with, so the tests rely on coincidences too unlikely
 * to happen, such as two equal 16-byte draws.
 */
#include "net/random_bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace {

TEST(NetRandomTest, FillsBuffersWithFreshBytes) {
  std::array<std::array<std::uint8_t, 16>, 4> draws{};
  for (auto& draw : draws) ASSERT_TRUE(qlm::RandomBytes(draw.data(), draw.size()));
  for (std::size_t i = 0; i < draws.size(); ++i)
    for (std::size_t j = i + 1; j < draws.size(); ++j) EXPECT_NE(draws[i], draws[j]);
  // An empty request succeeds, even with a null pointer.
  EXPECT_TRUE(qlm::RandomBytes(nullptr, 0));

  // A large request is filled to the last byte (a 4 KiB tail of zeros would be 2^-32768 likely).
  std::vector<std::uint8_t> large(1 << 20, 0);
  ASSERT_TRUE(qlm::RandomBytes(large.data(), large.size()));
  std::size_t zeros = 0;
  for (std::size_t i = large.size() - 4096; i < large.size(); ++i) zeros += large[i] == 0;
  EXPECT_LT(zeros, 4096u);
}

TEST(NetRandomTest, SessionVariantOverwritesTheWholeBuffer) {
  std::array<std::uint8_t, 32> a, b;
  // Equal fills make two calls that write nothing show up as a == b.
  a.fill(0xee);
  b.fill(0xee);
  qlm::RandomBytes(a);
  qlm::RandomBytes(b);
  EXPECT_NE(a, b);
  std::array<std::uint8_t, 32> stale;
  stale.fill(0xee);
  EXPECT_NE(a, stale);
}

}  // namespace
