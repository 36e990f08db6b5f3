// One launcher connection, request by request: every request gets exactly one reply, in the
// order of the session (hello, optionally auth, then getcfg, ping, getranks, getlang).
#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "core/hex.h"
#include "net/json_fields.h"
#include "net/random_bytes.h"
#include "net/service_connection.h"
#include "net/session_messages.h"
#include "qlm/profile.h"
#include "service.h"

namespace qlm::service {

namespace {

// Launcher-supplied text in a log line: control characters could forge lines, and the length
// is bounded so one launcher cannot flood the log.
std::string Printable(const std::string& text, std::size_t limit = 200) {
  // Cuts first, then replaces: a 250-character text gives its first 200 characters plus "...", so
  // the result can be three characters longer than the limit.
  std::string out;
  for (const char c : text.substr(0, limit)) {
    // The cast matters where char is signed: a UTF-8 byte above 0x7f would otherwise compare as
    // negative and turn into '?'.
    out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c);
  }
  if (text.size() > limit) out += "...";
  return out;
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;  // no early exit: the time taken does not tell how much matched
  // XOR of a pair is 0 only when its characters match, and OR keeps every set bit, so a single
  // differing pair leaves diff nonzero to the end.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The switch has no default, so a compiler can warn when a new Kind is missing here; "?" covers
// only values outside the enumeration.
const char* FaultName(Fault::Kind kind) {
  switch (kind) {
    case Fault::Kind::Close:
      return "close";
    case Fault::Kind::Silent:
      return "silent";
    case Fault::Kind::Garbage:
      return "garbage";
    case Fault::Kind::BadTag:
      return "badtag";
    case Fault::Kind::Unexpected:
      return "unexpected";
    case Fault::Kind::Short:
      return "short";
    case Fault::Kind::Delay:
      return "delay";
    case Fault::Kind::Key40:
      return "key40";
    case Fault::Kind::KeyOdd:
      return "keyodd";
    case Fault::Kind::KeyNonHex:
      return "keynonhex";
  }
  return "?";
}

// Ping compares this text with the previous one to decide whether to log, so a change in any field
// shown here causes a log line. No instances give "[]", the value lastClients_ starts with.
std::string ClientsText(const std::vector<AgentInstance>& instances) {
  std::string text = "[";
  for (std::size_t i = 0; i < instances.size(); ++i) {
    const AgentInstance& c = instances[i];
    if (i) text += ", ";
    text += "slot " + std::to_string(c.slot) + " status " + std::to_string(c.status) + " " +
            Printable(c.nick, 40) + " level " + std::to_string(c.level) + " class " +
            std::to_string(c.classId);
  }
  return text + "]";
}

JsonValue Typed(const char* type) {
  return MakeRequest(type);
}

// The session as a state machine: Run reads a request, Answer checks it against phase_, and a
// handler replies through Deliver. Handlers return false to end the session and leave the reason
// in ended.
class Link {
 public:
  // tag_ must read record_, not the parameter, which is empty after the move; this relies on
  // record_ being declared before tag_.
  Link(ServiceState& state, std::shared_ptr<SessionRecord> record, TcpSocket socket)
      : state_(state),
        record_(std::move(record)),
        link_(std::move(socket)),
        tag_("#" + std::to_string(record_->id) + " ") {
    // A launcher that sends nothing for this long makes ReceiveMessage fail, which ends Run. The
    // default of 30000 ms is about fifteen missed pings.
    link_.SetReceiveTimeout(state_.Options().idleTimeoutMs);
  }

  // Runs until the session ends; returns why.
  std::string Run() {
    for (;;) {
      JsonValue request;
      if (!link_.ReceiveMessage(request)) return FrameErrorName(link_.LastError());
      // The clock starts when a handshake reply or a reload has been sent and stops at the next
      // request, whatever its type: sent at 1000, received at 1045 gives 45 ms. Resetting to -1
      // keeps the ordinary gap between pings from being measured.
      if (rttStarted_ >= 0) {
        const auto rtt = static_cast<int>(SteadyMilliseconds() - rttStarted_);
        rttStarted_ = -1;
        std::lock_guard<std::mutex> guard(state_.Mutex());
        record_->rttMs = rtt;
      }
      const std::string type = MessageType(request);
      std::string ended;
      if (!Answer(type, request, ended)) return ended;
    }
  }

 private:
  void Log(const std::string& text) { state_.Log().Line(tag_ + text); }

  // The identity every session event line carries; the hwid is the launcher's, made printable.
  std::string Who() const { return "hwid=" + (hwid_.empty() ? std::string("-") : Printable(hwid_, 64)) + " addr=" + record_->peer; }

