// CRC-32 with zlib's polynomial (the ZIP checksum).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qlm {

std::uint32_t Crc32(const void* data, std::size_t length, std::uint32_t crc = 0);

// A CRC-32 as archive lists write it: exactly 8 upper-case hexadecimal digits.
std::string Crc32Text(std::uint32_t crc);

// CRC-32 of a file read in blocks of 65536 bytes, as exactly 8 upper-case hexadecimal
// digits; empty when the file cannot be opened or read.
std::string FileCrc32(const std::string& path);

}  // namespace qlm
