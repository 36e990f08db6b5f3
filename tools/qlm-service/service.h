// The development launcher service: what it serves, whom it serves, and its operator's
// commands. One thread per launcher connection; everything shared lives in ServiceState
// under one mutex that is never held across a network exchange.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "net/agent_instance.h"
#include "platform/socket.h"

namespace qlm::service {

enum class HandshakeMode { Challenge, Key };

// A deliberate misbehaviour at one step of a session, for the launcher's tests.
struct Fault {
  enum class Kind {
    Close,       // close instead of replying
    Silent,      // never reply, keep the connection open
    Garbage,     // a frame that is no JSON text (sealed when the link is enciphered)
    BadTag,      // the right reply with one tag bit flipped
    Unexpected,  // a reply of a type that does not answer the request
    Short,       // a length prefix promising more bytes than follow, then close
    Delay,       // the right reply after delayMs
    Key40,       // "ready" to "hello" with a 40-digit key
    KeyOdd,      // ... with an odd number of digits
    KeyNonHex,   // ... with a non-hex text
  };
  std::string step;  // the request it answers: hello, auth, getcfg, ping, getranks, getlang
  Kind kind = Kind::Close;
  int delayMs = 0;
  std::shared_ptr<std::atomic<int>> remaining;  // how many more times it fires
};

// "STEP:KIND[:COUNT]"; false on anything else.
bool ParseFault(const std::string& text, Fault& fault);

struct ServiceOptions {
  std::string listenHost = "127.0.0.1";
  std::uint16_t listenPort = 43120;
  bool control = true;
  std::string controlHost = "127.0.0.1";
  std::uint16_t controlPort = 43121;
  HandshakeMode handshake = HandshakeMode::Challenge;
  std::string configFile;
  std::string rankingsFile;
  std::string langDir;
  std::vector<Fault> faults;
  bool verbose = false;  // a log line for every ping, not only for changes
  int maxSessions = 8192;
  int idleTimeoutMs = 30000;      // launchers ping every 2 s; a silent one is gone
  int trickleBytesPerSecond = 0;  // above 0: every reply leaves at this rate, as on a slow line
  std::string stateFile;          // bans and the play switch, kept across restarts
  std::string rankingsCommand;    // run through the shell; its standard output is the rankings
  int rankingsCommandIntervalMs = 60000;
};

// One connected launcher as the operator sees it.
struct SessionRecord {
  int id = 0;
  std::string peer;
  std::string phase = "connected";
  std::string hwid, cpuid, account, country, ver;
  int rttMs = -1;  // the last handshake or reload round trip
  std::uint64_t pings = 0;
  std::vector<AgentInstance> instances;
  std::deque<std::string> events;  // the latest few
  // Delivered with the next ping.
  bool reloadPending = false;
  bool kickPending = false;
  std::string kickReason;
};

struct Ban {
  std::string reason;
  std::int64_t until = 0;  // seconds since 1970 UTC; 0 or less: permanent
};

// What the service hands out; replaced as a whole by a reload.
struct Content {
  JsonValue config = JsonValue::MakeObject();
  JsonValue ranks = JsonValue::MakeArray();
  std::map<std::string, JsonValue> languages;  // code -> strings object
  std::size_t serverCount = 0;
};

// Reads the files named in options; error is "what: detail" on failure.
bool LoadContent(const ServiceOptions& options, Content& content, std::string& error);

// Rankings from JSON text: an array of rows, or an object whose "list" is one.
bool ParseRankings(const std::string& text, JsonValue& ranks, std::string& error);

// What the state file keeps: the bans by upper-case hwid and the play switch.
struct StoredState {
  std::map<std::string, Ban> bans;
  bool play = true;
};
// Parses a state file; false with a reason when it is damaged. Bans that ran out are dropped.
bool ParseState(const std::string& text, StoredState& state, std::string& error);
std::string FormatState(const StoredState& state);

class Logger {
 public:
  void Line(const std::string& text);

 private:
  std::mutex mutex_;
};

class ServiceState {
 public:
  ServiceState(ServiceOptions options, Content content);

  const ServiceOptions& Options() const { return options_; }
  Logger& Log() { return log_; }

  // Executes one operator command and returns its answer, one or more lines.
  std::vector<std::string> Execute(const std::string& line, bool& quit);

  // Starts from what the state file kept.
  void Restore(StoredState stored);
  // Writes the state file when there is one; false when it could not be written.
  bool SaveState();

