#include "update/manifest_updater.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/hex.h"
#include "core/sha256.h"
#include "platform/fs.h"
#include "platform/http.h"
#include "platform/patch_files.h"
#include "update/client_patcher.h"
#include "update/disk_space.h"
#include "update/resuming_download.h"

namespace qlm {

namespace {

// A top-level executable or library: hashed on every run, never taken from the cache.
bool IsSpecial(const std::string& path) {
  if (path.find('/') != std::string::npos || path.size() <= 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".exe" || tail == ".dll";
}

bool Cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

// Applied files are made durable together, waiting for the disk once per batch: their copies
// are flushed before any rename, the renames once after.
// Every flush covers the whole file system (it also makes the previous batch's renames
// durable), so batches are large and few; the last flush comes before the run reports Done.
constexpr std::size_t kApplyBatch = 1024;
// A smaller batch is applied once it has waited this long, so that the count of applied files
// keeps moving on a slow link. Each flush covers the whole file system, so they are kept few.
constexpr auto kApplyWait = std::chrono::milliseconds(1000);

}  // namespace

// One file of the download list, as the download threads leave it for the applying thread.
struct Updater::Fetch {
  enum class State { Waiting, Ready, Failed };
  const ManifestEntry* entry = nullptr;
  std::string staged;
  std::uint64_t received = 0;  // under the mutex of Downloads
  State state = State::Waiting;  // under the mutex of Downloads
  bool verified = false;  // Failed after the download: the digest did not match
  std::string error;
  std::string target;
  // No other file of the manifest lies where a folder of this one's path goes, so its folders
  // may be made before the files ahead of it are in place.
  bool foldersFree = false;
  // Ready with its copy beside the target already written (target + ".tmp"), waiting to be
  // made durable and renamed in order.
  bool copied = false;
};

namespace {

std::vector<std::string> Distinct(std::vector<std::string> folders) {
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  return folders;
}

std::string HashHex(Sha256& hash) {
  const Sha256Digest digest = hash.Final();
  return HexEncode(digest.data(), digest.size());
}

// Writes staged to target + ".tmp", streamed (a file of any size is copied in blocks rather
// than held whole in memory, which a 32-bit process cannot do for the largest game files),
// durable after the next SyncFileSystems over its folder.
// held, when not null, is the staged file's content already in memory.
bool CopyBeside(const std::string& staged, const std::string& target, const std::string* held = nullptr) {
  ExclusiveFile out;
  bool written = out.Create(target + ".tmp", target);
  bool read = written;
  if (written && held) {
    written = out.Write(held->data(), held->size());
  } else if (written) {
    read = ReadFileBlocks(staged, [&](const std::uint8_t* data, std::size_t length) {
      written = written && out.Write(data, length);
    });
  }
  // No write-back started or waited for here: the batch's flush of the file system writes
  // all of them at once, where a start or a wait per file holds its transfer up behind a busy
  // disk.
  if (read && written && out.CloseForSync()) return true;
  out.Abandon();
  RemoveFile(target + ".tmp");
  return false;
}

}  // namespace

// Fetches the list's files in order, up to kParallelDownloads at once over one session, each
// to its ".part" in the staging folder and checked against its digest.
class Updater::Downloads {
 public:
  Downloads(std::vector<Fetch>& files, std::string base, std::uint64_t maxBytesPerSecond,
            const std::atomic<bool>* cancel)
      : files_(files), base_(std::move(base)), cancel_(cancel) {
    if (maxBytesPerSecond) limit_ = std::make_unique<RateLimit>(maxBytesPerSecond);
    const std::size_t n = std::min<std::size_t>(files.size(), kParallelDownloads);
    for (std::size_t i = 0; i < n; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~Downloads() { Abort(); }

  // Ends transfers in flight and waits for the threads.
  void Abort() {
    abort_ = true;
    {
      std::lock_guard<std::mutex> lock(mutex);
      noMore_ = true;
    }
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }
  // Waits until something changed or a short while passed.
  void Wait(std::unique_lock<std::mutex>& lock) {
    wake_.wait_for(lock, std::chrono::milliseconds(50), [&] { return changed_; });
    changed_ = false;
  }
  std::uint64_t Received() const { return receivedAll_.load(); }

  std::mutex mutex;

 private:
  void Work() {
    for (;;) {
      Fetch* f = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (noMore_ || next_ >= files_.size()) return;
        f = &files_[next_++];
      }
      Run(*f);
    }
  }

  void Run(Fetch& f) {
    DownloadOptions options;
    options.cancel = &abort_;
    options.rateLimit = limit_.get();
    options.durable = false;  // staged only: the copy into place is what is made durable
    if (f.entry->size != 0) options.maxBytes = f.entry->size;
    // Small files are hashed as they arrive; a large one may be continued from an earlier
    // part, whose bytes this transfer does not see, so it is read again.
    const bool large = f.entry->size > kResumeAbove;
    Sha256 hash;
    std::string held;  // a small file's bytes, copied beside its target without reading it back
    if (!large) {
      options.onData = [&](const std::uint8_t* data, std::size_t length) {
        hash.Update(data, length);
        if (held.size() + length <= kResumeAbove) held.append(reinterpret_cast<const char*>(data), length);
      };
    }
    std::uint64_t seen = 0;
    options.progress = [&](std::uint64_t received, std::uint64_t) {
      receivedAll_ += received - std::min(seen, received);
      seen = std::max(seen, received);
      {
        std::lock_guard<std::mutex> lock(mutex);
        f.received = received;
        changed_ = true;
      }
      wake_.notify_one();
    };
    const std::string url = zippatch::JoinUrl(base_, f.entry->path);
    const HttpResult r = large ? DownloadResuming(&session_, url, f.staged, options)
                               : session_.Download(url, f.staged, options);
    std::string error;
    bool verified = false;
    bool copied = false;
    if (!r.ok) {
      error = Cancelled(cancel_) || abort_ ? "cancelled" : "download " + f.entry->path + ": " + r.error;
    } else if ((large ? Sha256FileHex(f.staged) : HashHex(hash)) != f.entry->sha256) {
      error = "hash mismatch: " + f.entry->path;
      verified = true;
    } else if (f.foldersFree ? CreateDirectories(ParentOf(f.target)) : DirectoryExists(ParentOf(f.target))) {
      // Copied here, beside the other transfers. A folder that a file ahead of it is to take
      // is left to be made when its turn comes, as one file after the other would.
      const bool whole = !large && held.size() == r.bytes;
      copied = CopyBeside(f.staged, f.target, whole ? &held : nullptr);
      // Its copy is all that is needed now; deleted before the disk is flushed, the staged
      // bytes are never written out at all.
      if (copied) RemoveFile(f.staged);
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      f.state = error.empty() ? Fetch::State::Ready : Fetch::State::Failed;
      f.error = std::move(error);
      f.verified = verified;
      f.copied = copied;
      // A failure ends the run there: later files are not started, earlier ones finish.
      if (f.state == Fetch::State::Failed) noMore_ = true;
      changed_ = true;
    }
    wake_.notify_one();
  }

  std::vector<Fetch>& files_;
  const std::string base_;
  const std::atomic<bool>* cancel_;
  std::unique_ptr<RateLimit> limit_;
  HttpSession session_;
  std::atomic<bool> abort_{false};
  std::atomic<std::uint64_t> receivedAll_{0};
  std::condition_variable wake_;
  bool changed_ = false;   // under mutex
  bool noMore_ = false;    // under mutex
  std::size_t next_ = 0;   // under mutex
  std::vector<std::thread> threads_;
};

std::string Updater::LocalPath(const std::string& folder, const std::string& path) const {
  std::string local = path;
  for (char& c : local)
    if (c == '/') c = PathSeparator();
  return folder + PathSeparator() + local;
}

std::size_t Updater::ApplyBatch(const std::vector<Fetch>& files, std::size_t from, std::size_t to,
                               std::vector<std::string>& renamed) {
  std::vector<std::string> folders;
  std::size_t stop = to;
  for (std::size_t k = from; k < to; ++k) {
    const std::string& target = files[k].target;
    if (!files[k].copied && (!CreateDirectories(ParentOf(target)) || !CopyBeside(files[k].staged, target))) {
      stop = k;
      break;
    }
    if (folders.empty() || folders.back() != ParentOf(target)) folders.push_back(ParentOf(target));
  }
  const std::size_t copied = stop;
  std::string failedFolder;
  if (!SyncFileSystems(folders, failedFolder)) stop = from;
  for (std::size_t k = from; k < copied; ++k) {
    if (k >= stop || !RenameDeferred(files[k].target + ".tmp", files[k].target)) {
      // Copies made here still have their staged file; the others go back to it at the end.
      for (std::size_t j = k; j < copied; ++j)
        if (!files[j].copied) RemoveFile(files[j].target + ".tmp");
      stop = k;
      break;
    }
  }
  renamed.insert(renamed.end(), folders.begin(), folders.end());
  return stop;
}

bool Updater::NeedsUpdate(const ManifestEntry& entry) {
  const std::string local = LocalPath(installDir, entry.path);
  const FileInfo info = GetFileInfo(local);
  if (!info.exists || info.isDirectory) return true;
  if (entry.size != 0 && entry.size != info.size) return true;
  const bool special = IsSpecial(entry.path);
  const std::string hash = (!state || special) ? Sha256FileHex(local) : state->CachedHash(entry.path, local);
  if (state && special && !hash.empty()) state->Remember(entry.path, local, hash);
  return hash != entry.sha256;
}

struct Updater::Pass {
  UpdateProgress p;
  const std::function<void(UpdateProgress)>& onProgress;
  const std::atomic<bool>* cancel;

