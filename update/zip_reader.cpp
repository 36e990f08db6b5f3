/*
 * Reads ZIP archives, including ZIP64 ones, from a file or from memory, and streams single entries
 * out as stored or inflated bytes. Opening locates the end record, checks the central directory it
 * points to and turns its records into entries_; a failure on the way closes the archive again.
 * After that OpenEntry sets up the one stream, Read is called until it returns 0, and CloseEntry
 * compares the checksum. Entry sizes and offsets come from the central directory, and the data
 * must lie in front of it. Failures leave their text in error_.
 */
#include "update/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/crc32.h"
#include "platform/random_access_file.h"

namespace qlm {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kMaxComment = 65535;
// Far beyond any patch archive (2,000 entries take about 150 KB), and it bounds what a
// hostile end record can make us allocate.
constexpr std::uint64_t kMaxCentralDirectory = 64ull << 20;
constexpr std::size_t kInputBuffer = 128 * 1024;

std::uint16_t Le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t Le64(const unsigned char* p) {
  return static_cast<std::uint64_t>(Le32(p)) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}

// Reads the ZIP64 extended information of one central record: each field is present only
// when its 32-bit (or 16-bit) counterpart holds the all-ones marker.
bool ApplyZip64Extra(const unsigned char* extra, std::size_t length, ZipEntry& entry, bool needUncompressed,
                     bool needCompressed, bool needOffset) {
  // The extra area is a run of blocks: id (2), size (2), data. Bytes at the end too few for a
  // block header are ignored.
  std::size_t at = 0;
  while (at + 4 <= length) {
    const std::uint16_t id = Le16(extra + at);
    const std::uint16_t size = Le16(extra + at + 2);
    at += 4;
    if (size > length - at) return false;
    if (id == 0x0001) {
      // The 64-bit values stand without tags in a fixed order, so the flags decide what each one
      // is: with only needCompressed and needOffset set, bytes 0 to 7 are the compressed size and
      // 8 to 15 the offset.
      const unsigned char* field = extra + at;
      std::size_t left = size;
      auto take = [&](std::uint64_t& value) {
        if (left < 8) return false;
        value = Le64(field);
        field += 8;
        left -= 8;
        return true;
      };
      if (needUncompressed && !take(entry.uncompressedSize)) return false;
      if (needCompressed && !take(entry.compressedSize)) return false;
      if (needOffset && !take(entry.localHeaderOffset)) return false;
      return true;
    }
    at += size;
  }
  // Without the block the entry is still accepted when no size or offset was marked, as with a
  // marked disk number alone.
  return !(needUncompressed || needCompressed || needOffset);
}

}  // namespace

bool ZipEntry::IsDirectory() const {
  return !rawName.empty() && (rawName.back() == '/' || rawName.back() == '\\');
}

struct ZipReader::Source {
  RandomAccessFile file;
  // A view only: the bytes given to OpenMemory must outlive the open archive.
  std::string_view memory;
  bool inMemory = false;
  std::uint64_t size = 0;
  std::uint64_t dataEnd = 0;  // where the central directory starts: entry data lies before it

  bool ReadExact(std::uint64_t offset, void* buffer, std::size_t length) {
    // Written as a subtraction because offset + length could wrap. With size 100 and offset 90, a
    // length of 20 exceeds the 10 bytes left.
    if (offset > size || length > size - offset) return false;
    if (inMemory) {
      if (length) std::memcpy(buffer, memory.data() + offset, length);
      return true;
    }
    std::size_t got = 0;
    return file.ReadAt(offset, buffer, length, got) && got == length;
  }
};

struct ZipReader::EntryStream {
  // Points into entries_, so the stream must be gone before that vector changes.
  const ZipEntry* entry = nullptr;
  std::uint64_t dataOffset = 0;  // next compressed byte to read from the source
  std::uint64_t inputLeft = 0;   // compressed bytes not yet read from the source
  std::uint64_t outputLeft = 0;  // uncompressed bytes still to come
  std::uint32_t crc = 0;
  bool deflated = false;
  bool streamEnded = false;
  bool failed = false;
  z_stream z{};
  bool zReady = false;
  std::vector<unsigned char> input;

