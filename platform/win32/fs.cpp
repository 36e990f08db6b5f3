/*
 * Gives the launcher its file system calls over Win32: paths arrive as UTF-8, are widened for the
 * system and narrowed again on the way out. The launcher's own paths are built from the folder of
 * the running executable. Writing goes two ways: CreatePrivateFile makes a new file whose access
 * list names only this user, while WriteFileAtomic fills a ".tmp" sibling and moves it over the
 * target through RenameReplacing. Failures come back as false, an empty string or a FileInfo left
 * at its defaults.
 */
#include "platform/fs.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace qlm {

namespace {

// wchar_t is 16 bits on Windows, so the units are copied one for one, surrogate pairs included.
std::wstring Wide(const std::string& path) {
  const std::u16string w = Utf8ToUtf16(path);
  return std::wstring(w.begin(), w.end());
}

std::string Narrow(const wchar_t* text, std::size_t length) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

}  // namespace

char PathSeparator() { return '\\'; }

FileInfo GetFileInfo(const std::string& path) {
  FileInfo info;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (path.empty() || !GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return info;
  info.exists = true;
  info.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296. Folders report 0.
  info.size = info.isDirectory ? 0 : (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  // Left in the system's own unit, 100 ns ticks since 1601, not Unix seconds.
  info.writeTime = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                   data.ftLastWriteTime.dwLowDateTime;
  return info;
}

std::string ExecutablePath() {
  wchar_t buffer[520];
  const DWORD n = GetModuleFileNameW(nullptr, buffer, 520);
  // A result that fills the buffer was cut short; an empty path is returned rather than a wrong
  // one.
  if (n == 0 || n >= 520) return {};
  return Narrow(buffer, n);
}

std::string LauncherDirectory() { return ParentOf(ExecutablePath()); }

// Accepts either slash in name: "a/b.txt" becomes the launcher's folder plus "\a\b.txt".
std::string LauncherPath(std::string_view name) {
  std::string path = LauncherDirectory() + "\\" + std::string(name);
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // for a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The sink gets the blocks in file order as they are read. A read error shows only in the result,
// after earlier blocks were delivered, so on false the caller must discard what it built from
// them.
bool ReadFileBlocks(const std::string& path, const std::function<void(const std::uint8_t*, std::size_t)>& sink,
                    std::size_t blockSize) {
  if (DirectoryExists(path)) return false;
  FILE* file = _wfopen(Wide(path).c_str(), L"rb");
  if (!file) return false;
  std::vector<std::uint8_t> buffer(blockSize ? blockSize : 65536);
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) sink(buffer.data(), n);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  return ok;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  FILE* file = _wfopen(Wide(path).c_str(), L"rb");
  if (!file) return false;
  bool ok = false;
  if (_fseeki64(file, 0, SEEK_END) == 0) {
    const long long size = _ftelli64(file);
    if (size >= 0 && _fseeki64(file, 0, SEEK_SET) == 0) {
      std::string data(static_cast<std::size_t>(size), '\0');
      // A short read fails as a whole; bytes stays empty rather than holding part of the file.
      ok = size == 0 || std::fread(data.data(), 1, data.size(), file) == data.size();
      if (ok) bytes = std::move(data);
    }
  }
  std::fclose(file);
  return ok;
}

namespace {

// An access list with one entry, full access for the user this process runs as, that the
// folder's inherited entries cannot widen.
class UserOnlySecurity {
 public:
  UserOnlySecurity() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    // Called without a buffer only to learn the size; this call is expected to fail.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    const bool haveUser = size > 0 && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    CloseHandle(token);
    if (!haveUser) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    // ACCESS_ALLOWED_ACE already counts the first DWORD of the SID, so this is slightly more than
    // needed.
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    auto* acl = reinterpret_cast<PACL>(acl_.data());
    // The chain stops at the first failure and leaves valid_ false. The protected flag, set last,
    // is what keeps inherited entries out.
    valid_ = InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) &&
             AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
             InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
             SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
             SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    attributes_.nLength = sizeof attributes_;
    // The attributes point into this object and the descriptor points into acl_, so the object
    // must stay in place until the file is created.
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
  }
  bool Valid() const { return valid_; }
  SECURITY_ATTRIBUTES* Attributes() { return &attributes_; }

 private:
  std::vector<unsigned char> user_;
  std::vector<unsigned char> acl_;  // DWORD-aligned enough: vector storage is max-aligned
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool valid_ = false;
};

}  // namespace

