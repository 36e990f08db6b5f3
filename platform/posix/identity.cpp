#include "platform/identity.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qlm {

namespace {

// Small sysfs and udev files only; anything longer is not a serial.
constexpr std::size_t kMaxAttribute = 4096;

bool ReadSmallFile(const std::string& path, std::string& out) {
  out.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char chunk[512];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && out.size() < kMaxAttribute) out.append(chunk, n);
  std::fclose(f);
  return out.size() <= kMaxAttribute;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Block devices that are no physical disk of their own.
bool IsVirtualName(const std::string& name) {
  static const char* const kPrefixes[] = {"loop", "ram", "zram", "dm-",  "md",
                                          "nbd",  "sr",  "fd",   "drbd", "rbd"};
  for (const char* prefix : kPrefixes)
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

// A sysfs text attribute without its line end; the rest is kept as the device reports it.
std::string TextAttribute(const std::string& raw) {
  std::string text = raw.substr(0, raw.find('\0'));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// SCSI VPD page 0x80: a 4-byte header with the page length (big-endian) at bytes 2 and 3.
std::string VpdSerial(const std::string& page) {
  if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80) return {};
  const std::size_t length =
      (std::size_t{static_cast<unsigned char>(page[2])} << 8) | static_cast<unsigned char>(page[3]);
  const std::string serial = page.substr(4, std::min(length, page.size() - 4));
  return serial.substr(0, serial.find('\0'));
}

std::string UdevSerial(const std::string& udevData, const std::string& sysDisk) {
  std::string dev;
  if (!ReadSmallFile(sysDisk + "/dev", dev)) return {};
  dev = TextAttribute(dev);
  std::string record;
  if (dev.empty() || !ReadSmallFile(udevData + "/b" + dev, record)) return {};
  static const std::string kKey = "E:ID_SERIAL_SHORT=";
  std::size_t at = 0;
  while (at < record.size()) {
    const std::size_t end = std::min(record.find('\n', at), record.size());
    if (record.compare(at, kKey.size(), kKey) == 0)
      return record.substr(at + kKey.size(), end - at - kKey.size());
    at = end + 1;
  }
  return {};
}

std::string SerialOf(const std::string& sysDisk, const std::string& udevData) {
  std::string raw;
  for (const char* name : {"/device/serial", "/serial"}) {
    if (ReadSmallFile(sysDisk + name, raw)) {
      std::string text = TextAttribute(raw);
      if (!text.empty()) return text;
    }
  }
  if (ReadSmallFile(sysDisk + "/device/vpd_pg80", raw)) {
    std::string text = VpdSerial(raw);
    if (!text.empty()) return text;
  }
  return UdevSerial(udevData, sysDisk);
}

}  // namespace

bool ReadDiskSerialUnder(const std::string& sysBlock, const std::string& udevData, int diskIndex,
                         char* buffer, std::size_t bufferSize) {
  if (diskIndex < 0 || !buffer || bufferSize == 0) return false;
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(sysBlock.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.empty() || name[0] == '.' || IsVirtualName(name)) continue;
      names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  int seen = 0;
  for (const std::string& name : names) {
    const std::string disk = sysBlock + "/" + name;
    // Devices without a backing device (the "device" link) are virtual ones.
    if (!IsDirectory(disk + "/device")) continue;
    const std::string serial = SerialOf(disk, udevData);
    if (serial.empty()) continue;
    if (seen++ != diskIndex) continue;
    if (serial.size() + 1 > bufferSize) return false;
    std::memcpy(buffer, serial.c_str(), serial.size() + 1);
    return true;
  }
  return false;
}

bool ReadDiskSerial(int diskIndex, char* buffer, std::size_t bufferSize) {
  return ReadDiskSerialUnder("/sys/block", "/run/udev/data", diskIndex, buffer, bufferSize);
}

std::string MachineValueFromFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    std::string raw;
    if (!ReadSmallFile(path, raw)) continue;
    std::string line = raw.substr(0, raw.find_first_of("\r\n"));
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
    return line;
  }
  return {};
}

std::string ReadMachineValue() {
  // The systemd file, and the older D-Bus one on systems without systemd.
  return MachineValueFromFiles({"/etc/machine-id", "/var/lib/dbus/machine-id"});
}

std::string UserCountry() {
  // The first of these that is set decides, as it does for the C library's own lookup.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return TerritoryOfLocale(value);
  }
  return {};
}

}  // namespace qlm
