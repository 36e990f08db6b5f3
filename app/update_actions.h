// The application's update entry points over its own state: the boot logic and the retry
// click start a run, the play action checks the game files first.
#pragma once

#include <string>

#include "update/file_check.h"

namespace qlm {

struct AppState;

// Starts a run with the configuration's update address unless one is running.
void RunUpdate(AppState& app);

// True when the game may start; see update/file_check.h.
bool VerifyClientFiles(AppState& app);
// What that check takes from the application's state: the configuration, the language and the
// message overlay; the launcher's own folder.
FileCheckOptions FileCheckOptionsFor(AppState& app);

// Shows the message overlay through the views' hook, when they have set one.
void ShowMessageOverlay(AppState& app, const std::string& title, const std::string& body);

}  // namespace qlm
