// The launcher's session with its service: a worker thread that connects, identifies the
// machine, authenticates, switches the link to the session cipher, fetches the configuration
// and then polls every 100 ms (a ping every 2 s with the running clients and the watchdog's
// events, rankings and language texts on request, reloads, kicks and bans). A session that
// ends for any reason is followed by a new one after a short randomised pause (60 s after a
// ban). What the worker learns is published here for the UI thread: flags and counters as
// atomics, lists and texts under one mutex that is only held to copy or swap them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/agent_instance.h"
#include "net/launcher_config.h"

namespace qlm {

class ServiceConnection;
class TcpSocket;

struct SessionSettings {
  std::string host = "127.0.0.1";
  std::uint16_t port = 43120;
  std::string account = "Player";
  std::string hwid;
  std::string cpuid;
  std::string country;  // ISO 3166-1 alpha-2, or empty when unknown
  std::string ver = "1.0.0";
  std::string secret;  // key of the authentication proof
};

// The settings a player's launcher starts with: the profile's service host and secret and
// this machine's identity. The premium pack may still replace the host.
SessionSettings MachineSessionSettings();

struct RankEntry {
  std::string name;              // "n"
  std::int32_t classIndex = 0;   // "c": 1 to 7 (dk, dw, elf, mg, dl, sum, rf), else no class
  std::int32_t level = 0;        // "l"
  std::int32_t resets = 0;       // "r"
  std::int32_t grandResets = 0;  // "m"
  std::int32_t classCode = -1;   // "k": the game's own class number, -1 when absent
};

struct LanguageReply {
  std::string code;         // the requested language code
  std::string stringsJson;  // compact JSON text of the "strings" object; empty when there was none
};

struct BanDetails {
  std::string reason;
  std::int64_t until = 0;  // seconds since 1970-01-01 UTC; 0 or less is permanent
};

// Called on the worker thread; they do their own locking.
using InstancesProvider = std::function<std::vector<AgentInstance>()>;
using EventsProvider = std::function<std::vector<std::string>()>;
// A monotonic clock in milliseconds. Tests replace it to move time on without waiting.
using SessionClock = std::function<std::int64_t()>;

class LauncherSession {
 public:
  static constexpr int kConnectTimeoutMs = 3000;
  static constexpr int kPollMs = 100;
  static constexpr std::int64_t kPingIntervalMs = 2000;
  static constexpr std::int64_t kRanksIntervalMs = 60000;
  static constexpr int kBannedPauseSteps = 600;  // of kPollMs each: 60 s

  LauncherSession();
  ~LauncherSession();  // stops the worker
  LauncherSession(const LauncherSession&) = delete;
  LauncherSession& operator=(const LauncherSession&) = delete;

  // Installed before Start; not changed while the worker runs.
  void SetEventsProvider(EventsProvider provider);
  void SetClock(SessionClock clock);
  // Longest silence within a wait for a reply (see FramedConnection); a time-out ends the session.
  void SetReceiveTimeout(int timeoutMs);

  // Copies the settings and the provider and starts the worker. False when it already runs or
  // the thread cannot be started.
  bool Start(const SessionSettings& settings, InstancesProvider instances);
  // Clears running and waits for the worker: at once between exchanges, at most the receive
  // bound (or the connect time-out) when one is in flight.
  void Stop();

  // Published flags and counters.
  bool Running() const { return running_.load(); }
  bool Connected() const { return connected_.load(); }
  bool Online() const { return online_.load(); }
  std::int32_t LatencyMs() const { return latencyMs_.load(); }
  std::int32_t ConfigVersion() const { return configVersion_.load(); }
  std::int32_t RanksVersion() const { return ranksVersion_.load(); }
  bool Banned() const { return banned_.load(); }
  bool Kicked() const { return kicked_.load(); }
  bool PlayAllowed() const { return playAllowed_.load(); }

  // Copies under the lock.
  bool ConfigReceived() const;
  LauncherConfig CopyConfig() const;
  std::vector<RankEntry> CopyRanks() const;
  std::vector<std::int32_t> CopyServerStates() const;
  BanDetails CopyBan() const;

  // True once per kick: clears the flag and hands out its reason.
  bool TakeKick(std::string& reason);
  // Asks for the rankings; the worker sends at most one request a minute.
  void RequestRanks();
  // Queues a language code; its texts arrive through TakeLanguageReplies.
  void RequestLanguage(std::string code);
  std::vector<LanguageReply> TakeLanguageReplies();

 private:
  void WorkerMain();
  // One session from connect to its end; true when it reached the main loop.
  bool RunSession();
  bool Handshake(ServiceConnection& connection);
  bool Configure(ServiceConnection& connection);
  void MainLoop(ServiceConnection& connection);
  // One request and its reply; false when either fails.
  static bool Exchange(ServiceConnection& connection, const JsonValue& request, JsonValue& reply);
  // Replaces the configuration after a "cfg" reply; false (nothing changed) for other replies.
  bool StoreConfig(const JsonValue& reply);
  bool Ping(ServiceConnection& connection, bool& ended);
  std::int64_t Now() const;
  // Sleeps until the clock reaches deadline, checking every poll and waking at once on Stop.
  void SleepUntil(std::int64_t deadline);

  // Record a ban or kick: the text first, then the flag, so whoever sees the flag finds it.
  void RecordBan(const BanDetails& ban);
  void RecordKick(const std::string& reason);

  // Fixed while the worker runs.
  SessionSettings settings_;
  InstancesProvider instances_;
  EventsProvider events_;
  SessionClock clock_;
  int receiveTimeoutMs_;

  std::thread thread_;
  std::mutex wakeMutex_;
  std::condition_variable wake_;
  // The socket of the session under way, so that Stop can end a wait on a service that has
  // stopped answering instead of sitting out the receive bound.
  std::mutex liveMutex_;
  TcpSocket* liveSocket_ = nullptr;

  std::atomic<bool> running_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> online_{false};
  std::atomic<std::int32_t> latencyMs_{-1};
  std::atomic<std::int32_t> configVersion_{0};
  std::atomic<bool> ranksRequested_{false};
  std::atomic<std::int32_t> ranksVersion_{0};
  std::atomic<bool> banned_{false};
  std::atomic<bool> kicked_{false};
  std::atomic<bool> playAllowed_{true};

  // Worker-only: when the last rankings request went out; it outlives each session.
  bool ranksAskedBefore_ = false;
  std::int64_t lastRanksAt_ = 0;

  mutable std::mutex lock_;
  bool configReceived_ = false;
  LauncherConfig config_;
  std::vector<RankEntry> ranks_;
  std::vector<std::int32_t> serverStates_;
  std::deque<std::string> languageRequests_;
  std::vector<LanguageReply> languageReplies_;
  std::string banReason_;
  std::int64_t banUntil_ = 0;
  std::string kickReason_;
};

}  // namespace qlm
