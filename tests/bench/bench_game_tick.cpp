// The game-client manager's per-frame work with three real development clients: every Tick
// reads three shared records, checks three processes and keeps the current one hosted. The
// frame budget allows 0.5 ms; "of_budget" prints the measured share of it (1.0 = the budget).
//  - TickThreeClients: records and processes, the system's windows, no launcher window.
//  - TickThreeHostedClients: the same with a still scripted desktop, so that the hosting
//    rules (cursor, hiding the others, style checks, fitting, placement) run every tick.
//  - TickThreeHostedClientsOnDisplay: real windows on the X server or Win32 desktop beside a
//    stand-in launcher window (skipped on Linux without DISPLAY).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "game/game_client_manager.h"
#include "platform/fs.h"
#include "platform/other_windows.h"
#include "platform/process.h"

namespace {

// The path is worked out on the first call and kept in a function-local static, so the returned
// reference stays valid for the whole run.
const std::string& DevClient() {
  static const std::string path = qlm::LauncherPath("../../tools/qlm-devclient/qlm-devclient");
  return path;
}

// The options travel through this process's environment, not through an argument of the start
// call, so SetOptions must run before the StartClient or StartProcess it is meant for. Each call
// replaces the whole earlier string.
void SetOptions(const char* options) {
#ifdef _WIN32
  _putenv_s("QLM_DEVCLIENT_ARGS", options);
#else
  setenv("QLM_DEVCLIENT_ARGS", options, 1);
#endif
}

// A desktop where nothing moves unless the manager moves it: the launcher and one window per
// client, every call a map look-up.
class StillDesktop final : public qlm::OtherWindows {
 public:
  // The benchmark fills this by position, so the field order matters: {pid, {300, 150, 1000, 700},
  // true, false, 0} is a visible window without a frame and without an owner.
  struct Window {
    std::uint32_t pid = 0;
    qlm::ScreenRect rect;
    bool visible = true;
    // Answers both HasCaption and HasFrame. RemoveFrame clears it and no method sets it again, so
    // a restyled window stays restyled.
    bool frame = true;
    qlm::WindowHandle owner = 0;
  };
  // Public so that the benchmark can add windows after the manager has taken the desktop over. The
  // map keeps its nodes in place, so a pointer from At survives later insertions.
  std::map<qlm::WindowHandle, Window> windows;

