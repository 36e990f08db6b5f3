#include "update/extract_batch.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <utility>

#include "platform/fs.h"
#include "platform/patch_files.h"
#include "update/zip_reader.h"

namespace qlm::zippatch {

namespace {

constexpr std::size_t kCopyBuffer = 65536;
// Every written file stays open until the batch is flushed; this keeps far below the usual
// limit of open files while still waiting for the disk only once per few hundred files.
constexpr std::size_t kMaxBatchFiles = 256;
// Inflating is the work that takes the time; a few threads are enough to leave the disk as
// the limit without crowding a machine that runs a game beside the launcher.
constexpr unsigned kMaxWriters = 4;

}  // namespace

struct ExtractBatch::Item {
  enum class State { Waiting, Written, Durable, Gone, CannotRead, CannotWrite, Corrupt };

  bool folder = false;
  std::size_t index = 0;
  std::string rawName;
  std::string relative;
  std::string target;
  std::string temp;
  ExclusiveFile file;
  State state = State::Waiting;
};

ExtractBatch::ExtractBatch(std::string archivePath, std::string launcherPath, bool* launcherReplaced)
    : archivePath_(std::move(archivePath)),
      launcherPath_(std::move(launcherPath)),
      launcherReplaced_(launcherReplaced) {}

ExtractBatch::~ExtractBatch() {
  Discard(0);
}

bool ExtractBatch::CanTake(const std::string& target) const {
  if (files_ >= kMaxBatchFiles) return false;
  if (names_.count(PathKey(target)) || names_.count(PathKey(target + ".qlm_new"))) return false;
  const bool launcher = !launcherPath_.empty() && SamePathText(target, launcherPath_);
  if (launcher && names_.count(PathKey(target + ".old"))) return false;
  // The caller makes the target's folders next: a folder named like a file of the batch would
  // take that file's place before its turn, so the batch goes first.
  for (std::string folder = ParentOf(target); !folder.empty(); folder = ParentOf(folder))
    if (names_.count(PathKey(folder))) return false;
  return true;
}

std::uint64_t ExtractBatch::SpaceNeeded(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& files) {
  // A batch holds at most kMaxBatchFiles consecutive files and may start at any of them (a
  // repeated name cuts one short), so every such run is a batch that could be: it needs what
  // the files before it grew the folder by, and all of its own files at once. In floating
  // point: sizes from an archive's directory may be anything up to 2^64, and growth negative.
  std::vector<double> written(files.size() + 1, 0.0);
  for (std::size_t i = 0; i < files.size(); ++i) written[i + 1] = written[i] + static_cast<double>(files[i].first);
  double grown = 0, peak = 0;
  for (std::size_t start = 0; start < files.size(); ++start) {
    const std::size_t end = std::min(files.size(), start + kMaxBatchFiles);
    peak = std::max(peak, grown + written[end] - written[start]);
    grown += static_cast<double>(files[start].first) - static_cast<double>(files[start].second);
  }
  return peak >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(peak);
}

void ExtractBatch::AddFolder(const std::string& target) {
  auto item = std::make_unique<Item>();
  item->folder = true;
  item->target = target;
  items_.push_back(std::move(item));
}

void ExtractBatch::AddFile(std::size_t index, const std::string& rawName, const std::string& relative,
                           const std::string& target) {
  auto item = std::make_unique<Item>();
  item->index = index;
  item->rawName = rawName;
  item->relative = relative;
  item->target = target;
  item->temp = target + ".qlm_new";
  names_.insert(PathKey(item->target));
  names_.insert(PathKey(item->temp));
  if (!launcherPath_.empty() && SamePathText(target, launcherPath_)) names_.insert(PathKey(target + ".old"));
  items_.push_back(std::move(item));
  ++files_;
}

void ExtractBatch::WriteAll(ZipReader& zip) {
  std::vector<Item*> jobs;
  for (auto& item : items_)
    if (!item->folder) jobs.push_back(item.get());
  if (jobs.empty()) return;

  std::atomic<std::size_t> next{0};
  // Work past the first failure would be thrown away, so the writers stop taking it.
  std::atomic<std::size_t> failedAt{std::numeric_limits<std::size_t>::max()};
  auto writeOne = [&](ZipReader& reader, std::vector<char>& buffer, std::size_t job) {
    Item& item = *jobs[job];
    auto fail = [&](Item::State state) {
      item.state = state;
      std::size_t seen = failedAt.load();
      while (job < seen && !failedAt.compare_exchange_weak(seen, job)) {
      }
    };
    if (!reader.OpenEntry(item.index)) return fail(Item::State::CannotRead);
    if (!item.file.Create(item.temp, item.target)) {
      reader.CloseEntry();
      return fail(Item::State::CannotWrite);
    }
    bool ok = true;
    for (;;) {
      const std::ptrdiff_t n = reader.Read(buffer.data(), buffer.size());
      if (n < 0) ok = false;
      if (n <= 0) break;
      if (!item.file.Write(buffer.data(), static_cast<std::size_t>(n))) {
        ok = false;
        break;
      }
    }
    ok = reader.CloseEntry() && ok;
    ok = ok && item.file.StartFlush();
    if (!ok) {
      item.file.Abandon();
      RemoveFile(item.temp);
      return fail(Item::State::Corrupt);
    }
    item.state = Item::State::Written;
  };
  auto work = [&](ZipReader& reader) {
    std::vector<char> buffer(kCopyBuffer);
    for (std::size_t job; (job = next++) < jobs.size();) {
      if (job > failedAt.load()) break;
      writeOne(reader, buffer, job);
    }
  };

  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const auto helpers = static_cast<unsigned>(std::min<std::size_t>({kMaxWriters, cores, jobs.size()})) - 1;
  std::vector<std::thread> threads;
  threads.reserve(helpers);
  for (unsigned t = 0; t < helpers; ++t) {
    threads.emplace_back([&] {
      // A reader of its own: a reader streams one entry at a time. One that cannot open the
      // archive leaves its share to the others.
      ZipReader own;
      if (own.Open(archivePath_)) work(own);
    });
  }
  work(zip);
  for (std::thread& t : threads) t.join();
}

void ExtractBatch::Discard(std::size_t from) {
  for (std::size_t i = from; i < items_.size(); ++i) {
    Item& item = *items_[i];
    if (item.state != Item::State::Written && item.state != Item::State::Durable) continue;
    item.file.Abandon();
    RemoveFile(item.temp);
    item.state = Item::State::Gone;
  }
}

std::size_t ExtractBatch::FirstUnwritten(std::string& failure) const {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const Item& item = *items_[i];
    if (item.folder || item.state == Item::State::Written) continue;
    if (item.state == Item::State::CannotRead)
      failure = "Cannot read " + item.rawName;
    else if (item.state == Item::State::CannotWrite)
      failure = "Cannot write " + item.target;
    else
      failure = "Corrupt entry " + item.rawName;
    return i;
  }
  return items_.size();
}

