/*
 * Derives the strings that identify this machine to the service. HwidSource picks a disk serial or
 * the machine value, FoldHwid reduces it to four masked words, and FormatCpuid prints two
 * registers. The sources and masks are parameters, so the derivation can run on chosen input; the
 * Machine functions bind the real ones. Any change to the folding or formatting changes the
 * identity a machine reports.
 */
#include "net/machine_identity.h"

#include <cstdio>
#include <cstring>

#include "platform/identity.h"

namespace qlm {

namespace {

constexpr int kDisksTried = 5;
constexpr std::size_t kSerialBuffer = 256;

std::string Compact(const std::string& value) {
  std::string out;
  for (const char c : value) {
    // Without its dashes a 36-character GUID shrinks to 32, exactly what FoldHwid reads; with them
    // the last four digits would be cut off. Letter case is kept.
    if (c != '-' && c != '{' && c != '}' && c != ' ' && c != '\t') out.push_back(c);
  }
  return out;
}

}  // namespace

std::string HwidSource(DiskSerialReader readDisk, MachineValueReader readMachine) {
  for (int disk = 0; disk < kDisksTried; ++disk) {
    // Zeroed anew for each disk, so a failed read leaves nothing behind for the next one.
    char candidate[kSerialBuffer] = {};
    // The serial is NUL-terminated inside the buffer; its zero padding counts as part of it.
    if (readDisk(disk, candidate, sizeof candidate)) return std::string(candidate, std::strlen(candidate));
  }
  return Compact(readMachine());
}

std::string FoldHwid(std::string_view serial, const std::uint32_t (&masks)[4]) {
  std::uint8_t head[32] = {};
  // Bytes past the 32nd are ignored and shorter serials keep trailing zeros. With 16 bytes or
  // fewer, words 4 to 7 are zero and each group is just a word XOR its mask.
  std::memcpy(head, serial.data(), serial.size() < sizeof head ? serial.size() : sizeof head);
  std::uint32_t words[8];
  for (int i = 0; i < 8; ++i) {
    // Assembled byte by byte, so the result does not depend on the host's byte order: "ABCD" gives
    // 0x44434241.
    words[i] = std::uint32_t{head[4 * i]} | std::uint32_t{head[4 * i + 1]} << 8 |
               std::uint32_t{head[4 * i + 2]} << 16 | std::uint32_t{head[4 * i + 3]} << 24;
  }
  // Four groups of 8 digits and three dashes take 35 characters, plus the terminator.
  char text[40];
  std::snprintf(text, sizeof text, "%08lX-%08lX-%08lX-%08lX",
                static_cast<unsigned long>(words[0] ^ words[4] ^ masks[0]),
                static_cast<unsigned long>(words[1] ^ words[5] ^ masks[1]),
                static_cast<unsigned long>(words[2] ^ words[6] ^ masks[2]),
                static_cast<unsigned long>(words[3] ^ words[7] ^ masks[3]));
  return text;
}

std::string FormatCpuid(std::uint32_t edx, std::uint32_t eax) {
  char text[20];
  std::snprintf(text, sizeof text, "%08lX%08lX", static_cast<unsigned long>(edx),
                static_cast<unsigned long>(eax));
  return text;
}

std::string MachineHwid() {
  // The static is initialised on the first call, so the disks are queried once and later calls
  // copy the stored text.
  static const std::string hwid = FoldHwid(HwidSource(ReadDiskSerial, ReadMachineValue));
  return hwid;
}

std::string MachineCpuid() {
  static const std::string cpuid = [] {
    const CpuidLeaf1 leaf = ReadCpuidLeaf1();
    return FormatCpuid(leaf.edx, leaf.eax);
  }();
  return cpuid;
}

std::string MachineCountry() {
  return UserCountry();
}

}  // namespace qlm