  // Takes the state mutex itself, so it must not be called with that mutex held. This text is only
  // what the operator sees; phase_ decides which requests are accepted.
  void SetPhase(const char* phase) {
    std::lock_guard<std::mutex> guard(state_.Mutex());
    record_->phase = phase;
  }

  // Builds and delivers the reply; false (with why) when the session ends.
  bool Answer(const std::string& type, const JsonValue& request, std::string& ended) {
    Fault fault;
    // The fault is looked up by the type received, before the phase check, so a ping sent in place
    // of hello takes a due ping fault although the session then ends on the protocol error.
    const bool faulty = state_.TakeFault(type, fault);
    if (faulty) Log(std::string("fault ") + type + ":" + FaultName(fault.kind));
    switch (phase_) {
      case Phase::Hello:
        if (type != "hello")
          return Fail("protocol: expected hello, got \"" + Printable(type, 20) + "\"", ended);
        return Hello(request, faulty ? &fault : nullptr, ended);
      case Phase::Auth:
        if (type != "auth")
          return Fail("protocol: expected auth, got \"" + Printable(type, 20) + "\"", ended);
        return Auth(request, faulty ? &fault : nullptr, ended);
      case Phase::Ready:
        return Request(type, request, faulty ? &fault : nullptr, ended);
    }
    return Fail("internal", ended);
  }

  // After a reply that cannot continue the handshake: wait for the launcher to give up.
  bool Drain(const std::string& why, std::string& ended) {
    JsonValue ignored;
    // Whatever still arrives is dropped unanswered. The loop ends when receiving fails, for
    // instance because the launcher closed or stayed silent past the idle timeout.
    while (link_.ReceiveMessage(ignored)) {
    }
    return Fail(why, ended);
  }

  // Accepts null, meaning no fault. The handshake asks this after a successful Deliver, because a
  // reply of the wrong type went out and the phase must not advance.
  static bool Unexpected(const Fault* fault) { return fault && fault->kind == Fault::Kind::Unexpected; }

  // Returns false in every case, so a handler can set the reason and end the session in one return
  // statement.
  bool Fail(const std::string& why, std::string& ended) {
    ended = why;
    return false;
  }

  // Sends reply, or the misbehaviour a fault asks for. False when the session ends here.
  bool Deliver(JsonValue reply, const Fault* fault, std::string& ended) {
    if (fault) {
      switch (fault->kind) {
        case Fault::Kind::Close:
          // Nothing is sent here; the connection closes when the Link is destroyed after Run
          // returns.
          return Fail("fault: closed instead of replying", ended);
        case Fault::Kind::Silent:
          return Drain("fault: never answered", ended);
        case Fault::Kind::Garbage: {
          const std::string junk = "\x01not json{";
          if (link_.Enciphered()) {
            // The junk is sealed like a real message, so that the launcher fails on the JSON and
            // not on the tag. The frame bypasses the link's own message path, which is acceptable
            // because the session ends right after it.
            SessionCipher cipher = link_.SendCipher();
            std::string frame;
            BuildFrame(junk, cipher, frame);
            link_.SendRawBytes(frame);
          } else {
            link_.SendRawFrame(junk);
          }
          return Fail("fault: sent a garbage frame", ended);
        }
        case Fault::Kind::BadTag: {
          const std::string text = reply.Dump();
          if (link_.Enciphered()) {
            SessionCipher cipher = link_.SendCipher();
            std::string frame;
            BuildFrame(text, cipher, frame);
            // Flips the lowest bit of the last byte, for example 0x5a to 0x5b, and leaves the rest
            // of the frame as built.
            frame.back() = static_cast<char>(frame.back() ^ 0x01);
            link_.SendRawBytes(frame);
          } else {
            // In the clear there is no tag to spoil, so eight stray bytes follow the JSON text
            // instead.
            link_.SendRawFrame(text + "\x01\x02\x03\x04\x05\x06\x07\x08");
          }
          return Fail("fault: sent a frame with a bad tag", ended);
        }
        case Fault::Kind::Short: {
          // The explicit length 2 keeps the zero byte, at which a plain literal would end. Read
          // low byte first the prefix promises 100 bytes, but only 5 follow.
          const std::string partial = std::string("\x64\x00", 2) + "{\"t\":";
          link_.SendRawBytes(partial);
          return Fail("fault: sent a short frame", ended);
        }
        case Fault::Kind::Unexpected:
          // In Ready "pong" could be the correct answer, so another type is used there. The
          // substitute is then sent normally, and in Ready the session carries on after it.
          reply = Typed(phase_ == Phase::Ready ? "surprise" : "pong");
          break;
        case Fault::Kind::Delay:
          // Holds up only this connection's thread; the reply then goes out as usual.
          std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
          break;
        // The key faults act only inside Hello in key mode; at any other step they leave the reply
        // unchanged.
        default:
          break;
      }
    }
    if (state_.Options().trickleBytesPerSecond > 0) return Trickle(reply, ended);
    if (!link_.SendMessage(reply))
      return Fail(std::string("send: ") + FrameErrorName(link_.LastError()), ended);
    return true;
  }

