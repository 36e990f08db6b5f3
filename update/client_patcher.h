// The archive patcher: installs the ZIP archives of the server's archive list that this game
// folder has not installed yet. Every extracted file goes through a ".qlm_new" sibling and a
// replacing rename, so a target is always its old or its new version; the running launcher is
// first moved aside to ".old" so that its own executable can be replaced.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "update/archive_list.h"
#include "update/signed_metadata.h"

namespace qlm::zippatch {

enum class UpdateResult : std::int32_t { UpToDate = 0, Updated = 1, NoManifest = 2, Failed = 3 };

struct UpdateProgress {
  std::int32_t permille = 0;
  std::string file;  // the archive's list path; empty in the final report
  bool installing = false;  // false while announced or downloading, true while extracting
};

using ProgressHandler = std::function<void(UpdateProgress)>;

inline constexpr const char* kRemoteListName = "launcher_updates.premium";
inline constexpr const char* kInstalledListName = "launcher_updated.premium";
inline constexpr const char* kStageFolderName = "_patch_stage";

// Paths are UTF-8. error receives the text of a Failed or NoManifest result, or the note of
// the last unsafe entry skipped. trust decides whether the list must come signed.
// maxBytesPerSecond caps the bandwidth of the downloads; 0: no cap.
UpdateResult UpdateClient(const std::string& baseUrl, const std::string& clientDir, const std::string& launcherPath,
                          const ProgressHandler& onProgress, bool* launcherReplaced, std::int32_t* installedCount,
                          std::string* error, const UpdateTrust& trust = UpdateTrust::FromProfile(),
                          std::uint64_t maxBytesPerSecond = 0);

// Extracts every entry of the archive over clientDir.
bool ApplyArchive(const std::string& archivePath, const std::string& clientDir, const std::string& launcherPath,
                  bool* launcherReplaced, std::string* error);

// Removes from the staging folder every file but the ".part" files that a later download may
// continue, and the folders left empty (the staging folder too when nothing is left).
void PruneStage(const std::string& stage);

// A relative path joined with "\", or empty when the name is rejected (empty, rooted, with a
// drive or a ".." component, or nothing left after dropping empty and "." components).
std::string SanitizeEntryName(std::string_view name);

// "base" + "/" (unless base is empty or ends in "/") + "name".
std::string JoinUrl(const std::string& base, const std::string& name);

}  // namespace qlm::zippatch
