// The game-client manager: starts game clients next to the launcher, tracks each one through
// the record it publishes and its process, explains early exits, and hands the list to the
// clients rail and to the session. One object per process (GameClients()), though a test can
// make its own. Every member is guarded by one recursive lock, shared with the monitor thread
// and the session worker; operations that call one another take it again.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game/instance_record.h"
#include "net/agent_instance.h"
#include "net/launcher_config.h"
#include "platform/other_windows.h"
#include "platform/process.h"

namespace qlm {

struct ClientInstance {
  ChildProcess process;
  std::uint32_t processId = 0;
  std::int32_t slot = 0;
  WindowHandle window = 0;
  bool hosted = false;
  bool shown = false;
  bool bringToFront = false;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool windowModeSetting = false;
  std::uint64_t startTick = 0;

  InstanceRecord record;
  bool recordPresent = false;
  std::int32_t lastProgress = 0;
  std::uint64_t progressChangedAt = 0;  // 0: never seen
  bool closedByWatchdog = false;
  // Closed through CloseClient: the user's own close is not a failed start.
  bool closedByUser = false;
  // A window was found at some point; an exit after that is not a failed start.
  bool hadWindow = false;

  bool Windowed() const { return recordPresent ? record.Windowed() : windowModeSetting; }
};

struct ClientSummary {
  std::int32_t slot = 0;
  std::uint32_t processId = 0;
  std::int32_t phase = 0;
  bool hasCharacter = false;
  std::string nick;
  std::int32_t level = 0;
  std::int32_t classId = 0;
  bool windowed = false;
  bool current = false;
  bool shown = false;
  bool stalled = false;
};

// What the manager needs from the rest of the launcher; the application fills it in at
// start-up. Empty members mean: no status line, Play always ready, files always fine,
// the built-in configuration, and the game's "WindowMode" setting from the system.
struct GameClientHooks {
  std::function<void(const std::string&)> setStatusText;
  std::function<bool()> playReady;          // the play button is in its ready state
  std::function<bool()> verifyClientFiles;  // the client file check allows the start
  std::function<LauncherConfig()> config;   // the UI's copy of the server configuration
  std::function<bool()> windowModeSetting;
  // Moves and sizes the launcher's own window (screen coordinates) and lays its document out
  // for the new size at once; when empty the window is moved like any other.
  std::function<void(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)>
      moveLauncherWindow;
};

class GameClientManager {
 public:
  static constexpr std::uint32_t kWrongArgumentExitCode = 19535;
  static constexpr std::uint64_t kEarlyExitMs = 60000;
  static constexpr std::uint64_t kStallMs = 20000;
  static constexpr std::uint64_t kPendingEndMs = 10000;
  // The clients rail the hosted window sits to the right of, and the launcher's least height.
  static constexpr std::int32_t kRailWidth = 248;
  static constexpr std::int32_t kMinLauncherHeight = 600;

  // clock: monotonic milliseconds (a steady clock when empty); windows: the desktop's other
  // windows (the system's when null).
  explicit GameClientManager(std::function<std::uint64_t()> clock = {},
                             std::unique_ptr<OtherWindows> windows = {});
  ~GameClientManager();
  GameClientManager(const GameClientManager&) = delete;
  GameClientManager& operator=(const GameClientManager&) = delete;

  void SetHooks(GameClientHooks hooks);
  // The folder of the compatibility store off Windows (tests point it elsewhere).
  void SetCompatStoreFolder(std::string folder);

  // Once, when the launcher window exists: creates the job and starts the monitor thread.
  // False, with neither, when the job cannot be created.
  bool Attach(WindowHandle launcherWindow);

  void RequestPlay();
  bool LaunchConfiguredClient(const LauncherConfig& config);
  // Makes sure the program runs with the "DisableNXShowUI" layer; true when the value holds
  // it afterwards (a key that cannot be opened or written is not reported to the user).
  bool ApplyCompatibilityLayer(const std::string& programPath);
  bool StartClient(const std::string& programPath, const std::string& argument,
                   const std::string& workingDirectory, std::string* errorText = nullptr);
  std::size_t RunningCount() const;

