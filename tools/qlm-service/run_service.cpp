// The service's run: its listeners, one thread per launcher and per operator connection, the
// rankings source and the operator's standard input, all owned by the run and joined before it
// returns, so that the process never ends under a thread of its own.
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/fs.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "service.h"

namespace qlm::service {

namespace {

// How long a waiting loop goes between looks at the stop.
constexpr int kStopLookMs = 200;

void Quit(ServiceState& state) {
  state.Log().Line("quit");
  state.RequestStop();
}

void ReadCommands(ServiceState& state) {
  std::string pending;
  char chunk[1024];
  while (!state.StopRequested()) {
    std::size_t received = 0;
    const InputRead read = ReadStandardInput(chunk, sizeof chunk, kStopLookMs, received);
    if (read == InputRead::TimedOut) continue;
    // End of input only ends the commands; the service runs on (started with no terminal).
    if (read == InputRead::Ended) return;
    pending.append(chunk, received);
    std::size_t newline;
    while ((newline = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      bool quit = false;
      for (const std::string& answer : state.Execute(line, quit)) state.Log().Line(answer);
      if (quit) {
        Quit(state);
        return;
      }
    }
  }
}

// One operator on the control socket; lines are bounded so a client cannot grow the buffer.
void ServeControl(ServiceState& state, TcpSocket socket) {
  int token = 0;
  if (!state.TrackSocket(socket.Handle(), token)) return;
  constexpr std::size_t kMaxLine = 4096;
  std::string buffer;
  char chunk[1024];
  bool open = true;
  while (open) {
    std::size_t received = 0;
    if (socket.ReceiveSome(chunk, sizeof chunk, -1, received) != SocketStatus::Ok) break;
    buffer.append(chunk, received);
    std::size_t newline;
    while (open && (newline = buffer.find('\n')) != std::string::npos) {
      const std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      bool quit = false;
      std::string reply;
      for (const std::string& answer : state.Execute(line, quit)) reply += answer + "\n";
      state.Log().Line("control: " + line.substr(0, 200));
      open = socket.SendAll(reply.data(), reply.size());
      if (quit) {
        Quit(state);
        open = false;
      }
    }
    if (open && buffer.size() > kMaxLine) {
      const std::string refusal = "error line too long\n";
      socket.SendAll(refusal.data(), refusal.size());
      open = false;
    }
  }
  state.ForgetSocket(token);
}

bool IsLoopback(const std::string& host) { return host.rfind("127.", 0) == 0 || host == "localhost"; }

void RunControl(ServiceState& state, OwnedThreads& threads, TcpListener& listener) {
  while (!state.StopRequested()) {
    TcpSocket socket;
    const SocketStatus status = listener.Accept(socket, kStopLookMs);
    threads.JoinFinished();
    if (status == SocketStatus::TimedOut) continue;
    if (status != SocketStatus::Ok) {
      state.Log().Line("control: accept failed; control socket closed");
      return;
    }
    if (!IsLoopback(socket.PeerAddress())) continue;  // closed by its destructor
    try {
      threads.Start([&state, s = std::make_shared<TcpSocket>(std::move(socket))] {
        ServeControl(state, std::move(*s));
      });
    } catch (const std::system_error&) {
      state.Log().Line("control: no thread available; connection closed");
    }
  }
}

// Each launcher that connects gets a thread of its own, up to the session limit. False when
// accepting failed.
bool ServeLaunchers(ServiceState& state, OwnedThreads& threads, TcpListener& listener, int maxSessions) {
  while (!state.StopRequested()) {
    TcpSocket socket;
    const SocketStatus status = listener.Accept(socket, kStopLookMs);
    threads.JoinFinished();
    if (status == SocketStatus::TimedOut) continue;
    if (status != SocketStatus::Ok) return false;
    const std::string peer = socket.PeerAddress() + ":" + std::to_string(socket.PeerPort());
    auto record = state.TryRegister(peer);
    if (!record) {
      state.Log().Line("refused addr=" + peer + ": session limit " + std::to_string(maxSessions) + " reached");
      continue;
    }
    try {
      threads.Start([&state, record, s = std::make_shared<TcpSocket>(std::move(socket))] {
        ServeLauncher(state, record, std::move(*s));
      });
    } catch (const std::system_error&) {
      state.Unregister(record->id);
      state.Log().Line("refused addr=" + peer + ": no thread available");
    }
  }
  return true;
}

int Refuse(const std::string& message) {
  std::fprintf(stderr, "qlm-service: %s\n", message.c_str());
  return 2;
}

}  // namespace

int RunService(const ServiceOptions& options, bool readStandardInput,
               const std::function<void(std::uint16_t port, std::uint16_t controlPort)>& onListening) {
  // Each launcher holds one socket; a default soft limit of 1024 would cap the service there.
  RaiseOpenFileLimit();
  if (!StartNetworking()) return Refuse("cannot start networking");

  Content content;
  std::string error;
  if (!LoadContent(options, content, error)) return Refuse(error);
  if (!options.rankingsCommand.empty() &&
      !RankingsFromCommand(options.rankingsCommand, options.rankingsCommandIntervalMs, content.ranks, error)) {
    // A database that is down at start should not keep launchers out; the next run may work.
    std::fprintf(stderr, "qlm-service: rankings: command: %s; starting with no rankings\n", error.c_str());
  }
  StoredState stored;
  if (!options.stateFile.empty() && GetFileInfo(options.stateFile).exists) {
    std::string text;
    if (!ReadWholeFile(options.stateFile, text)) return Refuse("state: cannot read " + options.stateFile);
    if (!ParseState(text, stored, error)) {
      return Refuse("state: " + options.stateFile + " is damaged (" + error +
                    "); fix it or move it away, it is not replaced");
    }
  }

  TcpListener listener;
  // A deep queue: after a restart every launcher of the server reconnects within seconds.
  if (!listener.Listen(options.listenHost, options.listenPort, 4096)) {
    return Refuse("cannot listen on " + options.listenHost + ":" + std::to_string(options.listenPort));
  }
  TcpListener control;
  if (options.control && !control.Listen(options.controlHost, options.controlPort, 16)) {
    return Refuse("cannot open the control socket on " + options.controlHost + ":" +
                  std::to_string(options.controlPort));
  }

  ServiceState state(options, std::move(content));
  const std::size_t restoredBans = stored.bans.size();
  const bool restoredPlay = stored.play;
  state.Restore(std::move(stored));
  // Written once at start, so a state file that cannot be written stops the start rather than
  // the first ban.
  if (!state.SaveState()) return Refuse("state: cannot write " + options.stateFile);
  if (!options.stateFile.empty()) {
    state.Log().Line("state " + options.stateFile + ": " + std::to_string(restoredBans) + " ban(s), play " +
                     (restoredPlay ? "on" : "off"));
  }
  state.Log().Line(
      "listening " + options.listenHost + ":" + std::to_string(listener.Port()) +
      " handshake=" + (options.handshake == HandshakeMode::Challenge ? "challenge" : "key"));
  if (options.control) state.Log().Line("control " + options.controlHost + ":" + std::to_string(control.Port()));
  if (onListening) onListening(listener.Port(), options.control ? control.Port() : 0);

  bool accepted = true;
  {
    // Declared after the state and the listeners: its threads are joined before they go.
    OwnedThreads threads;
    try {
      if (options.control) threads.Start([&] { RunControl(state, threads, control); });
      if (!options.rankingsCommand.empty()) {
        threads.Start([&] {
          RunRankingsCommand(state, options.rankingsCommand, options.rankingsCommandIntervalMs);
        });
      } else if (!options.rankingsFile.empty()) {
        threads.Start([&] { WatchRankingsFile(state, options.rankingsFile); });
      }
      if (readStandardInput) threads.Start([&] { ReadCommands(state); });
    } catch (const std::system_error&) {
      state.RequestStop();
      threads.JoinAll();
      return Refuse("cannot start the service's threads");
    }
    accepted = ServeLaunchers(state, threads, listener, options.maxSessions);
    if (!accepted) state.Log().Line("accept failed; the service stops");
    state.RequestStop();
    threads.JoinAll();
  }
  std::fflush(stdout);
  return accepted ? 0 : 2;
}

}  // namespace qlm::service