  ~EntryStream() {
    if (zReady) inflateEnd(&z);
  }
};

ZipReader::ZipReader() = default;
ZipReader::~ZipReader() {
  Close();
}

bool ZipReader::Fail(std::string message) {
  error_ = std::move(message);
  return false;
}

bool ZipReader::IsOpen() const {
  return source_ != nullptr;
}

void ZipReader::Close() {
  // The stream goes first, since it points into entries_. error_ is left alone, so a failed Open
  // can close and still report its reason.
  stream_.reset();
  source_.reset();
  entries_.clear();
}

bool ZipReader::Open(const std::string& path) {
  Close();
  error_.clear();
  auto source = std::make_unique<Source>();
  if (!source->file.Open(path)) return Fail("zip: cannot open " + path);
  source->size = source->file.Size();
  source_ = std::move(source);
  if (!ReadCentralDirectory()) {
    Close();
    return false;
  }
  return true;
}

bool ZipReader::OpenMemory(std::string_view bytes) {
  Close();
  error_.clear();
  auto source = std::make_unique<Source>();
  source->memory = bytes;
  source->inMemory = true;
  source->size = bytes.size();
  source_ = std::move(source);
  if (!ReadCentralDirectory()) {
    Close();
    return false;
  }
  return true;
}

// The fields of the end records that locate the central directory.
struct ZipReader::EndRecord {
  std::uint64_t position = 0;  // of the classic end record
  std::uint32_t disk = 0;
  std::uint32_t cdDisk = 0;
  std::uint64_t entriesHere = 0;
  std::uint64_t count = 0;
  std::uint64_t cdSize = 0;
  std::uint64_t cdOffset = 0;
  std::uint64_t cdEnd = 0;  // where the central directory is followed by its end records
};

bool ZipReader::FindEndRecord(EndRecord& end) {
  Source& src = *source_;
  if (src.size < kEndSize) return Fail("zip: no end of central directory record");
  // The end record sits in the last 22 + 65535 bytes (its comment is at most 65535 long).
  const std::uint64_t tailSize = std::min<std::uint64_t>(src.size, kEndSize + kMaxComment);
  std::vector<unsigned char> tail(static_cast<std::size_t>(tailSize));
  if (!src.ReadExact(src.size - tailSize, tail.data(), tail.size())) return Fail("zip: read error");
  // Runs from the last possible position down to 0, so the record nearest the end wins. With a
  // tail of 22 bytes i starts at 1 and only position 0 is tried.
  for (std::size_t i = tail.size() - kEndSize + 1; i-- > 0;) {
    // A signature that happens to occur inside other data is passed over when the comment length
    // read behind it would run past the end of the file.
    if (Le32(&tail[i]) != kEndSignature || i + kEndSize + Le16(&tail[i + 20]) > tail.size()) continue;
    const unsigned char* r = &tail[i];
    end.position = src.size - tailSize + i;
    end.disk = Le16(r + 4);
    end.cdDisk = Le16(r + 6);
    end.entriesHere = Le16(r + 8);
    end.count = Le16(r + 10);
    end.cdSize = Le32(r + 12);
    end.cdOffset = Le32(r + 16);
    end.cdEnd = end.position;
    return true;
  }
  return Fail("zip: no end of central directory record");
}

// A ZIP64 locator right before the end record replaces its fields with 64-bit ones.
bool ZipReader::ReadZip64EndRecord(EndRecord& end) {
  Source& src = *source_;
  if (end.position < kZip64LocatorSize) return true;
  unsigned char locator[kZip64LocatorSize];
  if (!src.ReadExact(end.position - kZip64LocatorSize, locator, sizeof locator))
    return Fail("zip: read error");
  if (Le32(locator) != kZip64LocatorSignature) return true;
  if (Le32(locator + 4) != 0 || Le32(locator + 16) > 1)
    return Fail("zip: multi-disk archives are not supported");
  const std::uint64_t recordPos = Le64(locator + 8);
  // The record has to end before the locator, so it must start at least 56 bytes ahead of it;
  // comparing by subtraction keeps a huge recordPos from wrapping.
  const std::uint64_t limit = end.position - kZip64LocatorSize;
  unsigned char record[kZip64EndSize];
  if (recordPos > limit || limit - recordPos < kZip64EndSize ||
      !src.ReadExact(recordPos, record, sizeof record) || Le32(record) != kZip64EndSignature)
    return Fail("zip: bad ZIP64 end of central directory record");
  end.disk = Le32(record + 16);
  end.cdDisk = Le32(record + 20);
  end.entriesHere = Le64(record + 24);
  end.count = Le64(record + 32);
  end.cdSize = Le64(record + 40);
  end.cdOffset = Le64(record + 48);
  // The central directory is now followed by the ZIP64 record instead of the classic one, and the
  // shift is computed from this position.
  end.cdEnd = recordPos;
  return true;
}

