// Shared pieces of the game-client tests: the development client built beside the tests,
// its options through the environment, a clock the tests move, and a scripted desktop.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game/game_client_manager.h"
#include "platform/fs.h"
#include "platform/other_windows.h"

namespace qlm::test {

#ifdef _WIN32
inline constexpr const char* kExeSuffix = ".exe";
#else
inline constexpr const char* kExeSuffix = "";
#endif

// The development client relative to the test program's folder, as a startFile names it.
inline std::string DevClientStartFile() {
  return std::string("../tools/qlm-devclient/qlm-devclient") + kExeSuffix;
}
inline std::string DevClientPath() {
  return LauncherPath(DevClientStartFile());
}

inline void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  if (value.empty())
    unsetenv(name);
  else
    setenv(name, value.c_str(), 1);
#endif
}

// Options for every development client started while it lives; the previous ones come back
// afterwards. The clients show no window unless the options ask for one with --window, so
// that a scripted desktop is the only one a test sees.
class DevClientOptions {
 public:
  explicit DevClientOptions(const std::string& options) {
    if (const char* before = std::getenv("QLM_DEVCLIENT_ARGS")) previous_ = before;
    const bool window = (" " + options + " ").find(" --window ") != std::string::npos;
    SetEnv("QLM_DEVCLIENT_ARGS", window ? options : "--no-window " + options);
  }
  ~DevClientOptions() { SetEnv("QLM_DEVCLIENT_ARGS", previous_); }
  DevClientOptions(const DevClientOptions&) = delete;
  DevClientOptions& operator=(const DevClientOptions&) = delete;

 private:
  std::string previous_;
};

struct TestClock {
  std::shared_ptr<std::atomic<std::uint64_t>> now = std::make_shared<std::atomic<std::uint64_t>>(1000000);
  std::function<std::uint64_t()> Function() const {
    auto shared = now;
    return [shared] { return shared->load(); };
  }
  void Advance(std::uint64_t ms) { *now += ms; }
};

// A desktop of other programs' windows that the test arranges, the launcher's window among
// them. It keeps what the manager did to each window, so a test can check the outcome.
class FakeWindows final : public OtherWindows {
 public:
  struct Window {
    std::uint32_t processId = 0;
    bool visible = true;
    WindowHandle owner = 0;
    bool caption = true;
    std::int32_t width = 800;
    std::int32_t height = 600;
    bool hidden = false;  // set by HideAsync
    bool frame = true;    // frame styles present
    bool responds = true;
    bool minimised = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    int hides = 0, shows = 0, activations = 0, restyles = 0, minimises = 0, restores = 0, placements = 0;
  };

  void Add(WindowHandle handle, Window window) {
    std::lock_guard<std::mutex> lock(mutex_);
    order_.push_back(handle);
    windows_[handle] = window;
  }
  void Remove(WindowHandle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    windows_.erase(handle);
    std::erase(order_, handle);
  }
  bool WasHidden(WindowHandle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    return windows_.count(handle) && windows_[handle].hidden;
  }
  // A copy of the window as it stands; a default one when there is no such window.
  Window Get(WindowHandle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(handle);
    return it == windows_.end() ? Window{} : it->second;
  }
  void Change(WindowHandle handle, const std::function<void(Window&)>& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(handle);
    if (it != windows_.end()) change(it->second);
  }
  ScreenRect RectOf(WindowHandle handle) {
    const Window window = Get(handle);
    return {window.x, window.y, window.width, window.height};
  }

  ScreenRect workArea{0, 0, 1920, 1080};
  bool workAreaKnown = true;
  ScreenRect screen{0, 0, 1920, 1080};
  std::int32_t cursorX = -1, cursorY = -1;
  bool cursorShape = true;
  int cursorCount = 0;  // the system's display count
  int arrowCursors = 0;