  // The reply in pieces of a tenth of the rate, one every 100 ms.
  bool Trickle(const JsonValue& reply, std::string& ended) {
    std::string frame;
    if (!link_.BuildMessageFrame(reply, frame))
      return Fail(std::string("send: ") + FrameErrorName(link_.LastError()), ended);
    // A rate of 1000 gives 100-byte pieces, so a 250-byte frame leaves as 100, 100 and 50 with two
    // pauses. A rate below 10 would divide to 0 and never advance, hence the minimum of 1.
    const std::size_t piece = std::max<std::size_t>(1, state_.Options().trickleBytesPerSecond / 10);
    for (std::size_t at = 0; at < frame.size(); at += piece) {
      if (at > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!link_.SendRawBytes(std::string_view(frame).substr(at, piece)))
        return Fail(std::string("send: ") + FrameErrorName(link_.LastError()), ended);
    }
    return true;
  }

  bool Hello(const JsonValue& hello, const Fault* fault, std::string& ended) {
    const std::string hwid = StringMember(hello, "hwid");
    hwid_ = hwid;
    // Kept for Auth, which needs it to derive the session key.
    clientNonce_ = StringMember(hello, "nonce");
    {
      std::lock_guard<std::mutex> guard(state_.Mutex());
      record_->hwid = Printable(hwid, 64);
      record_->cpuid = Printable(StringMember(hello, "cpuid"), 64);
      record_->account = Printable(StringMember(hello, "account"), 64);
      record_->country = Printable(StringMember(hello, "country"), 8);
      record_->ver = Printable(StringMember(hello, "ver"), 32);
      // Logged with the state mutex held, so the logger must never take that mutex itself.
      Log("hello hwid=" + record_->hwid + " cpuid=" + record_->cpuid + " account=" + record_->account +
          " country=" + record_->country + " ver=" + record_->ver);
    }
    // Runs after the lock is released, because it may send a reply. A banned launcher is turned
    // away before it gets a challenge or a key.
    if (RefuseBanned(hwid, fault, ended)) return false;

    if (state_.Options().handshake == HandshakeMode::Challenge) {
      std::array<std::uint8_t, 16> nonce{};
      if (!RandomBytes(nonce.data(), nonce.size())) return Fail("random source failed", ended);
      // The 16 bytes become 32 hex digits, and it is this text, not the raw bytes, that later
      // enters the mac and the key derivation.
      serverNonce_ = HexEncode(nonce.data(), nonce.size());
      JsonValue challenge = Typed("challenge");
      challenge.Member("nonce") = JsonValue(serverNonce_);
      if (!Deliver(std::move(challenge), fault, ended)) return false;
      if (Unexpected(fault)) return Drain("fault: unexpected reply to hello", ended);
      rttStarted_ = SteadyMilliseconds();
      phase_ = Phase::Auth;
      SetPhase("auth");
      return true;
    }

    // The key travels in the clear in this mode; it is never logged.
    SessionCipher::Key key{};
    std::string keyText;
    // Close is a mere filler when there is no fault; every test of kind below also checks fault.
    const Fault::Kind kind = fault ? fault->kind : Fault::Kind::Close;
    if (fault && kind == Fault::Kind::Key40) {
      if (!RandomBytes(key.data(), 20)) return Fail("random source failed", ended);
      keyText = HexEncode(key.data(), 20);  // the launcher zero-fills the last 12 bytes
    } else if (fault && kind == Fault::Kind::KeyOdd) {
      keyText = std::string(63, 'a');  // does not decode: the launcher uses an all-zero key
    } else if (fault && kind == Fault::Kind::KeyNonHex) {
      // The length is right, but 'g' is no hex digit, so this tests the digit check and not the
      // length check.
      keyText = std::string(64, 'g');
    } else {
      if (!RandomBytes(key.data(), key.size())) return Fail("random source failed", ended);
      keyText = HexEncode(key.data(), key.size());
    }
    JsonValue ready = Typed("ready");
    ready.Member("key") = JsonValue(keyText);
    const bool keyFault = fault && (kind == Fault::Kind::Key40 || kind == Fault::Kind::KeyOdd ||
                                    kind == Fault::Kind::KeyNonHex);
    // A key fault is already built into keyText, so Deliver gets null and sends the message
    // normally.
    if (!Deliver(std::move(ready), keyFault ? nullptr : fault, ended)) return false;
    if (Unexpected(fault)) return Drain("fault: unexpected reply to hello", ended);
    // Only after "ready" has gone out: that message carries the key, and the launcher could not
    // read it if it were already enciphered.
    link_.EnableCipher(key);
    key.fill(0);
    rttStarted_ = SteadyMilliseconds();
    phase_ = Phase::Ready;
    SetPhase("ready");
    Log("ready handshake=key");
    Log("online " + Who());
    return true;
  }

