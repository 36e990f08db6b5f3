#include "update/client_patcher.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/crc32.h"
#include "core/hex.h"
#include "core/sha256.h"
#include "platform/fs.h"
#include "platform/http.h"
#include "platform/patch_files.h"
#include "update/disk_space.h"
#include "update/download_digests.h"
#include "update/extract_batch.h"
#include "update/resuming_download.h"
#include "update/zip_reader.h"

namespace qlm::zippatch {

namespace {

constexpr std::size_t kMaxEntryName = 1023;

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string Join(const std::string& folder, const std::string& name) { return folder + PathSeparator() + name; }

std::int32_t Permille(std::uint64_t done, std::uint64_t total, std::int32_t scale, std::int32_t whenEmpty) {
  if (total == 0) return whenEmpty;
  // In floating point: sizes near 2^64 would overflow the product. A server's sizes only
  // weight the bar, so the value is kept within its stage.
  const double v = static_cast<double>(done) * scale / static_cast<double>(total);
  return v >= scale ? scale : static_cast<std::int32_t>(v);
}

// The CRC-32 of a staged archive (as FileCrc32 gives it) and, when asked for, its SHA-256,
// from one read of the file: the archive is read once for both checks.
bool StagedDigests(const std::string& path, bool withSha256, std::string& crc, std::string& sha256) {
  std::uint32_t value = 0;  // crc32(0, NULL, 0)
  Sha256 hash;
  const bool ok = ReadFileBlocks(path, [&](const std::uint8_t* data, std::size_t length) {
    value = Crc32(data, length, value);
    if (withSha256) hash.Update(data, length);
  });
  crc.clear();
  sha256.clear();
  if (!ok) return false;
  crc = Crc32Text(value);
  if (withSha256) {
    const Sha256Digest digest = hash.Final();
    sha256 = HexEncode(digest.data(), digest.size());
  }
  return true;
}

// Path and CRC-32 as one key, without regard to letter case: an installed list of many
// thousand archives is looked up in constant time instead of entry by entry.
std::string InstalledKey(const ArchiveEntry& e) {
  std::string key = std::to_string(e.path.size()) + ':' + e.path + e.crc32;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

using InstalledKeys = std::unordered_set<std::string>;

// The keys of the archives recorded as installed; a missing or invalid list is empty.
InstalledKeys LoadInstalledKeys(const std::string& path) {
  InstalledKeys keys;
  std::string text;
  if (!ReadWholeFile(path, text)) return keys;
  const bool ok = ForEachArchiveEntry(
      text, [&](ArchiveEntry&& e) { keys.insert(InstalledKey(e)); }, [&] { keys.clear(); });
  if (!ok) keys.clear();
  return keys;
}

// The installed list as the text to rewrite, read again only once an archive is installed.
ArchiveListText LoadInstalledText(const std::string& path) {
  ArchiveListText list;
  std::string text;
  if (!ReadWholeFile(path, text)) return list;
  ArchiveListText read;
  if (ForEachArchiveEntry(text, [&](ArchiveEntry&& e) { read.Append(e); }, [&] { read = ArchiveListText(); }))
    list = std::move(read);
  return list;
}

struct Selection {
  std::vector<ArchiveEntry> archives;  // in list order
  std::uint64_t total = 0;             // of their sizes
};

// The listed archives not installed yet. False with err set when the list is not valid, or
// when it must carry SHA-256 values and an entry to download has none.
bool SelectArchives(std::string_view body, const InstalledKeys& installed, bool needSha256, Selection& out,
                    std::string& err) {
  std::string missingSha256;
  const bool ok = ForEachArchiveEntry(
      body,
      [&](ArchiveEntry&& e) {
        if (e.url.empty()) return;
        if (needSha256 && e.sha256.empty() && missingSha256.empty()) missingSha256 = e.path;
        if (installed.count(InstalledKey(e))) return;
        out.total = out.total + e.size < out.total ? UINT64_MAX : out.total + e.size;
        out.archives.push_back(std::move(e));
      },
      [&] {
        out = Selection();
        missingSha256.clear();
      });
  if (!ok) {
    err = "manifest is not valid";
    return false;
  }
  if (!missingSha256.empty()) {
    err = std::string(kRemoteListName) + ": entry " + missingSha256 + " has no sha256";
    return false;
  }
  return true;
}

}  // namespace

std::string JoinUrl(const std::string& base, const std::string& name) {
  if (base.empty() || base.back() == '/') return base + name;
  return base + "/" + name;
}

std::string SanitizeEntryName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\' || name.find(':') != std::string_view::npos)
    return {};
  std::string joined;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return {};
    if (!joined.empty()) joined += '\\';
    joined.append(part);
  }
  return joined;
}