std::size_t ExtractBatch::MakeDurable(std::size_t stop, std::vector<std::string>& folders,
                                      std::string& failure) {
  for (std::size_t i = 0; i < stop; ++i) {
    Item& item = *items_[i];
    if (item.folder) continue;
    if (!item.file.CloseWritten()) {
      RemoveFile(item.temp);
      item.state = Item::State::Gone;
      failure = "Corrupt entry " + item.rawName;
      stop = i;
      break;
    }
    item.state = Item::State::Durable;
    folders.push_back(ParentOf(item.target));
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  // One flush for all of them, before any rename can make one of them a target.
  std::string failedFolder;
  if (!SyncFileSystems(folders, failedFolder)) {
    failure = "Cannot write " + failedFolder;
    return 0;
  }
  return stop;
}

bool ExtractBatch::RenameIntoPlace(Item& item) {
  bool movedLauncher = false;
  const std::string old = item.target + ".old";
  if (!launcherPath_.empty() && SamePathText(item.target, launcherPath_)) {
    RemoveFile(old);
    movedLauncher = RenameReplacing(item.target, old);
    if (launcherReplaced_) *launcherReplaced_ = true;
  }
  ClearFileAttributes(item.target);
  const bool renamed = RenameDeferred(item.temp, item.target);
  if (!renamed) {
    RemoveFile(item.temp);
    // Never leave the launcher's own name empty: the moved-aside executable goes back.
    if (movedLauncher && RenameReplacing(old, item.target) && launcherReplaced_) *launcherReplaced_ = false;
  }
  item.state = Item::State::Gone;
  return renamed;
}

bool ExtractBatch::Install(ZipReader& zip, std::string& error) {
  WriteAll(zip);
  std::string failure;
  std::vector<std::string> folders;
  std::size_t stop = MakeDurable(FirstUnwritten(failure), folders, failure);
  for (std::size_t i = 0; i < stop; ++i) {
    Item& item = *items_[i];
    if (item.folder) {
      CreateDirectories(item.target);
    } else if (!RenameIntoPlace(item)) {
      failure = "File in use: " + item.relative + " (close the game and retry)";
      stop = i;
    }
  }
  Discard(stop);
  // The renames are durable before the caller records the archive as installed.
  std::string failedFolder;
  if (!SyncFileSystems(folders, failedFolder) && failure.empty()) failure = "Cannot write " + failedFolder;

  items_.clear();
  names_.clear();
  files_ = 0;
  if (failure.empty()) return true;
  error = failure;
  return false;
}

}  // namespace qlm::zippatch
