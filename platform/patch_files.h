// File operations the patchers need beyond platform/fs.h: an exclusive streaming writer for
// the ".qlm_new" siblings, clearing a read-only mark, removing folders, comparing names the
// way this system's file system does, and the OEM code page of legacy ZIP entry names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qlm {

class ExclusiveFile {
 public:
  ExclusiveFile() = default;
  ~ExclusiveFile();
  ExclusiveFile(const ExclusiveFile&) = delete;
  ExclusiveFile& operator=(const ExclusiveFile&) = delete;

  // Creates or truncates path for writing, shared with no other opener, normal attributes.
  bool Create(const std::string& path);
  // False when the system wrote less than length.
  bool Write(const void* data, std::size_t length);
  // Flushes the data to the disk and closes; false when either fails.
  bool Close();
  bool IsOpen() const;

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// Clears read-only and similar marks so that a replacing rename may take the name.
bool ClearFileAttributes(const std::string& path);

// Removes an empty folder; false when it is not empty or cannot be removed.
bool RemoveEmptyDirectory(const std::string& path);

// Removes a folder with everything in it; true when it is gone afterwards.
bool RemoveDirectoryTree(const std::string& path);

// Whether two paths name the same file by their text: without regard to letter case on
// Windows, byte for byte where the file system is case-sensitive.
bool SamePathText(std::string_view a, std::string_view b);

// A name in the system's OEM code page (code page 437 where there is none) as UTF-8.
std::string OemToUtf8(std::string_view raw);

}  // namespace qlm