bool CreatePrivateFile(const std::string& path, const void* data, std::size_t length) {
  UserOnlySecurity security;
  if (!security.Valid()) return false;
  const std::wstring wide = Wide(path);
  // CREATE_NEW fails when the name exists. That case returns before the clean-up below, so a file
  // that was already there is neither overwritten nor deleted.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, security.Attributes(), CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const auto* bytes = static_cast<const char*>(data);
  bool ok = true;
  while (ok && length > 0) {
    DWORD written = 0;
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 20));
    // A write of zero bytes counts as failure; otherwise the loop could spin for ever.
    ok = WriteFile(file, bytes, part, &written, nullptr) && written > 0;
    bytes += written;
    length -= written;
  }
  // The call stands before "&& ok" so that it runs even after a failed write; the same holds for
  // closing.
  ok = FlushFileBuffers(file) && ok;
  ok = CloseHandle(file) && ok;
  if (!ok) DeleteFileW(wide.c_str());
  return ok;
}

// Asks the system for the name behind an open handle, which resolves links and normalises the
// spelling. The path must therefore exist.
bool CanonicalPath(const std::string& path, std::string& canonical) {
  if (path.empty()) return false;
  // Backup semantics open folders too; no access is asked, only the name.
  HANDLE h = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::vector<wchar_t> buffer(MAX_PATH);
  DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  // When the buffer is too small, the result is the size needed with the terminator; on success it
  // is the length without it.
  if (n >= buffer.size()) {
    buffer.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(h);
  if (n == 0 || n >= buffer.size()) return false;
  std::wstring name(buffer.data(), n);
  // The name comes in its long form: "\\?\C:\..." or "\\?\UNC\server\share\...".
  if (name.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    // "\\?\UNC\server\share" becomes "\\server\share": eight characters go and two backslashes
    // return.
    name = L"\\\\" + name.substr(8);
  } else if (name.rfind(L"\\\\?\\", 0) == 0) {
    name = name.substr(4);
  }
  canonical = Narrow(name.data(), name.size());
  return true;
}

bool CreateDirectories(const std::string& path) {
  if (path.empty()) return true;
  std::wstring wide = Wide(path);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  // For "C:\a\b" the loop skips "C:" and creates "C:\a"; the call after it creates the full path.
  // Results are ignored because existing folders report an error too; the final attribute check
  // decides.
  for (std::size_t i = 0; i < wide.size(); ++i) {
    if (wide[i] != L'\\' || i == 0) continue;
    const std::wstring prefix = wide.substr(0, i);
    if (prefix.size() == 2 && prefix[1] == L':') continue;  // a drive, not a folder
    CreateDirectoryW(prefix.c_str(), nullptr);
  }
  CreateDirectoryW(wide.c_str(), nullptr);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// No copying is allowed, so a move to another volume fails instead of becoming a slow,
// interruptible copy.
bool RenameReplacing(const std::string& from, const std::string& to, bool writeThrough) {
  DWORD flags = MOVEFILE_REPLACE_EXISTING;
  if (writeThrough) flags |= MOVEFILE_WRITE_THROUGH;
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), flags) != 0;
}

// What counts is that the file is gone: one that was never there is a success.
bool RemoveFile(const std::string& path) {
  const std::wstring wide = Wide(path);
  if (DeleteFileW(wide.c_str())) return true;
  return GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES &&
         (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND);
}

bool FreeDiskSpace(const std::string& path, std::uint64_t& bytes) {
  ULARGE_INTEGER available{};
  if (path.empty() || !GetDiskFreeSpaceExW(Wide(path).c_str(), &available, nullptr, nullptr)) return false;
  // What the calling user may write, after any quota.
  bytes = available.QuadPart;
  return true;
}

bool ListFolder(const std::string& folder, std::vector<FolderItem>& items) {
  items.clear();
  std::wstring pattern = Wide(folder);
  for (wchar_t& c : pattern)
    if (c == L'/') c = L'\\';
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    const std::wstring_view name(data.cFileName);
    if (name == L"." || name == L"..") continue;
    FolderItem item;
    item.name = Narrow(data.cFileName, name.size());
    item.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Reparse points include junctions as well as symbolic links.
    item.isLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    items.push_back(std::move(item));
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return true;
}

bool WriteFileAtomic(const std::string& path, const void* data, std::size_t length, bool durable) {
  CreateDirectories(ParentOf(path));
  const std::string temp = path + ".tmp";
  FILE* file = _wfopen(Wide(temp).c_str(), L"wb");
  if (!file) return false;
  bool ok = length == 0 || std::fwrite(data, 1, length, file) == length;
  ok = std::fflush(file) == 0 && ok;
  // Closed before the rename, since Windows would refuse to move the file while this handle is
  // open.
  ok = std::fclose(file) == 0 && ok;
  if (!ok || !RenameReplacing(temp, path, durable)) {
    // A stale ".tmp" would only confuse the next run; the target itself is untouched.
    DeleteFileW(Wide(temp).c_str());
    return false;
  }
  return true;
}

}  // namespace qlm

namespace qlm {

std::string TemporaryFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  // A larger result means the buffer was too small and holds no path.
  if (n == 0 || n > MAX_PATH) return {};
  return Narrow(buffer, n);
}

}  // namespace qlm
