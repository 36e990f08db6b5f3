#include "core/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/hex.h"
#include "unit/support/temp_folder.h"

namespace {

using qlm::Sha256;

std::string Hex(const qlm::Sha256Digest& digest) {
  return qlm::HexEncode(digest.data(), digest.size());
}

// Deterministic bytes that vary in every position (xorshift32).
std::string PseudoRandom(std::size_t length, std::uint32_t seed) {
  std::string bytes(length, '\0');
  std::uint32_t x = seed | 1u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return bytes;
}

// Runs each test once per path, skipping the paths this processor cannot run, and puts the
// dispatcher back to its own choice afterwards.
class Sha256PathTest : public ::testing::TestWithParam<Sha256::Path> {
 protected:
  void SetUp() override {
    original_ = Sha256::ActivePath();
    if (!Sha256::PathSupported(GetParam()))
      GTEST_SKIP() << Sha256::PathName(GetParam()) << " not supported here";
    ASSERT_TRUE(Sha256::ForcePath(GetParam()));
    ASSERT_EQ(Sha256::ActivePath(), GetParam());
  }
  void TearDown() override { Sha256::ForcePath(original_); }

  // The same input through the portable path, for comparisons across paths.
  static qlm::Sha256Digest PortableHash(const std::string& bytes) {
    const Sha256::Path current = Sha256::ActivePath();
    Sha256::ForcePath(Sha256::Path::Portable);
    const qlm::Sha256Digest digest = Sha256::Hash(bytes);
    Sha256::ForcePath(current);
    return digest;
  }

