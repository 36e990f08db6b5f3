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

// Options for every development client started while it lives.
class DevClientOptions {
 public:
  explicit DevClientOptions(const std::string& options) { SetEnv("QLM_DEVCLIENT_ARGS", options); }
  ~DevClientOptions() { SetEnv("QLM_DEVCLIENT_ARGS", ""); }
  DevClientOptions(const DevClientOptions&) = delete;
  DevClientOptions& operator=(const DevClientOptions&) = delete;
};

struct TestClock {
  std::shared_ptr<std::atomic<std::uint64_t>> now = std::make_shared<std::atomic<std::uint64_t>>(1000000);
  std::function<std::uint64_t()> Function() const {
    auto shared = now;
    return [shared] { return shared->load(); };
  }
  void Advance(std::uint64_t ms) { *now += ms; }
};

// A desktop of other programs' windows that the test arranges.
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
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(window);
    return it != windows_.end() && it->second.visible;
  }
  WindowHandle Owner(WindowHandle window) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(window);
    return it == windows_.end() ? 0 : it->second.owner;
  }
  bool HasCaption(WindowHandle window) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(window);
    return it != windows_.end() && it->second.caption;
  }
  bool ClientSize(WindowHandle window, std::int32_t& width, std::int32_t& height) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return false;
    width = it->second.width;
    height = it->second.height;
    return true;
  }
  void HideAsync(WindowHandle window) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    it->second.visible = false;
    it->second.hidden = true;
  }

 private:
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
