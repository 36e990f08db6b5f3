// Files and folders. Paths are UTF-8; either separator is accepted on both targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qlm {

struct FileInfo {
  bool exists = false;
  bool isDirectory = false;
  std::uint64_t size = 0;
  // Last write as a Windows file time: 100 ns ticks since 1601-01-01 UTC, on both targets.
  std::uint64_t writeTime = 0;
};

FileInfo GetFileInfo(const std::string& path);

// The full path of the running executable.
std::string ExecutablePath();

// The folder of the running executable, without a trailing separator.
std::string LauncherDirectory();

// LauncherDirectory() + "\" + name with every "/" turned into "\" (on Linux the
// separators are "/" instead, since "\" is an ordinary file name byte there).
std::string LauncherPath(std::string_view name);

// True when the path exists and is not a folder.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

// Streams the file in blocks of blockSize bytes to sink; false when it cannot be opened or
// a read fails.
bool ReadFileBlocks(const std::string& path, const std::function<void(const std::uint8_t*, std::size_t)>& sink,
                    std::size_t blockSize = 65536);

// Reads the whole file; true when every byte was read (an empty file gives true).
bool ReadWholeFile(const std::string& path, std::string& bytes);

// Replaces the file through path + ".tmp" and a replacing rename, creating missing folders.
// Durable: the new content is on the disk when it returns; without, a reader never sees a
// torn file but a crash of the system may lose the write (for files rewritten many times a
// second that nobody needs after a crash).
bool WriteFileAtomic(const std::string& path, const void* data, std::size_t length, bool durable = true);

// Creates a new file that only the calling user can read or write (mode 0600 on Linux; on
// Windows an access list naming the user alone) and writes data through to the disk. Refuses,
// with false, when the path exists already: such a file may be the only copy of a secret. A
// failed write leaves no file behind.
bool CreatePrivateFile(const std::string& path, const void* data, std::size_t length);

// The absolute path of an existing file or folder with every symbolic link, "." and ".."
// resolved; false when it does not exist or cannot be resolved.
bool CanonicalPath(const std::string& path, std::string& canonical);

// Creates the folder and every missing parent; true when it exists as a folder afterwards.
bool CreateDirectories(const std::string& path);

// Renames from onto to, replacing to; with writeThrough the rename is durable when it returns.
bool RenameReplacing(const std::string& from, const std::string& to, bool writeThrough = true);

// Deletes a file (not a folder); true when it is gone afterwards.
bool RemoveFile(const std::string& path);

// The bytes that the calling user may still write on the volume that holds path (an existing
// file or folder); false when the system cannot tell.
bool FreeDiskSpace(const std::string& path, std::uint64_t& bytes);

struct FolderItem {
  std::string name;
  bool isDirectory = false;
  bool isLink = false;  // a symbolic link or junction, which a walk must not follow
};

// The files and folders directly inside folder, without "." and ".."; false when it cannot be
// read (a missing folder included).
bool ListFolder(const std::string& folder, std::vector<FolderItem>& items);

// The native separator: '\' on Windows, '/' elsewhere.
char PathSeparator();

// The folder part of a path, empty when it names none; either separator counts, as both can
// stand in a path that came from an archive or a list.
std::string ParentOf(const std::string& path);

// The user's temporary folder with a trailing separator; empty when the system gives none.
std::string TemporaryFolder();

}  // namespace qlm