  void Tick();
  std::vector<ClientSummary> ListClients() const;
  std::vector<AgentInstance> ListAgentInstances() const;
  std::vector<std::string> TakeEvents();
  std::string TakeStartError();
  void CloseClient(std::int32_t slot);
  void CloseAll();
  void Shutdown();

  void FocusClient(std::int32_t slot);
  void ShowLauncherView();

  // Window hosting. HideCurrent when the launcher is minimised; PlaceHostedWindow when it
  // moves (movingRect: the rectangle it is being dragged to, else its current one);
  // UpdateCursor for mouse messages. All on the UI thread.
  void HideCurrent();
  void PlaceHostedWindow(bool force, const ScreenRect* movingRect = nullptr);
  // In the client view with a current client that runs in a window.
  bool IsHosting() const;
  // The current client has a window and, when windowed, it is shown and visible.
  bool HostedWindowReady() const;
  void UpdateCursor();
  // Fits the launcher to the current hosted client (or keeps its fitted size without one).
  void FitLauncherToClient();

  // State for the views and for tests.
  std::int32_t View() const;
  std::int32_t CurrentSlot() const;
  // The window found for a client and its client size; false when there is no such slot.
  bool ClientWindow(std::int32_t slot, WindowHandle& window, std::int32_t& width, std::int32_t& height) const;
  bool MonitorRunning() const { return monitor_.joinable(); }
  // The size the launcher was last fitted to; 0, 0 when it is not fitted.
  void FittedSize(std::int32_t& width, std::int32_t& height) const;

 private:
  struct PendingEnd {
    ChildProcess process;
    std::uint64_t queuedAt = 0;
  };

  void Reap();
  void ReadRecordAndWindow(ClientInstance& instance);
  WindowHandle FindMainWindow(std::uint32_t processId);
  void HideIfShown(ClientInstance& instance);
  ClientInstance* Find(std::int32_t slot);
  std::string ExitMessage(std::uint32_t exitCode) const;
  void Status(const std::string& text) const;
  void MonitorLoop();
  void StopMonitor();
  static bool Stalled(const ClientInstance& instance, std::uint64_t now);

  void Host();
  void HostWindowed(ClientInstance& current);
  void HostFullScreen(ClientInstance& current);
  bool Restyle(ClientInstance& current);
  void FitLauncher(const ClientInstance* client);
  void RestoreLauncherRect();
  void RestoreIfMinimisedByManager();
  void MoveLauncher(const ScreenRect& rect);
  void UndoCursor();
  bool Fitted() const { return fittedWidth_ != 0 || fittedHeight_ != 0; }

  std::function<std::uint64_t()> clock_;
  std::unique_ptr<OtherWindows> windows_;
  GameClientHooks hooks_;
  std::string compatFolder_;

  mutable std::recursive_mutex lock_;
  WindowHandle launcherWindow_ = 0;
  ProcessJob job_;
  std::int32_t view_ = 0;
  std::int32_t currentSlot_ = -1;
  std::vector<ClientInstance> instances_;
  std::vector<PendingEnd> pending_;
  std::vector<std::string> events_;
  std::string lastStartError_;

  ScreenRect savedRect_;
  bool rectSaved_ = false;
  std::int32_t fittedWidth_ = 0, fittedHeight_ = 0;
  std::int32_t clientWidth_ = 0, clientHeight_ = 0;
  bool minimisedByManager_ = false;
  std::int32_t cursorShows_ = 0;

  std::vector<WindowHandle> topLevel_;  // the desktop's windows as this tick saw them
  bool topLevelTaken_ = false;

  std::thread monitor_;
  std::mutex monitorMutex_;
  std::condition_variable monitorWake_;
  bool monitorStop_ = false;
};

// The process-wide manager.
GameClientManager& GameClients();

}  // namespace qlm
