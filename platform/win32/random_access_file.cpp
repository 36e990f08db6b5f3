/*
 * Reads a file at offsets the caller names, so one read does not depend on where the last one
 * stopped. Open replaces an earlier handle and records the size once; ReadAt uses that handle
 * until Close or the destructor releases it.
 */
#include "platform/random_access_file.h"

#include <windows.h>

#include "platform/text.h"

namespace qlm {

RandomAccessFile::~RandomAccessFile() {
  Close();
}

bool RandomAccessFile::Open(const std::string& path) {
  Close();
  const std::u16string wide = Utf8ToUtf16(path);
  const std::wstring name(wide.begin(), wide.end());
  // Sharing reads alone makes the open fail while another process holds the file for writing, and
  // refuses later writers.
  HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size) || size.QuadPart < 0) {
    CloseHandle(h);
    return false;
  }
  handle_ = h;
  size_ = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}

void RandomAccessFile::Close() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
  size_ = 0;
}

bool RandomAccessFile::IsOpen() const {
  return handle_ != nullptr;
}

bool RandomAccessFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t length, std::size_t& got) {
  got = 0;
  if (!handle_) return false;
  auto* out = static_cast<unsigned char*>(buffer);
  while (got < length) {
    const std::uint64_t at = offset + got;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const std::size_t left = length - got;
    const DWORD ask = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!ReadFile(static_cast<HANDLE>(handle_), out + got, ask, &n, &where)) {
      // With an offset in OVERLAPPED, a read at or past the end reports this error. It counts as
      // success with a short got, so callers must compare got with length.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return false;
    }
    if (n == 0) break;
    got += n;
  }
  return true;
}

}  // namespace qlm