bool ZipReader::ReadCentralDirectory() {
  EndRecord end;
  if (!FindEndRecord(end) || !ReadZip64EndRecord(end)) return false;
  if (end.disk != 0 || end.cdDisk != 0 || end.entriesHere != end.count)
    return Fail("zip: multi-disk archives are not supported");
  if (end.cdSize > kMaxCentralDirectory) return Fail("zip: central directory too large");
  if (end.cdOffset > end.cdEnd || end.cdSize > end.cdEnd - end.cdOffset)
    return Fail("zip: central directory out of range");
  // Each record takes at least 46 bytes, so a directory of 460 bytes holds at most 10. This bounds
  // the reserve in ParseCentralRecords.
  if (end.count > end.cdSize / kCentralSize)
    return Fail("zip: entry count does not fit the central directory");
  // Data in front of the archive (a self-extractor stub) shifts every stored offset.
  const std::uint64_t shift = end.cdEnd - end.cdOffset - end.cdSize;
  // With cdOffset 1000, cdSize 200 and cdEnd 1700 the shift is 500 and the directory starts at
  // 1500; without a stub the shift is 0.
  const std::uint64_t cdStart = end.cdOffset + shift;
  std::vector<unsigned char> cd(static_cast<std::size_t>(end.cdSize));
  if (!source_->ReadExact(cdStart, cd.data(), cd.size())) return Fail("zip: read error");
  source_->dataEnd = cdStart;
  return ParseCentralRecords(cd, end, shift);
}

bool ZipReader::ParseCentralRecords(const std::vector<unsigned char>& cd, const EndRecord& end,
                                    std::uint64_t shift) {
  entries_.reserve(static_cast<std::size_t>(end.count));
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < end.count; ++i) {
    const std::string where = "zip: bad central directory entry " + std::to_string(i);
    if (cd.size() - at < kCentralSize || Le32(&cd[at]) != kCentralSignature) return Fail(where);
    const unsigned char* rec = &cd[at];
    const std::size_t nameLength = Le16(rec + 28);
    const std::size_t extraLength = Le16(rec + 30);
    const std::size_t recordLength = kCentralSize + nameLength + extraLength + Le16(rec + 32);
    if (cd.size() - at < recordLength) return Fail(where);
    ZipEntry entry;
    entry.flags = Le16(rec + 8);
    entry.utf8 = (entry.flags & 0x0800u) != 0;
    entry.method = Le16(rec + 10);
    entry.crc32 = Le32(rec + 16);
    entry.compressedSize = Le32(rec + 20);
    entry.uncompressedSize = Le32(rec + 24);
    entry.localHeaderOffset = Le32(rec + 42);
    const std::uint32_t startDisk = Le16(rec + 34);
    entry.rawName.assign(reinterpret_cast<const char*>(rec + kCentralSize), nameLength);
    // Taken before ApplyZip64Extra overwrites the marked fields.
    const bool bigU = entry.uncompressedSize == 0xFFFFFFFFu;
    const bool bigC = entry.compressedSize == 0xFFFFFFFFu;
    const bool bigO = entry.localHeaderOffset == 0xFFFFFFFFu;
    if ((bigU || bigC || bigO || startDisk == 0xFFFFu) &&
        !ApplyZip64Extra(rec + kCentralSize + nameLength, extraLength, entry, bigU, bigC, bigO))
      return Fail(where + " (ZIP64 sizes missing)");
    if (startDisk != 0 && startDisk != 0xFFFFu) return Fail("zip: multi-disk archives are not supported");
    // The local header and the data must lie in front of the central directory.
    const std::uint64_t cdOffset = end.cdOffset;
    // Both offsets are still the stored, unshifted ones here. With cdOffset 1000 and a local
    // header at 900, 100 bytes remain, of which 30 are the header, so at most 70 may be compressed
    // data.
    if (entry.localHeaderOffset > cdOffset || cdOffset - entry.localHeaderOffset < kLocalSize ||
        entry.compressedSize > cdOffset - entry.localHeaderOffset - kLocalSize)
      return Fail(where + " (data out of range)");
    entry.localHeaderOffset += shift;
    entries_.push_back(std::move(entry));
    at += recordLength;
  }
  return true;
}

