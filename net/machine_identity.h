// The identity a launcher reports to its service: hwid (a folded disk serial), cpuid (CPUID
// leaf 1) and the user's country.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qlm/profile.h"

namespace qlm {

// "XXXXXXXX-XXXXXXXX-XXXXXXXX-XXXXXXXX" from the serial of the first physical disk 0 to 4 that
// reports one, or of an all-zero serial when none does. Computed once per process (thread-safe
// first use) and then returned unchanged.
std::string MachineHwid();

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
