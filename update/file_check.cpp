/*
 * Decides whether the game may start by hashing files named in the saved patch state and comparing
 * them with the digests stored there. The state is loaded first, then the optional module scan
 * runs, then the hashes are compared, and the first refusal ends the check. With automatic updates
 * off, no update address or no recorded digests, the start is allowed.
 */
#include "update/file_check.h"

#include "core/lang.h"
#include "core/sha256.h"
#include "platform/fs.h"
#include "update/patch_state.h"

namespace qlm {

namespace {

std::string Translate(const Lang* lang, std::string_view key) { return lang ? lang->Translate(key) : std::string(key); }

bool TopLevelProgram(const std::string& path) {
  if (path.find('/') != std::string::npos) return false;
  // Only ASCII letters are folded, so "Game.EXE" gives the tail ".exe" and counts; a path of four
  // bytes or fewer is compared whole.
  std::string tail = path.size() > 4 ? path.substr(path.size() - 4) : path;
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".exe" || tail == ".dll";
}

}  // namespace

bool VerifyClientFiles(UpdateStatus& status, const FileCheckOptions& options) {
  if (!options.autoUpdate || options.updatesBaseUrl.empty()) return true;
  const std::string folder = options.clientDir.empty() ? LauncherDirectory() : options.clientDir;
  PatchState state;
  if (!state.Load(folder + PathSeparator() + PatchState::kFileName) || state.expected.empty()) return true;
  if (options.foreignModuleScan && !options.foreignModuleScan()) return false;
  for (const auto& [path, hash] : state.expected) {
    if (!TopLevelProgram(path)) continue;
    // Recorded paths come from the server's manifest; one with a separator of the other
    // kind must not reach outside the folder either.
    if (path.find('\\') != std::string::npos || path.find(':') != std::string::npos || path == "." || path == "..")
      continue;
    if (Sha256FileHex(folder + PathSeparator() + path) == hash) continue;
    status.updateState = UpdateStatus::kIdle;
    status.SetStatusText(Translate(options.lang, "guard.repairing"));
    if (options.showMessage) options.showMessage(Translate(options.lang, "guard.title"), Translate(options.lang, "guard.modified"));
    return false;
  }
  return true;
}

}  // namespace qlm
