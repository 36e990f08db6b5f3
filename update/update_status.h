// The state an update run publishes for the UI: the application state provides it, the update
// worker writes it and the frame loop reads it. Atomics for the numbers and flags; the status
// text under its own lock, which is held only to copy the text in or out.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace qlm {

struct UpdateStatus {
  enum State : std::int32_t { kIdle = 0, kRunning = 1, kFinished = 2, kFailed = 3 };

  std::atomic<bool> updateRunning{false};    // taken by exchange: one run at a time
  std::atomic<std::int32_t> updateState{kIdle};
  std::atomic<std::int32_t> patchProgress{1000};  // per mille
  std::atomic<bool> restartRequested{false};  // the launcher executable was replaced
  std::mutex statusLock;
  std::string statusText;

  void SetStatusText(std::string text) {
    std::lock_guard<std::mutex> lock(statusLock);
    statusText = std::move(text);
  }
  std::string StatusText() {
    std::lock_guard<std::mutex> lock(statusLock);
    return statusText;
  }
};

}  // namespace qlm
