/*
 * Starts game client processes, tracks each in a numbered slot and switches the display between
 * them and the launcher. RequestPlay applies the hooks and the instance limit, then
 * LaunchConfiguredClient and StartClient create the process, passing it the job that Attach sets
 * up. Tick does the upkeep: Reap removes clients that have ended, ReadRecordAndWindow refreshes
 * the survivors, and Host runs last on that fresh state. Processes that must still finish dying
 * wait in pending_. The recursive lock_ lets locked methods call one another, as FocusClient does
 * with Tick.
 */
#include "game/game_client_manager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/log.h"
#include "platform/fs.h"
#include "platform/game_registry.h"
#include "platform/shm.h"

namespace qlm {

namespace {

constexpr const char* kLayer = "DisableNXShowUI";
constexpr std::uint32_t kMonitorPeriodMs = 500;

// Default time source. The steady clock never runs backwards, so the unsigned differences taken
// against stored ticks do not wrap when the system time is changed.
std::uint64_t SteadyMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// Folds ASCII letters only, independent of the locale. The loop stops at the shorter string, so
// the last test demands that both ended: "DisableNX" against kLayer stops at i = 9 with b[9] = 'S'
// and is no match.
bool EqualsIgnoringCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if ((x >= 'A' && x <= 'Z' ? x + 32 : x) != (y >= 'A' && y <= 'Z' ? y + 32 : y)) return false;
  }
  return i == a.size() && !b[i];
}

// Compares whole space-separated tokens, so a longer name that merely contains kLayer does not
// count. For "A B" the tokens start at 0 and 2, then start becomes 4 and the loop ends. Empty
// tokens from doubled spaces or an empty value match nothing.
bool HoldsLayer(const std::string& value) {
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find(' ', start);
    if (end == std::string::npos) end = value.size();
    if (EqualsIgnoringCase(value.substr(start, end - start), kLayer)) return true;
    start = end + 1;
  }
  return false;
}

std::string StartFileName(const LauncherConfig& config) {
  return config.startFile.empty() ? std::string("Main.exe") : config.startFile;
}

}  // namespace

// An empty clock or a null windows object selects the real system one, so callers can substitute
// either independently.
GameClientManager::GameClientManager(std::function<std::uint64_t()> clock,
                                     std::unique_ptr<OtherWindows> windows)
    : clock_(clock ? std::move(clock) : std::function<std::uint64_t()>(SteadyMs)),
      windows_(windows ? std::move(windows) : SystemWindows()) {}

GameClientManager::~GameClientManager() {
  Shutdown();
}

void GameClientManager::SetHooks(GameClientHooks hooks) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  hooks_ = std::move(hooks);
}

void GameClientManager::SetCompatStoreFolder(std::string folder) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  compatFolder_ = std::move(folder);
}

// May be called again to change the launcher window: a valid job and a running monitor thread are
// kept. When the job cannot be created it returns false before any thread starts.
bool GameClientManager::Attach(WindowHandle launcherWindow) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  launcherWindow_ = launcherWindow;
  if (!job_.Valid() && !job_.Create()) return false;
  if (!monitor_.joinable()) {
    {
      std::lock_guard<std::mutex> stop(monitorMutex_);
      // StopMonitor leaves the flag set, so a thread started after it would exit at once without
      // this reset.
      monitorStop_ = false;
    }
    monitor_ = std::thread([this] { MonitorLoop(); });
  }
  return true;
}

void GameClientManager::Status(const std::string& text) const {
  if (hooks_.setStatusText) hooks_.setStatusText(text);
}

// The hooks are copied under the lock but called outside it, so a slow check does not hold up
// Tick, and SetHooks cannot destroy a callable while it runs. A missing check counts as passed.
void GameClientManager::RequestPlay() {
  GameClientHooks hooks;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    hooks = hooks_;
  }
  if (hooks.playReady && !hooks.playReady()) return;
  if (hooks.verifyClientFiles && !hooks.verifyClientFiles()) return;
  const LauncherConfig config = hooks.config ? hooks.config() : LauncherConfig{};
  // Zero or a negative setting still permits one client: with maxInstances 0 the limit is 1, so
  // the first start passes and the second is refused.
  const std::int32_t limit = std::max<std::int32_t>(config.maxInstances, 1);
  if (RunningCount() >= static_cast<std::size_t>(limit)) {
    Status("Max clients reached (" + std::to_string(limit) + ").");
    return;
  }
  Status("Launching " + StartFileName(config) + " ...");
  LaunchConfiguredClient(config);
}