namespace {

struct PlannedEntry {
  std::size_t index;
  std::string relative;  // empty: an unsafe name, skipped
  bool folder;
};

// The entries of the archive with their sanitized names, in archive order.
std::vector<PlannedEntry> PlanEntries(const ZipReader& zip) {
  std::vector<PlannedEntry> plan;
  const std::vector<ZipEntry>& entries = zip.Entries();
  plan.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ZipEntry& entry = entries[i];
    const std::string name = entry.utf8 ? entry.rawName : OemToUtf8(entry.rawName);
    const bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    // Longer names would be cut to another name; they are refused like any unsafe one.
    plan.push_back({i, entry.rawName.size() > kMaxEntryName ? std::string() : SanitizeEntryName(name), folder});
  }
  return plan;
}

// Empty when the game folder's volume can take the archive's files, else the shortage text.
std::string CheckExtractionSpace(const ZipReader& zip, const std::vector<PlannedEntry>& plan,
                                 const std::string& clientDir) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> sizes;
  for (const PlannedEntry& p : plan) {
    if (p.folder || p.relative.empty()) continue;
    const FileInfo old = GetFileInfo(Join(clientDir, p.relative));
    sizes.emplace_back(zip.Entries()[p.index].uncompressedSize, old.exists && !old.isDirectory ? old.size : 0);
  }
  return CheckDiskSpace(clientDir, ExtractBatch::SpaceNeeded(sizes));
}

}  // namespace

bool ApplyArchive(const std::string& archivePath, const std::string& clientDir, const std::string& launcherPath,
                  bool* launcherReplaced, std::string* error) {
  std::string localError;
  std::string& err = error ? *error : localError;
  if (launcherReplaced) *launcherReplaced = false;
  ZipReader zip;
  if (!zip.Open(archivePath)) {
    err = "Not a valid ZIP: " + archivePath;
    return false;
  }
  const std::vector<PlannedEntry> plan = PlanEntries(zip);
  // Refused before the first file is written: on a full disk the files would fail one by one.
  if (std::string shortage = CheckExtractionSpace(zip, plan, clientDir); !shortage.empty()) {
    err = std::move(shortage);
    return false;
  }
  ExtractBatch batch(archivePath, launcherPath, launcherReplaced);
  for (const PlannedEntry& p : plan) {
    const ZipEntry& entry = zip.Entries()[p.index];
    if (p.relative.empty()) {
      if (!p.folder) err = "Skipped unsafe entry " + entry.rawName;
      continue;
    }
    const std::string target = Join(clientDir, p.relative);
    if (p.folder) {
      batch.AddFolder(target);
      continue;
    }
    if (!batch.CanTake(target) && !batch.Install(zip, err)) return false;
    CreateDirectories(ParentOf(target));
    batch.AddFile(p.index, entry.rawName, p.relative, target);
  }
  return batch.Install(zip, err);
}

namespace {

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Removes the files under folder that are not ".part" files, and the folders left empty;
// links are left alone. True when folder itself is gone.
bool PruneFolder(const std::string& folder) {
  std::vector<FolderItem> items;
  if (!ListFolder(folder, items)) return !DirectoryExists(folder);
  for (const FolderItem& item : items) {
    const std::string path = Join(folder, item.name);
    if (item.isLink) continue;
    if (item.isDirectory)
      PruneFolder(path);
    else if (!EndsWith(item.name, ".part"))
      RemoveFile(path);
  }
  return RemoveEmptyDirectory(folder);
}

// What an archive needs free before its download: its staged copy and, while that is there,
// its files written beside their targets, taken at the archive's size (its own directory
// gives their sizes once it is downloaded). The bytes of a ".part" file that the download
// continues are on the disk already. Earlier archives of the run have taken their space by
// then, so each is checked in its turn; files that replace others are not counted twice.
std::uint64_t ArchiveSpaceNeeded(const ArchiveEntry& e, const std::string& stage) {
  const std::string relative = SanitizeEntryName(e.path);
  if (relative.empty()) return 0;  // never downloaded
  const std::uint64_t needed = AddSaturating(e.size, e.size);
  const FileInfo part = GetFileInfo(Join(stage, relative) + ".part");
  const std::uint64_t present = part.exists && !part.isDirectory ? std::min(part.size, e.size) : 0;
  return needed == UINT64_MAX ? needed : needed - present;
}

}  // namespace

