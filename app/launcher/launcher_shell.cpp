/*
 * Builds the one process-wide shell on the first call to Shell(), with window controls that act on
 * whichever launcher window is current when they run, or do nothing without one.
 */
#include "app/launcher/launcher_shell.h"

#include "game/game_client_manager.h"
#include "net/launcher_session.h"
#include "platform/launcher_window.h"

namespace qlm {

namespace {

WindowFrameActions FrameActions() {
  WindowFrameActions actions;
  actions.close = [] {
    if (LauncherWindow* window = LauncherWindow::Current()) window->RequestClose();
  };
  actions.minimise = [] {
    if (LauncherWindow* window = LauncherWindow::Current()) window->Minimise();
  };
  actions.beginDrag = [] {
    if (LauncherWindow* window = LauncherWindow::Current()) window->BeginDrag();
  };
  return actions;
}

}  // namespace

// events keeps references to app and clients, so both must stay declared before it.
LauncherShell::LauncherShell()
    : session(std::make_unique<LauncherSession>()),
      clients(GameClients()),
      windowControls(FrameActions()),
      events(app, clients) {}

LauncherShell::~LauncherShell() {
  // Stopped at the close; an exit on another path must not end the process for it.
  discordStop = true;
  // Destroying a std::thread that is still joinable would call std::terminate.
  if (discordWorker.joinable()) discordWorker.detach();
}

LauncherShell& Shell() {
  static LauncherShell shell;
  return shell;
}

}  // namespace qlm
