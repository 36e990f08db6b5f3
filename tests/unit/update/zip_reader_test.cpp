// The ZIP reader over archives written here field by field (and by bsdtar where it exists).
#include "update/zip_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "platform/fs.h"
#include "unit/support/temp_folder.h"
#include "unit/support/test_bytes.h"
#include "unit/support/zip_writer.h"

namespace qlm {
namespace {

using test::TempFolder;

// Patches four bytes in place, least significant first, the byte order ZIP uses: 0x04034b55 is
// stored as 55 4b 03 04. The string keeps its length, so the offsets held in Built stay valid
// after a patch. Nothing checks the range, so at + 3 must lie inside the string.
void Set32(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
// Same order for a 16-bit field. Bits above the low 16 are dropped, and the two bytes that follow
// stay as they were.
void Set16(std::string& s, std::size_t at, std::uint32_t v) {
  s[at] = static_cast<char>(v & 0xff);
  s[at + 1] = static_cast<char>((v >> 8) & 0xff);
}

// One entry to write. With the defaults it is a stored entry whose size and CRC are true; the
// optional fields replace one of those true values with a false one, so a test names just the
// property it is about.
struct Item {
  std::string name{};
  std::string data{};
  bool deflate = false;
  bool utf8 = false;
  bool descriptor = false;                    // sizes and CRC after the data, zero in the local header
  bool zip64 = false;                         // sizes and offset in the ZIP64 extra field
  std::optional<std::uint32_t> crc{};         // a wrong CRC to store
  std::optional<std::uint64_t> statedSize{};  // a wrong uncompressed size to store
  // 0xffff means no claim: BuildZip then writes 8 for a deflated entry and 0 for a stored one.
  // Another value changes the method in the headers but not how the data is packed.
  std::uint16_t method = 0xffff;              // another method to claim
  // ORed into the flags from descriptor and utf8, so it can add bits but not clear them.
  std::uint16_t extraFlags = 0;
};

struct Layout {
  bool zip64End = false;  // ZIP64 end record and locator
  std::string prefix{};   // bytes in front of the archive (a self-extractor stub)
  std::string comment{};
};

// Offsets of the pieces, for the tests that damage them.
struct Built {
  // The offsets below index this string from its first byte, so they already include the prefix.
  std::string bytes;
  std::vector<std::size_t> local;    // each local header
  std::vector<std::size_t> central;  // each central record
  std::size_t end = 0;               // the end record
  // Stays 0 when the layout has no ZIP64 end record.
  std::size_t zip64End = 0;
};

// Appends the prefix, the entries and then the directory with its end records, noting where each
// piece starts. The writer reports positions inside the directory part relative to its start, so
// the directory offset is added to them here.
Built BuildZip(const std::vector<Item>& items, const Layout& layout = {}) {
  Built b;
  test::ZipWriter zip(45);
  b.bytes = layout.prefix;
  for (const Item& it : items) {
    test::ZipEntry e;
    e.name = it.name;
    e.data = it.data;
    if (it.deflate) {
      // Replaces e.data with the compressed stream. Size and CRC below are therefore taken from
      // it.data, because ZIP states both for the uncompressed bytes.
      EXPECT_TRUE(test::RawDeflate(it.data, 6, e.data));
    }
    e.size = it.statedSize ? *it.statedSize : it.data.size();
    e.crc = it.crc ? *it.crc : Crc32(it.data.data(), it.data.size());
    e.method = it.method != 0xffff ? it.method : (it.deflate ? 8 : 0);
    // Bit 0x0008 announces a data descriptor after the data and bit 0x0800 a UTF-8 name, as the
    // ZIP format defines them.
    e.flags =
        static_cast<std::uint16_t>((it.descriptor ? 0x0008 : 0) | (it.utf8 ? 0x0800 : 0) | it.extraFlags);
    e.zip64 = it.zip64;
    // Taken before the entry is appended, so it points at the first byte of the local header.
    b.local.push_back(b.bytes.size());
    b.bytes += zip.Entry(e);
  }
  const std::size_t directory = b.bytes.size();
  b.bytes +=
      zip.Finish({.zip64 = layout.zip64End, .stubSize = layout.prefix.size(), .comment = layout.comment});
  for (std::size_t at : zip.CentralRecords()) b.central.push_back(directory + at);
  // Without the condition, a layout that has no such record would still get a plausible non-zero
  // offset.
  b.zip64End = layout.zip64End ? directory + zip.Zip64EndAt() : 0;
  b.end = directory + zip.EndAt();
  return b;
}

// Repetitive text, the same on each run, so deflate has something to shrink. Whole lines are added
// until n is reached or passed, then the last line is cut to give exactly n bytes.
std::string Compressible(std::size_t n) {
  std::string s;
  s.reserve(n);
  for (std::size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i % 977) + " of the game data\n";
  s.resize(n);
  return s;
}

// Reads entry i whole with the given step; false when reading or the close check fails.
bool ReadEntry(ZipReader& zip, std::size_t i, std::string& out, std::size_t step = 65536) {
  // Bytes already read stay in out when a later step fails. The CRC and stated-size tests depend
  // on that to check how much was delivered before the failure.
  out.clear();
  if (!zip.OpenEntry(i)) return false;
  std::vector<char> buffer(step);
  // The counter bounds the loop, so a Read that never reports an end or an error cannot keep the
  // test running forever.
  for (int guard = 0; guard < 100000000; ++guard) {
    const auto n = zip.Read(buffer.data(), buffer.size());
    if (n < 0) {
      // Leaves no entry open, so the next OpenEntry starts clean. Callers look at Error() after
      // this function returns, so the message of a failed Read has to survive this call.
      zip.CloseEntry();
      return false;
    }
    if (n == 0) break;
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
  // Reaching the end of the data is not yet success: a CRC mismatch shows up in the result of the
  // close.
  return zip.CloseEntry();
}

// Covers stored and deflated data, a directory, names with and without the UTF-8 flag, and an
// empty entry. The order matters: ReadsAFileInAnyStepSize expects the directory at index 3 and a
// plain file at index 0.
std::vector<Item> SampleItems() {
  std::vector<Item> items;
  items.push_back({.name = "readme.txt", .data = "hello, world\n"});
  items.push_back({.name = "Data/Local/big.bmd", .data = Compressible(300000), .deflate = true});
  items.push_back({.name = "Data/noise.bin", .data = test::NoiseBytes(70000, 7), .deflate = true});
  items.push_back({.name = "Data/", .data = ""});
  // The literal is split because a hex escape takes as many hex digits as follow; written in one
  // piece, the b and e of "ber" would become part of \xbc.
  items.push_back({.name = "\xc3\xbc"
                           "ber.txt",
                   .data = "utf8 name",
                   .utf8 = true});
  // Here 0x81 is not valid UTF-8 on its own and the flag is off, so the reader has to hand the raw
  // name back byte for byte.
  items.push_back({.name = "\x81"
                           "ber.txt",
                   .data = "oem name"});
  // An empty deflate stream still takes some bytes, so the compressed size is above zero while the
  // uncompressed size is 0.
  items.push_back({.name = "empty.deflated", .data = "", .deflate = true});
  return items;
}

// Compares the listing first and then the data. Expected size, CRC and method come from the true
// data, so items with crc, statedSize or method set do not belong here.
void ExpectSameContent(ZipReader& zip, const std::vector<Item>& items, std::size_t step,
                       const std::string& label) {
  // A fatal check, since the loop below indexes both lists with the same i.
  ASSERT_EQ(zip.Entries().size(), items.size()) << label;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ZipEntry& e = zip.Entries()[i];
    EXPECT_EQ(e.rawName, items[i].name) << label;
    EXPECT_EQ(e.utf8, items[i].utf8) << label;
    EXPECT_EQ(e.uncompressedSize, items[i].data.size()) << label;
    EXPECT_EQ(e.method, items[i].deflate ? 8 : 0) << label;
    EXPECT_EQ(e.crc32, Crc32(items[i].data.data(), items[i].data.size())) << label;
    std::string data;
    EXPECT_TRUE(ReadEntry(zip, i, data, step)) << label << " " << e.rawName << ": " << zip.Error();
    // Compared inside EXPECT_TRUE so that a mismatch does not print hundreds of thousands of
    // bytes.
    EXPECT_TRUE(data == items[i].data) << label << " " << e.rawName;
  }
}

TEST(ZipReader, ReadsEntriesOfEveryLayout) {
  struct Variant {
    const char* label;
    bool descriptor;
    bool zip64Entries;
    Layout layout;
  };
  // The comment case holds the end record signature inside the archive comment. A search from the
  // back meets it before the real record, and 22 more bytes follow it, so there is room for a
  // whole end record and the reader must reject it by its contents. The two stub cases move the
  // archive away from byte 0, by 1000 bytes and by 7.
  const Variant variants[] = {
      {"plain", false, false, {}},
      {"data descriptors", true, false, {}},
      {"zip64 entries", false, true, {}},
      {"zip64 entries with descriptors", true, true, {}},
      {"zip64 end record", false, false, {.zip64End = true}},
      {"zip64 everything", true, true, {.zip64End = true}},
      {"stub in front", false, false, {.prefix = std::string(1000, 'M')}},
      {"stub in front, zip64 end", false, true, {.zip64End = true, .prefix = "MZ stub"}},
      {"comment", false, false, {.comment = "an archive comment PK\x05\x06 with a fake signature"}},
  };
  for (const auto& v : variants) {
    // A fresh copy for each variant, because the loop below overwrites descriptor and zip64 in all
    // the items.
    auto items = SampleItems();
    for (auto& it : items) {
      it.descriptor = v.descriptor;
      it.zip64 = v.zip64Entries;
    }
    const Built b = BuildZip(items, v.layout);
    ZipReader zip;
    ASSERT_TRUE(zip.OpenMemory(b.bytes)) << v.label << ": " << zip.Error();
    ExpectSameContent(zip, items, 65536, v.label);
  }
}

TEST(ZipReader, ReadsAFileInAnyStepSize) {
  TempFolder dir("zip");
  const auto items = SampleItems();
  const std::string path = dir.Write("sample.zip", BuildZip(items).bytes);
  ZipReader zip;
  ASSERT_TRUE(zip.Open(path)) << zip.Error();
  EXPECT_TRUE(zip.IsOpen());
  // From one byte per call up to 1048576, more than the largest entry of 300000 bytes. The same
  // reader goes through all the entries five times, which also shows that an entry can be opened
  // again after it was read to its end.
  for (std::size_t step : {1u, 7u, 4096u, 65536u, 1u << 20})
    ExpectSameContent(zip, items, step, std::to_string(step));
  EXPECT_TRUE(zip.Entries()[3].IsDirectory());
  EXPECT_FALSE(zip.Entries()[0].IsDirectory());
}

TEST(ZipReader, AnEmptyArchiveHasNoEntries) {
  const Built b = BuildZip({});
  ZipReader zip;
  ASSERT_TRUE(zip.OpenMemory(b.bytes)) << zip.Error();
  EXPECT_TRUE(zip.Entries().empty());
  // With no entries, index 0 is already out of range and has to be refused, not looked up.
  EXPECT_FALSE(zip.OpenEntry(0));
}

TEST(ZipReader, RefusesFilesThatAreNotArchives) {
  TempFolder dir("zip");
  // One reader takes all the attempts, so a failed Open must leave it closed and ready for
  // another.
  ZipReader zip;
  EXPECT_FALSE(zip.Open(dir.Path("missing.zip")));
  EXPECT_FALSE(zip.Error().empty());
  // An end record has at least 22 bytes. The empty file, "PK" and the 21 zero bytes are too short
  // for one; the 5000 bytes of x are long enough but hold no signature. All four end in the same
  // message.
  for (const std::string& bytes :
       {std::string(), std::string("PK"), std::string(5000, 'x'), std::string(21, '\0')}) {
    EXPECT_FALSE(zip.Open(dir.Write("bad.zip", bytes))) << bytes.size();
    EXPECT_FALSE(zip.IsOpen());
    EXPECT_EQ(zip.Error(), "zip: no end of central directory record");
  }
}

TEST(ZipReader, CloseReportsAWrongCrc) {
  for (bool deflate : {false, true}) {
    for (bool descriptor : {false, true}) {
      // The false CRC sits on the second entry, so the first shows that the rest of the archive
      // still reads. The four combinations cover stored and deflated data, with the CRC in the
      // local header or after the data.
      std::vector<Item> items = {{.name = "good.txt", .data = "fine"},
                                 {.name = "bad.bin",
                                  .data = Compressible(100000),
                                  .deflate = deflate,
                                  .descriptor = descriptor,
                                  .crc = 0x12345678u}};
      const Built b = BuildZip(items);
      ZipReader zip;
      ASSERT_TRUE(zip.OpenMemory(b.bytes));
      std::string data;
      EXPECT_TRUE(ReadEntry(zip, 0, data));
      EXPECT_FALSE(ReadEntry(zip, 1, data)) << deflate << descriptor;
      EXPECT_EQ(zip.Error(), "zip: CRC-32 mismatch in bad.bin");
      EXPECT_EQ(data.size(), 100000u);  // the data itself was all there
    }
  }
}

TEST(ZipReader, DamagedDataFailsTheEntry) {
  // A flipped byte inside the deflate stream: either inflate refuses it or the CRC catches it.
  const std::vector<Item> items = {{.name = "data.bin", .data = Compressible(200000), .deflate = true}};
  const Built clean = BuildZip(items);
  // The fixed part of a local header is 30 bytes and the name follows. With "data.bin" that is 0 +
  // 30 + 8 = 38, which holds as long as the entry has no extra field.
  const std::size_t dataStart = clean.local[0] + 30 + items[0].name.size();
  // The last position is the final byte of the compressed data, since this single entry has no
  // descriptor between its data and the directory.
  for (std::size_t at : {dataStart, dataStart + 1, dataStart + 100, dataStart + 1000, clean.central[0] - 1}) {
    std::string bytes = clean.bytes;
    // XOR with a non-zero value changes the byte whatever it was, so each position gives real
    // damage.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5a);
    ZipReader zip;
    // The headers and the directory are untouched, so the archive opens and the damage first shows
    // when the entry is read.
    ASSERT_TRUE(zip.OpenMemory(bytes));
    std::string data;
    EXPECT_FALSE(ReadEntry(zip, 0, data)) << at;
    EXPECT_FALSE(zip.Error().empty()) << at;
  }
}

TEST(ZipReader, AStatedSizeThatDisagreesWithTheDataFails) {
  const std::string data = Compressible(50000);
  struct Case {
    bool deflate;
    std::uint64_t stated;
    const char* error;
  };
  // The data has 50000 bytes, so 49999 and 50001 miss by one on either side. Stating 0 must not
  // pass as an empty entry. For the stored entry the compressed size is 50000 and the stated one
  // 49999, though the two should be equal, hence the different message.
  const Case cases[] = {
      {true, 49999, "zip: data longer than its stated size in x"},
      {true, 50001, "zip: data shorter than its stated size in x"},
      {true, 0, "zip: data longer than its stated size in x"},
      {false, 49999, "zip: damaged data in x"},
  };
  for (const auto& c : cases) {
    const Built b = BuildZip({{.name = "x", .data = data, .deflate = c.deflate, .statedSize = c.stated}});
    ZipReader zip;
    ASSERT_TRUE(zip.OpenMemory(b.bytes));
    std::string out;
    EXPECT_FALSE(ReadEntry(zip, 0, out)) << c.stated;
    EXPECT_EQ(zip.Error(), c.error) << c.stated;
    // Even when reading fails, no more than the stated size may come out, since a caller may have
    // sized its buffer by it. For the stated 0, out must be empty.
    EXPECT_LE(out.size(), c.stated);
  }
}

TEST(ZipReader, RefusesEntriesItCannotRead) {
  // Method 1 is one the reader does not support, and flag bit 0 marks an encrypted entry in ZIP.
  // Neither stops the archive from opening; the refusal comes from OpenEntry, so the third entry
  // stays readable.
  const std::vector<Item> items = {{.name = "shrunk", .data = "abc", .method = 1},
                                   {.name = "secret", .data = "abc", .extraFlags = 1},
                                   {.name = "ok", .data = "abc"}};
  const Built b = BuildZip(items);
  ZipReader zip;
  ASSERT_TRUE(zip.OpenMemory(b.bytes));
  EXPECT_FALSE(zip.OpenEntry(0));
  EXPECT_EQ(zip.Error(), "zip: unsupported compression method 1 in shrunk");
  EXPECT_FALSE(zip.OpenEntry(1));
  EXPECT_EQ(zip.Error(), "zip: encrypted entry secret");
  EXPECT_TRUE(zip.Entries()[1].IsEncrypted());
  std::string data;
  EXPECT_TRUE(ReadEntry(zip, 2, data));
  EXPECT_EQ(data, "abc");
  // It has to be negative: a 0 would look like the normal end of an entry.
  EXPECT_EQ(zip.Read(nullptr, 0), -1);  // nothing open
}

// Cuts the archive at each length from 0 to one byte short of the whole. The entries are stored,
// deflated with a descriptor, and ZIP64, and the ZIP64 end is on, so the cuts fall inside all of
// those structures.
TEST(ZipReader, EveryTruncationIsAnErrorNotACrash) {
  const std::vector<Item> items = {
      {.name = "a.txt", .data = "first entry"},
      {.name = "b.bin", .data = Compressible(3000), .deflate = true, .descriptor = true},
      {.name = "c.bin", .data = test::NoiseBytes(500, 3), .zip64 = true}};
  const Built b = BuildZip(items, {.zip64End = true});
  for (std::size_t n = 0; n < b.bytes.size(); ++n) {
    const std::string cut = b.bytes.substr(0, n);
    ZipReader zip;
    if (!zip.OpenMemory(cut)) {
      EXPECT_FALSE(zip.Error().empty());
      continue;
    }
    // A cut that still ends in something like an end record must not yield the full archive.
    bool all = zip.Entries().size() == items.size();
    for (std::size_t i = 0; all && i < zip.Entries().size(); ++i) {
      std::string data;
      all = ReadEntry(zip, i, data) && data == items[i].data;
    }
    EXPECT_FALSE(all) << n;
  }
}

// One way to damage a well-formed archive. The lambdas capture nothing, so they convert to plain
// function pointers and find their targets through the offsets in Built.
struct Hostile {
  const char* label;
  void (*damage)(Built& b);
  const char* error;  // prefix of the expected error
};

TEST(ZipReader, RefusesHostileCentralDirectories) {
  // In the end record, +4 is the disk number, +8 and +10 the entry counts, +12 the directory size
  // and +16 its offset. In a central record, +20 and +24 are the sizes, +28 and +30 the name and
  // extra lengths and +42 the local header offset. A directory size of b.end + 1 is one byte more
  // than lies in front of the end record, so the directory would have to begin before the file.
  const Hostile cases[] = {
      {"directory offset past the end", [](Built& b) { Set32(b.bytes, b.end + 16, 0x7fffffff); },
       "zip: central directory out of range"},
      {"directory size past the end", [](Built& b) { Set32(b.bytes, b.end + 12, 0x7fffffff); },
       "zip: central directory too large"},
      {"directory size past the start",
       [](Built& b) { Set32(b.bytes, b.end + 12, static_cast<std::uint32_t>(b.end + 1)); },
       "zip: central directory out of range"},
      {"entry count beyond the directory",
       [](Built& b) {
         // Both counts get the same value because differing counts are reported as a multi-disk
         // archive, as the next case shows. 0xfffe is the largest plain count: 0xffff would mean
         // that the count is in the ZIP64 record.
         Set16(b.bytes, b.end + 8, 0xfffe);
         Set16(b.bytes, b.end + 10, 0xfffe);
       },
       "zip: entry count does not fit the central directory"},
      {"entry counts that differ", [](Built& b) { Set16(b.bytes, b.end + 8, 1); },
       "zip: multi-disk archives are not supported"},
      {"another disk", [](Built& b) { Set16(b.bytes, b.end + 4, 1); },
       "zip: multi-disk archives are not supported"},
      {"bad record signature", [](Built& b) { Set32(b.bytes, b.central[1], 0x02014b51); },
       "zip: bad central directory entry 1"},
      {"name longer than the directory", [](Built& b) { Set16(b.bytes, b.central[1] + 28, 0xffff); },
       "zip: bad central directory entry 1"},
      {"extra longer than the directory", [](Built& b) { Set16(b.bytes, b.central[0] + 30, 0x8000); },
       "zip: bad central directory entry 0"},
      {"local offset past the directory", [](Built& b) { Set32(b.bytes, b.central[1] + 42, 0x7ffffff0); },
       "zip: bad central directory entry 1 (data out of range)"},
      {"compressed size past the directory", [](Built& b) { Set32(b.bytes, b.central[0] + 20, 0x7ffffff0); },
       "zip: bad central directory entry 0 (data out of range)"},
      {"zip64 marker without its extra field",
       [](Built& b) { Set32(b.bytes, b.central[0] + 24, 0xffffffffu); },
       "zip: bad central directory entry 0 (ZIP64 sizes missing)"},
  };
  // Two entries, so that the index in the message can be checked: damage at central[1] must be
  // reported as entry 1, after entry 0 was accepted.
  const std::vector<Item> items = {{.name = "one.txt", .data = "first"},
                                   {.name = "two.bin", .data = Compressible(5000), .deflate = true}};
  for (const auto& c : cases) {
    // Built anew for each case, since the damage is done in place.
    Built b = BuildZip(items);
    c.damage(b);
    ZipReader zip;
    EXPECT_FALSE(zip.OpenMemory(b.bytes)) << c.label;
    // Searching backwards from position 0 can match at index 0 alone, so this is a starts-with
    // test; any other result is npos.
    EXPECT_EQ(zip.Error().rfind(c.error, 0), 0u) << c.label << ": " << zip.Error();
    // Entries parsed before the bad one must not remain visible after the failed open.
    EXPECT_TRUE(zip.Entries().empty()) << c.label;
  }
}

TEST(ZipReader, RefusesHostileZip64Records) {
  // The last case counts on this name's 7 bytes: 46 for the fixed record, 7 for the name, 4 for
  // the extra field's header and 16 for two 64-bit sizes put the local offset at 73. Another name
  // length would move it.
  const std::vector<Item> items = {{.name = "one.txt", .data = "first", .zip64 = true}};
  // The ZIP64 locator is the 20 bytes in front of the end record, with the record's offset at +8.
  // In the ZIP64 record, size and offset are 64-bit fields at +40 and +48, so writing at +44 and
  // +52 changes their upper halves: 0x10 there adds 2^36 bytes to the size.
  const Hostile cases[] = {
      {"record offset past the end", [](Built& b) { Set32(b.bytes, b.end - 20 + 8, 0x7fffffff); },
       "zip: bad ZIP64 end of central directory record"},
      {"record signature", [](Built& b) { Set32(b.bytes, b.zip64End, 0x06064b51); },
       "zip: bad ZIP64 end of central directory record"},
      {"huge entry count",
       [](Built& b) {
         // Sets both 64-bit counts, at +24 and +32, to their maximum. They stay equal, so the
         // multi-disk check does not answer first, and a check that multiplied the count by a
         // record length would overflow.
         Set32(b.bytes, b.zip64End + 24, 0xffffffffu);
         Set32(b.bytes, b.zip64End + 28, 0xffffffffu);
         Set32(b.bytes, b.zip64End + 32, 0xffffffffu);
         Set32(b.bytes, b.zip64End + 36, 0xffffffffu);
       },
       "zip: entry count does not fit the central directory"},
      {"huge directory size", [](Built& b) { Set32(b.bytes, b.zip64End + 44, 0x10); },
       "zip: central directory too large"},
      {"directory offset wraps", [](Built& b) { Set32(b.bytes, b.zip64End + 52, 0xffffffffu); },
       "zip: central directory out of range"},
      {"local offset in the extra field past the directory",
       [](Built& b) { Set32(b.bytes, b.central[0] + 46 + 7 + 4 + 16, 0x7fffffff); },
       "zip: bad central directory entry 0 (data out of range)"},
  };
  for (const auto& c : cases) {
    // The ZIP64 end must be on: without it there would be no locator to patch, and b.zip64End
    // would be 0.
    Built b = BuildZip(items, {.zip64End = true});
    c.damage(b);
    ZipReader zip;
    EXPECT_FALSE(zip.OpenMemory(b.bytes)) << c.label;
    EXPECT_EQ(zip.Error().rfind(c.error, 0), 0u) << c.label << ": " << zip.Error();
  }
}

TEST(ZipReader, ABadLocalHeaderFailsOnlyItsEntry) {
  const std::vector<Item> items = {{.name = "one.txt", .data = "first"},
                                   {.name = "two.txt", .data = "second"}};
  Built b = BuildZip(items);
  // Turns the signature's first byte from P (0x50) into U (0x55). Opening still succeeds because
  // local headers are not checked until OpenEntry.
  Set32(b.bytes, b.local[0], 0x04034b55);
  ZipReader zip;
  ASSERT_TRUE(zip.OpenMemory(b.bytes));
  EXPECT_FALSE(zip.OpenEntry(0));
  EXPECT_EQ(zip.Error(), "zip: bad local header for one.txt");
  std::string data;
  EXPECT_TRUE(ReadEntry(zip, 1, data));
  EXPECT_EQ(data, "second");

  // A local name length that pushes the data into the central directory.
  Built c = BuildZip(items);
  // The name length at +26 of the local header decides where the data starts. 65535 moves that
  // start far beyond this small archive, although the central record is still correct.
  Set16(c.bytes, c.local[1] + 26, 0xffff);
  // Reuses the reader that already holds the first archive; the new one has to replace it.
  ASSERT_TRUE(zip.OpenMemory(c.bytes));
  EXPECT_FALSE(zip.OpenEntry(1));
  EXPECT_EQ(zip.Error(), "zip: bad local header for two.txt");
}

TEST(ZipReader, ClosingEarlyIsFineAndReopeningStartsOver) {
  const std::vector<Item> items = {{.name = "big", .data = Compressible(400000), .deflate = true}};
  const Built b = BuildZip(items);
  ZipReader zip;
  ASSERT_TRUE(zip.OpenMemory(b.bytes));
  ASSERT_TRUE(zip.OpenEntry(0));
  char buffer[1000];
  EXPECT_EQ(zip.Read(buffer, sizeof buffer), 1000);
  // Only 1000 of 400000 bytes were read, so there is no full CRC to compare, and the close must
  // not report a mismatch.
  EXPECT_TRUE(zip.CloseEntry());
  std::string data;
  // Must deliver the entry from its first byte, not from where the earlier Read stopped.
  EXPECT_TRUE(ReadEntry(zip, 0, data));
  EXPECT_TRUE(data == items[0].data);
}

#ifndef _WIN32
// Archives made by a real tool: bsdtar writes deflated entries with data descriptors.
TEST(ZipReader, ReadsArchivesMadeByBsdtar) {
  // The shell's exit status tells whether the tool is there. A machine without it skips the test
  // and does not fail.
  if (std::system("bsdtar --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "bsdtar is not installed";
  TempFolder dir("zip");
  const std::vector<std::pair<std::string, std::string>> files = {
      {"Main.exe", test::NoiseBytes(100000, 11)},
      {"Data/Local/Text.bmd", Compressible(250000)},
      {"Data/empty.txt", ""},
      {"Data/Sub/\xc3\xa9t\xc3\xa9.txt", "accented name"},
  };
  for (const auto& [name, data] : files) dir.Write("src/" + name, data);
  // The first round uses the tool's default compression, the second stores the data. The text goes
  // unquoted into the command so that the shell splits it into an option and its value, while the
  // paths stay in quotes.
  for (const char* options : {"", "--options zip:compression=store"}) {
    const std::string archive = dir.Path("out.zip");
    const std::string command = "cd '" + dir.Path("src") + "' && bsdtar --format zip " + options + " -cf '" +
                                archive + "' Main.exe Data 2> /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ZipReader zip;
    ASSERT_TRUE(zip.Open(archive)) << zip.Error();
    std::size_t matched = 0;
    // Each entry must read without error, also one that matches none of the files, such as a
    // directory.
    for (std::size_t i = 0; i < zip.Entries().size(); ++i) {
      std::string data;
      ASSERT_TRUE(ReadEntry(zip, i, data)) << zip.Entries()[i].rawName << ": " << zip.Error();
      for (const auto& [name, expected] : files) {
        if (zip.Entries()[i].rawName == name) {
          EXPECT_TRUE(data == expected) << name;
          ++matched;
        }
      }
    }
    // The loop above looks only at entries that exist, so a file absent from the listing would go
    // unnoticed without this count.
    EXPECT_EQ(matched, files.size()) << options;
    RemoveFile(archive);
  }
}
#endif

}  // namespace
}  // namespace qlm
