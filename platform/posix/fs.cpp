/*
 * Reads, writes, lists and renames files through POSIX calls. Paths may come with backslashes and
 * are turned to forward slashes before they reach the system. Existence checks rest on one stat
 * query, and whole-file reads collect what the block reader hands out. Atomic writes go from a
 * temporary file through an optional flush to a rename. The program's own path is cached, so it
 * must first be asked for before the running file is renamed.
 */
#include "platform/fs.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace qlm {

namespace {

// Seconds between 1601-01-01 and 1970-01-01, so write times compare with Windows-made records.
constexpr std::uint64_t kEpochDelta = 11644473600ull;

std::string Native(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// One write may take fewer bytes than asked, so the loop goes on from where it stopped. A zero
// return counts as failure, since retrying it could loop forever.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// A rename is sure to last through a power loss only once the folder holding it is flushed. This
// is best effort, with no result for the caller.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

char PathSeparator() { return '/'; }

FileInfo GetFileInfo(const std::string& path) {
  FileInfo info;
  struct stat st{};
  if (path.empty() || ::stat(Native(path).c_str(), &st) != 0) return info;
  info.exists = true;
  info.isDirectory = S_ISDIR(st.st_mode);
  info.size = info.isDirectory ? 0 : static_cast<std::uint64_t>(st.st_size);
  const auto seconds = static_cast<std::uint64_t>(st.st_mtim.tv_sec) + kEpochDelta;
  // Counts 100 ns units since 1601: a file stamped 500 ns after the start of 1970 gives
  // 11644473600 * 10000000 + 5 = 116444736000000005.
  info.writeTime = seconds * 10000000ull + static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 100;
  return info;
}

std::string ExecutablePath() {
  // Taken once: the link follows the file, so after a self-update renamed the running
  // program aside it would name the ".old" copy instead of the place it was started from.
  static const std::string path = [] {
    std::vector<char> buffer(PATH_MAX);
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink cuts a long path without an error, so a full buffer is taken as cut and gives an
    // empty path.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::string();
    return std::string(buffer.data(), static_cast<std::size_t>(n));
  }();
  return path;
}

std::string LauncherDirectory() { return ParentOf(ExecutablePath()); }

std::string LauncherPath(std::string_view name) { return LauncherDirectory() + "/" + Native(std::string(name)); }

bool FileExists(const std::string& path) {
  const FileInfo info = GetFileInfo(path);
  return info.exists && !info.isDirectory;
}

bool DirectoryExists(const std::string& path) {
  const FileInfo info = GetFileInfo(path);
  return info.exists && info.isDirectory;
}

bool ReadFileBlocks(const std::string& path, const std::function<void(const std::uint8_t*, std::size_t)>& sink,
                    std::size_t blockSize) {
  const int fd = ::open(Native(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  // Opening a folder read-only succeeds, so it has to be turned away here.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  std::vector<std::uint8_t> buffer(blockSize ? blockSize : 65536);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    // The buffer is reused for the next block, so the sink must finish with the bytes before it
    // returns.
    sink(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  std::string data;
  // Sized once: grown block by block, a long list would briefly need half as much again.
  const FileInfo info = GetFileInfo(path);
  if (info.exists && !info.isDirectory) data.reserve(static_cast<std::size_t>(info.size));
  // Collected apart from the caller's string, so a read that fails halfway leaves bytes empty.
  const bool ok = ReadFileBlocks(path, [&](const std::uint8_t* p, std::size_t n) {
    data.append(reinterpret_cast<const char*>(p), n);
  });
  if (!ok) return false;
  bytes = std::move(data);
  return true;
}

bool CreatePrivateFile(const std::string& path, const void* data, std::size_t length) {
  const std::string native = Native(path);
  // O_EXCL makes an existing file an error, so a failure further down does not delete a file that
  // was there before.
  const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // The umask can only narrow 0600; an odd one could leave even the owner without access.
  bool ok = ::fchmod(fd, 0600) == 0;
  ok = ok && WriteAll(fd, static_cast<const std::uint8_t*>(data), length);
  // The calls stand before ok so that they run even after an earlier failure; the descriptor must
  // be closed either way.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok) ::unlink(native.c_str());
  return ok;
}

bool CanonicalPath(const std::string& path, std::string& canonical) {
  if (path.empty()) return false;
  char* resolved = ::realpath(Native(path).c_str(), nullptr);
  if (!resolved) return false;
  canonical = resolved;
  std::free(resolved);
  return true;
}

bool CreateDirectories(const std::string& path) {
  if (path.empty()) return true;
  const std::string native = Native(path);
  // For "a/b/c" this makes "a", then "a/b", and the call after the loop makes the whole. Starting
  // at 1 skips a leading slash. The results of mkdir are ignored because it also fails for folders
  // that exist; the check at the end decides.
  for (std::size_t i = 1; i < native.size(); ++i) {
    if (native[i] == '/') ::mkdir(native.substr(0, i).c_str(), 0755);
  }
  ::mkdir(native.c_str(), 0755);
  return DirectoryExists(native);
}

bool RenameReplacing(const std::string& from, const std::string& to, bool writeThrough) {
  const std::string target = Native(to);
  if (::rename(Native(from).c_str(), target.c_str()) != 0) return false;
  if (writeThrough) SyncFolder(ParentOf(target));
  return true;
}

bool RemoveFile(const std::string& path) {
  if (::unlink(Native(path).c_str()) == 0) return true;
  // A file already gone counts as removed.
  return errno == ENOENT;
}

bool FreeDiskSpace(const std::string& path, std::uint64_t& bytes) {
  struct statvfs vfs{};
  if (path.empty() || ::statvfs(Native(path).c_str(), &vfs) != 0) return false;
  // The blocks an unprivileged writer may use, not those kept back for the superuser.
  bytes = static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
  return true;
}

bool ListFolder(const std::string& folder, std::vector<FolderItem>& items) {
  items.clear();
  const std::string native = Native(folder);
  DIR* dir = ::opendir(native.c_str());
  if (!dir) return false;
  while (const dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    FolderItem item;
    item.name = name;
    if (d->d_type == DT_DIR) {
      item.isDirectory = true;
    } else if (d->d_type == DT_LNK) {
      item.isLink = true;
    } else if (d->d_type == DT_UNKNOWN) {
      // Some file systems leave the type to a stat of its own.
      struct stat st{};
      // lstat, not stat, so a link is reported as a link here as well, not as what it points to.
      if (::lstat((native + "/" + name).c_str(), &st) == 0) {
        item.isDirectory = S_ISDIR(st.st_mode);
        item.isLink = S_ISLNK(st.st_mode);
      }
    }
    items.push_back(std::move(item));
  }
  ::closedir(dir);
  return true;
}

bool WriteFileAtomic(const std::string& path, const void* data, std::size_t length, bool durable) {
  const std::string target = Native(path);
  CreateDirectories(ParentOf(target));
  // Beside the target, so the rename normally stays within one file system, where it can replace
  // the file in one step.
  const std::string temp = target + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // The data reaches the disk before the rename makes it visible, so a crash leaves either
  // the old file or the new one, never a torn one.
  bool ok = WriteAll(fd, static_cast<const std::uint8_t*>(data), length) && (!durable || ::fsync(fd) == 0);
  ok = (::close(fd) == 0) && ok;
  if (!ok || !RenameReplacing(temp, target, durable)) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace qlm

namespace qlm {

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  // An unset or empty TMPDIR gives "/tmp/", so the path is never empty when back() is called.
  std::string path = folder && *folder ? folder : "/tmp";
  if (path.back() != '/') path += '/';
  return path;
}

}  // namespace qlm