bool ZipReader::OpenEntry(std::size_t index) {
  // An entry still open is dropped without its checksum being compared.
  stream_.reset();
  error_.clear();
  if (!source_) return Fail("zip: no archive open");
  if (index >= entries_.size()) return Fail("zip: no entry " + std::to_string(index));
  const ZipEntry& entry = entries_[index];
  if (entry.IsEncrypted()) return Fail("zip: encrypted entry " + entry.rawName);
  if (entry.method != 0 && entry.method != 8)
    return Fail("zip: unsupported compression method " + std::to_string(entry.method) + " in " +
                entry.rawName);
  if (entry.method == 0 && entry.compressedSize != entry.uncompressedSize)
    return Fail("zip: damaged data in " + entry.rawName);

  unsigned char local[kLocalSize];
  if (!source_->ReadExact(entry.localHeaderOffset, local, sizeof local) || Le32(local) != kLocalSignature)
    return Fail("zip: bad local header for " + entry.rawName);
  // Name and extra lengths are taken from the local header, because they may differ from the
  // central record's and decide where the data starts. That position was not known when the
  // directory was parsed, hence the second range test.
  const std::uint64_t dataOffset = entry.localHeaderOffset + kLocalSize + Le16(local + 26) + Le16(local + 28);
  if (dataOffset > source_->dataEnd || entry.compressedSize > source_->dataEnd - dataOffset)
    return Fail("zip: bad local header for " + entry.rawName);

  auto stream = std::make_unique<EntryStream>();
  stream->entry = &entry;
  stream->dataOffset = dataOffset;
  stream->inputLeft = entry.compressedSize;
  stream->outputLeft = entry.uncompressedSize;
  stream->deflated = entry.method == 8;
  if (stream->deflated) {
    // Negative window bits select raw deflate, as ZIP stores it without a zlib header. The
    // z_stream is initialised in its final place, since zlib keeps a pointer to it.
    if (inflateInit2(&stream->z, -MAX_WBITS) != Z_OK) return Fail("zip: out of memory");
    stream->zReady = true;
    // One byte more than the data, so the buffer is not empty even for a compressed size of 0; 500
    // bytes get a buffer of 501, large entries one of 131072.
    stream->input.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(kInputBuffer, entry.compressedSize + 1)));
  }
  stream_ = std::move(stream);
  return true;
}

std::ptrdiff_t ZipReader::FailEntry(const char* what) {
  // Makes later Read calls return -1 and CloseEntry return false, so a caller that misses one
  // error still meets the next.
  stream_->failed = true;
  error_ = std::string("zip: ") + what + " in " + stream_->entry->rawName;
  return -1;
}

std::ptrdiff_t ZipReader::Read(void* buffer, std::size_t capacity) {
  if (!stream_ || stream_->failed) return -1;
  // Keeps each step within what a ptrdiff_t and zlib's 32-bit counters can carry.
  capacity = std::min<std::size_t>(capacity, 1u << 30);
  if (capacity == 0) return 0;
  if (!stream_->deflated) return ReadStored(buffer, capacity);
  // A deflated entry is checked for surplus data only by the call after its last byte, so callers
  // need to read until 0 rather than stop at the expected size.
  if (stream_->outputLeft == 0) return CheckDeflatedEnd();
  return ReadDeflated(buffer, capacity);
}

