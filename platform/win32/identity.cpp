#include "platform/identity.h"

#include <windows.h>
// winioctl.h needs the types of windows.h.
#include <winioctl.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace qlm {

namespace {

// The smallest device descriptor the launcher reads a serial from, and a ceiling far above
// any real one (a few hundred bytes) so a driver's size field cannot ask for gigabytes.
constexpr DWORD kMinimumDescriptor = 40;
constexpr DWORD kMaximumDescriptor = 65536;

bool QuerySerial(HANDLE device, char* buffer, std::size_t bufferSize) {
  STORAGE_PROPERTY_QUERY query;
  std::memset(&query, 0, sizeof query);
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;

  STORAGE_DESCRIPTOR_HEADER header;
  std::memset(&header, 0, sizeof header);
  DWORD returned = 0;
  if (!::DeviceIoControl(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, &header, sizeof header,
                         &returned, nullptr) ||
      header.Size < kMinimumDescriptor || header.Size > kMaximumDescriptor)
    return false;

  std::vector<std::uint8_t> descriptor(header.Size, 0);
  if (!::DeviceIoControl(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, descriptor.data(),
                         static_cast<DWORD>(descriptor.size()), &returned, nullptr))
    return false;

  return SerialFromDeviceDescriptor(descriptor.data(), descriptor.size(), buffer, bufferSize);
}

}  // namespace

bool ReadDiskSerial(int diskIndex, char* buffer, std::size_t bufferSize) {
  if (!buffer || bufferSize == 0) return false;
  char path[32];
  std::snprintf(path, sizeof path, "\\\\.\\PhysicalDrive%d", diskIndex);
  const HANDLE device =
      ::CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return false;
  const bool ok = QuerySerial(device, buffer, bufferSize);
  ::CloseHandle(device);
  return ok;
}

std::string ReadMachineValue() {
  // Setup writes MachineGuid once per installation. A 32-bit launcher on 64-bit Windows must
  // look in the 64-bit view: the key is not mirrored into Wow6432Node.
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
    char text[128] = {};
    DWORD type = 0;
    DWORD size = sizeof text - 1;
    const LONG status =
        ::RegQueryValueExA(key, "MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
    ::RegCloseKey(key);
    if (status == ERROR_SUCCESS && type == REG_SZ && text[0] != '\0') return text;
  }
  // The serial that formatting gave the volume Windows runs from.
  char windows[MAX_PATH] = {};
  const UINT length = ::GetWindowsDirectoryA(windows, MAX_PATH);
  if (length < 3 || length >= MAX_PATH || windows[1] != ':') return {};
  const char root[4] = {windows[0], ':', '\\', '\0'};
  DWORD serial = 0;
  if (!::GetVolumeInformationA(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0) || serial == 0)
    return {};
  char text[12];
  std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(serial));
  return text;
}

std::string UserCountry() {
  const GEOID nation = ::GetUserGeoID(GEOCLASS_NATION);
  char text[8] = {};
  if (::GetGeoInfoA(nation, GEO_ISO2, text, sizeof text, 0) < 1) return {};
  text[sizeof text - 1] = '\0';
  return text;
}

}  // namespace qlm
