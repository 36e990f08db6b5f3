// The identity a launcher reports to its service: hwid (a folded disk serial), cpuid (CPUID
// leaf 1) and the user's country.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qlm/profile.h"

namespace qlm {

// "XXXXXXXX-XXXXXXXX-XXXXXXXX-XXXXXXXX" from the serial of the first physical disk 0 to 4 that
// reports one. When none does, the machine's own stable value (platform/identity.h) is folded
// the same way, so that such machines do not all share one hwid; an all-zero serial only
// when that is missing too. Computed once per process (thread-safe first use) and then
// returned unchanged.
std::string MachineHwid();

// What MachineHwid folds, from these two sources: the serial of the first disk 0 to 4 that
// readDisk answers for, else what readMachine gives without its separators ("-", "{", "}",
// blanks: a MachineGuid is then its 32 digits, all of which count), else empty. readMachine is
// only asked when no disk answers.
using DiskSerialReader = bool (*)(int diskIndex, char* buffer, std::size_t bufferSize);
using MachineValueReader = std::string (*)();
std::string HwidSource(DiskSerialReader readDisk, MachineValueReader readMachine);

// 16 upper-case hexadecimal digits: EDX, then EAX of CPUID leaf 1. Computed once per process.
std::string MachineCpuid();

// Two upper-case letters (ISO 3166-1 alpha-2) or empty when unknown. Not cached.
std::string MachineCountry();

// The folding behind MachineHwid: the first 32 bytes of the serial (zero-padded) as eight
// little-endian words w0..w7, g[i] = w[i] ^ w[i + 4] ^ masks[i], each as 8 upper-case digits
// joined by "-". The serial is used exactly as the disk reports it.
std::string FoldHwid(std::string_view serial, const std::uint32_t (&masks)[4] = profile::kHwidMasks);

// "%08X%08X" of EDX and EAX.
std::string FormatCpuid(std::uint32_t edx, std::uint32_t eax);

}  // namespace qlm
