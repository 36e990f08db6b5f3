// A file opened for reading at arbitrary offsets (the ZIP reader's view of an archive).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qlm {

class RandomAccessFile {
 public:
  RandomAccessFile() = default;
  ~RandomAccessFile();
  RandomAccessFile(const RandomAccessFile&) = delete;
  RandomAccessFile& operator=(const RandomAccessFile&) = delete;

  // Opens for reading, sharing reads with others; false when it cannot be opened.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const;
  // The size at the time of opening.
  std::uint64_t Size() const { return size_; }
  // Reads up to length bytes at offset; false on a read error. got is short only at the end.
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t length, std::size_t& got);

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  std::uint64_t size_ = 0;
};

}  // namespace qlm
