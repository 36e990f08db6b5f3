/*
 * Computes CRC-32 through zlib. A file is summed block by block, each result seeding the next,
 * which gives the same value as one pass over the whole.
 */
#include "core/crc32.h"

#include <zlib.h>

#include <cstdio>

#include "platform/fs.h"

namespace qlm {

std::uint32_t Crc32(const void* data, std::size_t length, std::uint32_t crc) {
  // zlib takes a uInt length; larger inputs go through in pieces.
  constexpr std::size_t kPiece = 1u << 30;
  const auto* p = static_cast<const Bytef*>(data);
  uLong value = crc;
  while (length > 0) {
    const std::size_t n = length < kPiece ? length : kPiece;
    value = crc32(value, p, static_cast<uInt>(n));
    p += n;
    length -= n;
  }
  return static_cast<std::uint32_t>(value);
}

std::string FileCrc32(const std::string& path) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const bool ok = ReadFileBlocks(
      path,
      [&crc](const std::uint8_t* data, std::size_t length) {
        crc = Crc32(data, length, static_cast<std::uint32_t>(crc));
      },
      65536);
  // A failed read may already have summed some blocks; that partial value must not pass as the
  // file's checksum.
  if (!ok) return {};
  return Crc32Text(static_cast<std::uint32_t>(crc));
}

std::string Crc32Text(std::uint32_t crc) {
  char text[16];
  // Pads with zeros, so 0x1A2B becomes "00001A2B".
  std::snprintf(text, sizeof(text), "%08lX", static_cast<unsigned long>(crc));
  return text;
}

}  // namespace qlm