bool GameClientManager::LaunchConfiguredClient(const LauncherConfig& config) {
  const std::string name = StartFileName(config);
  const std::string path = LauncherPath(name);
  if (!FileExists(path)) {
    Status(name + " not found next to the launcher.");
    return false;
  }
  // The result is ignored on purpose of order only: the layer must be in place before the process
  // starts, but a failure to write it does not stop the launch.
  ApplyCompatibilityLayer(path);
  const std::string argument = config.startArg.empty() ? std::string("Updater") : config.startArg;
  std::string errorText;
  const bool started = StartClient(path, argument, LauncherDirectory(), &errorText);
  if (!started) Status(errorText);
  return started;
}

// Adds kLayer to the layers stored under the program's full path and keeps those already there:
// "X" becomes "X DisableNXShowUI". Returns true without writing when the layer is already present.
bool GameClientManager::ApplyCompatibilityLayer(const std::string& programPath) {
  const std::string fullPath = FullProgramPath(programPath);
  if (fullPath.empty()) return false;
  std::string folder;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    folder = compatFolder_;
  }
  CompatLayersKey key;
  if (!key.Open(folder)) return false;
  std::string value;
  // A failed read counts as no layers, so the write below stores kLayer alone.
  if (!key.Read(fullPath, value)) value.clear();
  if (HoldsLayer(value)) return true;
  return key.Write(fullPath, value.empty() ? std::string(kLayer) : value + " " + kLayer);
}

void GameClientManager::HideIfShown(ClientInstance& instance) {
  if (instance.window && instance.Windowed() && windows_->IsVisible(instance.window))
    windows_->HideAsync(instance.window);
  // Cleared even when nothing was hidden, for instance because the client has no window yet.
  instance.shown = false;
}

// Returns a pointer into instances_, which any insertion or erasure can invalidate, so it must not
// be kept across an unlock. Slots start at 0, so a currentSlot_ of -1 yields null.
ClientInstance* GameClientManager::Find(std::int32_t slot) {
  for (auto& instance : instances_)
    if (instance.slot == slot) return &instance;
  return nullptr;
}

// Hides the current client, creates the process with the lock released, then locks again to record
// it as the new current client. A failed start leaves instances_ and currentSlot_ alone and asks
// for the previous client to be brought back.
bool GameClientManager::StartClient(const std::string& programPath, const std::string& argument,
                                    const std::string& workingDirectory, std::string* errorText) {
  std::int32_t previousSlot;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    previousSlot = currentSlot_;
    if (ClientInstance* current = Find(currentSlot_)) HideIfShown(*current);
  }
  // The setting and the process creation stay outside the lock: neither is quick.
  std::function<bool()> readWindowMode;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    readWindowMode = hooks_.windowModeSetting;
  }
  const bool windowMode = readWindowMode ? readWindowMode() : ReadWindowModeSetting();

  ChildProcess process;
  std::uint32_t error = 0;
  if (!StartProcess(programPath, argument, workingDirectory, &job_, process, error)) {
    LogWarning("client: " + programPath + " could not be started (error " + std::to_string(error) + ")");
    if (errorText) *errorText = "Could not start the game (error " + std::to_string(error) + ").";
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Looked up again by slot, because the instance may have been removed or moved in the vector
    // while the lock was free.
    if (ClientInstance* previous = Find(previousSlot)) previous->bringToFront = true;
    return false;
  }

  LogInfo("client: started " + programPath + " " + argument + " as process " + std::to_string(process.Id()));
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ClientInstance instance;
  instance.processId = process.Id();
  instance.process = std::move(process);
  instance.windowModeSetting = windowMode;
  instance.startTick = clock_();
  // Takes the lowest free slot: with 0 and 2 in use the new client gets 1. Slots are therefore
  // reused and do not follow the order of instances_, which is start order.
  std::int32_t slot = 0;
  while (Find(slot)) ++slot;
  instance.slot = slot;
  instances_.push_back(std::move(instance));
  currentSlot_ = slot;
  view_ = 1;
  return true;
}

std::size_t GameClientManager::RunningCount() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return instances_.size();
}

// Both codes are masked, so only the bits ExitCodeMask reports take part in the comparison.
std::string GameClientManager::ExitMessage(std::uint32_t exitCode) const {
  const std::uint32_t mask = ExitCodeMask();
  if ((exitCode & mask) == (kWrongArgumentExitCode & mask))
    return "Main.exe refused to start: wrong start argument (CP Settings > Start argument must be Updater).";
  char text[96];
  std::snprintf(text, sizeof text, "Main.exe closed right after start (exit code 0x%lX).",
                static_cast<unsigned long>(exitCode));
  return text;
}

