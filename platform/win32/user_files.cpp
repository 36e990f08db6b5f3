/*
 * Finds the per-user data folder, reads files after checking that they are plain ones, and appends
 * to files. Paths arrive as UTF-8 and are widened for the Windows calls. An AppendFile keeps one
 * handle from Open to Close, and size_ holds the length found at Open plus what Append has added
 * since.
 */
#include "platform/user_files.h"

#include <windows.h>
#include <shlobj.h>

#include "platform/fs.h"
#include "platform/text.h"

namespace qlm {

namespace {

std::wstring Wide(const std::string& path) {
  const std::u16string w = Utf8ToUtf16(path);
  return std::wstring(w.begin(), w.end());
}

std::string Narrow(const wchar_t* text) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text)));
}

// Refuses reparse points, such as symbolic links and junctions, along with directories; the
// attributes queried are the link's own, not its target's.
bool IsPlainFile(const WIN32_FILE_ATTRIBUTE_DATA& data) {
  return (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

}  // namespace

std::string UserStateFolder() {
  // The known folder, not the environment: an elevated launcher must not be pointed elsewhere.
  PWSTR local = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)) || !local) return {};
  const std::string path = Narrow(local) + "\\Quilmora";
  CoTaskMemFree(local);
  // Makes the folder on first use; an empty result means it could not be found or created.
  return CreateDirectories(path) ? path : std::string();
}

std::string UserPrivateFolder() { return TemporaryFolder(); }

bool IsOwnRegularFile(const std::string& path, std::uint64_t size) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data) || !IsPlainFile(data)) return false;
  // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301.
  return ((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow) == size;
}

bool ReadOwnFile(const std::string& path, std::size_t limit, std::string& bytes) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data) || !IsPlainFile(data)) return false;
  if (data.nFileSizeHigh != 0 || data.nFileSizeLow > limit) return false;
  // The size is checked again because the file may have grown since its attributes were read.
  return ReadWholeFile(path, bytes) && bytes.size() <= limit;
}

bool WriteOwnFileAtomic(const std::string& path, const void* data, std::size_t length) {
  return WriteFileAtomic(path, data, length);
}

AppendFile::~AppendFile() { Close(); }

bool AppendFile::Open(const std::string& path) {
  Close();
  // With append access and no general write access, each write lands at the current end of the
  // file, even when another process is writing to it too.
  HANDLE file = CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) {
    CloseHandle(file);
    return false;
  }
  handle_ = file;
  size_ = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}

void AppendFile::Close() {
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
  size_ = 0;
}

bool AppendFile::IsOpen() const { return handle_ != nullptr; }

bool AppendFile::Append(const void* data, std::size_t length) {
  if (!handle_) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t left = length;
  while (left > 0) {
    const DWORD chunk = left > 0x10000000u ? 0x10000000u : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), bytes, chunk, &written, nullptr) || written == 0) return false;
    bytes += written;
    left -= written;
  }
  size_ += length;
  return true;
}

}  // namespace qlm
