/*
 * Runs the hex codec and the CRC-32 functions against fixed byte strings and known checksums.
 * Bytes go through HexEncode and back through HexDecode, and checksums are taken from memory, in
 * one call or in two chained ones, and from files the fixture writes to a temporary folder.
 * FileCrc32 returns text, so a missing file (empty text) differs from an empty file (eight zeros).
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/crc32.h"
#include "core/hex.h"
#include "unit/support/temp_folder.h"

namespace {

TEST(HexEncode, WritesLowerCaseHighNibbleFirst) {
  // The length 6 is given because the literal starts with a NUL, which would otherwise end the
  // string at once.
  EXPECT_EQ(qlm::HexEncode(std::string("\x00\x01\x7f\x80\xab\xff", 6)), "00017f80abff");
  EXPECT_EQ(qlm::HexEncode(""), "");
}

TEST(HexDecode, RoundTripsEveryByteAndAcceptsUpperCase) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  const std::string text = qlm::HexEncode(all);
  ASSERT_EQ(text.size(), 512u);
  std::string back;
  ASSERT_TRUE(qlm::HexDecode(text, back));
  EXPECT_EQ(back, all);

  ASSERT_TRUE(qlm::HexDecode("DEADbeef0A", back));
  EXPECT_EQ(back, std::string("\xde\xad\xbe\xef\x0a"));
  ASSERT_TRUE(qlm::HexDecode("", back));
  EXPECT_EQ(back, "");
}

TEST(HexDecode, RejectsOddLengthAndForeignCharactersLeavingBytesEmpty) {
  for (const char* bad : {"abc", "0", "0g", "g0", "12 4", "zz", "0x12", "-1", "ab\xc3\xa9"}) {
    // Starts non-empty, so the check below proves that a failed decode clears the output.
    std::string bytes = "previous content";
    EXPECT_FALSE(qlm::HexDecode(bad, bytes)) << bad;
    EXPECT_TRUE(bytes.empty()) << bad;
  }
  std::string bytes = "x";
  // The literal is split so that the NUL escape cannot take the following 0 as another octal
  // digit. Four characters are an even length, so only the NUL can cause the rejection.
  EXPECT_FALSE(qlm::HexDecode(std::string("00\0"
                                          "0",
                                          4),
                              bytes));  // an embedded NUL is not a digit
  EXPECT_TRUE(bytes.empty());
}

TEST(Crc32, MatchesTheZipChecksum) {
  EXPECT_EQ(qlm::Crc32("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(qlm::Crc32("", 0), 0u);
  // Continuing from a previous value equals one pass.
  const std::string text = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(qlm::Crc32(text.data() + 10, text.size() - 10, qlm::Crc32(text.data(), 10)),
            qlm::Crc32(text.data(), text.size()));
  EXPECT_EQ(qlm::Crc32(text.data(), text.size()), 0x414FA339u);
}

class Crc32FileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) { return folder_.Write(name, bytes); }
  qlm::test::TempFolder folder_{"crc"};
};

TEST_F(Crc32FileTest, FormatsEightUpperCaseDigitsWithLeadingZeros) {
  // Chosen so that the checksum (0x00F58F15) has leading zeros and a letter digit.
  EXPECT_EQ(qlm::FileCrc32(Write("small.txt", "quilmora-413")), "00F58F15");
  EXPECT_EQ(qlm::FileCrc32(Write("empty.bin", "")), "00000000");

  // Over several 65536-byte read blocks, with a partial last one.
  std::string big(200003, '\0');
  // The bytes run 7, 138, 13 and so on, and 200003 bytes make three full blocks plus 3395 bytes.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131 + 7) & 0xff);
  EXPECT_EQ(qlm::FileCrc32(Write("big.bin", big)), "79B21F6E");
}

TEST_F(Crc32FileTest, MissingFileGivesEmptyText) {
  EXPECT_EQ(qlm::FileCrc32(folder_.Path("missing.bin")), "");
}

}  // namespace