  bool Auth(const JsonValue& auth, const Fault* fault, std::string& ended) {
    // Computed over this session's nonce, so a mac made for an earlier challenge does not match.
    const std::string expected = AuthMac(profile::kAuthSecret, serverNonce_);
    if (!SameText(StringMember(auth, "mac"), expected)) {
      Log("auth failed " + Who());
      JsonValue refusal = Typed("banned");
      refusal.Member("reason") = JsonValue("authentication failed");
      // Not a stored ban: the launcher simply waits its banned pause before trying again.
      refusal.Member("until") = JsonValue(UnixNow() + 60);
      // The result is ignored because the session ends either way, and Fail then overwrites any
      // reason Deliver left.
      Deliver(std::move(refusal), fault, ended);
      return Fail("authentication failed", ended);
    }
    if (!Deliver(Typed("ready"), fault, ended)) return false;
    if (Unexpected(fault)) return Drain("fault: unexpected reply to auth", ended);
    // No key is sent in this mode: it comes from the shared secret and both nonces. As in key
    // mode, "ready" itself leaves before the cipher is switched on.
    SessionCipher::Key key = DeriveSessionKey(profile::kAuthSecret, clientNonce_, serverNonce_);
    link_.EnableCipher(key);
    key.fill(0);
    rttStarted_ = SteadyMilliseconds();
    phase_ = Phase::Ready;
    SetPhase("ready");
    Log("ready handshake=challenge");
    Log("online " + Who());
    return true;
  }

  // True (the session ends) when the hwid is banned; the launcher is told why and until when.
  bool RefuseBanned(const std::string& hwid, const Fault* fault, std::string& ended) {
    Ban ban;
    // Called at hello and again at each ping that is not answered with a kick, so a ban added
    // during a session takes effect at the next such ping.
    if (!state_.FindBan(hwid, ban)) return false;
    Log("ban " + Who() + " until=" + std::to_string(ban.until) + " reason=" + Printable(ban.reason));
    JsonValue banned = Typed("banned");
    banned.Member("reason") = JsonValue(ban.reason);
    banned.Member("until") = JsonValue(ban.until);
    // When sending fails, the reason Deliver left is kept instead of "banned"; the session ends in
    // both cases.
    if (Deliver(std::move(banned), fault, ended)) ended = "banned";
    return true;
  }

  bool Request(const std::string& type, const JsonValue& request, const Fault* fault, std::string& ended) {
    if (type == "getcfg") {
      JsonValue cfg = Typed("cfg");
      cfg.Member("config") = state_.Config();
      Log("cfg");
      return Deliver(std::move(cfg), fault, ended);
    }
    if (type == "ping") return Ping(request, fault, ended);
    if (type == "getranks") {
      JsonValue ranks = Typed("ranks");
      ranks.Member("list") = state_.Ranks();
      Log("getranks rows=" + std::to_string(ranks.Find("list").entries.size()));
      return Deliver(std::move(ranks), fault, ended);
    }
    if (type == "getlang") {
      const std::string code = StringMember(request, "code");
      JsonValue lang = Typed("lang");
      lang.Member("code") = JsonValue(code);
      JsonValue strings;
      const bool found = state_.Language(code, strings);
      // An unknown code is still answered, with the code but without "strings", and the session
      // continues.
      if (found) lang.Member("strings") = std::move(strings);
      Log("getlang code=" + Printable(code, 16) + (found ? " found" : " missing"));
      return Deliver(std::move(lang), fault, ended);
    }
    // Unlike a missing language, an unknown request type ends the session without a reply.
    return Fail("protocol: unknown request \"" + Printable(type, 20) + "\"", ended);
  }

