// File operations the patchers need beyond platform/fs.h: an exclusive streaming writer for
// the ".qlm_new" siblings whose flushes can be gathered, renames made durable per folder,
// clearing a read-only mark, removing folders, comparing names the way this system's file
// system does, and the OEM code page of legacy ZIP entry names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qlm {

class ExclusiveFile {
 public:
  ExclusiveFile() = default;
  ~ExclusiveFile();
  ExclusiveFile(const ExclusiveFile&) = delete;
  ExclusiveFile& operator=(const ExclusiveFile&) = delete;

  // Creates or truncates path for writing, shared with no other opener, normal attributes.
  // On Linux the new file takes the permissions of the file it is to replace, when there is
  // one, so that a replaced program stays runnable.
  bool Create(const std::string& path, const std::string& replacing = {});
  // False when the system wrote less than length.
  bool Write(const void* data, std::size_t length);
  // Lets the system start moving the data to the disk without waiting for it.
  bool StartFlush();
  // Waits until the data is on the disk and closes; false when either fails.
  bool Close();
  // For files made durable together: waits until the data has been handed to the disk, which
  // reports any write error, and closes. The data is durable after the next SyncFileSystems
  // over the file's folder (on Windows it is flushed here already).
  bool CloseWritten();
  // For many files made durable together without a wait for each: closes, and the data is
  // durable after the next SyncFileSystems over the file's folder, which writes it back and
  // reports any write error (on Windows it is flushed here, as SyncFileSystems cannot).
  bool CloseForSync();
  // Closes without waiting for the disk, for a file that is about to be deleted.
  void Abandon();
  bool IsOpen() const;

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// Renames from onto to, replacing to. Where renames are not written through at once
// (POSIX), the new name is durable only after SyncFileSystems over to's folder.
bool RenameDeferred(const std::string& from, const std::string& to);

// Makes everything written so far to the file systems that hold the folders durable: file
// data, sizes and names, with one flush of each file system however many files it holds.
// False with failedFolder set to one folder whose file system reported an error.
bool SyncFileSystems(const std::vector<std::string>& folders, std::string& failedFolder);

// Whether reading a file keeps its writer from renaming it: so on Windows, where readers do
// not share deletion; not on POSIX, where a rename leaves open readers alone.
bool ReadingBlocksRename();

// A text under which two paths that name the same file by SamePathText compare equal.
std::string PathKey(std::string_view path);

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
