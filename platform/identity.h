// The raw facts behind the machine identity: a disk serial, the processor's CPUID leaf 1 and
// the user's country.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qlm {

// The serial number of physical disk diskIndex (0 to 4 are tried) as the device reports it,
// spaces included, copied with its terminating NUL into buffer. False when the disk cannot be
// queried, reports no serial, or the serial with its NUL does not fit in bufferSize.
// Windows: \\.\PhysicalDriveN through the storage property query. Linux: the diskIndex-th
// physical disk, in name order, among those that report a serial (loop, ram, zram, device
// mapper, md and other virtual devices are skipped).
bool ReadDiskSerial(int diskIndex, char* buffer, std::size_t bufferSize);

struct CpuidLeaf1 {
  std::uint32_t eax = 0;  // processor signature
  std::uint32_t edx = 0;  // feature flags
};

// CPUID leaf 1, sub-leaf 0. Zero on a processor without CPUID.
CpuidLeaf1 ReadCpuidLeaf1();

// The user's country as ISO 3166-1 alpha-2 (upper case), empty when unknown. Windows: the
// nation of the regional settings. Linux: the territory of the user's locale.
std::string UserCountry();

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
