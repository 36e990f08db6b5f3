// The check before a game start: the top-level executables and libraries of the game folder
// against the hashes the last manifest update recorded. A difference refuses the start and
// sets the update state back to idle, so that the boot logic runs a repairing update.
#pragma once

#include <functional>
#include <string>

#include "update/update_status.h"

namespace qlm {

class Lang;

struct FileCheckOptions {
  bool autoUpdate = true;
  std::string updatesBaseUrl;
  std::string clientDir;  // empty: the launcher's folder
  const Lang* lang = nullptr;
  // The anti-tamper scan of the folder for foreign modules; false when it objects (it shows
  // its own notice). Empty: no scan.
  std::function<bool()> foreignModuleScan;
  // The message overlay (title, body); empty: not shown.
  std::function<void(const std::string&, const std::string&)> showMessage;
};

// True when the launch may proceed.
bool VerifyClientFiles(UpdateStatus& status, const FileCheckOptions& options);

}  // namespace qlm
