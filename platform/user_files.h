// Folders and files that belong to the user who runs the launcher: the log, and the copy of
// the background video that another program (libvlc) reads. Paths are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qlm {

// Where the launcher keeps state of its own between runs, created when missing:
// %LOCALAPPDATA%\Quilmora on Windows; $XDG_STATE_HOME/quilmora (default
// ~/.local/state/quilmora, created 0700) on Linux. No trailing separator; empty when the
// system names no such folder.
std::string UserStateFolder();

// A folder with a trailing separator where only this user can create or replace files:
// Windows: the user's temporary folder. Linux: $XDG_RUNTIME_DIR when it is a folder of this
// user that nobody else may write, else $XDG_CACHE_HOME/quilmora (default ~/.cache/quilmora),
// created 0700 and checked the same way. Empty when there is none.
std::string UserPrivateFolder();

// True when path names a regular file of this user (not a link, not a folder) of exactly
// size bytes. Windows checks that it is a plain file of that size.
bool IsOwnRegularFile(const std::string& path, std::uint64_t size);

// Reads at most limit bytes of a regular file of this user, never following a link at the
// last step; false when it is anything else or cannot be read.
bool ReadOwnFile(const std::string& path, std::size_t limit, std::string& bytes);

// Writes the whole file beside (path + ".tmp", created new, for this user only, links not
// followed) and renames it over path.
bool WriteOwnFileAtomic(const std::string& path, const void* data, std::size_t length);

// A file that only grows: the log. Writes go straight to the system (no buffer of its own),
// so what Append returned is in the file even if the process dies right after.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens for appending, creating it for this user only; others may read, append and rename it.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const;
  bool Append(const void* data, std::size_t length);
  // Its size at opening plus what was appended since.
  std::uint64_t Size() const { return size_; }

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  std::uint64_t size_ = 0;
};

}  // namespace qlm
