// The development launcher service: what it serves, whom it serves, and its operator's
// commands. One thread per launcher connection; everything shared lives in ServiceState
// under one mutex that is never held across a network exchange.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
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
  int maxSessions = 2048;
  int idleTimeoutMs = 30000;      // launchers ping every 2 s; a silent one is gone
  int trickleBytesPerSecond = 0;  // above 0: every reply leaves at this rate, as on a slow line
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

  // For the connection threads.
  std::shared_ptr<SessionRecord> Register(const std::string& peer);
  void Unregister(int id);
  std::size_t SessionCount();
  bool FindBan(const std::string& hwid, Ban& ban);
  JsonValue Config();
  JsonValue Ranks();
  bool Language(const std::string& code, JsonValue& strings);
  bool PlayAllowed();
  JsonValue ServerStates();
  // A fault for this step when one is still due; the one that fires is counted down.
  bool TakeFault(const std::string& step, Fault& fault);

  // Guards every SessionRecord.
  std::mutex& Mutex() { return mutex_; }

 private:
  std::vector<std::string> List();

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
};

// Serves one launcher connection until it ends.
void ServeLauncher(ServiceState& state, TcpSocket socket);

// Seconds since 1970-01-01 UTC.
std::int64_t UnixNow();

}  // namespace qlm::service
