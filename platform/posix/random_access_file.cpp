/*
 * Reads a regular file at given offsets through one read-only descriptor. Open records the size
 * once, ReadAt uses pread so calls share no file position, and Close resets both fields.
 */
#include "platform/random_access_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qlm {

RandomAccessFile::~RandomAccessFile() {
  Close();
}

bool RandomAccessFile::Open(const std::string& path) {
  Close();
  std::string native = path;
  for (char& c : native)
    if (c == '\\') c = '/';
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // open also accepts a directory for reading, so the type is checked before the descriptor is
  // kept.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

void RandomAccessFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

bool RandomAccessFile::IsOpen() const {
  return fd_ >= 0;
}

bool RandomAccessFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t length, std::size_t& got) {
  got = 0;
  if (fd_ < 0) return false;
  auto* out = static_cast<unsigned char*>(buffer);
  while (got < length) {
    const ssize_t n = ::pread(fd_, out + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // End of file still returns true: asking 100 bytes with 40 left gives got = 40.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace qlm