  // For the accepting thread: a record for a new connection, or null when the service is at
  // its session limit. Counting and registering happen under one lock, so the limit is exact.
  std::shared_ptr<SessionRecord> TryRegister(const std::string& peer);
  void Unregister(int id);
  std::size_t SessionCount();
  bool FindBan(const std::string& hwid, Ban& ban);
  JsonValue Config();
  JsonValue Ranks();
  void SetRanks(JsonValue ranks);
  bool Language(const std::string& code, JsonValue& strings);
  bool PlayAllowed();
  JsonValue ServerStates();
  // A fault for this step when one is still due; the one that fires is counted down.
  bool TakeFault(const std::string& step, Fault& fault);

  // Guards every SessionRecord.
  std::mutex& Mutex() { return mutex_; }

  // The stop: asked for once (by "quit"), after which every wait below returns at once.
  void RequestStop();
  bool StopRequested();
  // Waits up to ms for the stop; true when it was asked for.
  bool WaitForStop(int ms);
  // An open connection, so that the stop can end the exchange it waits in: false once the
  // stop was asked for (the caller then closes it). Forget it before closing the socket, so
  // that the stop never reaches a descriptor the system has given to someone else.
  bool TrackSocket(SocketHandle handle, int& token);
  void ForgetSocket(int token);

 private:
  // The commands of Execute; words[0] is the command, line the whole text.
  std::vector<std::string> List();
  std::vector<std::string> Kick(const std::vector<std::string>& words, const std::string& line);
  std::vector<std::string> BanCommand(const std::vector<std::string>& words, const std::string& line);
  std::vector<std::string> Unban(const std::string& hwid);
  std::vector<std::string> Play(bool on);
  std::vector<std::string> Srv(const std::vector<std::string>& words);
  std::vector<std::string> Reload();

  ServiceOptions options_;
  Logger log_;
  std::mutex mutex_;
  Content content_;
  std::map<int, std::shared_ptr<SessionRecord>> sessions_;
  int nextId_ = 1;
  std::map<std::string, Ban> bans_;
  bool play_ = true;
  bool srvOverride_ = false;
  JsonValue srv_ = JsonValue::MakeArray();
  std::mutex saveMutex_;  // one writer at a time, each writing the newest state
  std::mutex stopMutex_;
  std::condition_variable stopChanged_;
  bool stop_ = false;
  std::map<int, SocketHandle> openSockets_;  // under stopMutex_
  int nextSocketToken_ = 1;
};

// The service's threads, each owned here and joined: one that ran on past the stop would run
// while the process ends and its statics are destroyed.
class OwnedThreads {
 public:
  OwnedThreads() = default;
  ~OwnedThreads() { JoinAll(); }
  OwnedThreads(const OwnedThreads&) = delete;
  OwnedThreads& operator=(const OwnedThreads&) = delete;

  // Runs work on a thread of its own; throws std::system_error when none is available.
  void Start(std::function<void()> work);
  // Joins the threads whose work has ended, so that a long run does not pile them up.
  void JoinFinished();
  // Joins every thread, those started meanwhile too.
  void JoinAll();
  std::size_t Count();

 private:
  struct Entry {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::mutex mutex_;
  std::list<std::shared_ptr<Entry>> entries_;
};

// Runs the service until "quit" (on standard input when readStandardInput, or on the control
// socket) and returns the process's exit code once every thread of it has ended. onListening
// hears the chosen ports before the first launcher is accepted.
int RunService(const ServiceOptions& options, bool readStandardInput,
               const std::function<void(std::uint16_t port, std::uint16_t controlPort)>& onListening = {});

// Serves one launcher connection, registered by TryRegister, until it ends.
void ServeLauncher(ServiceState& state, std::shared_ptr<SessionRecord> record, TcpSocket socket);

// Keep the rankings current: re-read the file when it changes, or run the command on its
// interval. Both run for the life of the process; a failed read keeps the rankings served.
void WatchRankingsFile(ServiceState& state, std::string path);
void RunRankingsCommand(ServiceState& state, std::string command, int intervalMs);
// Runs the command once; false with a reason when it failed or printed no rankings. A run is
// stopped after the interval, or after a minute when the interval is shorter.
bool RankingsFromCommand(const std::string& command, int intervalMs, JsonValue& ranks, std::string& error);

// Seconds since 1970-01-01 UTC.
std::int64_t UnixNow();

}  // namespace qlm::service
