// Installs a run of consecutive archive entries together: every file is written beside its
// target as ".qlm_new" (by a few threads at once, each with its own reader of the archive),
// all of them are flushed to the disk together, then renamed into place in archive order, and
// the folders of the renames are flushed once each. A rename therefore never makes a target
// of data that could still be lost, and the caller records the archive as installed only after
// the renames are durable, while the disk is waited for once per batch instead of once per file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qlm {
class ZipReader;
}

namespace qlm::zippatch {

class ExtractBatch {
 public:
  // launcherReplaced (may be null) is set when a rename replaces the file at launcherPath.
  ExtractBatch(std::string archivePath, std::string launcherPath, bool* launcherReplaced);
  ~ExtractBatch();
  ExtractBatch(const ExtractBatch&) = delete;
  ExtractBatch& operator=(const ExtractBatch&) = delete;

  // Whether a file entry for target can join: false when the batch is full or when target
  // (or its ".qlm_new" sibling, or one of its folders) is already a name in the batch, which
  // must then be installed first so that every entry takes effect in archive order.
  bool CanTake(const std::string& target) const;
  bool Empty() const { return items_.empty(); }

  // The free space that installing files in batches may need at its peak (an upper bound): a
  // batch writes all its files beside their targets before the old ones go. files: for each
  // file entry in archive order, its size and the size of the file it replaces (0 when none).
  static std::uint64_t SpaceNeeded(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& files);

  // A folder entry, created at its place in the archive order.
  void AddFolder(const std::string& target);
  // A file entry: index in the archive, its raw name, its sanitized relative path, its target.
  void AddFile(std::size_t index, const std::string& rawName, const std::string& relative,
               const std::string& target);

  // Installs the batch and empties it. Stops at the first entry, in archive order, that cannot
  // be read, written or replaced, with error set: every entry before it is installed, no entry
  // after it. zip is the archive, already open; it is one of the readers.
  bool Install(ZipReader& zip, std::string& error);

 private:
  struct Item;

  // Writes every file item; the first failing ones are marked, later ones may be skipped.
  void WriteAll(ZipReader& zip);
  // The position of the first item that was not written (the size when none), with its error.
  std::size_t FirstUnwritten(std::string& failure) const;
  // Makes the files before stop durable; returns how many items may go on to their renames.
  std::size_t MakeDurable(std::size_t stop, std::vector<std::string>& folders, std::string& failure);
  // Gives a file item its target's name (the launcher moved aside first); false when in use.
  bool RenameIntoPlace(Item& item);
  // Deletes the files of the items from position from on.
  void Discard(std::size_t from);

  std::string archivePath_;
  std::string launcherPath_;
  bool* launcherReplaced_;
  std::vector<std::unique_ptr<Item>> items_;
  std::size_t files_ = 0;
  std::unordered_set<std::string> names_;
};

}  // namespace qlm::zippatch
