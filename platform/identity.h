// The raw facts behind the machine identity: a disk serial, the processor's CPUID leaf 1 and
// the user's country.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qlm {

// The serial number of physical disk diskIndex (0 to 4 are tried) as the device reports it,
// spaces included, copied with its terminating NUL into buffer. False when the disk cannot be
// queried, reports no serial, or the serial with its NUL does not fit in bufferSize.
// Windows: \\.\PhysicalDriveN through the storage property query. Linux: the diskIndex-th
// physical disk, in name order, among those that report a serial (loop, ram, zram, device
// mapper, md and other virtual devices are skipped).
bool ReadDiskSerial(int diskIndex, char* buffer, std::size_t bufferSize);

// A value that tells this installation of the operating system from others and stays the same
// across runs, for machines whose disks report no serial; empty when none can be read.
// Windows: MachineGuid under HKLM\SOFTWARE\Microsoft\Cryptography, else the serial of the
// system volume as 8 hexadecimal digits. Linux: /etc/machine-id, else /var/lib/dbus/machine-id.
std::string ReadMachineValue();

struct CpuidLeaf1 {
  std::uint32_t eax = 0;  // processor signature
  std::uint32_t edx = 0;  // feature flags
};

// CPUID leaf 1, sub-leaf 0. Zero on a processor without CPUID.
CpuidLeaf1 ReadCpuidLeaf1();

// The user's country as ISO 3166-1 alpha-2 (upper case), empty when unknown. Windows: the
// nation of the regional settings. Linux: the territory of the user's locale.
std::string UserCountry();

// The serial inside a storage device descriptor as the property query returns it: the 32-bit
// offset at byte 24 points at NUL-terminated text that ends at the latest with the descriptor.
// False when the descriptor is too small to hold the offset, the offset is 0 or outside it, or
// the text with its NUL does not fit in bufferSize.
inline bool SerialFromDeviceDescriptor(const std::uint8_t* descriptor, std::size_t size, char* buffer,
                                       std::size_t bufferSize) {
  constexpr std::size_t kOffsetField = 24;
  if (!descriptor || size < kOffsetField + 4 || !buffer) return false;
  const std::size_t offset =
      std::size_t{descriptor[kOffsetField]} | std::size_t{descriptor[kOffsetField + 1]} << 8 |
      std::size_t{descriptor[kOffsetField + 2]} << 16 | std::size_t{descriptor[kOffsetField + 3]} << 24;
  if (offset == 0 || offset >= size) return false;
  const char* text = reinterpret_cast<const char*>(descriptor + offset);
  const void* end = std::memchr(text, 0, size - offset);
  const std::size_t length =
      end ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : size - offset;
  if (length >= bufferSize) return false;
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return true;
}

#if !defined(_WIN32)
// ReadDiskSerial over another sysfs block folder and udev database (tests build fake trees).
bool ReadDiskSerialUnder(const std::string& sysBlock, const std::string& udevData, int diskIndex,
                         char* buffer, std::size_t bufferSize);
#endif

#if !defined(_WIN32)
// The first line of the first of these files that holds a non-empty one, without its line end
// and surrounding blanks; empty when none does.
std::string MachineValueFromFiles(const std::vector<std::string>& paths);
#endif

// The territory of a POSIX locale name: "de_AT.UTF-8" and "de_AT@euro" give "AT"; a name
// without one, "C" and "POSIX" give "". Only two ASCII letters count; they come back upper case.
inline std::string TerritoryOfLocale(std::string_view locale) {
  const auto stop = locale.find_first_of(".@");
  if (stop != std::string_view::npos) locale = locale.substr(0, stop);
  const auto underscore = locale.find('_');
  if (underscore == std::string_view::npos) return {};
  const std::string_view territory = locale.substr(underscore + 1);
  if (territory.size() != 2) return {};
  std::string out;
  for (const char c : territory) {
    if (c >= 'a' && c <= 'z') {
      out.push_back(static_cast<char>(c - 'a' + 'A'));
    } else if (c >= 'A' && c <= 'Z') {
      out.push_back(c);
    } else {
      return {};
    }
  }
  return out;
}

}  // namespace qlm
