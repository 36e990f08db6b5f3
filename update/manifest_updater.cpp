#include "update/manifest_updater.h"

#include <vector>

#include "core/sha256.h"
#include "platform/fs.h"
#include "platform/http.h"
#include "platform/patch_files.h"
#include "update/client_patcher.h"
#include "update/disk_space.h"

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

std::string ParentOf(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Copies from onto to through to + ".tmp" and a replacing rename, streamed: a file of any
// size is copied in blocks rather than held whole in memory (which a 32-bit process cannot
// do for the largest game files).
bool CopyReplacing(const std::string& from, const std::string& to) {
  const std::string temp = to + ".tmp";
  ExclusiveFile out;
  if (!out.Create(temp, to)) return false;
  bool written = true;
  const bool read = ReadFileBlocks(from, [&](const std::uint8_t* data, std::size_t length) {
    written = written && out.Write(data, length);
  });
  const bool closed = out.Close();
  if (!read || !written || !closed || !RenameReplacing(temp, to)) {
    RemoveFile(temp);
    return false;
  }
  return true;
}

}  // namespace

std::string Updater::LocalPath(const std::string& folder, const std::string& path) const {
  std::string local = path;
  for (char& c : local)
    if (c == '/') c = PathSeparator();
  return folder + PathSeparator() + local;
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

bool Updater::Run(const std::string& baseUrl, const std::function<void(UpdateProgress)>& onProgress,
                  const std::atomic<bool>* cancel) {
  UpdateProgress p;
  auto report = [&](UpdateProgress::Stage stage) {
    p.stage = stage;
    if (onProgress) onProgress(p);
  };
  auto fail = [&](std::string message) {
    p.message = std::move(message);
    report(UpdateProgress::Error);
    return false;
  };

  report(UpdateProgress::Checking);
  const std::string manifestUrl = zippatch::JoinUrl(baseUrl, kManifestName);
  std::string body;
  if (trust.enabled) {
    bool notFound = false;
    std::string error;
    if (!FetchSignedMetadata(trust, installDir, manifestUrl, kManifestName, body, notFound, error))
      return fail(error.rfind(kManifestName, 0) == 0 ? error : "manifest: " + error);
  } else {
    const HttpResult r = HttpGet(manifestUrl, body);
    if (!r.ok) return fail("manifest: " + r.error);
  }
  Manifest manifest;
  if (!ParseManifest(body, manifest)) return fail("manifest parse failed");
  body.clear();

  // Paths that would leave the game folder are not part of any update.
  std::vector<ManifestEntry> files;
  files.reserve(manifest.files.size());
  for (ManifestEntry& e : manifest.files)
    if (!zippatch::SanitizeEntryName(e.path).empty()) files.push_back(std::move(e));

  const std::string fileBase = manifest.baseUrl.empty() ? baseUrl : manifest.baseUrl;
  p.version = manifest.version;
  report(UpdateProgress::ManifestLoaded);

  if (state) {
    state->version = manifest.version;
    state->ok = false;
    state->patched = 0;
    state->expected.clear();
    for (const ManifestEntry& e : files) state->expected[e.path] = e.sha256;
  }

  std::vector<const ManifestEntry*> downloads;
  for (const ManifestEntry& e : files) {
    if (Cancelled(cancel)) return fail("cancelled");
    p.file = e.path;
    if (NeedsUpdate(e)) {
      downloads.push_back(&e);
      p.bytesTotal = p.bytesTotal + e.size < p.bytesTotal ? UINT64_MAX : p.bytesTotal + e.size;
    }
  }
  if (std::string shortage = CheckDiskSpace(installDir, ManifestSpaceNeeded(p.bytesTotal)); !shortage.empty())
    return fail(std::move(shortage));
  p.filesTotal = static_cast<std::int32_t>(downloads.size());
  if (downloads.empty()) {
    if (state) {
      state->ok = true;
      state->checkedAt = UnixNow();
    }
    p.permille = 1000;
    report(UpdateProgress::NothingToDo);
    return true;
  }

  auto permille = [&]() {
    if (p.bytesTotal == 0) return;
    const double v = static_cast<double>(p.bytesDone) * 1000.0 / static_cast<double>(p.bytesTotal);
    p.permille = v >= 1000.0 ? 1000 : static_cast<std::int32_t>(v);
  };
  for (const ManifestEntry* e : downloads) {
    if (Cancelled(cancel)) return fail("cancelled");
    p.file = e->path;
    report(UpdateProgress::Downloading);
    const std::uint64_t before = p.bytesDone;
    const std::string staged = LocalPath(stageDir, e->path);
    CreateDirectories(ParentOf(staged));
    const HttpResult r = HttpDownload(
        zippatch::JoinUrl(fileBase, e->path), staged,
        [&](std::uint64_t received, std::uint64_t) {
          p.bytesDone = before + received;
          permille();
          report(UpdateProgress::Downloading);
        },
        cancel);
    if (!r.ok) return fail(Cancelled(cancel) ? "cancelled" : "download " + e->path + ": " + r.error);
    p.bytesDone = before + e->size;
    permille();
    report(UpdateProgress::Verifying);
    if (Sha256FileHex(staged) != e->sha256) return fail("hash mismatch: " + e->path);
    report(UpdateProgress::Applying);

    const std::string target = LocalPath(installDir, e->path);
    CreateDirectories(ParentOf(target));
    if (!CopyReplacing(staged, target)) return fail("apply failed: " + e->path);
    if (state) {
      state->Remember(e->path, target, e->sha256);
      ++state->patched;
    }
    ++p.filesDone;
    report(UpdateProgress::Applying);
  }
  if (state) {
    state->ok = true;
    state->checkedAt = UnixNow();
  }
  RemoveDirectoryTree(stageDir);
  p.permille = 1000;
  report(UpdateProgress::Done);
  return true;
}

}  // namespace qlm