void PruneStage(const std::string& stage) {
  if (DirectoryExists(stage)) PruneFolder(stage);
}

namespace {

// Makes the staging folder for a run that has archives to install, once the game folder's
// volume is known to hold them; false with err set when it does not.
bool PrepareStage(const Selection& selection, const std::string& stage, const std::string& clientDir,
                  std::string& err) {
  // Copies staged by earlier runs are downloaded again if still needed; only the ".part"
  // files that a download may continue are kept, and the space check counts what is left.
  PruneStage(stage);
  // The largest archive at once: a run that cannot install it fails before any download.
  std::uint64_t needed = 0;
  for (const ArchiveEntry& e : selection.archives) needed = std::max(needed, ArchiveSpaceNeeded(e, stage));
  if (std::string shortage = CheckDiskSpace(clientDir, needed); !shortage.empty()) {
    err = std::move(shortage);
    return false;
  }
  CreateDirectories(stage);
  return true;
}

// Deletes a staged archive with the folders made for a nested list path, and the staging
// folder when that leaves it empty.
void RemoveStaged(const std::string& staged, const std::string& stage) {
  RemoveFile(staged);
  for (std::string dir = ParentOf(staged); dir.size() >= stage.size() && RemoveEmptyDirectory(dir);)
    dir = ParentOf(dir);
}

// Appends the archive to the installed list and rewrites the list file.
void RecordInstalled(std::optional<ArchiveListText>& record, const std::string& path, const ArchiveEntry& e) {
  if (!record) record = LoadInstalledText(path);
  record->Append(e);
  // A failed write only repeats the archive later.
  WriteFileAtomic(path, record->Text().data(), record->Text().size());
}

}  // namespace

namespace {

// What one run shares while it installs the archives of the list in turn.
struct ArchiveRun {
  const std::string& clientDir;
  const std::string& launcherPath;
  const std::string& stage;
  const UpdateTrust& trust;
  const ProgressHandler& onProgress;
  std::string& err;
  RateLimit* rateLimit = nullptr;
  std::uint64_t total = 0;
  std::uint64_t done = 0;  // bytes of the archives installed so far

  void Report(std::int32_t permille, const std::string& file, bool installing) const {
    if (onProgress) onProgress(UpdateProgress{permille, file, installing});
  }
};

// Fetches the archive list, signed when trust asks for it; false with result NoManifest or
// Failed and err set.
bool FetchArchiveList(const std::string& listUrl, const std::string& clientDir, const UpdateTrust& trust,
                      std::string& body, std::string& err, UpdateResult& result) {
  result = UpdateResult::Failed;
  if (trust.enabled) {
    bool notFound = false;
    std::string fetchError;
    if (FetchSignedMetadata(trust, clientDir, listUrl, kRemoteListName, body, notFound, fetchError)) return true;
    if (notFound) {
      err = listUrl + " not found (HTTP 404)";
      result = UpdateResult::NoManifest;
      return false;
    }
    err = fetchError.rfind(kRemoteListName, 0) == 0 ? fetchError : "manifest: " + fetchError;
    return false;
  }
  const HttpResult r = HttpGet(listUrl, body);
  if (r.ok) return true;
  if (r.status == 404) {
    err = listUrl + " not found (HTTP 404)";
    result = UpdateResult::NoManifest;
    return false;
  }
  err = "manifest: " + r.error;
  return false;
}

// Downloads the archive to staged, continuing a transfer that breaks off, and gives its CRC-32
// and (when the run is signed) SHA-256.
bool DownloadArchive(const ArchiveRun& run, const ArchiveEntry& e, const std::string& staged, std::string& crc,
                     std::string& sha) {
  // The download writes through staged + ".part" and reports each chunk once written, so
  // the checks below can be computed beside it, where reading does not hold up its rename.
  // A body is never longer than the list announces.
  std::optional<DownloadDigests> digests;
  DownloadOptions options;
  if (e.size != 0) options.maxBytes = e.size;
  options.rateLimit = run.rateLimit;
  options.progress = [&](std::uint64_t received, std::uint64_t) {
    if (digests) digests->Written(received);
    run.Report(Permille(run.done + received, run.total, 900, 0), e.path, false);
  };
  const HttpResult r = DownloadResuming(nullptr, e.url, staged, options, [&](int) {
    digests.reset();
    if (!ReadingBlocksRename()) digests.emplace(staged + ".part", run.trust.enabled);
  });
  if (!r.ok) {
    run.err = e.path + ": " + r.error;
    return false;
  }
  if (!digests || !digests->Finish(r.bytes, crc, sha)) StagedDigests(staged, run.trust.enabled, crc, sha);
  return true;
}

// False, with the staged copy removed, when the download is not what the list announces.
bool DigestsMatch(const ArchiveRun& run, const ArchiveEntry& e, const std::string& staged, const std::string& crc,
                  const std::string& sha) {
  if (!e.crc32.empty() && !EqualNoCase(crc, e.crc32)) {
    RemoveFile(staged);
    run.err = e.path + ": damaged download (CRC " + crc + ", expected " + e.crc32 + ")";
    return false;
  }
  if (run.trust.enabled && !EqualNoCase(sha, e.sha256)) {
    RemoveFile(staged);
    run.err = e.path + ": damaged download (SHA-256 " + sha + ", expected " + e.sha256 + ")";
    return false;
  }
  return true;
}

// Downloads, checks and applies one archive; false with err set.
bool InstallArchive(const ArchiveRun& run, const ArchiveEntry& e, const std::string& staged, bool& replaced) {
  if (std::string shortage = CheckDiskSpace(run.clientDir, ArchiveSpaceNeeded(e, run.stage)); !shortage.empty()) {
    run.err = std::move(shortage);
    return false;
  }
  CreateDirectories(ParentOf(staged));
  std::string crc, sha;
  if (!DownloadArchive(run, e, staged, crc, sha) || !DigestsMatch(run, e, staged, crc, sha)) return false;
  run.Report(Permille(run.done + e.size, run.total, 900, 900), e.path, true);
  // A failed archive is not recorded, so a restart would download it, replace the launcher
  // and fail again, without end: only a completed apply asks for one.
  if (!ApplyArchive(staged, run.clientDir, run.launcherPath, &replaced, &run.err)) {
    // Kept for a look, unless its space is what the disk lacks.
    if (IsDiskSpaceText(run.err)) RemoveStaged(staged, run.stage);
    return false;
  }
  RemoveStaged(staged, run.stage);
  return true;
}

}  // namespace