std::ptrdiff_t ZipReader::ReadStored(void* buffer, std::size_t capacity) {
  EntryStream& s = *stream_;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, s.outputLeft));
  if (n == 0) return 0;
  if (!source_->ReadExact(s.dataOffset, buffer, n)) return FailEntry("read error");
  s.dataOffset += n;
  s.outputLeft -= n;
  s.crc = Crc32(buffer, n, s.crc);
  return static_cast<std::ptrdiff_t>(n);
}

bool ZipReader::RefillInput() {
  EntryStream& s = *stream_;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(s.input.size(), s.inputLeft));
  if (!source_->ReadExact(s.dataOffset, s.input.data(), n)) return false;
  s.dataOffset += n;
  s.inputLeft -= n;
  // Restarts at the front of the buffer, so a refill may happen only when avail_in is 0; leftover
  // input would be lost.
  s.z.next_in = s.input.data();
  s.z.avail_in = static_cast<uInt>(n);
  return true;
}

// Everything announced has arrived; the deflate stream must end here, not carry more data.
std::ptrdiff_t ZipReader::CheckDeflatedEnd() {
  EntryStream& s = *stream_;
  if (s.streamEnded) return 0;
  unsigned char extra;
  for (;;) {
    if (s.z.avail_in == 0 && s.inputLeft > 0 && !RefillInput()) return FailEntry("read error");
    // inflate gets room for one byte to show whether more output exists: the byte left unused at
    // the stream's end means the sizes agree, a written byte means surplus.
    s.z.next_out = &extra;
    s.z.avail_out = 1;
    const int ret = inflate(&s.z, Z_NO_FLUSH);
    if (ret == Z_STREAM_END && s.z.avail_out == 1) {
      s.streamEnded = true;
      return 0;
    }
    if (s.z.avail_out == 0) return FailEntry("data longer than its stated size");
    if (ret != Z_OK || (s.z.avail_in == 0 && s.inputLeft == 0)) return FailEntry("damaged data");
  }
}

std::ptrdiff_t ZipReader::ReadDeflated(void* buffer, std::size_t capacity) {
  EntryStream& s = *stream_;
  auto* out = static_cast<unsigned char*>(buffer);
  // Capped at what is still announced, so inflate cannot write more than the stated size into
  // buffer.
  const uInt want = static_cast<uInt>(std::min<std::uint64_t>(capacity, s.outputLeft));
  s.z.next_out = out;
  s.z.avail_out = want;
  // Each pass either consumes input or produces output, and the input is finite.
  while (s.z.avail_out == want) {
    if (s.z.avail_in == 0) {
      if (s.inputLeft == 0) return FailEntry("truncated data");
      if (!RefillInput()) return FailEntry("read error");
    }
    const uInt before = s.z.avail_in;
    const int ret = inflate(&s.z, Z_NO_FLUSH);
    if (ret == Z_STREAM_END) {
      s.streamEnded = true;
      // want never exceeds outputLeft, so room left at the end means missing data: with 300 bytes
      // announced and a stream ending after 250, 50 remain free.
      if (s.z.avail_out != 0) return FailEntry("data shorter than its stated size");
      break;
    }
    // No progress although input was there would repeat forever. Z_BUF_ERROR with the input used
    // up just leads to a refill.
    if (ret == Z_BUF_ERROR && s.z.avail_in == before && s.z.avail_out == want && s.z.avail_in != 0)
      return FailEntry("damaged data");
    if (ret != Z_OK && ret != Z_BUF_ERROR) return FailEntry("damaged data");
  }
  // May be less than asked for: the loop stops after the first pass that yields output.
  const std::size_t produced = want - s.z.avail_out;
  s.outputLeft -= produced;
  s.crc = Crc32(out, produced, s.crc);
  return static_cast<std::ptrdiff_t>(produced);
}

bool ZipReader::CloseEntry() {
  if (!stream_) return true;
  // Moved out first, so no entry is open afterwards whatever the result.
  std::unique_ptr<EntryStream> s = std::move(stream_);
  if (s->failed) return false;
  // An entry left before its end is not compared and counts as success, since its running checksum
  // covers only part of the data.
  if (s->outputLeft == 0 && s->crc != s->entry->crc32)
    return Fail("zip: CRC-32 mismatch in " + s->entry->rawName);
  return true;
}

}  // namespace qlm