// Runs with lock_ held by Tick. It first goes through the processes already pending, then the
// instances, so one queued in the second pass is first examined on the next tick. Last, it picks a
// new current client if the old one went.
void GameClientManager::Reap() {
  const std::uint64_t now = clock_();
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->process.HasExited()) {
      RemoveInstanceSection(it->process.Id());
      it = pending_.erase(it);
      continue;
    }
    // Terminating does not remove the entry. It stays, and the call repeats each tick, until
    // HasExited confirms the end and the branch above drops it.
    if (now - it->queuedAt > kPendingEndMs) it->process.Terminate(0);
    ++it;
  }

  bool currentGone = false;
  // The index advances only when nothing was erased, since an erasure moves the next instance into
  // position i.
  for (std::size_t i = 0; i < instances_.size();) {
    ClientInstance& instance = instances_[i];
    if (instance.window && !windows_->Exists(instance.window) && !instance.process.HasExited()) {
      // A client may have replaced its window, so its record is read afresh. If it names another
      // live window the instance stays, and ReadRecordAndWindow adopts that window later in the
      // same tick.
      InstanceRecord again;
      const bool replaced = ReadInstanceRecord(instance.processId, again) && again.Window() != 0 &&
                            again.Window() != instance.window && windows_->Exists(again.Window());
      if (!replaced) {
        // The window is gone but the process lingers: it is ended later if it does not go.
        LogInfo("client: process " + std::to_string(instance.processId) + " closed its window");
        // Only the process handle moves on; the instance is erased below. The slot has to be
        // compared before that, because the reference then no longer refers to this client.
        pending_.push_back(PendingEnd{std::move(instance.process), now});
        if (instance.slot == currentSlot_) {
          currentSlot_ = -1;
          currentGone = true;
        }
        instances_.erase(instances_.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
    }
    std::uint32_t exitCode = 0;
    if (instance.process.ExitCode(exitCode)) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%lX", static_cast<unsigned long>(exitCode));
      LogInfo("client: process " + std::to_string(instance.processId) + " exited with code " + code);
      // Only a client that ended soon after its start, never had a window and was not closed
      // deliberately leaves a start error, which waits for TakeStartError.
      if (!instance.hadWindow && !instance.closedByWatchdog && !instance.closedByUser &&
          now - instance.startTick < kEarlyExitMs)
        lastStartError_ = ExitMessage(exitCode);
      if (instance.slot == currentSlot_) {
        currentSlot_ = -1;
        currentGone = true;
      }
      RemoveInstanceSection(instance.processId);
      instances_.erase(instances_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }

  // With the launcher in view nothing is promoted and currentSlot_ stays -1. Otherwise the most
  // recently started survivor takes over, or the launcher returns when none is left.
  if (currentGone && view_ == 1) {
    RestoreIfMinimisedByManager();
    if (instances_.empty()) {
      ShowLauncherView();
    } else {
      ClientInstance& last = instances_.back();
      currentSlot_ = last.slot;
      if (last.window && !windows_->IsVisible(last.window)) last.shown = false;
      last.bringToFront = true;
    }
  }
}

WindowHandle GameClientManager::FindMainWindow(std::uint32_t processId) {
  // One list per tick serves every client still without a window.
  if (!topLevelTaken_) {
    topLevel_ = windows_->TopLevelWindows();
    topLevelTaken_ = true;
  }
  for (const WindowHandle window : topLevel_) {
    if (windows_->ProcessOf(window) != processId || !windows_->IsVisible(window) ||
        windows_->Owner(window) != 0)
      continue;
    return window;  // the first such window decides, captioned or not
  }
  return 0;
}

// Prefers the window named in the client's record and searches the desktop only when the record
// names none and no window is known yet. A named window that fails the checks does not trigger the
// search.
void GameClientManager::ReadRecordAndWindow(ClientInstance& instance) {
  // Reading into a scratch copy keeps the last good record when this read fails.
  InstanceRecord scratch;
  instance.recordPresent = ReadInstanceRecord(instance.processId, scratch);
  if (instance.recordPresent) {
    instance.record = scratch;
    // A zero progressChangedAt means no record has been seen yet, so the first one sets the time
    // even if its progress equals the initial value. Stalled measures from this time.
    if (scratch.Progress() != instance.lastProgress || instance.progressChangedAt == 0) {
      instance.lastProgress = scratch.Progress();
      instance.progressChangedAt = clock_();
    }
  }
  if (instance.recordPresent && instance.record.Window() != 0) {
    const WindowHandle named = instance.record.Window();
    // The window accepted before was just seen alive by Reap, and a live window does not
    // change its process: only a new one is checked, which saves two calls per client.
    const bool known = named == instance.window;
    if (known || (windows_->Exists(named) && windows_->ProcessOf(named) == instance.processId)) {
      if (named != instance.window) {
        instance.window = named;
        // A new window has not been hosted yet, whatever was done with the old one.
        instance.hosted = false;
      }
      if (instance.record.Width() != 0 && instance.record.Height() != 0) {
        instance.width = instance.record.Width();
        instance.height = instance.record.Height();
      }
    }
  } else if (!instance.window) {
    const WindowHandle found = FindMainWindow(instance.processId);
    std::int32_t width = 0, height = 0;
    // A window without a caption or with an empty client area is not accepted; the search repeats
    // on the next tick.
    if (found && windows_->HasCaption(found) && windows_->ClientSize(found, width, height) && width > 0 &&
        height > 0) {
      instance.window = found;
      instance.width = width;
      instance.height = height;
      instance.hosted = false;
    }
  }
  // Stays set after the window goes, so a later exit is not reported by Reap as a failed start.
  if (instance.window) instance.hadWindow = true;
}

// The order matters: ReadRecordAndWindow trusts a known window because Reap has just checked it,
// and Host needs the windows found before it. Resetting topLevelTaken_ makes the first search of
// this tick fetch a new list.
void GameClientManager::Tick() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  WindowPass pass(*windows_);  // one look at the desktop per tick
  Reap();
  topLevelTaken_ = false;
  for (auto& instance : instances_) ReadRecordAndWindow(instance);
  Host();
}

bool GameClientManager::Stalled(const ClientInstance& instance, std::uint64_t now) {
  if (!instance.recordPresent || instance.progressChangedAt == 0) return false;
  const std::int32_t phase = instance.record.Phase();
  if (phase != 1 && phase != 2 && phase != 4) return false;
  // The first comparison keeps the unsigned subtraction from wrapping. A client is stalled only
  // past the limit: a gap of exactly kStallMs is not enough, one millisecond more is.
  return now > instance.progressChangedAt && now - instance.progressChangedAt > kStallMs;
}

std::vector<ClientSummary> GameClientManager::ListClients() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::uint64_t now = clock_();
  std::vector<ClientSummary> list;
  for (const auto& instance : instances_) {
    ClientSummary summary;
    summary.slot = instance.slot;
    summary.processId = instance.processId;
    if (instance.recordPresent) {
      summary.phase = instance.record.Phase();
      const std::string nick = instance.record.Nick();
      if (instance.record.HasCharacter() && !nick.empty()) {
        summary.hasCharacter = true;
        summary.nick = nick;
        summary.level = instance.record.Level();
        summary.classId = instance.record.ClassId();
      }
    }
    summary.windowed = instance.Windowed();
    summary.current = view_ == 1 && instance.slot == currentSlot_;
    summary.shown = instance.shown;
    summary.stalled = Stalled(instance, now);
    list.push_back(std::move(summary));
  }
  // Slot reuse puts instances_ out of slot order: after 0, 1, 2, closing 1 and starting another
  // leaves 0, 2, 1.
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.slot < b.slot; });
  return list;
}

