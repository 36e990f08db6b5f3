// A streaming ZIP reader: the central directory (with ZIP64), stored and deflated entries,
// data descriptors, raw entry names with their UTF-8 flag, and a CRC-32 check at the end of
// every entry. Archives come from the network, so every field is checked against the file's
// real size before it is trusted; a hostile archive gives an error text, never a crash or an
// allocation larger than the archive's own central directory.
//
// Typical use:
//   qlm::ZipReader zip;
//   if (!zip.Open(path)) return Fail(zip.Error());
//   for (std::size_t i = 0; i < zip.Entries().size(); ++i) {
//     if (!zip.OpenEntry(i)) ...;            // Error() says why
//     for (;;) { auto n = zip.Read(buf, sizeof buf); if (n < 0) ...; if (n == 0) break; ... }
//     if (!zip.CloseEntry()) ...;            // damaged data: CRC-32 or size mismatch
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qlm {

struct ZipEntry {
  std::string rawName;       // the name's bytes exactly as stored (at most 65535)
  bool utf8 = false;         // general-purpose flag bit 11: rawName is UTF-8, else the OEM code page
  std::uint16_t flags = 0;   // the whole general-purpose flag word
  std::uint16_t method = 0;  // 0 stored, 8 deflated; others are listed but cannot be opened
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint64_t localHeaderOffset = 0;  // already adjusted for data in front of the archive

  // The raw name ends in "/" or "\" (a folder entry; its data is empty).
  bool IsDirectory() const;
  // Flag bit 0: the data is encrypted, which this reader does not support.
  bool IsEncrypted() const { return (flags & 1u) != 0; }
};

class ZipReader {
 public:
  ZipReader();
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Opens the archive and reads its whole central directory. False with Error() set when the
  // file cannot be read or is not a well-formed archive. An archive without entries is fine.
  bool Open(const std::string& path);
  // The same over bytes in memory (kept by reference: they must outlive the reader's use).
  bool OpenMemory(std::string_view bytes);
  void Close();
  bool IsOpen() const;

  // Central directory order.
  const std::vector<ZipEntry>& Entries() const { return entries_; }

  // Starts reading the data of entry index (closing any entry still open). False with Error()
  // set on an unsupported method, encryption, or a bad local header.
  bool OpenEntry(std::size_t index);
  // Up to capacity bytes of the open entry's uncompressed data: the count read, 0 at the end
  // of the data, or -1 on damaged data or a read error (Error() says which).
  std::ptrdiff_t Read(void* buffer, std::size_t capacity);
  // Ends the open entry. When all of its data was read, checks its length and CRC-32; false
  // (Error() set) on a mismatch or an earlier read error. Closing an entry that was not read
  // to its end just releases it and returns true unless a read had failed.
  bool CloseEntry();

  // The last error, in the form "context: detail"; empty when none.
  const std::string& Error() const { return error_; }

 private:
  struct Source;
  struct EntryStream;
  struct EndRecord;

  bool ReadCentralDirectory();
  bool FindEndRecord(EndRecord& end);
  bool ReadZip64EndRecord(EndRecord& end);
  bool ParseCentralRecords(const std::vector<unsigned char>& cd, const EndRecord& end, std::uint64_t shift);
  std::ptrdiff_t ReadStored(void* buffer, std::size_t capacity);
  std::ptrdiff_t ReadDeflated(void* buffer, std::size_t capacity);
  std::ptrdiff_t CheckDeflatedEnd();
  bool RefillInput();
  std::ptrdiff_t FailEntry(const char* what);
  bool Fail(std::string message);

  std::unique_ptr<Source> source_;
  std::unique_ptr<EntryStream> stream_;
  std::vector<ZipEntry> entries_;
  std::string error_;
};

}  // namespace qlm
