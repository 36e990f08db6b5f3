// Arbitrary bytes as a ZIP archive: the reader never reads out of bounds, never hands out more
// than an entry's stated size, and only closes an entry cleanly when its data and CRC-32 agree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/crc32.h"
#include "update/zip_reader.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_zip: check failed: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qlm::ZipReader zip;
  if (!zip.OpenMemory(std::string_view(reinterpret_cast<const char*>(data), size))) {
    Check(!zip.Error().empty(), "a refused archive says why");
    Check(zip.Entries().empty(), "a refused archive lists nothing");
    return 0;
  }
  // The central directory lies inside the input, and each record takes at least 46 bytes.
  Check(zip.Entries().size() <= size / 46, "entry count bounded by the input");
  std::vector<char> buffer(4093);
  const std::size_t entries = zip.Entries().size() < 64 ? zip.Entries().size() : 64;
  for (std::size_t i = 0; i < entries; ++i) {
    const qlm::ZipEntry& entry = zip.Entries()[i];
    if (!zip.OpenEntry(i)) continue;
    std::uint64_t total = 0;
    std::uint32_t crc = 0;
    bool failed = false;
    for (;;) {
      const auto n = zip.Read(buffer.data(), buffer.size());
      if (n < 0) {
        failed = true;
        break;
      }
      Check(static_cast<std::size_t>(n) <= buffer.size(), "a read stays within the buffer");
      if (n == 0) break;
      total += static_cast<std::uint64_t>(n);
      crc = qlm::Crc32(buffer.data(), static_cast<std::size_t>(n), crc);
      Check(total <= entry.uncompressedSize, "never more than the stated size");
    }
    const bool closed = zip.CloseEntry();
    if (failed) {
      Check(!closed, "a failed read fails the close");
    } else if (closed) {
      Check(total == entry.uncompressedSize, "a clean close means the whole entry was read");
      Check(crc == entry.crc32, "a clean close means the CRC matched");
    }
  }
  return 0;
}
