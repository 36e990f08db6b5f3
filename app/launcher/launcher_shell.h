// The launcher process: the objects that live as long as it does, and the hooks that join
// them to the window: the document-loaded hook, the per-frame callback, the window-message
// hook and the click handler.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <thread>

#include "rml/host/run_window.h"
#include "rml/host/window_controls.h"
#include "platform/launcher_instance.h"
#include "rml/api/context.h"
#include "rml/dom/element_document.h"
#include "rml/dom/event.h"
#include "state/app_state.h"

namespace qlm {

class GameClientManager;
class LauncherSession;

// The one click handler of the launcher document.
class Events final : public rml::EventListener {
 public:
  Events(AppState& app, GameClientManager& clients) : app_(app), clients_(clients) {}
  void ProcessEvent(rml::Event& event) override;

 private:
  AppState& app_;
  GameClientManager& clients_;
};

struct LauncherShell {
  LauncherShell();
  ~LauncherShell();

  // The launcher's one application state, handed to the views and the update actions. First,
  // so that it outlives the rest; it lives as long as the process, as the detached Discord
  // worker reads it to the end.
  AppState app;
  LauncherInstance instance;
  std::unique_ptr<LauncherSession> session;
  GameClientManager& clients;
  WindowControls windowControls;
  Events events;
  std::int64_t unseenSince = 0;  // when the window was last seen to go out of sight; 0 while it shows
  bool videoDrawn = false;        // the last drawn frame had the video under the document
  // The Discord card's worker, started with the first frame and stopped at the close.
  std::thread discordWorker;
  std::atomic<bool> discordStop{false}, discordEnded{false};
};

LauncherShell& Shell();

void OnDocumentLoaded(LauncherShell& shell, rml::ElementDocument& document);
void OnFrame(LauncherShell& shell);
// Before a frame is drawn: takes the video's newest picture; true when what lies under the
// document differs from the last frame's.
bool OnTakeUnder(LauncherShell& shell);
void OnBeforeRender(LauncherShell& shell);
// Whether the launcher has something new to show that the document does not know of.
bool OnFrameWanted(LauncherShell& shell);
bool OnWindowMessage(LauncherShell& shell, NativeWindowHandle window, std::uint32_t message,
                     std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t& result);

class LauncherSeams;

struct LauncherOptions {
  bool logToStderr = false;  // "--log-stderr": the log also goes to stderr (development)
};
// The command line's words after the program; any word but "--log-stderr" is ignored.
LauncherOptions LauncherOptionsFrom(std::string_view commandLine);

// The whole life of the launcher process; returns its exit code. The product passes a plain
// LauncherSeams, which changes nothing.
int LauncherMain(LauncherSeams& seams, const LauncherOptions& options);

}  // namespace qlm
