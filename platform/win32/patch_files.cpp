#include "platform/patch_files.h"

#include <windows.h>

#include <vector>

#include "platform/text.h"

namespace qlm {

namespace {

std::wstring Wide(const std::string& path) {
  const std::u16string w = Utf8ToUtf16(path);
  std::wstring out(w.begin(), w.end());
  for (wchar_t& c : out)
    if (c == L'/') c = L'\\';
  return out;
}

}  // namespace

ExclusiveFile::~ExclusiveFile() {
  if (handle_) CloseHandle(handle_);
}

bool ExclusiveFile::Create(const std::string& path, const std::string&) {
  if (handle_) CloseHandle(handle_);
  handle_ = nullptr;
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = h;
  return true;
}

bool ExclusiveFile::Write(const void* data, std::size_t length) {
  if (!handle_) return false;
  const auto* p = static_cast<const unsigned char*>(data);
  while (length > 0) {
    const DWORD chunk = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
    DWORD written = 0;
    if (!WriteFile(handle_, p, chunk, &written, nullptr) || written != chunk) return false;
    p += written;
    length -= written;
  }
  return true;
}

// Windows has no call that starts the write-back alone; the lazy writer works on the data
// while the other files of the batch are written, so the flush in Close finds less to do.
bool ExclusiveFile::StartFlush() { return handle_ != nullptr; }

bool ExclusiveFile::Close() {
  if (!handle_) return false;
  const bool flushed = FlushFileBuffers(handle_) != 0;
  const bool closed = CloseHandle(handle_) != 0;
  handle_ = nullptr;
  return flushed && closed;
}

// Without a separate flush of a whole volume for unprivileged programs, each file is
// flushed here; the batch still spares the renames a wait between files.
bool ExclusiveFile::CloseWritten() { return Close(); }

bool ExclusiveFile::CloseForSync() { return Close(); }

void ExclusiveFile::Abandon() {
  if (handle_) CloseHandle(handle_);
  handle_ = nullptr;
}

bool ExclusiveFile::IsOpen() const { return handle_ != nullptr; }

// Written through at once: NTFS offers no flush of one folder's entries to do it later.
bool RenameDeferred(const std::string& from, const std::string& to) {
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Files are flushed by CloseWritten and renames are written through; what is left is to
// fail like the POSIX side on a folder that is not there.
bool SyncFileSystems(const std::vector<std::string>& folders, std::string& failedFolder) {
  for (const std::string& folder : folders) {
    const DWORD attributes = GetFileAttributesW(Wide(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      failedFolder = folder;
      return false;
    }
  }
  return true;
}

bool ReadingBlocksRename() { return true; }

std::string PathKey(std::string_view path) {
  std::wstring wide = Wide(std::string(path));
  if (!wide.empty()) CharLowerBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  const std::u16string w16(wide.begin(), wide.end());
  return Utf16ToUtf8(w16);
}

bool ClearFileAttributes(const std::string& path) {
  return SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_NORMAL) != 0;
}

bool RemoveEmptyDirectory(const std::string& path) { return RemoveDirectoryW(Wide(path).c_str()) != 0; }

bool RemoveDirectoryTree(const std::string& path) {
  const std::wstring wide = Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(wide.c_str()) != 0;
  }
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((wide + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::u16string name16(name.begin(), name.end());
      RemoveDirectoryTree(path + "\\" + Utf16ToUtf8(name16));
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  return RemoveDirectoryW(wide.c_str()) != 0 || GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES;
}

bool SamePathText(std::string_view a, std::string_view b) {
  std::wstring x = Wide(std::string(a)), y = Wide(std::string(b));
  if (x.size() != y.size()) return false;
  if (x.empty()) return true;
  // The same case mapping the file system applies to names.
  CharLowerBuffW(x.data(), static_cast<DWORD>(x.size()));
  CharLowerBuffW(y.data(), static_cast<DWORD>(y.size()));
  return x == y;
}

std::string OemToUtf8(std::string_view raw) {
  if (raw.empty()) return {};
  const int n = MultiByteToWideChar(CP_OEMCP, 0, raw.data(), static_cast<int>(raw.size()), nullptr, 0);
  if (n <= 0) return std::string(raw);
  std::vector<wchar_t> wide(static_cast<std::size_t>(n));
  MultiByteToWideChar(CP_OEMCP, 0, raw.data(), static_cast<int>(raw.size()), wide.data(), n);
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

}  // namespace qlm
