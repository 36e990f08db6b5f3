// One update run on a worker thread: the archive patcher first, and the manifest updater with
// its sealed patch state only when the server publishes no archive list. Progress and outcome
// go to the UpdateStatus the caller provides (the application state).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "update/client_patcher.h"
#include "update/manifest_updater.h"
#include "update/signed_metadata.h"
#include "update/update_status.h"

namespace qlm {

class Lang;

struct UpdateRunOptions {
  std::string baseUrl;
  // Empty: the folder and the path of the running executable.
  std::string clientDir;
  std::string launcherPath;
  // Status texts are looked up here; without one the keys themselves are shown.
  const Lang* lang = nullptr;
  UpdateTrust trust = UpdateTrust::FromProfile();
  // Bandwidth cap of the run's downloads, bytes per second; 0: none.
  std::uint64_t maxBytesPerSecond = 0;
  // Called on the worker after every change of the status text, with the text and progress
  // just published (the headless tool prints them).
  std::function<void(const std::string&, std::int32_t)> onStatus;
  // Called on the worker after the update state was set, at the very end of a run.
  std::function<void()> onFinished;
};

// Owns the worker thread of the runs it starts. A run reports its end (onFinished) before
// its thread has ended: the thread still releases the run's options and the libraries'
// per-thread state after that. So whoever owns what a run uses, and the process's exit, waits
// for the thread itself: Wait, or the destructor.
class UpdateRunner {
 public:
  UpdateRunner() = default;
  UpdateRunner(const UpdateRunner&) = delete;
  UpdateRunner& operator=(const UpdateRunner&) = delete;
  ~UpdateRunner() { Wait(); }

  // Starts a run on the worker unless one is running on status; returns at once. False when
  // a run was already going (nothing is started). Not from a hook of the run.
  bool Start(UpdateStatus& status, UpdateRunOptions options);
  // Returns once the thread of the last run started has ended; at once when there is none.
  void Wait();
  // Waits at most `bound` for the run on status to end, then for its thread. True when it
  // ended; false when it still goes on, and its thread is then left to run on its own (the
  // caller is about to exit and must not be held by a download of many minutes).
  bool WaitAtMost(const UpdateStatus& status, std::chrono::milliseconds bound);

 private:
  std::mutex mutex_;
  std::thread worker_;  // under mutex_
};

// The worker's body, run on the calling thread (UpdateRunner's worker and the headless tool).
// status.updateRunning must already be set; it is cleared at the end.
void RunUpdateWorker(UpdateStatus& status, const UpdateRunOptions& options);

// The status texts of the two progress handlers.
std::string ArchiveStatusText(const zippatch::UpdateProgress& progress, const Lang* lang);
// unchanged is set (and the text empty) for the stages that keep the current text.
std::string ManifestStatusText(const UpdateProgress& progress, const std::string& listUrl, const Lang* lang,
                               bool& unchanged);

}  // namespace qlm
