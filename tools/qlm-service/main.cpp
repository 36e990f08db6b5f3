// qlm-service: the launcher service for development and for a small server. Serves a
// configuration, rankings and language texts to thousands of launchers, keeps bans and the
// play switch in a state file, and lets an operator kick, ban and reload from its standard
// input or a local control socket.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/fs.h"
#include "tools/common/options.h"
#include "service.h"

namespace {

using qlm::service::ServiceOptions;

// The defaults and limits named here are plain text, set elsewhere in the options and in
// ParseOptions' handlers, so a change there has to be repeated here.
constexpr const char* kUsage =
    "usage: qlm-service [options]\n"
    "\n"
    "The launcher service: speaks the launcher's session protocol on TCP to every launcher of\n"
    "this build's profile, for development and for a small server (thousands of launchers).\n"
    "\n"
    "  --listen HOST:PORT      where launchers connect (default 127.0.0.1:43120; port 0 picks one)\n"
    "  --control HOST:PORT     command socket, loopback only (default 127.0.0.1:43121; 'off' disables)\n"
    "  --handshake MODE        'challenge' (default: nonce and HMAC proof with the profile's secret)\n"
    "                          or 'key' (a random session key sent in the clear; for development only)\n"
    "  --config FILE           the configuration object served to launchers\n"
    "  --rankings FILE         rankings: an array of rows {n, c, l, r, m, k}; read again whenever\n"
    "                          the file changes (replace it with a rename to change it at once)\n"
    "  --rankings-command CMD  rankings from the standard output of a shell command (the same\n"
    "                          JSON), run at start and then every --rankings-every seconds\n"
    "  --rankings-every S      interval of --rankings-command (default 60)\n"
    "  --state FILE            keeps bans (with until and reason) and the play switch across\n"
    "                          restarts; written atomically on every change, and a damaged file\n"
    "                          stops the start instead of being replaced\n"
    "  --lang DIR              language files CODE.json for the codes the configuration offers\n"
    "  --verbose               log every ping, not only changes\n"
    "  --max-sessions N        refuse connections beyond N at once (default 8192)\n"
    "  --fault STEP:KIND[:N]   misbehave at a step, N times (tests only; STEP hello|auth|getcfg|ping|\n"
    "                          getranks|getlang; KIND close|silent|garbage|badtag|unexpected|short|\n"
    "                          delayMS|key40|keyodd|keynonhex)\n"
    "  --trickle BYTES         send every reply at BYTES a second, in tenths of a second (tests\n"
    "                          only: a slow line)\n"
    "  --help                  this text\n"
    "\n"
    "Without --config, --rankings and --lang the files of the sample folder beside the program\n"
    "are used when present.\n"
    "\n"
    "One log line per session event on standard output: connect, online, kick, ban and close,\n"
    "each with the launcher's hwid and address. Session keys, proofs and the profile's secret\n"
    "are never logged, and the configuration's credentials are never sent to launchers.\n"
    "\n"
    "What it does not do: no accounts or logins (the game server checks those), no database of\n"
    "its own (rankings come from your file or command), no web or remote administration (the\n"
    "control socket is loopback only), no update hosting (serve qlm-publish's files with any web\n"
    "server), and nothing beyond what a launcher asks: hello, auth, getcfg, ping, getranks and\n"
    "getlang.\n"
    "\n"
    "Commands, one a line on standard input or the control socket:\n"
    "  kick HWID REASON        the launcher's next ping is answered with a kick\n"
    "  ban HWID UNTIL REASON   UNTIL: unix seconds, +SECONDS from now, or 0 for permanent\n"
    "  unban HWID\n"
    "  play on|off             whether launchers may start the game\n"
    "  srv [STATE...]          server states sent with every pong (none: all configured up)\n"
    "  reload                  re-read the files; every launcher fetches the configuration again\n"
    "  list                    connected launchers with identity, round trip, clients and events\n"
    "  quit\n";

// Ends the process with status 2, the status RunService also returns when it refuses to start. It
// is called only while options are read, before the service has any thread or socket. Being
// noreturn, it lets ParseOptions go on without a return after it.
[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "qlm-service: %s\n", message.c_str());
  std::exit(2);
}

bool IsLoopback(const std::string& host) {
  return host.rfind("127.", 0) == 0 || host == "localhost";
}

// --control: a loopback HOST:PORT or off; empty when taken, else the refusal.
std::string TakeControl(const std::string& value, ServiceOptions& options) {
  // Tested before the address is parsed, since "off" has no port. Host and port keep their values,
  // and RunService does not look at them when control is false.
  if (value == "off") {
    options.control = false;
    return {};
  }
  if (!qlm::tools::ParseHostPort(value, options.controlHost, options.controlPort))
    return "--control expects HOST:PORT or off";
  // Anyone who reaches it can kick and ban; it stays on this machine.
  if (!IsLoopback(options.controlHost)) return "--control must be a loopback address";
  return {};
}