  Sha256::Path original_ = Sha256::Path::Portable;
};

TEST_P(Sha256PathTest, MatchesFips180Examples) {
  struct Vector {
    std::string message;
    const char* digest;
  };
  const Vector vectors[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopq"
       "rst"
       "nopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE("length " + std::to_string(v.message.size()));
    EXPECT_EQ(Sha256::HashHex(v.message), v.digest);
    EXPECT_EQ(Hex(Sha256::Hash(v.message.data(), v.message.size())), v.digest);
  }
}

TEST_P(Sha256PathTest, StreamingAtAnySplitEqualsOneShot) {
  const std::string input = PseudoRandom(300, 7);
  const qlm::Sha256Digest expected = PortableHash(input);
  ASSERT_EQ(Sha256::Hash(input), expected);

  // Every split into three pieces with the first cut below 140 and the second a few block
  // edges later, so partial buffers are filled, emptied and bypassed in every combination.
  Sha256 sha;
  for (std::size_t i = 0; i <= 140; ++i) {
    for (std::size_t j : {i, i + 1, i + 55, i + 56, i + 63, i + 64, i + 65, i + 128, input.size()}) {
      if (j > input.size()) continue;
      sha.Update(input.data(), i);
      sha.Update(input.data() + i, j - i);
      sha.Update(input.data() + j, input.size() - j);
      ASSERT_EQ(sha.Final(), expected) << "cuts at " << i << " and " << j;
    }
  }
  // Byte by byte, on an object reused after Final.
  for (char c : input) sha.Update(&c, 1);
  EXPECT_EQ(sha.Final(), expected);
}

TEST_P(Sha256PathTest, PaddingLengthsAgreeWithPortable) {
  // Lengths around the 55/56-byte point where the length field spills into an extra block.
  const std::string input = PseudoRandom(200, 11);
  for (std::size_t n = 0; n <= input.size(); ++n) {
    const std::string prefix = input.substr(0, n);
    ASSERT_EQ(Sha256::Hash(prefix), PortableHash(prefix)) << "length " << n;
  }
}

TEST_P(Sha256PathTest, LongInputAgreesWithPortable) {
  const std::string input = PseudoRandom((3u << 20) + 77, 12345);
  const qlm::Sha256Digest expected = PortableHash(input);
  EXPECT_EQ(Sha256::Hash(input), expected);
  // The same input in uneven pieces, as file reading would deliver it.
  Sha256 sha;
  std::size_t at = 0;
  for (std::size_t piece = 1; at < input.size(); piece = piece * 3 + 1) {
    const std::size_t n = std::min(piece % 100000, input.size() - at);
    sha.Update(input.data() + at, n);
    at += n;
  }
  EXPECT_EQ(sha.Final(), expected);
}

INSTANTIATE_TEST_SUITE_P(Sha256, Sha256PathTest,
                         ::testing::Values(Sha256::Path::Portable, Sha256::Path::Vector, Sha256::Path::ShaNi),
                         [](const ::testing::TestParamInfo<Sha256::Path>& info) {
                           switch (info.param) {
                             case Sha256::Path::Portable:
                               return std::string("Portable");
                             case Sha256::Path::Vector:
                               return std::string("Vector");
                             case Sha256::Path::ShaNi:
                               return std::string("ShaNi");
                           }
                           return std::string("Unknown");
                         });

// Every kernel against the portable one, including the vector variant that the dispatcher
// does not choose on this processor; block counts of both parities since one kernel works in
// pairs.
TEST(Sha256Kernels, AgreeWithPortableOnBlockRuns) {
  std::size_t count = 0;
  const qlm::sha256_detail::Kernel* kernels = qlm::sha256_detail::Kernels(count);
  ASSERT_GE(count, 1u);
  ASSERT_EQ(kernels[0].compress, &qlm::sha256_detail::CompressPortable);
  const std::string data = PseudoRandom(64 * 9, 99);
  const auto* blocks = reinterpret_cast<const std::uint8_t*>(data.data());
  int checked = 0;
  for (std::size_t k = 1; k < count; ++k) {
    if (!kernels[k].supported) continue;
    ++checked;
    for (std::size_t n = 0; n <= 9; ++n) {
      std::uint32_t expected[8], actual[8];
      for (int i = 0; i < 8; ++i)
        expected[i] = actual[i] = 0x01234567u * static_cast<std::uint32_t>(i + 1) + n;
      qlm::sha256_detail::CompressPortable(expected, blocks, n);
      kernels[k].compress(actual, blocks, n);
      for (int i = 0; i < 8; ++i)
        ASSERT_EQ(actual[i], expected[i]) << kernels[k].name << ", " << n << " blocks";
    }
  }
  if (checked == 0) GTEST_SKIP() << "no accelerated kernel runs here";
}

TEST(Sha256Dispatch, PicksTheFastestSupportedPathAndForcesOnlySupportedOnes) {
  const Sha256::Path chosen = Sha256::ActivePath();
  const Sha256::Path best = Sha256::PathSupported(Sha256::Path::ShaNi)    ? Sha256::Path::ShaNi
                            : Sha256::PathSupported(Sha256::Path::Vector) ? Sha256::Path::Vector
                                                                          : Sha256::Path::Portable;
  EXPECT_EQ(chosen, best);
  EXPECT_TRUE(Sha256::PathSupported(Sha256::Path::Portable));
  // SHA extensions imply SSSE3, which is all the vector path needs.
  if (Sha256::PathSupported(Sha256::Path::ShaNi)) {
    EXPECT_TRUE(Sha256::PathSupported(Sha256::Path::Vector));
  }

  for (Sha256::Path path : {Sha256::Path::Portable, Sha256::Path::Vector, Sha256::Path::ShaNi}) {
    const Sha256::Path before = Sha256::ActivePath();
    EXPECT_EQ(Sha256::ForcePath(path), Sha256::PathSupported(path));
    EXPECT_EQ(Sha256::ActivePath(), Sha256::PathSupported(path) ? path : before);
  }
  Sha256::ForcePath(chosen);
  EXPECT_STRNE(Sha256::PathName(Sha256::Path::Portable), Sha256::PathName(Sha256::Path::Vector));
  EXPECT_STRNE(Sha256::PathName(Sha256::Path::Vector), Sha256::PathName(Sha256::Path::ShaNi));
}

class Sha256FileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) { return folder_.Write(name, bytes); }
  qlm::test::TempFolder folder_{"sha"};
};

TEST_F(Sha256FileTest, HashesFilesAcrossReadBlocksAndRejectsMissingOnes) {
  // Sizes below, at and beyond the 65536-byte read block.
  for (std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{65536}, std::size_t{200003}}) {
    const std::string bytes = PseudoRandom(size, static_cast<std::uint32_t>(size) + 5);
    const std::string path = Write("f" + std::to_string(size) + ".bin", bytes);
    EXPECT_EQ(qlm::Sha256FileHex(path), Sha256::HashHex(bytes)) << size;
  }
  EXPECT_EQ(qlm::Sha256FileHex(Write("abc.txt", "abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(qlm::Sha256FileHex(folder_.Path("missing.bin")), "");
  EXPECT_EQ(qlm::Sha256FileHex(folder_.path()), "");  // a folder is not a readable file
}

}  // namespace