std::vector<AgentInstance> GameClientManager::ListAgentInstances() const {
  std::vector<AgentInstance> list;
  for (const auto& client : ListClients()) {
    AgentInstance agent;
    agent.slot = client.slot;
    // A stall outranks the phase. Phases 2 and 3 share one status, and a phase not listed here
    // keeps the default status of AgentInstance.
    if (client.stalled)
      agent.status = 5;
    else if (client.phase == 1)
      agent.status = 2;
    else if (client.phase == 2 || client.phase == 3)
      agent.status = 3;
    else if (client.phase == 4)
      agent.status = 4;
    if (client.hasCharacter) {
      agent.nick = client.nick;
      agent.level = client.level;
      agent.classId = client.classId;
    }
    list.push_back(std::move(agent));
  }
  return list;
}

std::vector<std::string> GameClientManager::TakeEvents() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::vector<std::string> taken = std::move(events_);
  // A moved-from container has no guaranteed content, so it is emptied explicitly and no event is
  // handed out twice.
  events_.clear();
  return taken;
}

std::string GameClientManager::TakeStartError() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::string taken = std::move(lastStartError_);
  lastStartError_.clear();
  return taken;
}

// Only requests the end; the instance stays listed and counted until Reap sees the exit. Hiding
// first takes the window away without waiting for that, and closedByUser suppresses the early-exit
// message.
void GameClientManager::CloseClient(std::int32_t slot) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ClientInstance* instance = Find(slot);
  if (!instance) return;
  HideIfShown(*instance);
  instance->closedByUser = true;
  instance->process.Terminate(0);
}

