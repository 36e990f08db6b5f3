// The status record a game client publishes about itself, as the launcher reads it. Every
// byte comes from another program, so parsing accepts any bytes and only ever reads inside
// the 352-byte copy.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qlm {

class InstanceRecord {
 public:
  static constexpr std::uint32_t kMagic = 0x5349554D;  // "MUIS"
  static constexpr std::size_t kSize = 352;            // a version 4 record
  static constexpr std::size_t kVersion2Size = 68;
  static constexpr std::size_t kVersion3Size = 84;

  // The copy: the version's own length of the record, zeros after it.
  std::array<std::uint8_t, kSize> bytes{};

  std::uint32_t Magic() const { return U32(0); }
  std::uint32_t Version() const { return U32(4); }
  bool HasCharacter() const { return U32(8) != 0; }
  // Up to the first NUL of the 16 name bytes (the last byte is always NUL in a parsed copy).
  std::string Nick() const;
  std::int32_t Level() const { return I32(28); }
  std::int32_t ClassId() const { return I32(32); }
  std::int32_t Phase() const { return I32(44); }
  std::uint32_t Window() const { return U32(48); }
  bool Windowed() const { return U32(52) != 0; }
  std::int32_t Width() const { return I32(56); }
  std::int32_t Height() const { return I32(60); }
  std::int32_t Progress() const { return I32(64); }

  std::uint32_t U32(std::size_t offset) const;
  std::int32_t I32(std::size_t offset) const { return static_cast<std::int32_t>(U32(offset)); }
};

// The number of bytes a record of this version carries; 0 for an unknown version.
std::size_t InstanceRecordSize(std::uint32_t version);

// Checks magic and version of the bytes a section gave and copies the version's length
// (as far as the bytes reach) into a zeroed record; false for anything invalid.
bool ParseInstanceRecord(const std::uint8_t* data, std::size_t size, InstanceRecord& record);

// Reads the record of a running client from its shared section; false when there is none or
// it is invalid.
bool ReadInstanceRecord(std::uint32_t processId, InstanceRecord& record);

}  // namespace qlm
