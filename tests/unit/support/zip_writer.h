// Writes ZIP archives field by field for the tests and benchmarks that need archives of a
// known shape: stored or deflated entries, data descriptors, ZIP64 fields and end records,
// and fields stated wrongly on purpose. The archive is made in pieces, so that a caller can
// stream a large one to a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qlm::test {

struct ZipEntry {
  std::string name;
  std::string data;        // as stored: deflated when method is 8
  std::uint64_t size = 0;  // the uncompressed size stated (the local header, descriptor and directory)
  std::uint32_t crc = 0;   // the CRC-32 stated
  std::uint16_t method = 0;
  std::uint16_t flags = 0;  // 0x0008: sizes and CRC in a descriptor after the data; 0x0800: UTF-8 name
  bool zip64 = false;       // sizes (and the directory's offset) in ZIP64 extra fields
  std::uint16_t dosTime = 0;
  std::uint16_t dosDate = 0x21;  // 1 January 1980
  std::uint32_t externalAttributes = 0;
};

// A stored entry of bytes, its size and CRC stated truly.
ZipEntry StoredEntry(std::string name, std::string bytes);

// Raw deflate (no zlib header) at level; false when zlib refuses.
bool RawDeflate(std::string_view data, int level, std::string& out);

struct ZipEnd {
  bool zip64 = false;  // a ZIP64 end record and locator before the end record
  // Bytes in front of the archive (a self-extractor stub): the locator counts them, as such
  // stubs are written; every other offset does not.
  std::uint64_t stubSize = 0;
  std::string comment;
};

class ZipWriter {
 public:
  // madeBy: the directory's "version made by"; 0x031E says Unix, whose tools then take the
  // mode in the high half of an entry's external attributes.
  explicit ZipWriter(std::uint16_t madeBy = 20) : madeBy_(madeBy) {}

  // The next entry's local header, which its data and then Descriptor() follow.
  std::string LocalHeader(const ZipEntry& entry);
  // The data descriptor after an entry's data when its flags ask for one, else nothing.
  static std::string Descriptor(const ZipEntry& entry);
  // The three together.
  std::string Entry(const ZipEntry& entry);

  // The central directory and end records of the entries so far.
  std::string Finish(const ZipEnd& end = {});
  // Where, in Finish's bytes, each directory record and the end records start.
  const std::vector<std::size_t>& CentralRecords() const { return centralAt_; }
  std::size_t Zip64EndAt() const { return zip64EndAt_; }
  std::size_t EndAt() const { return endAt_; }

 private:
  struct Record {
    ZipEntry entry;  // without its data
    std::uint64_t packed = 0;
    std::uint64_t offset = 0;
  };
  std::uint16_t madeBy_;
  std::uint64_t offset_ = 0;
  std::vector<Record> records_;
  std::vector<std::size_t> centralAt_;
  std::size_t zip64EndAt_ = 0;
  std::size_t endAt_ = 0;
};

}  // namespace qlm::test