// Follows the same rule as TakeControl: an empty string accepts, other text is the refusal. The
// mode must match exactly, and an unknown one leaves the handshake as it was.
std::string TakeHandshake(const std::string& mode, ServiceOptions& options) {
  if (mode == "challenge") {
    options.handshake = qlm::service::HandshakeMode::Challenge;
  } else if (mode == "key") {
    options.handshake = qlm::service::HandshakeMode::Key;
  } else {
    return "--handshake expects challenge or key";
  }
  return {};
}

// What the command line leaves out comes from the sample folder beside the program, when there.
void UseSample(ServiceOptions& options, bool configGiven, bool rankingsGiven, bool langGiven) {
  // The three parts are decided one by one. With only "--config my.json", the configuration is
  // my.json while rankings and languages still come from the sample folder if they are there. A
  // part that is missing there keeps its default.
  const std::string sample = qlm::LauncherDirectory() + "/sample";
  if (!configGiven && qlm::FileExists(sample + "/config.json")) options.configFile = sample + "/config.json";
  if (!rankingsGiven && qlm::FileExists(sample + "/rankings.json"))
    options.rankingsFile = sample + "/rankings.json";
  if (!langGiven && qlm::DirectoryExists(sample + "/lang")) options.langDir = sample + "/lang";
}

// Returns only with complete options: help ends the process with status 0 and a bad command line
// ends it through Die. Conflicts and sample files are settled after parsing, so the order of the
// options does not matter to them.
ServiceOptions ParseOptions(int argc, char** argv) {
  using qlm::tools::OptionParser;
  ServiceOptions options;
  // These record that an option was given, whatever its value, so that an empty path on the
  // command line still keeps the sample file out.
  bool configGiven = false, rankingsGiven = false, langGiven = false;
  // Makes a handler that stores the value and raises the flag. Both references lead to locals of
  // ParseOptions, so the handlers may run only while it does; the parser is a local too.
  auto given = [](std::string& target, bool& flag) {
    return [&target, &flag](const std::string& value) {
      target = value;
      flag = true;
      return std::string();
    };
  };
  OptionParser parser("%s needs a value (see --help)", "unknown option %s (see --help)", "");
  parser
      .Value("--listen",
             [&](const std::string& value) {
               return qlm::tools::ParseHostPort(value, options.listenHost, options.listenPort)
                          ? std::string()
                          : std::string("--listen expects HOST:PORT");
             })
      .Value("--control", [&](const std::string& value) { return TakeControl(value, options); })
      .Value("--handshake", [&](const std::string& value) { return TakeHandshake(value, options); })
      .Value("--config", given(options.configFile, configGiven))
      .Value("--rankings", given(options.rankingsFile, rankingsGiven))
      .Text("--rankings-command", options.rankingsCommand)
      .Value("--rankings-every",
             [&](const std::string& value) {
               std::uint64_t seconds = 0;
               // At least 1, because RunRankingsCommand waits this long between two runs, and with
               // 0 it would start the command again without a pause.
               if (!qlm::tools::ParseNumber(value, 1, 99999, seconds))
                 return std::string("--rankings-every expects a number of seconds");
               // The limit of 99999 keeps the product at 99,999,000 ms, well inside a 32-bit int.
               options.rankingsCommandIntervalMs = static_cast<int>(seconds) * 1000;
               return std::string();
             })
      .Text("--state", options.stateFile)
      .Value("--lang", given(options.langDir, langGiven))
      .Flag("--verbose", options.verbose)
      .Number("--max-sessions", 1, 999999, options.maxSessions, "--max-sessions expects a positive number",
              "--max-sessions needs a value (see --help)")
      .Number("--trickle", 1, 9999999, options.trickleBytesPerSecond,
              "--trickle expects a positive number of bytes a second", "--trickle needs a value (see --help)")
      .Value("--fault", [&](const std::string& text) {
        qlm::service::Fault fault;
        if (!qlm::service::ParseFault(text, fault)) return "--fault: cannot read \"" + text + "\" (see --help)";
        // The option may be repeated; each use adds one more fault to the list.
        options.faults.push_back(fault);
        return std::string();
      });
  const auto parsed = parser.Parse(argc, argv);
  if (parsed.outcome == OptionParser::Outcome::Help) {
    std::fputs(kUsage, stdout);
    std::exit(0);
  }
  if (parsed.outcome == OptionParser::Outcome::Fault) Die(parsed.message);
  // A command replaces the rankings file as the source, and RunService watches the one or runs the
  // other, not both.
  if (!options.rankingsCommand.empty()) {
    if (rankingsGiven) Die("--rankings and --rankings-command exclude each other");
    // Counts the command as given rankings; otherwise UseSample would add the sample's
    // rankings.json beside it.
    rankingsGiven = true;
  }
  UseSample(options, configGiven, rankingsGiven, langGiven);
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const ServiceOptions options = ParseOptions(argc, argv);
  // The true makes RunService read the operator's commands from standard input on a thread of its
  // own. The call blocks until the service stops, and its result is the exit status: 0 after a
  // requested stop, 2 when it could not start or accepting failed.
  return qlm::service::RunService(options, true);
}