  bool Exists(WindowHandle window) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return windows_.count(window) != 0;
  }
  std::uint32_t ProcessOf(WindowHandle window) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(window);
    return it == windows_.end() ? 0 : it->second.processId;
  }
  std::vector<WindowHandle> TopLevelWindows() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return order_;
  }
  bool IsVisible(WindowHandle window) override {
    return With(window, false, [](Window& w) { return w.visible; });
  }
  WindowHandle Owner(WindowHandle window) override {
    return With(window, WindowHandle{0}, [](Window& w) { return w.owner; });
  }
  bool HasCaption(WindowHandle window) override {
    return With(window, false, [](Window& w) { return w.caption; });
  }
  bool ClientSize(WindowHandle window, std::int32_t& width, std::int32_t& height) override {
    return With(window, false, [&](Window& w) {
      width = w.width;
      height = w.height;
      return true;
    });
  }
  void HideAsync(WindowHandle window) override {
    With(window, false, [](Window& w) {
      w.visible = false;
      w.hidden = true;
      ++w.hides;
      return true;
    });
  }
  bool Rect(WindowHandle window, ScreenRect& rect) override {
    return With(window, false, [&](Window& w) {
      rect = {w.x, w.y, w.width, w.height};
      return true;
    });
  }
  bool HasFrame(WindowHandle window) override {
    return With(window, false, [](Window& w) { return w.frame; });
  }
  void RemoveFrame(WindowHandle window) override {
    With(window, false, [](Window& w) {
      w.frame = false;
      w.caption = false;
      ++w.restyles;
      return true;
    });
  }
  void ApplyFrameChange(WindowHandle) override {}
  void SetOwner(WindowHandle window, WindowHandle owner) override {
    With(window, false, [&](Window& w) {
      w.owner = owner;
      return true;
    });
  }
  bool Responds(WindowHandle window) override {
    return With(window, false, [](Window& w) { return w.responds; });
  }
  void PlaceAsync(WindowHandle window, const ScreenRect& rect, bool show) override {
    With(window, false, [&](Window& w) {
      w.x = rect.x;
      w.y = rect.y;
      w.width = rect.width;
      w.height = rect.height;
      ++w.placements;
      if (show) {
        w.visible = true;
        ++w.shows;
      }
      return true;
    });
  }
  void Activate(WindowHandle window) override {
    With(window, false, [](Window& w) {
      ++w.activations;
      return true;
    });
  }
  bool IsMinimised(WindowHandle window) override {
    return With(window, false, [](Window& w) { return w.minimised; });
  }
  void Minimise(WindowHandle window) override {
    With(window, false, [](Window& w) {
      w.minimised = true;
      ++w.minimises;
      return true;
    });
  }
  void Restore(WindowHandle window) override {
    With(window, false, [](Window& w) {
      w.minimised = false;
      w.visible = true;
      ++w.restores;
      return true;
    });
  }
  bool WorkArea(WindowHandle, ScreenRect& area) override {
    area = workArea;
    return workAreaKnown;
  }
  ScreenRect Screen() override { return screen; }
  bool CursorPosition(std::int32_t& x, std::int32_t& y) override {
    x = cursorX;
    y = cursorY;
    return true;
  }
  bool CursorState(bool& showing, bool& hasShape) override {
    showing = cursorCount >= 0;
    hasShape = cursorShape;
    return true;
  }
  int ShowCursor(bool show) override {
    cursorCount += show ? 1 : -1;
    return cursorCount;
  }
  void SetArrowCursor() override {
    cursorShape = true;
    ++arrowCursors;
  }

 private:
  template <typename T, typename F>
  T With(WindowHandle window, T missing, F&& use) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(window);
    return it == windows_.end() ? missing : use(it->second);
  }

  std::mutex mutex_;
  std::map<WindowHandle, Window> windows_;
  std::vector<WindowHandle> order_;
};

// Polls until the condition holds, running step (such as a manager's Tick) between looks;
// false after a generous limit, so that a broken build fails instead of hanging.
inline bool WaitUntil(const std::function<bool()>& condition, const std::function<void()>& step = {},
                      int limitMs = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    if (step) step();
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace qlm::test
