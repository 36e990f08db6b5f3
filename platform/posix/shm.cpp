#include "platform/shm.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qlm {

std::string InstanceSectionName(std::uint32_t processId) {
  return "/Quilmora_Inst_" + std::to_string(processId);
}

std::size_t ReadInstanceSection(std::uint32_t processId, void* buffer, std::size_t capacity) {
  const int fd = ::shm_open(InstanceSectionName(processId).c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return 0;
  // The writer holds a shared lock for as long as it lives. A name nobody holds is what a
  // killed client left behind, and its bytes belong to no process with this id now.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    ::close(fd);
    return 0;
  }
  struct stat st {};
  std::size_t copied = 0;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    // A read instead of a mapping: a section shorter than asked for gives a short read,
    // where touching a mapping past its end would fault.
    const std::size_t want = std::min(capacity, static_cast<std::size_t>(st.st_size));
    auto* out = static_cast<char*>(buffer);
    while (copied < want) {
      const ssize_t n = ::pread(fd, out + copied, want - copied, static_cast<off_t>(copied));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      copied += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  return copied;
}

void RemoveInstanceSection(std::uint32_t processId) {
  ::shm_unlink(InstanceSectionName(processId).c_str());
}

InstanceSectionWriter::~InstanceSectionWriter() {
  Close();
}

bool InstanceSectionWriter::Create(std::uint32_t processId, std::size_t size) {
  Close();
  if (size == 0) return false;
  const std::string name = InstanceSectionName(processId);
  // A name left by an earlier process with this id is dropped, so the section starts zeroed;
  // it gets its size only once locked, and readers take an unlocked one for a dead writer's.
  ::shm_unlink(name.c_str());
  const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_SH) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    ::close(fd);
    return false;
  }
  void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    ::close(fd);
    return false;
  }
  handle_ = static_cast<std::uintptr_t>(fd);
  data_ = static_cast<std::uint8_t*>(map);
  size_ = size;
  processId_ = processId;
  return true;
}

void InstanceSectionWriter::Close() {
  if (!data_) return;
  ::munmap(data_, size_);
  ::close(static_cast<int>(handle_));
  ::shm_unlink(InstanceSectionName(processId_).c_str());
  handle_ = 0;
  data_ = nullptr;
  size_ = 0;
  processId_ = 0;
}

}  // namespace qlm
