/*
 * Takes a client's shared section as raw bytes, checks the first eight, keeps a zero-padded copy
 * cut to the length its version allows, and decodes fields from that copy on demand.
 */
#include "game/instance_record.h"

#include <algorithm>
#include <cstring>

#include "platform/shm.h"

namespace qlm {

std::uint32_t InstanceRecord::U32(std::size_t offset) const {
  // The last offset that fits is 348; comparing with kSize - 4 instead of adding to offset cannot
  // wrap for a huge value.
  if (offset > kSize - 4) return 0;
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

std::string InstanceRecord::Nick() const {
  const char* start = reinterpret_cast<const char*>(bytes.data() + 12);
  const auto* end = static_cast<const char*>(std::memchr(start, 0, 16));
  return std::string(start, end ? static_cast<std::size_t>(end - start) : 16);
}

std::size_t InstanceRecordSize(std::uint32_t version) {
  switch (version) {
    case 2:
      return InstanceRecord::kVersion2Size;
    case 3:
      return InstanceRecord::kVersion3Size;
    case 4:
      return InstanceRecord::kSize;
    default:
      return 0;
  }
}

bool ParseInstanceRecord(const std::uint8_t* data, std::size_t size, InstanceRecord& record) {
  record.bytes.fill(0);
  if (!data || size < 8) return false;
  InstanceRecord head;
  std::memcpy(head.bytes.data(), data, 8);
  const std::size_t length = InstanceRecordSize(head.Version());
  if (head.Magic() != InstanceRecord::kMagic || length == 0) return false;
  // If only 70 bytes of a version 3 record arrive, 70 are copied and the last 14 of its 84 stay
  // zero.
  std::memcpy(record.bytes.data(), data, std::min(length, size));
  // Byte 27 ends the name field, so Nick() gives at most 15 characters even when the client wrote
  // no NUL.
  record.bytes[12 + 15] = 0;
  return true;
}

bool ReadInstanceRecord(std::uint32_t processId, InstanceRecord& record) {
  std::uint8_t scratch[InstanceRecord::kSize];
  const std::size_t got = ReadInstanceSection(processId, scratch, sizeof scratch);
  return ParseInstanceRecord(scratch, got, record);
}

}  // namespace qlm
