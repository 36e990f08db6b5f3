/*
 * Runs one update on a worker thread and turns its progress into status text. RunUpdateWorker
 * calls the archive patcher, and a NoManifest result sends it on to the manifest updater. The
 * callbacks of both store the permille in the shared UpdateStatus, then hand a text to the local
 * publish, which feeds the log, the hook and the status. UpdateRunner guards its thread handle
 * with a mutex, while the atomic updateRunning decides whether a run may start. The outcome is
 * stored before that flag is cleared, so whoever sees it down can read updateState.
 */
#include "update/orchestration.h"

#include <thread>

#include "core/lang.h"
#include "core/log.h"
#include "platform/fs.h"
#include "platform/patch_files.h"
#include "update/disk_space.h"

namespace qlm {

namespace {

std::string Translate(const Lang* lang, std::string_view key) { return lang ? lang->Translate(key) : std::string(key); }

// An error text as shown: the disk space shortage in the language, the others as they are.
std::string FailureText(const std::string& error, const Lang* lang) {
  if (!lang || !IsDiskSpaceText(error)) return "Update failed: " + error;
  // A lookup that gives back the key itself counts as a missing translation; the error is then
  // shown as it came instead of the bare key.
  const std::string pattern = lang->Translate(kNoSpaceKey);
  return "Update failed: " + (pattern == kNoSpaceKey ? error : LocalizeDiskSpaceText(error, pattern));
}

}  // namespace

// An empty file name selects the verifying text. With a null lang, file "a.zip" and installing
// set, the result is "patch.installing  a.zip".
std::string ArchiveStatusText(const zippatch::UpdateProgress& progress, const Lang* lang) {
  if (progress.file.empty()) return Translate(lang, "patch.verifying");
  return Translate(lang, progress.installing ? "patch.installing" : "patch.updating") + "  " + progress.file;
}

std::string ManifestStatusText(const UpdateProgress& progress, const std::string& listUrl, const Lang* lang,
                               bool& unchanged) {
  unchanged = false;
  switch (progress.stage) {
    case UpdateProgress::Downloading:
      return Translate(lang, "patch.updating") + "  " + progress.file;
    case UpdateProgress::Verifying:
      return Translate(lang, "patch.verifying");
    case UpdateProgress::NothingToDo:
      return Translate(lang, "patch.up_to_date");
    case UpdateProgress::Done:
      return Translate(lang, "patch.ready");
    case UpdateProgress::Error:
      // Its figures may hold "404" too ("404 MB free").
      if (IsDiskSpaceText(progress.message)) return FailureText(progress.message, lang);
      // The progress record has no field for a status code, so the number is looked for in the
      // message.
      if (progress.message.find("404") != std::string::npos)
        return "Update failed: " + listUrl + " not found (HTTP 404)";
      return "Update failed: " + progress.message;
    // Checking, ManifestLoaded and Applying end here: the caller publishes nothing and the last
    // text stays up.
    default:
      unchanged = true;
      return {};
  }
}

void RunUpdateWorker(UpdateStatus& status, const UpdateRunOptions& options) {
  const std::string launcherPath = options.launcherPath.empty() ? ExecutablePath() : options.launcherPath;
  // This builds on the launcher path resolved above: when only launcherPath is given, the folder
  // is that file's parent, not the running executable's.
  const std::string clientDir = options.clientDir.empty() ? ParentOf(launcherPath) : options.clientDir;
  const Lang* lang = options.lang;
  LogInfo("update: run started from " + options.baseUrl);
  std::string logged;  // the progress repeats a text many times; the log keeps each once
  // Callers store patchProgress first, because the hook receives the value loaded here. The move
  // into SetStatusText must stay last, since the log and the hook still read text.
  auto publish = [&](std::string text) {
    if (text != logged) LogInfo("update: " + text);
    logged = text;
    if (options.onStatus) options.onStatus(text, status.patchProgress.load());
    status.SetStatusText(std::move(text));
  };

  bool replaced = false;
  std::int32_t installed = 0;
  std::string error;
  const zippatch::UpdateResult result = zippatch::UpdateClient(
      options.baseUrl, clientDir, launcherPath,
      [&](zippatch::UpdateProgress p) {
        status.patchProgress = p.permille;
        publish(ArchiveStatusText(p, lang));
      },
      &replaced, &installed, &error, options.trust, options.maxBytesPerSecond);

  if (result == zippatch::UpdateResult::NoManifest) {
    const std::string listUrl = zippatch::JoinUrl(options.baseUrl, zippatch::kRemoteListName);
    const std::string statePath = clientDir + PathSeparator() + PatchState::kFileName;
    PatchState state;
    state.Load(statePath);  // missing or damaged: a state that knows nothing
    Updater updater;
    updater.installDir = clientDir;
    updater.stageDir = clientDir + PathSeparator() + zippatch::kStageFolderName;
    // The updater only borrows the state; both live on this stack frame, and Run returns before
    // either goes.
    updater.state = &state;
    updater.trust = options.trust;
    updater.maxBytesPerSecond = options.maxBytesPerSecond;
    // The null cancel flag means nothing can stop this run early. No text is published after the
    // call; the closing one comes from the callback's last report.
    const bool ok = updater.Run(
        options.baseUrl,
        [&](UpdateProgress p) {
          status.patchProgress = p.permille;
          bool unchanged = false;
          std::string text = ManifestStatusText(p, listUrl, lang, unchanged);
          if (!unchanged) publish(std::move(text));
        },
        nullptr);
    if (!ok) {
      state.ok = false;
      state.checkedAt = UnixNow();
    }
    // The state is saved after a failed run too, so hashes gathered before the failure need not be
    // computed again next time.
    state.Save(statePath);
    // Staged files that were applied, or failed, are never used again; only ".part" files
    // that a later download may continue stay.
    if (ok)
      RemoveDirectoryTree(updater.stageDir);
    else
      zippatch::PruneStage(updater.stageDir);
    status.updateState = ok ? UpdateStatus::kFinished : UpdateStatus::kFailed;
  } else {
    const bool failed = result == zippatch::UpdateResult::Failed;
    // Progress is in thousandths: 1000 is a full bar. It is set before publish, which passes it to
    // the hook.
    status.patchProgress = failed ? 0 : 1000;
    publish(failed ? FailureText(error, lang) : Translate(lang, "patch.up_to_date"));
    // A replaced launcher asks for a restart only if the whole run succeeded.
    if (replaced && !failed) status.restartRequested = true;
    status.updateState = failed ? UpdateStatus::kFailed : UpdateStatus::kFinished;
  }
  const bool failed = status.updateState.load() == UpdateStatus::kFailed;
  if (failed) LogWarning("update: run failed" + (error.empty() ? std::string() : ": " + error));
  else LogInfo(std::string("update: run finished") + (replaced ? "; the launcher was replaced" : ""));
  // From here another Start on the same runner gets past its check, but it joins this thread
  // first, so its run begins only after onFinished has returned.
  status.updateRunning = false;
  if (options.onFinished) options.onFinished();
}

bool UpdateRunner::Start(UpdateStatus& status, UpdateRunOptions options) {
  // The exchange tests and sets in one step, so of two simultaneous calls only one goes on. It
  // comes before the lock, so a refused call never waits for the mutex.
  if (status.updateRunning.exchange(true)) return false;
  status.updateState = UpdateStatus::kRunning;
  std::lock_guard<std::mutex> lock(mutex_);
  // The last run has cleared updateRunning already: its thread is only ending.
  if (worker_.joinable()) worker_.join();
  // The options are moved into the thread, which then owns them; status is held by reference and
  // must outlive the thread.
  worker_ = std::thread([&status, options = std::move(options)]() { RunUpdateWorker(status, options); });
  return true;
}

void UpdateRunner::Wait() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (worker_.joinable()) worker_.join();
}

bool UpdateRunner::WaitAtMost(const UpdateStatus& status, std::chrono::milliseconds bound) {
  // The steady clock keeps the bound independent of changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (status.updateRunning.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!worker_.joinable()) return true;
  // The flag is read again because the run may have ended since the loop gave up. Detaching leaves
  // worker_ not joinable, so the destructor's Wait does not block on the download; status must
  // stay alive for the detached thread.
  if (status.updateRunning.load()) {
    worker_.detach();
    return false;
  }
  // Past its end, the thread only releases what the run held.
  worker_.join();
  return true;
}

}  // namespace qlm
