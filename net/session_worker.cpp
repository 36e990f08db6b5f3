// The session worker: one session after another, with a randomised pause between them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "net/json_fields.h"
#include "net/launcher_session.h"
#include "net/random_bytes.h"
#include "net/service_connection.h"
#include "net/session_messages.h"
#include "platform/socket.h"

namespace qlm {

void LauncherSession::WorkerMain() {
  StartNetworking();  // a failure shows as failing connects, which are retried anyway
  while (running_.load()) {
    const bool reachedMainLoop = RunSession();
    connected_.store(false);
    if (online_.exchange(false)) LogInfo("session: offline");
    std::uint8_t r = 0;
    if (!RandomBytes(&r, 1)) r = 0;
    // A banned launcher waits a minute; otherwise 1.0-3.9 s after a session that ran and
    // 2.0-4.9 s after one that failed early, so many launchers do not return in step.
    const int steps = banned_.load() ? kBannedPauseSteps : (r % 30) + (reachedMainLoop ? 10 : 20);
    SleepUntil(Now() + static_cast<std::int64_t>(steps) * kPollMs);
  }
  connected_.store(false);
  online_.store(false);
}

bool LauncherSession::Exchange(ServiceConnection& connection, const JsonValue& request, JsonValue& reply) {
  return connection.SendMessage(request) && connection.ReceiveMessage(reply);
}

bool LauncherSession::RunSession() {
  ServiceConnection connection;
  if (!connection.Connect(settings_.host, settings_.port, kConnectTimeoutMs)) return false;
  connection.SetReceiveTimeout(receiveTimeoutMs_);
  // Stop ends the waits of this session through the socket; it must not find the socket
  // once it is being closed, so the registration ends first (declared after connection).
  struct Live {
    LauncherSession& session;
    Live(LauncherSession& s, TcpSocket& socket) : session(s) {
      std::lock_guard<std::mutex> guard(session.liveMutex_);
      session.liveSocket_ = &socket;
      if (!session.running_.load()) socket.ShutdownBoth();  // Stop came before this
    }
    ~Live() {
      std::lock_guard<std::mutex> guard(session.liveMutex_);
      session.liveSocket_ = nullptr;
    }
  } live(*this, connection.Socket());
  if (!Handshake(connection)) return false;
  if (!Configure(connection)) return false;
  MainLoop(connection);
  connected_.store(false);
  return true;  // live ends, then the connection closes
}

bool LauncherSession::Handshake(ServiceConnection& connection) {
  std::array<std::uint8_t, 32> random;
  RandomBytes(random);
  const std::string clientNonce = ClientNonce(random);

  JsonValue reply;
  if (!Exchange(connection, MakeHello(settings_, clientNonce), reply)) return false;
  SessionCipher::Key key{};
  const std::string type = MessageType(reply);
  if (type == "banned") {
    RecordBan(ReadBan(reply));
    return false;
  }
  if (type == "challenge") {
    const std::string serverNonce = StringMember(reply, "nonce");
    JsonValue answer;
    if (!Exchange(connection, MakeAuth(AuthMac(settings_.secret, serverNonce)), answer)) return false;
    const std::string answerType = MessageType(answer);
    if (answerType == "banned") {
      RecordBan(ReadBan(answer));
      return false;
    }
    if (answerType != "ready") return false;
    key = DeriveSessionKey(settings_.secret, clientNonce, serverNonce);
  } else if (type == "ready") {
    key = KeyFromReadyText(StringMember(reply, "key"));
  } else {
    return false;
  }
  connection.EnableCipher(key);
  key.fill(0);

  {
    std::lock_guard<std::mutex> guard(lock_);
    banReason_.clear();
    banUntil_ = 0;
  }
  banned_.store(false);
  connected_.store(true);
  return true;
}

bool LauncherSession::StoreConfig(const JsonValue& reply) {
  if (MessageType(reply) != "cfg") return false;
  // A fresh record each time: what the new configuration omits takes its default again.
  LauncherConfig scratch;
  scratch.Read(reply.Find("config"));
  std::lock_guard<std::mutex> guard(lock_);
  config_ = std::move(scratch);
  return true;
}

bool LauncherSession::Configure(ServiceConnection& connection) {
  JsonValue reply;
  if (!Exchange(connection, MakeRequest("getcfg"), reply)) return false;
  if (StoreConfig(reply)) {
    std::lock_guard<std::mutex> guard(lock_);
    configReceived_ = true;
  }
  // Counted whatever the reply, so the UI sees that the session came online.
  configVersion_.fetch_add(1);
  online_.store(true);
  LogInfo("session: online");
  return true;
}

bool LauncherSession::Ping(ServiceConnection& connection, bool& ended) {
  const std::int64_t started = Now();
  std::vector<AgentInstance> instances;
  if (instances_) instances = instances_();
  std::vector<std::string> events;
  if (events_) events = events_();

  JsonValue reply;
  if (!Exchange(connection, MakePing(instances, events), reply)) return false;
  const std::int64_t elapsed =
      std::clamp<std::int64_t>(Now() - started, 0, std::numeric_limits<std::int32_t>::max());
  const std::string type = MessageType(reply);
  if (type == "kick") {
    RecordKick(StringMember(reply, "reason"));
    ended = true;
  } else if (type == "banned") {
    RecordBan(ReadBan(reply));
    ended = true;
  } else if (type == "pong") {
    playAllowed_.store(BoolMember(reply, "play", true));
    std::vector<std::int32_t> states = ReadServerStates(reply);
    {
      std::lock_guard<std::mutex> guard(lock_);
      serverStates_.swap(states);
    }
  }
  // Published after what the reply carried: whoever sees this ping's latency sees its states.
  latencyMs_.store(static_cast<std::int32_t>(elapsed));
  if (type == "pong" && BoolMember(reply, "reload", false)) {
    JsonValue config;
    if (!Exchange(connection, MakeRequest("getcfg"), config)) return false;
    if (StoreConfig(config)) configVersion_.fetch_add(1);
  }
  return true;
}

void LauncherSession::MainLoop(ServiceConnection& connection) {
  bool pinged = false;
  std::int64_t lastPing = 0;
  while (running_.load()) {
    // One reading of the clock per pass: every decision of the pass sees the same time, so
    // what falls due together is done in its fixed order (the ping first).
    const std::int64_t now = Now();
    if (!pinged || now - lastPing >= kPingIntervalMs) {
      pinged = true;
      lastPing = now;
      bool ended = false;
      if (!Ping(connection, ended) || ended) return;
    }

    if (ranksRequested_.load() && (!ranksAskedBefore_ || now - lastRanksAt_ >= kRanksIntervalMs)) {
      ranksRequested_.store(false);
      ranksAskedBefore_ = true;
      lastRanksAt_ = now;
      JsonValue reply;
      if (!Exchange(connection, MakeRequest("getranks"), reply)) return;
      if (MessageType(reply) == "ranks") {
        std::vector<RankEntry> ranks = ReadRanks(reply);
        {
          std::lock_guard<std::mutex> guard(lock_);
          ranks_.swap(ranks);
        }
        ranksVersion_.fetch_add(1);
      }
    }

    for (;;) {
      std::string code;
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (languageRequests_.empty()) break;
        code = std::move(languageRequests_.front());
        languageRequests_.pop_front();
      }
      // A code whose exchange fails is not queued again; the UI asks once per version.
      JsonValue reply;
      if (!Exchange(connection, MakeLanguageRequest(code), reply)) return;
      if (MessageType(reply) == "lang") {
        LanguageReply language{std::move(code), ReadLanguageStrings(reply)};
        std::lock_guard<std::mutex> guard(lock_);
        languageReplies_.push_back(std::move(language));
      }
    }

    SleepUntil(now + kPollMs);
  }
}

}  // namespace qlm
