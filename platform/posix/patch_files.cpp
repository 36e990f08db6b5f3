#include "platform/patch_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

namespace qlm {

namespace {

std::string Native(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// Code page 437's upper half, as Unicode code points.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

}  // namespace

ExclusiveFile::~ExclusiveFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool ExclusiveFile::Create(const std::string& path, const std::string& replacing) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(Native(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) return false;
  struct stat old;
  if (!replacing.empty() && ::stat(Native(replacing).c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    (void)::fchmod(fd_, old.st_mode & 0777);
  }
  return true;
}

bool ExclusiveFile::Write(const void* data, std::size_t length) {
  if (fd_ < 0) return false;
  const auto* p = static_cast<const unsigned char*>(data);
  while (length > 0) {
    const ssize_t n = ::write(fd_, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ExclusiveFile::StartFlush() {
  if (fd_ < 0) return false;
  // Only a head start for the write-back, so the wait at the end finds it done; a file
  // system without this call simply gets none.
  ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  return true;
}

bool ExclusiveFile::Close() {
  if (fd_ < 0) return false;
  // The data (and the size that makes it readable) is on the disk before a rename can make
  // it the target.
  const bool synced = ::fdatasync(fd_) == 0;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return synced && closed;
}

bool ExclusiveFile::CloseWritten() {
  if (fd_ < 0) return false;
  // Writes the data out and waits for it without asking the disk to empty its cache; that
  // flush, and the commit of sizes and block maps, comes once for all files from syncfs.
  bool written = ::sync_file_range(fd_, 0, 0,
                                   SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) == 0;
  if (!written && (errno == EINVAL || errno == ENOSYS || errno == ESPIPE)) written = ::fdatasync(fd_) == 0;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return written && closed;
}

bool ExclusiveFile::CloseForSync() {
  if (fd_ < 0) return false;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return closed;
}

void ExclusiveFile::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool ExclusiveFile::IsOpen() const { return fd_ >= 0; }

bool RenameDeferred(const std::string& from, const std::string& to) {
  return ::rename(Native(from).c_str(), Native(to).c_str()) == 0;
}

bool SyncFileSystems(const std::vector<std::string>& folders, std::string& failedFolder) {
  std::set<dev_t> done;
  for (const std::string& folder : folders) {
    const std::string native = Native(folder);
    const int fd = ::open(native.empty() ? "." : native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      if (fd >= 0) ::close(fd);
      failedFolder = folder;
      return false;
    }
    // One call per file system: it writes back and commits that whole file system at once
    // and reports any write-back error on it (Linux 5.8 and later).
    const bool synced = done.count(st.st_dev) || ::syncfs(fd) == 0;
    ::close(fd);
    if (!synced) {
      failedFolder = folder;
      return false;
    }
    done.insert(st.st_dev);
  }
  return true;
}

bool ReadingBlocksRename() { return false; }

std::string PathKey(std::string_view path) { return Native(std::string(path)); }

bool ClearFileAttributes(const std::string& path) {
  struct stat st{};
  const std::string native = Native(path);
  if (::stat(native.c_str(), &st) != 0) return false;
  return ::chmod(native.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

bool RemoveEmptyDirectory(const std::string& path) { return ::rmdir(Native(path).c_str()) == 0; }

bool RemoveDirectoryTree(const std::string& path) {
  const std::string native = Native(path);
  struct stat st{};
  if (::lstat(native.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlink(native.c_str()) == 0;
  if (DIR* dir = ::opendir(native.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      RemoveDirectoryTree(native + "/" + name);
    }
    ::closedir(dir);
  }
  return ::rmdir(native.c_str()) == 0 || errno == ENOENT;
}

bool SamePathText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] == '\\' ? '/' : a[i];
    const char y = b[i] == '\\' ? '/' : b[i];
    if (x != y) return false;
  }
  return true;
}

std::string OemToUtf8(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (unsigned char c : raw) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    const char16_t u = kCp437High[c - 0x80];
    if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

}  // namespace qlm
