/*
 * Starts and stops the session's worker thread and carries data between it and the UI thread.
 * Setters work only while no thread is held, which lets the worker use the settings, providers and
 * clock without a lock. The Record methods publish a text under lock_ and then raise an atomic
 * flag; the Copy and Take methods hand out copies under the same mutex. Requests travel the other
 * way, as a flag for rankings and a queue for languages. Stop must join the worker before Start
 * can succeed again.
 */
#include "net/launcher_session.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "core/log.h"
#include "net/machine_identity.h"
#include "net/service_connection.h"
#include "platform/socket.h"
#include "qlm/profile.h"

namespace qlm {

SessionSettings MachineSessionSettings() {
  SessionSettings settings;
  settings.host = profile::kDefaultServiceHost;
  settings.hwid = MachineHwid();
  settings.cpuid = MachineCpuid();
  settings.country = MachineCountry();
  settings.secret = profile::kAuthSecret;
  return settings;
}

LauncherSession::LauncherSession()
    : clock_([] { return SteadyMilliseconds(); }),
      receiveTimeoutMs_(FramedConnection::kDefaultReceiveTimeoutMs) {}

LauncherSession::~LauncherSession() {
  Stop();
}

void LauncherSession::SetEventsProvider(EventsProvider provider) {
  // The thread stays joinable until Stop has joined it, even if its function has already returned.
  if (!thread_.joinable()) events_ = std::move(provider);
}

void LauncherSession::SetClock(SessionClock clock) {
  // An empty clock is ignored because Now calls clock_ without checking it.
  if (!thread_.joinable() && clock) clock_ = std::move(clock);
}

void LauncherSession::SetReceiveTimeout(int timeoutMs) {
  if (!thread_.joinable()) receiveTimeoutMs_ = timeoutMs;
}

bool LauncherSession::Start(const SessionSettings& settings, InstancesProvider instances) {
  if (thread_.joinable()) return false;
  settings_ = settings;
  instances_ = std::move(instances);
  // Set before the thread exists: a worker that still saw false would have its sleeps return at
  // once.
  running_.store(true);
  try {
    thread_ = std::thread(&LauncherSession::WorkerMain, this);
  } catch (const std::system_error&) {
    // Undone so that Running does not report a worker that was never created.
    running_.store(false);
    return false;
  }
  return true;
}

void LauncherSession::Stop() {
  {
    // Under the wake mutex, so a worker about to sleep cannot miss the change.
    std::lock_guard<std::mutex> guard(wakeMutex_);
    running_.store(false);
  }
  wake_.notify_all();
  {
    std::lock_guard<std::mutex> guard(liveMutex_);
    // Comes after running_ is cleared, so a worker thrown out of a wait finds that it should end.
    // The mutex is released before the join, which could otherwise block a worker that needs it.
    if (liveSocket_) liveSocket_->ShutdownBoth();
  }
  // After an earlier Stop there is nothing left to join, so the destructor may call it again.
  if (thread_.joinable()) thread_.join();
}

std::int64_t LauncherSession::Now() const {
  return clock_();
}

void LauncherSession::SleepUntil(std::int64_t deadline) {
  std::unique_lock<std::mutex> guard(wakeMutex_);
  while (running_.load()) {
    const std::int64_t left = deadline - Now();
    if (left <= 0) return;
    // Never longer than one poll: a replaced clock may jump ahead meanwhile.
    const std::int64_t wait = left < kPollMs ? left : kPollMs;
    // With 250 ms left and a steady clock the waits are about 100, 100 and 50 ms. The predicate
    // ends the wait early only on Stop; the outer loop then reads the clock again.
    wake_.wait_for(guard, std::chrono::milliseconds(wait), [this] { return !running_.load(); });
  }
}

void LauncherSession::RecordBan(const BanDetails& ban) {
  LogWarning("session: banned until " + std::to_string(ban.until) + ": " + ban.reason);
  {
    std::lock_guard<std::mutex> guard(lock_);
    banReason_ = ban.reason;
    banUntil_ = ban.until;
  }
  banned_.store(true);
}

void LauncherSession::RecordKick(const std::string& reason) {
  LogWarning("session: kicked: " + reason);
  {
    std::lock_guard<std::mutex> guard(lock_);
    kickReason_ = reason;
  }
  kicked_.store(true);
}

bool LauncherSession::ConfigReceived() const {
  std::lock_guard<std::mutex> guard(lock_);
  return configReceived_;
}

LauncherConfig LauncherSession::CopyConfig() const {
  std::lock_guard<std::mutex> guard(lock_);
  return config_;
}

std::vector<RankEntry> LauncherSession::CopyRanks() const {
  std::lock_guard<std::mutex> guard(lock_);
  return ranks_;
}

std::vector<std::int32_t> LauncherSession::CopyServerStates() const {
  std::lock_guard<std::mutex> guard(lock_);
  return serverStates_;
}

BanDetails LauncherSession::CopyBan() const {
  std::lock_guard<std::mutex> guard(lock_);
  // Both values are read under one lock, so a reason is never paired with the end time of another
  // ban.
  return BanDetails{banReason_, banUntil_};
}

bool LauncherSession::TakeKick(std::string& reason) {
  // Testing and clearing in one atomic step lets only one caller take a given raised flag. The
  // reason was stored before the flag was raised, so it is there to read.
  if (!kicked_.exchange(false)) return false;
  std::lock_guard<std::mutex> guard(lock_);
  reason = kickReason_;
  return true;
}

void LauncherSession::RequestRanks() {
  // Calls made before the worker clears the flag merge into one request.
  ranksRequested_.store(true);
}

void LauncherSession::RequestLanguage(std::string code) {
  std::lock_guard<std::mutex> guard(lock_);
  languageRequests_.push_back(std::move(code));
}

std::vector<LanguageReply> LauncherSession::TakeLanguageReplies() {
  std::vector<LanguageReply> replies;
  std::lock_guard<std::mutex> guard(lock_);
  // Swapping with an empty list hands each reply out once and holds the lock only briefly.
  replies.swap(languageReplies_);
  return replies;
}

}  // namespace qlm
