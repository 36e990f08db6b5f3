/*
 * Builds ZIP archives as byte strings, piece by piece, and remembers enough about each entry to
 * write the central directory later. LocalHeader writes an entry's header and records the entry
 * with its offset, Entry appends the data and descriptor to that header, and Finish walks the
 * records to write the directory and end records. Offsets come from a running total, so the pieces
 * must reach the archive in the order their headers were made, with nothing between them. Stated
 * sizes and CRCs go out as given, not compared with the data.
 */
#include "unit/support/zip_writer.h"

#include <zlib.h>

#include "core/crc32.h"

namespace qlm::test {

namespace {

// Low byte first, whatever the host's byte order; bits above the sixteenth are dropped. Put32 and
// Put64 build on this, so 0x04034b50 comes out as 'P', 'K', 3, 4.
void Put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}
void Put64(std::string& out, std::uint64_t v) {
  Put32(out, static_cast<std::uint32_t>(v));
  Put32(out, static_cast<std::uint32_t>(v >> 32));
}

bool HasDescriptor(const ZipEntry& e) {
  return (e.flags & 0x0008) != 0;
}
// The format version a reader must support: 4.5 for ZIP64 fields, otherwise 2.0, which covers
// deflate.
std::uint16_t Needed(const ZipEntry& e) {
  return e.zip64 ? 45 : 20;
}

}  // namespace

ZipEntry StoredEntry(std::string name, std::string bytes) {
  ZipEntry e;
  e.name = std::move(name);
  e.size = bytes.size();
  e.crc = Crc32(bytes.data(), bytes.size());
  e.data = std::move(bytes);
  return e;
}

bool RawDeflate(std::string_view data, int level, std::string& out) {
  z_stream z{};
  // Negative window bits make zlib leave out its header and checksum, as ZIP's method 8 expects.
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  // Room for the worst case, so that the single Z_FINISH call below can reach the end of the
  // stream.
  out.assign(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
  out.resize(z.total_out);
  deflateEnd(&z);
  return done;
}

std::string ZipWriter::LocalHeader(const ZipEntry& e) {
  const bool later = HasDescriptor(e);
  const std::uint64_t packed = e.data.size();
  std::string extra;
  if (e.zip64) {
    // Extra field 1 is ZIP64's. Its 16 bytes are two 64-bit sizes, uncompressed first, the reverse
    // of their order in the header itself.
    Put16(extra, 1);
    Put16(extra, 16);
    Put64(extra, later ? 0 : e.size);
    Put64(extra, later ? 0 : packed);
  }
  std::string out;
  Put32(out, 0x04034b50);
  Put16(out, Needed(e));
  Put16(out, e.flags);
  Put16(out, e.method);
  Put16(out, e.dosTime);
  Put16(out, e.dosDate);
  Put32(out, later ? 0 : e.crc);
  // All ones sends the reader to the ZIP64 extra field, even when a descriptor follows and the
  // sizes there are zero.
  Put32(out, e.zip64 ? 0xffffffffu : (later ? 0 : static_cast<std::uint32_t>(packed)));
  Put32(out, e.zip64 ? 0xffffffffu : (later ? 0 : static_cast<std::uint32_t>(e.size)));
  Put16(out, static_cast<std::uint32_t>(e.name.size()));
  Put16(out, static_cast<std::uint32_t>(extra.size()));
  out += e.name;
  out += extra;

  Record r;
  r.entry = e;
  // Only the directory's fields are kept, so a streamed archive's data does not pile up in memory;
  // packed keeps the length that clearing loses.
  r.entry.data.clear();
  r.packed = packed;
  r.offset = offset_;
  records_.push_back(std::move(r));
  // Counts the data and descriptor before they are written. A stored 5-byte entry named "a"
  // advances it by 30 + 1 + 5 = 36, or 52 with a 16-byte descriptor.
  offset_ += out.size() + packed + Descriptor(e).size();
  return out;
}

std::string ZipWriter::Descriptor(const ZipEntry& e) {
  std::string out;
  if (!HasDescriptor(e)) return out;
  Put32(out, 0x08074b50);
  Put32(out, e.crc);
  if (e.zip64) {
    Put64(out, e.data.size());
    Put64(out, e.size);
  } else {
    Put32(out, static_cast<std::uint32_t>(e.data.size()));
    Put32(out, static_cast<std::uint32_t>(e.size));
  }
  return out;
}

std::string ZipWriter::Entry(const ZipEntry& entry) {
  std::string out = LocalHeader(entry);
  out += entry.data;
  out += Descriptor(entry);
  return out;
}

std::string ZipWriter::Finish(const ZipEnd& end) {
  std::string out;
  centralAt_.clear();
  for (const Record& r : records_) {
    const ZipEntry& e = r.entry;
    std::string extra;
    // Unlike the local header's field, this one holds the real sizes even with a descriptor, and
    // adds the local header's offset, hence 24 bytes.
    if (e.zip64) {
      Put16(extra, 1);
      Put16(extra, 24);
      Put64(extra, e.size);
      Put64(extra, r.packed);
      Put64(extra, r.offset);
    }
    centralAt_.push_back(out.size());
    Put32(out, 0x02014b50);
    Put16(out, madeBy_);
    Put16(out, Needed(e));
    Put16(out, e.flags);
    Put16(out, e.method);
    Put16(out, e.dosTime);
    Put16(out, e.dosDate);
    Put32(out, e.crc);
    Put32(out, e.zip64 ? 0xffffffffu : static_cast<std::uint32_t>(r.packed));
    Put32(out, e.zip64 ? 0xffffffffu : static_cast<std::uint32_t>(e.size));
    Put16(out, static_cast<std::uint32_t>(e.name.size()));
    Put16(out, static_cast<std::uint32_t>(extra.size()));
    Put16(out, 0);  // comment
    Put16(out, 0);  // disk
    Put16(out, 0);  // internal attributes
    Put32(out, e.externalAttributes);
    Put32(out, e.zip64 ? 0xffffffffu : static_cast<std::uint32_t>(r.offset));
    out += e.name;
    out += extra;
  }
  const std::uint64_t directorySize = out.size();
  const std::uint64_t count = records_.size();
  if (end.zip64) {
    zip64EndAt_ = out.size();
    const std::uint64_t recordOffset = offset_ + out.size();
    Put32(out, 0x06064b50);
    // The record's length after its first 12 bytes: 2 + 2 + 4 + 4 + four 8-byte fields = 44.
    Put64(out, 44);
    Put16(out, 45);
    Put16(out, 45);
    Put32(out, 0);
    Put32(out, 0);
    Put64(out, count);
    Put64(out, count);
    Put64(out, directorySize);
    Put64(out, offset_);
    Put32(out, 0x07064b50);
    Put32(out, 0);
    Put64(out, recordOffset + end.stubSize);
    Put32(out, 1);
  }
  endAt_ = out.size();
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  // With ZIP64 these fields are filled with ones, which sends the reader to the record above for
  // the real values.
  Put16(out, end.zip64 ? 0xffff : static_cast<std::uint32_t>(count));
  Put16(out, end.zip64 ? 0xffff : static_cast<std::uint32_t>(count));
  Put32(out, end.zip64 ? 0xffffffffu : static_cast<std::uint32_t>(directorySize));
  Put32(out, end.zip64 ? 0xffffffffu : static_cast<std::uint32_t>(offset_));
  Put16(out, static_cast<std::uint32_t>(end.comment.size()));
  out += end.comment;
  return out;
}

}  // namespace qlm::test
