#include "update/client_patcher.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/crc32.h"
#include "core/hex.h"
#include "core/sha256.h"
#include "platform/fs.h"
#include "platform/http.h"
#include "platform/patch_files.h"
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

std::string ParentOf(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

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
  char text[9];
  std::snprintf(text, sizeof text, "%08lX", static_cast<unsigned long>(value));
  crc = text;
  if (withSha256) {
    const Sha256Digest digest = hash.Final();
    sha256 = HexEncode(digest.data(), digest.size());
  }
  return true;
}

bool Installed(const ArchiveList& installed, const ArchiveEntry& e) {
  for (const ArchiveEntry& i : installed)
    if (EqualNoCase(i.path, e.path) && EqualNoCase(i.crc32, e.crc32)) return true;
  return false;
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
  ExtractBatch batch(archivePath, launcherPath, launcherReplaced);
  const std::vector<ZipEntry>& entries = zip.Entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ZipEntry& entry = entries[i];
    const std::string name = entry.utf8 ? entry.rawName : OemToUtf8(entry.rawName);
    const bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
    // Longer names would be cut to another name; they are refused like any unsafe one.
    const std::string relative = entry.rawName.size() > kMaxEntryName ? std::string() : SanitizeEntryName(name);
    if (relative.empty()) {
      if (!folder) err = "Skipped unsafe entry " + entry.rawName;
      continue;
    }
    const std::string target = Join(clientDir, relative);
    if (folder) {
      batch.AddFolder(target);
      continue;
    }
    if (!batch.CanTake(target) && !batch.Install(zip, err)) return false;
    CreateDirectories(ParentOf(target));
    batch.AddFile(i, entry.rawName, relative, target);
  }
  return batch.Install(zip, err);
}

UpdateResult UpdateClient(const std::string& baseUrl, const std::string& clientDir, const std::string& launcherPath,
                          const ProgressHandler& onProgress, bool* launcherReplaced, std::int32_t* installedCount,
                          std::string* error, const UpdateTrust& trust, std::uint64_t maxBytesPerSecond) {
  std::string localError;
  std::string& err = error ? *error : localError;
  err.clear();
  if (launcherReplaced) *launcherReplaced = false;
  if (installedCount) *installedCount = 0;
  auto report = [&](std::int32_t permille, const std::string& file, bool installing) {
    if (onProgress) onProgress(UpdateProgress{permille, file, installing});
  };

  const std::string listUrl = JoinUrl(baseUrl, kRemoteListName);
  std::string body;
  if (trust.enabled) {
    bool notFound = false;
    std::string fetchError;
    if (!FetchSignedMetadata(trust, clientDir, listUrl, kRemoteListName, body, notFound, fetchError)) {
      if (notFound) {
        err = listUrl + " not found (HTTP 404)";
        return UpdateResult::NoManifest;
      }
      err = fetchError.rfind(kRemoteListName, 0) == 0 ? fetchError : "manifest: " + fetchError;
      return UpdateResult::Failed;
    }
  } else {
    const HttpResult r = HttpGet(listUrl, body);
    if (!r.ok) {
      if (r.status == 404) {
        err = listUrl + " not found (HTTP 404)";
        return UpdateResult::NoManifest;
      }
      err = "manifest: " + r.error;
      return UpdateResult::Failed;
    }
  }
  ArchiveList remote;
  if (!ParseArchiveList(body, remote)) {
    err = "manifest is not valid";
    return UpdateResult::Failed;
  }
  if (trust.enabled) {
    for (const ArchiveEntry& e : remote) {
      if (!e.url.empty() && e.sha256.empty()) {
        err = std::string(kRemoteListName) + ": entry " + e.path + " has no sha256";
        return UpdateResult::Failed;
      }
    }
  }

  const std::string installedPath = Join(clientDir, kInstalledListName);
  ArchiveList installed;
  std::string installedText;
  if (!ReadWholeFile(installedPath, installedText) || !ParseArchiveList(installedText, installed)) installed.clear();

  std::vector<const ArchiveEntry*> selected;
  std::uint64_t total = 0;
  for (const ArchiveEntry& e : remote) {
    if (e.url.empty() || Installed(installed, e)) continue;
    selected.push_back(&e);
    total = total + e.size < total ? UINT64_MAX : total + e.size;
  }
  if (selected.empty()) return UpdateResult::UpToDate;

  const std::string stage = Join(clientDir, kStageFolderName);
  CreateDirectories(stage);
  std::uint64_t done = 0;
  std::optional<RateLimit> rateLimit;
  if (maxBytesPerSecond) rateLimit.emplace(maxBytesPerSecond);
  for (const ArchiveEntry* e : selected) {
    report(0, e->path, false);
    const std::string relative = SanitizeEntryName(e->path);
    if (relative.empty()) continue;  // would land outside the staging folder
    const std::string staged = Join(stage, relative);
    CreateDirectories(ParentOf(staged));
    // The download writes through staged + ".part" and reports each chunk once written, so
    // the checks below can be computed beside it, where reading does not hold up its rename.
    // A body is never longer than the list announces; a transfer that breaks off is continued.
    std::optional<DownloadDigests> digests;
    DownloadOptions options;
    if (e->size != 0) options.maxBytes = e->size;
    if (rateLimit) options.rateLimit = &*rateLimit;
    options.progress = [&](std::uint64_t received, std::uint64_t) {
      if (digests) digests->Written(received);
      report(Permille(done + received, total, 900, 0), e->path, false);
    };
    const HttpResult r = DownloadResuming(nullptr, e->url, staged, options, [&](int) {
      digests.reset();
      if (!ReadingBlocksRename()) digests.emplace(staged + ".part", trust.enabled);
    });
    if (!r.ok) {
      err = e->path + ": " + r.error;
      return UpdateResult::Failed;
    }
    std::string crc, sha;
    if (!digests || !digests->Finish(r.bytes, crc, sha)) StagedDigests(staged, trust.enabled, crc, sha);
    if (!e->crc32.empty() && !EqualNoCase(crc, e->crc32)) {
      RemoveFile(staged);
      err = e->path + ": damaged download (CRC " + crc + ", expected " + e->crc32 + ")";
      return UpdateResult::Failed;
    }
    if (trust.enabled) {
      if (!EqualNoCase(sha, e->sha256)) {
        RemoveFile(staged);
        err = e->path + ": damaged download (SHA-256 " + sha + ", expected " + e->sha256 + ")";
        return UpdateResult::Failed;
      }
    }
    report(Permille(done + e->size, total, 900, 900), e->path, true);
    bool replaced = false;
    if (!ApplyArchive(staged, clientDir, launcherPath, &replaced, &err)) {
      if (replaced && launcherReplaced) *launcherReplaced = true;
      return UpdateResult::Failed;
    }
    if (replaced && launcherReplaced) *launcherReplaced = true;
    RemoveFile(staged);
    // Folders made for a nested list path go too, so the staging folder can be removed.
    for (std::string dir = ParentOf(staged); dir.size() > stage.size() && RemoveEmptyDirectory(dir);)
      dir = ParentOf(dir);
    installed.push_back(*e);
    const std::string text = FormatArchiveList(installed);
    WriteFileAtomic(installedPath, text.data(), text.size());  // a failed write only repeats the archive later
    done += e->size;
    if (installedCount) ++*installedCount;
  }
  RemoveEmptyDirectory(stage);
  report(1000, std::string(), false);
  return UpdateResult::Updated;
}

}  // namespace qlm::zippatch
