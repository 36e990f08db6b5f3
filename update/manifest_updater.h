// The manifest updater: brings a folder up to date file by file from "manifest.json", which
// lists every file with its size and SHA-256. Differing files are downloaded into the staging
// folder, checked and copied into place; a PatchState spares re-hashing unchanged files.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "update/manifest.h"
#include "update/patch_state.h"
#include "update/signed_metadata.h"

namespace qlm {

struct UpdateProgress {
  enum Stage : std::uint8_t {
    Checking = 1,
    ManifestLoaded = 2,
    Downloading = 3,
    Verifying = 4,
    Applying = 5,
    NothingToDo = 6,
    Done = 7,
    Error = 8,
  };
  Stage stage = Checking;
  std::string version;
  std::string file;
  std::int32_t filesTotal = 0;
  std::int32_t filesDone = 0;
  std::uint64_t bytesTotal = 0;
  std::uint64_t bytesDone = 0;
  std::string message;
  std::int32_t permille = 0;
};

class Updater {
 public:
  static constexpr const char* kManifestName = "manifest.json";
  // Files fetched at once, over connections kept open for the run.
  static constexpr int kParallelDownloads = 8;

  std::string installDir;
  std::string stageDir;
  PatchState* state = nullptr;  // without one every file is hashed
  UpdateTrust trust = UpdateTrust::FromProfile();
  // Bandwidth cap shared by the run's transfers, bytes per second; 0: none.
  std::uint64_t maxBytesPerSecond = 0;

  // True when the folder is up to date at the end. Every report passes the same record,
  // updated in place. cancel may be null.
  bool Run(const std::string& baseUrl, const std::function<void(UpdateProgress)>& onProgress,
           const std::atomic<bool>* cancel);

  bool NeedsUpdate(const ManifestEntry& entry);

 private:
  std::string LocalPath(const std::string& folder, const std::string& path) const;
  struct Fetch;
  class Downloads;
  // Puts the staged files [from, to) into place in order, their data durable first; returns
  // the position of the first that could not be, to when all were. The folders of the renames
  // are added to renamed: the renames are durable after the next flush of them.
  std::size_t ApplyBatch(const std::vector<Fetch>& files, std::size_t from, std::size_t to,
                         std::vector<std::string>& renamed);

  // One run's progress record and the callbacks that report it.
  struct Pass;
  // The steps of Run; each false return has reported its error.
  bool LoadManifest(const std::string& baseUrl, Pass& pass, Manifest& manifest);
  void BeginState(const std::string& version, const std::vector<ManifestEntry>& files);
  void EndState();
  bool FindDownloads(const std::vector<ManifestEntry>& files, Pass& pass,
                     std::vector<const ManifestEntry*>& downloads);
  std::vector<Fetch> PlanFetches(const std::vector<ManifestEntry>& files,
                                 const std::vector<const ManifestEntry*>& downloads) const;
  bool FetchAndApply(std::vector<Fetch>& fetches, const std::string& fileBase, Pass& pass);
  bool ApplyReady(const std::vector<Fetch>& fetches, std::size_t from, std::size_t to,
                  std::vector<std::string>& renamed, Pass& pass);
};

}  // namespace qlm
