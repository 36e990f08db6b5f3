/*
 * Finds the user's own folders and reads, replaces and appends to files in a way that refuses
 * symbolic links at the final path component. The folder functions build on BaseFolder and
 * MakePrivateFolder and report failure as an empty string. Whole-file replacement and AppendFile
 * both write through WriteAllTo, which hides short writes and interrupted calls. AppendFile keeps
 * its descriptor and running size between calls, so Open must succeed before Append can.
 */
#include "platform/user_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/fs.h"

namespace qlm {

namespace {

// An absolute folder named by the variable, else HOME + fallback; empty when neither.
std::string BaseFolder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // An empty or relative value counts as unset, so the result never depends on the current
  // directory.
  if (value && value[0] == '/') return value;
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return {};
  return std::string(home) + fallback;
}

// A folder of this user that nobody else may write into (not a link to one).
bool IsPrivateFolder(const std::string& path) {
  // lstat describes a link itself, which then fails the S_ISDIR test.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// base/name, created 0700 with missing parents; empty unless it ends up private.
std::string MakePrivateFolder(const std::string& base, const char* name) {
  if (base.empty()) return {};
  if (!CreateDirectories(base)) return {};
  const std::string path = base + "/" + name;
  // EEXIST says only that something has this name; IsPrivateFolder then decides whether it is
  // acceptable.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return IsPrivateFolder(path) ? path : std::string();
}

bool WriteAllTo(int fd, const std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take fewer bytes than asked, so the loop continues with the rest.
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string UserStateFolder() { return MakePrivateFolder(BaseFolder("XDG_STATE_HOME", "/.local/state"), "quilmora"); }

// Unlike UserStateFolder, the result ends in a slash, ready for a file name to be appended; it is
// empty when no folder qualifies.
std::string UserPrivateFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && IsPrivateFolder(runtime)) {
    std::string path = runtime;
    if (path.back() != '/') path += '/';
    return path;
  }
  const std::string cache = MakePrivateFolder(BaseFolder("XDG_CACHE_HOME", "/.cache"), "quilmora");
  return cache.empty() ? cache : cache + "/";
}

bool IsOwnRegularFile(const std::string& path, std::uint64_t size) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && static_cast<std::uint64_t>(info.st_size) == size;
}

bool ReadOwnFile(const std::string& path, std::size_t limit, std::string& bytes) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer. The type, owner and size
  // are then checked on the descriptor, so they describe the very file that is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            static_cast<std::uint64_t>(info.st_size) <= limit;
  if (ok) {
    bytes.assign(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    while (ok && got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      // Zero means the file became shorter after fstat; the read fails, and bytes is left partly
      // filled.
      if (n <= 0) ok = false;
      else got += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  return ok;
}

bool WriteOwnFileAtomic(const std::string& path, const void* data, std::size_t length) {
  // The temporary file sits beside the target because rename cannot cross file systems.
  const std::string temp = path + ".tmp";
  ::unlink(temp.c_str());  // a leftover (or anything planted) is replaced, never written through
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Flushing before the rename keeps a crash from leaving the final name on data that never
  // reached the disk.
  bool ok = WriteAllTo(fd, static_cast<const std::uint8_t*>(data), length) && ::fsync(fd) == 0;
  // close comes first in the expression so that it runs even when writing failed.
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

AppendFile::~AppendFile() { Close(); }

bool AppendFile::Open(const std::string& path) {
  Close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) return false;
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    Close();
    return false;
  }
  // Existing content counts, so size_ starts at the current length and Append adds to it.
  size_ = static_cast<std::uint64_t>(info.st_size);
  return true;
}

void AppendFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

bool AppendFile::IsOpen() const { return fd_ >= 0; }

bool AppendFile::Append(const void* data, std::size_t length) {
  if (fd_ < 0) return false;
  if (!WriteAllTo(fd_, static_cast<const std::uint8_t*>(data), length)) return false;
  size_ += length;
  return true;
}

}  // namespace qlm