  void Report(UpdateProgress::Stage stage) {
    p.stage = stage;
    if (onProgress) onProgress(p);
  }
  bool Fail(std::string message) {
    p.message = std::move(message);
    Report(UpdateProgress::Error);
    return false;
  }
  // Progress counts the bytes of every transfer together and never goes back.
  bool ShowBytes(std::uint64_t bytes) {
    bytes = std::min(bytes, p.bytesTotal);
    if (bytes <= p.bytesDone) return false;
    p.bytesDone = bytes;
    if (p.bytesTotal != 0) {
      const double v = static_cast<double>(p.bytesDone) * 1000.0 / static_cast<double>(p.bytesTotal);
      p.permille = v >= 1000.0 ? 1000 : static_cast<std::int32_t>(v);
    }
    return true;
  }
  // The reports of one file as a run that fetches one file at a time makes them, from its
  // download to its application.
  void ReportFetched(const Fetch& f) {
    p.file = f.entry->path;
    Report(UpdateProgress::Downloading);
    Report(UpdateProgress::Verifying);
    Report(UpdateProgress::Applying);
  }
};

bool Updater::Run(const std::string& baseUrl, const std::function<void(UpdateProgress)>& onProgress,
                  const std::atomic<bool>* cancel) {
  Pass pass{{}, onProgress, cancel};
  pass.Report(UpdateProgress::Checking);
  Manifest manifest;
  if (!LoadManifest(baseUrl, pass, manifest)) return false;

  // Paths that would leave the game folder are not part of any update.
  std::vector<ManifestEntry> files;
  files.reserve(manifest.files.size());
  for (ManifestEntry& e : manifest.files)
    if (!zippatch::SanitizeEntryName(e.path).empty()) files.push_back(std::move(e));

  const std::string fileBase = manifest.baseUrl.empty() ? baseUrl : manifest.baseUrl;
  pass.p.version = manifest.version;
  pass.Report(UpdateProgress::ManifestLoaded);
  BeginState(manifest.version, files);

  std::vector<const ManifestEntry*> downloads;
  if (!FindDownloads(files, pass, downloads)) return false;
  if (std::string shortage = CheckDiskSpace(installDir, ManifestSpaceNeeded(pass.p.bytesTotal)); !shortage.empty())
    return pass.Fail(std::move(shortage));
  pass.p.filesTotal = static_cast<std::int32_t>(downloads.size());
  if (downloads.empty()) {
    EndState();
    pass.p.permille = 1000;
    pass.Report(UpdateProgress::NothingToDo);
    return true;
  }

  std::vector<Fetch> fetches = PlanFetches(files, downloads);
  if (!FetchAndApply(fetches, fileBase, pass)) return false;
  EndState();
  RemoveDirectoryTree(stageDir);
  pass.p.permille = 1000;
  pass.Report(UpdateProgress::Done);
  return true;
}

bool Updater::LoadManifest(const std::string& baseUrl, Pass& pass, Manifest& manifest) {
  const std::string manifestUrl = zippatch::JoinUrl(baseUrl, kManifestName);
  std::string body;
  if (trust.enabled) {
    bool notFound = false;
    std::string error;
    if (!FetchSignedMetadata(trust, installDir, manifestUrl, kManifestName, body, notFound, error))
      return pass.Fail(error.rfind(kManifestName, 0) == 0 ? error : "manifest: " + error);
  } else {
    const HttpResult r = HttpGet(manifestUrl, body);
    if (!r.ok) return pass.Fail("manifest: " + r.error);
  }
  if (!ParseManifest(body, manifest)) return pass.Fail("manifest parse failed");
  return true;
}

// The patch state describes this manifest from now on, and is up to date only at the end.
void Updater::BeginState(const std::string& version, const std::vector<ManifestEntry>& files) {
  if (!state) return;
  state->version = version;
  state->ok = false;
  state->patched = 0;
  state->expected.clear();
  for (const ManifestEntry& e : files) state->expected[e.path] = e.sha256;
}

void Updater::EndState() {
  if (!state) return;
  state->ok = true;
  state->checkedAt = UnixNow();
}

bool Updater::FindDownloads(const std::vector<ManifestEntry>& files, Pass& pass,
                            std::vector<const ManifestEntry*>& downloads) {
  UpdateProgress& p = pass.p;
  for (const ManifestEntry& e : files) {
    if (Cancelled(pass.cancel)) return pass.Fail("cancelled");
    p.file = e.path;
    if (NeedsUpdate(e)) {
      downloads.push_back(&e);
      p.bytesTotal = p.bytesTotal + e.size < p.bytesTotal ? UINT64_MAX : p.bytesTotal + e.size;
    }
  }
  return true;
}

std::vector<Updater::Fetch> Updater::PlanFetches(const std::vector<ManifestEntry>& files,
                                                 const std::vector<const ManifestEntry*>& downloads) const {
  std::unordered_set<std::string_view> listed;
  for (const ManifestEntry& e : files) listed.insert(e.path);
  auto foldersFree = [&](const std::string& path) {
    for (std::size_t cut = path.find('/'); cut != std::string::npos; cut = path.find('/', cut + 1))
      if (listed.count(std::string_view(path).substr(0, cut))) return false;
    return true;
  };
  std::vector<Fetch> fetches(downloads.size());
  for (std::size_t i = 0; i < downloads.size(); ++i) {
    fetches[i].foldersFree = foldersFree(downloads[i]->path);
    fetches[i].entry = downloads[i];
    fetches[i].staged = LocalPath(stageDir, downloads[i]->path);
    fetches[i].target = LocalPath(installDir, downloads[i]->path);
  }
  return fetches;
}

// Downloads the files on several connections and puts them into place in manifest order, in
// batches made durable together.
bool Updater::FetchAndApply(std::vector<Fetch>& fetches, const std::string& fileBase, Pass& pass) {
  Downloads transfers(fetches, fileBase, maxBytesPerSecond, pass.cancel);
  std::size_t applied = 0;
  std::vector<std::string> renamed;  // folders with renames not yet made durable
  // Whatever way the run ends, no transfer outlives it and no copy of a file it did not
  // apply stays beside its target.
  struct Cleanup {
    Downloads& transfers;
    std::vector<Fetch>& fetches;
    std::size_t& applied;
    std::vector<std::string>& renamed;
    ~Cleanup() {
      transfers.Abort();
      std::string failedFolder;
      if (!renamed.empty()) SyncFileSystems(Distinct(renamed), failedFolder);
      // A copy not applied goes back to the staging folder, where a failed run leaves its
      // downloads.
      for (std::size_t k = applied; k < fetches.size(); ++k) {
        const std::string temp = fetches[k].target + ".tmp";
        if (fetches[k].copied && FileExists(temp) && !RenameReplacing(temp, fetches[k].staged, false))
          RemoveFile(temp);
      }
    }
  } cleanup{transfers, fetches, applied, renamed};
  auto lastApply = std::chrono::steady_clock::now();
  pass.p.file = fetches[0].entry->path;
  pass.Report(UpdateProgress::Downloading);
  while (applied < fetches.size()) {
    if (Cancelled(pass.cancel)) return pass.Fail("cancelled");
    std::size_t ready = applied;
    bool failed = false;
    {
      std::unique_lock<std::mutex> lock(transfers.mutex);
      transfers.Wait(lock);
      while (ready < fetches.size() && fetches[ready].state == Fetch::State::Ready) ++ready;
      failed = ready < fetches.size() && fetches[ready].state == Fetch::State::Failed;
    }
    const bool received = pass.ShowBytes(transfers.Received());
    const bool due = ready - applied >= kApplyBatch || failed || ready == fetches.size() ||
                     std::chrono::steady_clock::now() - lastApply >= kApplyWait;
    if (ready > applied && due) {
      if (!ApplyReady(fetches, applied, ready, renamed, pass)) return false;
      applied = ready;
      lastApply = std::chrono::steady_clock::now();
      if (applied < fetches.size()) {
        pass.p.file = fetches[applied].entry->path;
        pass.Report(UpdateProgress::Downloading);
      }
      continue;
    }
    if (failed && ready == applied) {
      const Fetch& f = fetches[applied];
      transfers.Abort();
      pass.p.file = f.entry->path;
      if (f.verified) pass.Report(UpdateProgress::Verifying);
      return pass.Fail(f.error);
    }
    if (received) pass.Report(UpdateProgress::Downloading);
  }
  transfers.Abort();
  std::string failedFolder;
  if (!SyncFileSystems(Distinct(renamed), failedFolder))
    return pass.Fail("apply failed: " + fetches.back().entry->path);
  renamed.clear();
  return true;
}

// Puts the ready files [from, to) into place and reports each; false at the first that fails.
bool Updater::ApplyReady(const std::vector<Fetch>& fetches, std::size_t from, std::size_t to,
                         std::vector<std::string>& renamed, Pass& pass) {
  const std::size_t stop = ApplyBatch(fetches, from, to, renamed);
  for (std::size_t k = from; k < stop; ++k) {
    const Fetch& f = fetches[k];
    pass.ReportFetched(f);
    if (state) {
      state->Remember(f.entry->path, LocalPath(installDir, f.entry->path), f.entry->sha256);
      ++state->patched;
    }
    ++pass.p.filesDone;
    pass.Report(UpdateProgress::Applying);
  }
  if (stop == to) return true;
  pass.ReportFetched(fetches[stop]);
  return pass.Fail("apply failed: " + fetches[stop].entry->path);
}

}  // namespace qlm
