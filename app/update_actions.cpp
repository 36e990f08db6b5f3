/*
 * Copies what an update run or a file check needs from the application state into an options
 * struct; messages come back through the overlay hook.
 */
#include "app/update_actions.h"

#include "state/app_state.h"
#include "update/file_check.h"
#include "update/orchestration.h"

namespace qlm {

void RunUpdate(AppState& app) {
  UpdateRunOptions options;
  options.baseUrl = app.config.updatesBaseUrl;  // copied: the worker never reads the config
  options.lang = app.lang;
  options.maxBytesPerSecond = app.settings.updateMaxRate;
  app.updateRunner.Start(app, std::move(options));
}

// The second argument selects the overload that takes options; with app alone this would call
// itself.
bool VerifyClientFiles(AppState& app) { return qlm::VerifyClientFiles(app, FileCheckOptionsFor(app)); }

FileCheckOptions FileCheckOptionsFor(AppState& app) {
  FileCheckOptions options;
  options.autoUpdate = app.config.autoUpdate;
  options.updatesBaseUrl = app.config.updatesBaseUrl;
  options.lang = app.lang;
  // Holds app by reference, so the options must not outlive it.
  options.showMessage = [&app](const std::string& title, const std::string& body) {
    ShowMessageOverlay(app, title, body);
  };
  return options;
}

void ShowMessageOverlay(AppState& app, const std::string& title, const std::string& body) {
  if (app.messageOverlay) app.messageOverlay(title, body);
}

}  // namespace qlm
