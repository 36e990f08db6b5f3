// The one record of shared application state. Only the update fields exist so far; the rest
// of the record joins as the window, views and game clients arrive.
#pragma once

#include <functional>
#include <string>

#include "net/launcher_config.h"
#include "update/update_status.h"

namespace qlm {

class Lang;

// updateRunning, updateState, patchProgress, statusText (under statusLock) and
// restartRequested come from UpdateStatus, which the update worker writes.
struct AppState : UpdateStatus {
  // The applied server configuration (UI thread only).
  LauncherConfig config;
  // The localization the status texts are translated through; set at start-up.
  const Lang* lang = nullptr;
  // The message overlay (title, body), filled in by the views; empty until they exist.
  std::function<void(const std::string&, const std::string&)> showMessage;
};

// The process-wide record.
AppState& App();

// The one setter of the status line under the progress bar.
void SetStatusText(std::string text);

}  // namespace qlm