  // Returns null for an unknown handle. It uses find because operator[] would create a window for
  // each handle asked about.
  Window* At(qlm::WindowHandle handle) {
    auto it = windows.find(handle);
    return it == windows.end() ? nullptr : &it->second;
  }
  bool Exists(qlm::WindowHandle w) override { return At(w) != nullptr; }
  std::uint32_t ProcessOf(qlm::WindowHandle w) override { return At(w) ? At(w)->pid : 0; }
  // Lists hidden windows too, in ascending handle order, so the launcher (1) comes before the
  // clients (0x100 and up).
  std::vector<qlm::WindowHandle> TopLevelWindows() override {
    std::vector<qlm::WindowHandle> list;
    for (const auto& entry : windows) list.push_back(entry.first);
    return list;
  }
  bool IsVisible(qlm::WindowHandle w) override { return At(w) && At(w)->visible; }
  qlm::WindowHandle Owner(qlm::WindowHandle w) override { return At(w) ? At(w)->owner : 0; }
  bool HasCaption(qlm::WindowHandle w) override { return At(w) && At(w)->frame; }
  // The client area is the whole rect: a frame takes no room here, so removing it does not change
  // the size.
  bool ClientSize(qlm::WindowHandle w, std::int32_t& width, std::int32_t& height) override {
    if (!At(w)) return false;
    width = At(w)->rect.width;
    height = At(w)->rect.height;
    return true;
  }
  // Takes effect before it returns, so an IsVisible call right after it already sees the change.
  void HideAsync(qlm::WindowHandle w) override {
    if (At(w)) At(w)->visible = false;
  }
  bool Rect(qlm::WindowHandle w, qlm::ScreenRect& rect) override {
    if (!At(w)) return false;
    rect = At(w)->rect;
    return true;
  }
  bool HasFrame(qlm::WindowHandle w) override { return At(w) && At(w)->frame; }
  void RemoveFrame(qlm::WindowHandle w) override {
    if (At(w)) At(w)->frame = false;
  }
  void ApplyFrameChange(qlm::WindowHandle) override {}
  void SetOwner(qlm::WindowHandle w, qlm::WindowHandle owner) override {
    if (At(w)) At(w)->owner = owner;
  }
  bool Responds(qlm::WindowHandle w) override { return At(w) != nullptr; }
  // The rect is stored in either case, but show only ever turns visibility on: with false, a
  // hidden window stays hidden and a visible one stays visible.
  void PlaceAsync(qlm::WindowHandle w, const qlm::ScreenRect& rect, bool show) override {
    if (!At(w)) return;
    At(w)->rect = rect;
    if (show) At(w)->visible = true;
  }
  void Activate(qlm::WindowHandle) override {}
  bool IsMinimised(qlm::WindowHandle) override { return false; }
  void Minimise(qlm::WindowHandle) override {}
  void Restore(qlm::WindowHandle) override {}
  bool WorkArea(qlm::WindowHandle, qlm::ScreenRect& area) override {
    area = {0, 0, 1920, 1080};
    return true;
  }
  qlm::ScreenRect Screen() override { return {0, 0, 1920, 1080}; }
  bool CursorPosition(std::int32_t& x, std::int32_t& y) override {
    // With the launcher at {300, 150, 1000, 700}, this point lies 200 to the right of and 250
    // below its top left corner.
    x = 500;  // over the rail: the pointer rule does its whole work
    y = 400;
    return true;
  }
  // A fixed answer: earlier ShowCursor calls do not change it, so the manager meets the same
  // cursor state on every tick.
  bool CursorState(bool& showing, bool& hasShape) override {
    showing = hasShape = true;
    return true;
  }
  int ShowCursor(bool show) override { return show ? 1 : 0; }
  void SetArrowCursor() override {}
};

// Starts the clients with whatever SetOptions stored last. On failure the state is already marked
// as skipped, so the caller only has to leave the measurement out.
bool StartThree(benchmark::State& state, qlm::GameClientManager& manager) {
  for (int i = 0; i < 3; ++i) {
    if (!manager.StartClient(DevClient(), "Updater", qlm::LauncherDirectory())) {
      state.SkipWithError("qlm-devclient did not start");
      return false;
    }
  }
  return true;
}

// Expects clients that are already started and, where wanted, hosted: what ran before the call is
// not timed. It keeps its own wall clock because the budget share is computed here from the mean
// time of a tick.
void Measure(benchmark::State& state, qlm::GameClientManager& manager) {
  const auto start = std::chrono::steady_clock::now();
  std::int64_t ticks = 0;
  for (auto _ : state) {
    manager.Tick();
    ++ticks;
  }
  const double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  state.counters["clients"] = static_cast<double>(manager.RunningCount());
  // 500 is the budget of 0.5 ms in microseconds. For example, 1000 ticks in 100,000 us are 100 us
  // each, which gives 0.2. Without any tick the share is 0, which avoids a division by zero.
  state.counters["of_budget"] = ticks ? us / static_cast<double>(ticks) / 500.0 : 0.0;
}

void BM_TickThreeClients(benchmark::State& state) {
  SetOptions("--no-window");
  qlm::GameClientManager manager;
  if (!manager.Attach(0)) {
    state.SkipWithError("no job");
    return;
  }
  if (!StartThree(state, manager)) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the records appear
  Measure(state, manager);
  manager.Shutdown();
}
BENCHMARK(BM_TickThreeClients)->Unit(benchmark::kMicrosecond);

void BM_TickThreeHostedClients(benchmark::State& state) {
  SetOptions("--no-window --windowed 1 --width 1024 --height 768");
  auto owned = std::make_unique<StillDesktop>();
  // Moving the unique_ptr into the manager hands over ownership but leaves the object where it is,
  // so this reference still works below, when the client windows are added.
  StillDesktop& desktop = *owned;
  constexpr qlm::WindowHandle kLauncher = 1;
  desktop.windows[kLauncher] = {qlm::CurrentProcessId(), {300, 150, 1000, 700}, true, false, 0};
  qlm::GameClientManager manager({}, std::move(owned));
  if (!manager.Attach(kLauncher)) {
    state.SkipWithError("no job");
    return;
  }
  if (!StartThree(state, manager)) return;
  // Starts well above kLauncher, so no client window can overwrite the launcher's entry.
  qlm::WindowHandle next = 0x100;
  // The clients run with --no-window, so each gets a scripted window here that carries its real
  // process id. This has to wait until they are started, as the ids are not known earlier.
  for (const auto& client : manager.ListClients())
    desktop.windows[next++] = {client.processId, {0, 0, 1024, 768}, true, true, 0};
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (int i = 0; i < 3; ++i) manager.Tick();  // found, restyled, fitted and shown
  // Without this check the loop could time ticks that host nothing and report them as hosted ones.
  if (!manager.HostedWindowReady()) {
    state.SkipWithError("the current client was not hosted");
    return;
  }
  Measure(state, manager);
  manager.Shutdown();
}
BENCHMARK(BM_TickThreeHostedClients)->Unit(benchmark::kMicrosecond);

void BM_TickThreeHostedClientsOnDisplay(benchmark::State& state) {
#ifndef _WIN32
  const char* display = std::getenv("DISPLAY");
  // A DISPLAY that is set but empty counts as missing too.
  if (!display || !*display) {
    state.SkipWithError("no DISPLAY");
    return;
  }
#endif
  auto look = qlm::SystemWindows();
  SetOptions("--window --record-version 0 --windowed 1 --width 900 --height 650");
  qlm::ChildProcess standIn;
  std::uint32_t error = 0;
  if (!qlm::StartProcess(DevClient(), "Updater", qlm::LauncherDirectory(), nullptr, standIn, error)) {
    state.SkipWithError("no stand-in launcher");
    return;
  }
  qlm::WindowHandle launcher = 0;
  for (int i = 0; i < 500 && !launcher; ++i) {
    for (const auto window : look->TopLevelWindows())
      if (look->ProcessOf(window) == standIn.Id() && look->IsVisible(window)) launcher = window;
    if (!launcher) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  qlm::GameClientManager manager;
  // The test for 0 comes first because Attach(0) is how BM_TickThreeClients runs without a
  // launcher window; here that would measure the wrong case.
  if (!launcher || !manager.Attach(launcher)) {
    state.SkipWithError("no stand-in launcher window");
    standIn.Terminate(0);
    return;
  }
  SetOptions("--window --windowed 1 --width 800 --height 500");
  if (StartThree(state, manager)) {
    // Hosting advances only through Tick, so the wait has to call it. These ticks run before
    // Measure and are not counted.
    for (int i = 0; i < 500 && !manager.HostedWindowReady(); ++i) {
      manager.Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (manager.HostedWindowReady())
      Measure(state, manager);
    else
      state.SkipWithError("the current client was not hosted");
  }
  manager.Shutdown();
  standIn.Terminate(0);
  standIn.Wait(5000);
}
BENCHMARK(BM_TickThreeHostedClientsOnDisplay)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