  bool Ping(const JsonValue& ping, const Fault* fault, std::string& ended) {
    std::vector<AgentInstance> instances = ReadInstances(ping);
    const std::vector<std::string> events = ReadEvents(ping);
    // Must be built before instances is moved into the record below.
    const std::string clients = ClientsText(instances);
    bool kick = false, reload = false;
    std::string kickReason;
    {
      std::lock_guard<std::mutex> guard(state_.Mutex());
      ++record_->pings;
      record_->instances = std::move(instances);
      for (const std::string& line : events) {
        record_->events.push_back(Printable(line));
        // Keeps the latest 8 across pings: with 8 stored and 3 arriving, the 3 oldest drop out.
        if (record_->events.size() > 8) record_->events.pop_front();
      }
      // Flags are read and cleared under the same lock, so each order is delivered once; one given
      // after this block waits for the next ping.
      kick = record_->kickPending;
      kickReason = record_->kickReason;
      record_->kickPending = false;
      reload = record_->reloadPending;
      record_->reloadPending = false;
    }
    if (state_.Options().verbose) {
      // Counted from the message, since instances has been moved from by now.
      Log("ping clients=" + std::to_string(ping.Find("instances").entries.size()) +
          " events=" + std::to_string(events.size()));
    }
    if (clients != lastClients_) {
      Log("clients " + clients);
      lastClients_ = clients;
    }
    for (const std::string& line : events) Log("event " + Printable(line));

    // A kick takes precedence over a ban and a reload. The reload flag is already cleared, but the
    // session ends here anyway.
    if (kick) {
      Log("kick " + Who() + " reason=" + Printable(kickReason));
      JsonValue reply = Typed("kick");
      reply.Member("reason") = JsonValue(kickReason);
      if (Deliver(std::move(reply), fault, ended)) ended = "kicked";
      return false;
    }
    if (RefuseBanned(hwid_, fault, ended)) return false;

    JsonValue pong = Typed("pong");
    pong.Member("play") = JsonValue(state_.PlayAllowed());
    pong.Member("srv") = state_.ServerStates();
    pong.Member("reload") = JsonValue(reload);
    if (reload) Log("reload");
    if (!Deliver(std::move(pong), fault, ended)) return false;
    // The launcher's next request stops this clock, which refreshes the round trip during a long
    // session.
    if (reload) rttStarted_ = SteadyMilliseconds();
    return true;
  }

  // Challenge mode passes through all three in order, key mode goes from Hello straight to Ready,
  // and no phase is ever returned to.
  enum class Phase { Hello, Auth, Ready };

 public:
  std::string Identity() const { return Who(); }

 private:

  ServiceState& state_;
  std::shared_ptr<SessionRecord> record_;
  LauncherConnection link_;
  std::string tag_;
  Phase phase_ = Phase::Hello;
  std::string hwid_;  // as the launcher sent it; bans are looked up by it
  std::string clientNonce_;
  // Hex text; stays empty in key mode, which sends no challenge.
  std::string serverNonce_;
  std::string lastClients_ = "[]";
  // Start of a pending round-trip measurement; -1 when there is none.
  std::int64_t rttStarted_ = -1;
};

}  // namespace

void ServeLauncher(ServiceState& state, std::shared_ptr<SessionRecord> record, TcpSocket socket) {
  const std::string tag = "#" + std::to_string(record->id) + " ";
  int token = 0;
  // Registered before the socket moves into the Link, so that a stop can interrupt the session
  // from its first receive on.
  if (!state.TrackSocket(socket.Handle(), token)) {
    state.Unregister(record->id);  // accepted as the service stopped: closed unserved
    return;
  }
  state.Log().Line(tag + "connect addr=" + record->peer);
  const std::int64_t started = SteadyMilliseconds();
  std::string why, who;
  {
    // This block bounds the socket's life: the Link owns it and closes it at the closing brace, so
    // why and who are copied out first.
    Link link(state, record, std::move(socket));
    why = link.Run();
    who = link.Identity();
    // Must come before the Link is destroyed, while the handle still belongs to this connection.
    state.ForgetSocket(token);
  }
  // A stop breaks the receive, so the reason from Run would only be the resulting link error.
  if (state.StopRequested()) why = "service stopped";
  // Whole seconds, rounded down: 2999 ms is logged as 2s.
  state.Log().Line(tag + "close " + who + " after=" + std::to_string((SteadyMilliseconds() - started) / 1000) +
                   "s why=" + why);
  state.Unregister(record->id);
}

}  // namespace qlm::service