UpdateResult UpdateClient(const std::string& baseUrl, const std::string& clientDir, const std::string& launcherPath,
                          const ProgressHandler& onProgress, bool* launcherReplaced, std::int32_t* installedCount,
                          std::string* error, const UpdateTrust& trust, std::uint64_t maxBytesPerSecond) {
  std::string localError;
  std::string& err = error ? *error : localError;
  err.clear();
  if (launcherReplaced) *launcherReplaced = false;
  if (installedCount) *installedCount = 0;

  const std::string listUrl = JoinUrl(baseUrl, kRemoteListName);
  // Read before the list is fetched, so that the two long texts are never held at once.
  const std::string installedPath = Join(clientDir, kInstalledListName);
  const InstalledKeys installed = LoadInstalledKeys(installedPath);
  std::string body;
  UpdateResult fetchResult = UpdateResult::Failed;
  if (!FetchArchiveList(listUrl, clientDir, trust, body, err, fetchResult)) return fetchResult;
  Selection selection;
  if (!SelectArchives(body, installed, trust.enabled, selection, err)) return UpdateResult::Failed;
  std::string().swap(body);
  const std::string stage = Join(clientDir, kStageFolderName);
  if (selection.archives.empty()) {
    // Whatever earlier runs left staged has nothing left to be used for.
    if (DirectoryExists(stage)) RemoveDirectoryTree(stage);
    return UpdateResult::UpToDate;
  }

  if (!PrepareStage(selection, stage, clientDir, err)) return UpdateResult::Failed;
  std::optional<RateLimit> rateLimit;
  if (maxBytesPerSecond) rateLimit.emplace(maxBytesPerSecond);
  ArchiveRun run{clientDir, launcherPath, stage, trust, onProgress, err, rateLimit ? &*rateLimit : nullptr,
                 selection.total};
  std::optional<ArchiveListText> record;
  for (const ArchiveEntry& e : selection.archives) {
    run.Report(0, e.path, false);
    const std::string relative = SanitizeEntryName(e.path);
    if (relative.empty()) continue;  // would land outside the staging folder
    bool replaced = false;
    if (!InstallArchive(run, e, Join(stage, relative), replaced)) return UpdateResult::Failed;
    if (replaced && launcherReplaced) *launcherReplaced = true;
    RecordInstalled(record, installedPath, e);
    run.done += e.size;
    if (installedCount) ++*installedCount;
  }
  // Every archive is installed: no ".part" file is left to continue.
  RemoveDirectoryTree(stage);
  run.Report(1000, std::string(), false);
  return UpdateResult::Updated;
}

}  // namespace qlm::zippatch
