/*
 * Checks how ParseInstanceRecord turns the raw bytes of a client's record into an InstanceRecord.
 * RawRecord builds an image with known fields and non-zero filler, and each test parses it with a
 * chosen version, magic or length. What is copied is limited by both the version's length and the
 * bytes given; the remainder reads as zero, and a rejected image leaves the record all zero.
 */
#include "game/instance_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qlm {
namespace {

// The filler always has its top bit set (byte 68 is 0xC4, byte 128 is 0x80), so a copied byte can
// never pass for a zeroed one.
std::vector<std::uint8_t> RawRecord(std::uint32_t magic, std::uint32_t version, std::size_t size) {
  std::vector<std::uint8_t> bytes(size, 0);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(0x80 | (i & 0x7F));
  // Stores a value lowest byte first, 0x1234 as 34 12 00 00, and skips a field that would not fit
  // whole.
  auto put = [&](std::size_t at, std::uint32_t v) {
    if (at + 4 > size) return;
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put(0, magic);
  put(4, version);
  put(8, 1);
  if (size >= 28) std::memcpy(bytes.data() + 12, "Aria\0\0\0\0\0\0\0\0\0\0\0\0", 16);
  put(28, 350);
  put(32, 17);
  put(44, 4);
  put(48, 0x1234);
  put(52, 1);
  put(56, 1024);
  put(60, 768);
  put(64, 99);
  return bytes;
}

TEST(InstanceRecordParse, CopiesTheVersionsLengthOnly) {
  struct Row {
    std::uint32_t version;
    std::size_t copied;
  };
  for (const Row row : {Row{2, 68}, Row{3, 84}, Row{4, 352}}) {
    SCOPED_TRACE(row.version);
    const auto raw = RawRecord(InstanceRecord::kMagic, row.version, 352);
    InstanceRecord record;
    ASSERT_TRUE(ParseInstanceRecord(raw.data(), raw.size(), record));
    // Starts at 68, the length of version 2: the bytes before it are common to the three versions
    // and are checked through the fields below.
    for (std::size_t i = 68; i < InstanceRecord::kSize; ++i)
      ASSERT_EQ(record.bytes[i], i < row.copied ? raw[i] : 0) << "byte " << i;
    EXPECT_EQ(record.Nick(), "Aria");
    EXPECT_TRUE(record.HasCharacter());
    EXPECT_EQ(record.Level(), 350);
    EXPECT_EQ(record.ClassId(), 17);
    EXPECT_EQ(record.Phase(), 4);
    EXPECT_EQ(record.Window(), 0x1234u);
    EXPECT_TRUE(record.Windowed());
    EXPECT_EQ(record.Width(), 1024);
    EXPECT_EQ(record.Height(), 768);
    EXPECT_EQ(record.Progress(), 99);
  }
}

TEST(InstanceRecordParse, RejectsWrongMagicVersionAndTooFewBytes) {
  struct Row {
    std::uint32_t magic;
    std::uint32_t version;
    std::size_t size;
  };
  for (const Row row :
       {Row{InstanceRecord::kMagic + 1, 4, 352}, Row{0, 2, 352}, Row{InstanceRecord::kMagic, 1, 352},
        Row{InstanceRecord::kMagic, 5, 352}, Row{InstanceRecord::kMagic, 0xFFFFFFFF, 352},
        Row{InstanceRecord::kMagic, 4, 7}, Row{InstanceRecord::kMagic, 4, 0}}) {
    SCOPED_TRACE(::testing::Message() << row.magic << " " << row.version << " " << row.size);
    // The image is always full length and only the size passed on shrinks, so 7 and 0 are refused
    // for their length alone; the header needs 8 bytes for magic and version.
    auto raw = RawRecord(row.magic, row.version, 352);
    InstanceRecord record;
    // Dirtied first, so that the zeros below prove the record was cleared.
    record.bytes.fill(0xEE);
    EXPECT_FALSE(ParseInstanceRecord(raw.data(), row.size, record));
    for (const auto byte : record.bytes) ASSERT_EQ(byte, 0);  // an invalid read leaves nothing behind
  }
}

TEST(InstanceRecordParse, ShortSectionReadsMissingFieldsAsZero) {
  // A version 4 header over only 40 bytes: what the section lacks reads as 0.
  const auto raw = RawRecord(InstanceRecord::kMagic, 4, 352);
  InstanceRecord record;
  // The buffer goes on with filler after byte 40, so reading too far would show. Level at 28 to 31
  // is inside, Phase at 44 is not.
  ASSERT_TRUE(ParseInstanceRecord(raw.data(), 40, record));
  EXPECT_EQ(record.Level(), 350);
  EXPECT_EQ(record.Phase(), 0);
  EXPECT_EQ(record.Progress(), 0);
  for (std::size_t i = 40; i < InstanceRecord::kSize; ++i) ASSERT_EQ(record.bytes[i], 0);
}

TEST(InstanceRecordParse, NameIsCutAtSixteenBytesWithTheLastForcedToNul) {
  auto raw = RawRecord(InstanceRecord::kMagic, 2, 68);
  std::memcpy(raw.data() + 12, "ABCDEFGHIJKLMNOP", 16);  // no NUL of its own
  InstanceRecord record;
  ASSERT_TRUE(ParseInstanceRecord(raw.data(), raw.size(), record));
  EXPECT_EQ(record.Nick(), "ABCDEFGHIJKLMNO");
  // Byte 27 is the last of the name field (12 + 15): the P stored there gives way to the NUL.
  EXPECT_EQ(record.bytes[27], 0);
}

}  // namespace
}  // namespace qlm