// Unlike CloseClient it empties the list at once, so RunningCount is 0 on return while the
// processes finish in pending_.
void GameClientManager::CloseAll() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::uint64_t now = clock_();
  for (auto& instance : instances_) {
    instance.process.Terminate(0);
    // The pending list reaps it, so no ended child is left unreaped.
    pending_.push_back(PendingEnd{std::move(instance.process), now});
  }
  instances_.clear();
  currentSlot_ = -1;
  if (view_ == 1) ShowLauncherView();
}

void GameClientManager::FocusClient(std::int32_t slot) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ClientInstance* target = Find(slot);
  if (!target) return;
  if (currentSlot_ != slot)
    if (ClientInstance* current = Find(currentSlot_)) HideIfShown(*current);
  currentSlot_ = slot;
  view_ = 1;
  if (!target->window || !windows_->IsVisible(target->window)) target->shown = false;
  target->bringToFront = true;
  // Applies the switch now instead of at the next regular tick. Reap may erase instances here, so
  // target must not be used afterwards.
  Tick();
}

// Leaves currentSlot_ as it is, though ListClients marks no client as current while view_ is 0.
// Reap and CloseAll call it with lock_ already held, which the recursive mutex allows.
void GameClientManager::ShowLauncherView() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (auto& instance : instances_) HideIfShown(instance);
  view_ = 0;
  RestoreIfMinimisedByManager();
  RestoreLauncherRect();
  if (launcherWindow_) windows_->Activate(launcherWindow_);
}

std::int32_t GameClientManager::View() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return view_;
}

std::int32_t GameClientManager::CurrentSlot() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return currentSlot_;
}

// True means the slot exists, not that it has a window: the handle can still be 0. On false the
// outputs are untouched.
bool GameClientManager::ClientWindow(std::int32_t slot, WindowHandle& window, std::int32_t& width,
                                     std::int32_t& height) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (const auto& instance : instances_) {
    if (instance.slot != slot) continue;
    window = instance.window;
    width = instance.width;
    height = instance.height;
    return true;
  }
  return false;
}

void GameClientManager::MonitorLoop() {
  std::unique_lock<std::mutex> wait(monitorMutex_);
  while (!monitorStop_) {
    monitorWake_.wait_for(wait, std::chrono::milliseconds(kMonitorPeriodMs), [this] { return monitorStop_; });
    if (monitorStop_) break;
    // Attach takes monitorMutex_ while holding lock_, so taking lock_ here with monitorMutex_
    // still held could deadlock.
    wait.unlock();
    {
      // The clients' process ids are what the client protection's liveness signal is keyed
      // by; that signal belongs to the protection and is not written here.
      std::lock_guard<std::recursive_mutex> guard(lock_);
      std::vector<std::uint32_t> ids;
      for (const auto& instance : instances_) ids.push_back(instance.processId);
    }
    wait.lock();
  }
}

// Must not be called with lock_ held: join waits for a thread that may itself be waiting for
// lock_. Setting the flag under monitorMutex_ ensures the loop cannot miss the wake-up between its
// check and its wait.
void GameClientManager::StopMonitor() {
  if (!monitor_.joinable()) return;
  {
    std::lock_guard<std::mutex> stop(monitorMutex_);
    monitorStop_ = true;
  }
  monitorWake_.notify_all();
  monitor_.join();
}

// Stops the monitor before locking, then ends pending and listed processes one after another,
// waiting on each, and closes the job last. The destructor calls it too; after an earlier call the
// lists are empty and the thread is joined.
void GameClientManager::Shutdown() {
  StopMonitor();
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto end = [](ChildProcess& process) {
    process.Terminate(0);
    process.Wait(2000);  // reaps it where that matters, so its record name can go too
    RemoveInstanceSection(process.Id());
    process.Close();
  };
  for (auto& entry : pending_) end(entry.process);
  pending_.clear();
  for (auto& instance : instances_) end(instance.process);
  instances_.clear();
  currentSlot_ = -1;
  view_ = 0;
  UndoCursor();
  job_.Close();
}

// The shared manager is built on the first call, with initialisation guarded by the language, and
// its destructor runs Shutdown at normal program exit.
GameClientManager& GameClients() {
  static GameClientManager manager;
  return manager;
}

}  // namespace qlm
