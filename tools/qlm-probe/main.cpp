// qlm-probe: runs the launcher's session headless against a launcher service, with this
// machine's identity, and reports what a player's launcher would see.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/launcher_session.h"
#include "platform/process.h"
#include "tools/common/options.h"

namespace {

constexpr const char* kUsage =
    "usage: qlm-probe HOST:PORT [options]\n"
    "\n"
    "Connects to a launcher service as a player's launcher would, waits until the session is\n"
    "online, prints what it received and exits 0 (1 when it did not come online in time).\n"
    "\n"
    "  --timeout MS   how long to wait for online, the first ping and the rankings (default 10000)\n"
    "  --watch        stay connected and print every change of the session's state\n"
    "  --for MS       with --watch: stop after MS milliseconds (default: until interrupted)\n"
    "  --hwid HWID    report this machine identifier instead of this machine's\n"
    "  --lang CODE    also fetch the texts of a language (may be repeated)\n"
    "  --measure N    start N sessions one after another and report the time from Start to\n"
    "                 online and of Stop (median, 90th percentile, maximum)\n"
    "  --load N       keep N sessions at once (hwids derived from this machine's) for --for MS\n"
    "                 (default 30000) and report how many stayed online and the ping latency\n"
    "                 (median, 99th percentile, maximum); exit 0 when all stayed online\n"
    "  --help         this text\n";

volatile std::sig_atomic_t gInterrupted = 0;
extern "C" void OnSignal(int) {
  gInterrupted = 1;
}

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "qlm-probe: %s\n", message.c_str());
  std::exit(2);
}

std::string Until(std::int64_t until) {
  if (until <= 0) return "permanent";
  const std::time_t t = static_cast<std::time_t>(until);
  char text[64] = "?";
  if (const std::tm* utc = std::gmtime(&t)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", utc);
  return std::to_string(until) + " (" + text + ")";
}

std::string States(const std::vector<std::int32_t>& states) {
  std::string text;
  for (const std::int32_t s : states) text += (text.empty() ? "" : " ") + std::to_string(s);
  return "[" + text + "]";
}

void PrintConfig(const qlm::LauncherConfig& c) {
  std::printf("config tagline=\"%s\" startFile=%s startArg=%s maxInstances=%d autoUpdate=%s\n",
              c.tagline.c_str(), c.startFile.c_str(), c.startArg.c_str(), c.maxInstances,
              c.autoUpdate ? "yes" : "no");
  std::printf("config news=%zu servers=%zu classes=%zu languages=%zu defaultLanguage=%s discord=%s\n",
              c.news.size(), c.servers.size(), c.classes.size(), c.languages.size(),
              c.defaultLanguage.c_str(),
              c.discordUrl.empty() && c.discordGuildId.empty() ? "none" : c.discordUrl.c_str());
  for (const auto& language : c.languages) {
    std::printf("language %s %s rev=%s\n", language.code.c_str(), language.name.c_str(),
                language.rev.c_str());
  }
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::steady_clock::time_point deadline) {
  while (!condition()) {
    if (gInterrupted || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// What --watch compares from one look to the next.
struct Seen {
  bool connected = false, online = false, banned = false, play = true;
  std::int32_t latency = -1, configVersion = 0, ranksVersion = 0;
  std::vector<std::int32_t> states;
};

void Watch(qlm::LauncherSession& session, Seen seen, long long forMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(forMs);
  while (!gInterrupted && (forMs < 0 || std::chrono::steady_clock::now() < end)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (session.Connected() != seen.connected) {
      seen.connected = !seen.connected;
      std::printf("connected %s\n", seen.connected ? "yes" : "no");
    }
    if (session.Online() != seen.online) {
      seen.online = !seen.online;
      std::printf("online %s\n", seen.online ? "yes" : "no");
    }
    if (session.Banned() != seen.banned) {
      seen.banned = !seen.banned;
      const qlm::BanDetails ban = session.CopyBan();
      if (seen.banned) {
        std::printf("banned reason=\"%s\" until=%s\n", ban.reason.c_str(), Until(ban.until).c_str());
      } else {
        std::printf("banned no\n");
      }
    }
    std::string reason;
    if (session.TakeKick(reason)) std::printf("kicked reason=\"%s\"\n", reason.c_str());
    if (session.PlayAllowed() != seen.play) {
      seen.play = !seen.play;
      std::printf("play %s\n", seen.play ? "allowed" : "refused");
    }
    if (session.LatencyMs() != seen.latency) {
      seen.latency = session.LatencyMs();
      std::printf("ping %d ms\n", seen.latency);
    }
    if (session.ConfigVersion() != seen.configVersion) {
      seen.configVersion = session.ConfigVersion();
      std::printf("config version %d\n", seen.configVersion);
      PrintConfig(session.CopyConfig());
    }
    if (session.RanksVersion() != seen.ranksVersion) {
      seen.ranksVersion = session.RanksVersion();
      std::printf("rankings %zu\n", session.CopyRanks().size());
    }
    const std::vector<std::int32_t> states = session.CopyServerStates();
    if (states != seen.states) {
      seen.states = states;
      std::printf("servers %s\n", States(states).c_str());
    }
    for (const auto& reply : session.TakeLanguageReplies()) {
      std::printf("lang %s %zu bytes\n", reply.code.c_str(), reply.stringsJson.size());
    }
    std::fflush(stdout);
  }
}

std::string Percentiles(std::vector<double> values) {
  if (values.empty()) return "none";
  std::sort(values.begin(), values.end());
  char text[128];
  std::snprintf(text, sizeof text, "median %.2f ms, p90 %.2f ms, max %.2f ms", values[values.size() / 2],
                values[values.size() * 9 / 10], values.back());
  return text;
}

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int Measure(const qlm::SessionSettings& settings, long long count, long long timeoutMs) {
  std::vector<double> online, stop;
  for (long long i = 0; i < count && !gInterrupted; ++i) {
    qlm::LauncherSession session;
    const auto started = std::chrono::steady_clock::now();
    if (!session.Start(settings, nullptr)) Die("cannot start the session");
    const auto deadline = started + std::chrono::milliseconds(timeoutMs);
    while (!session.Online() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    if (!session.Online()) {
      std::printf("session %lld did not come online\n", i);
      return 1;
    }
    online.push_back(MsSince(started));
    // Let the first ping finish so that Stop meets the worker between exchanges.
    while (session.LatencyMs() < 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    const auto stopping = std::chrono::steady_clock::now();
    session.Stop();
    stop.push_back(MsSince(stopping));
  }
  std::printf("start to online: %s (%zu sessions)\n", Percentiles(online).c_str(), online.size());
  std::printf("stop: %s\n", Percentiles(stop).c_str());
  return 0;
}

int Load(const qlm::SessionSettings& base, long long count, long long forMs, long long timeoutMs) {
  std::vector<std::unique_ptr<qlm::LauncherSession>> sessions;
  for (long long i = 0; i < count; ++i) {
    qlm::SessionSettings settings = base;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%08llX", i);
    settings.hwid = base.hwid.substr(0, 27) + suffix;  // the last group numbers the session
    auto session = std::make_unique<qlm::LauncherSession>();
    if (!session->Start(settings, nullptr)) Die("cannot start session " + std::to_string(i));
    sessions.push_back(std::move(session));
  }
  const auto started = std::chrono::steady_clock::now();
  auto countOnline = [&] {
    long long n = 0;
    for (const auto& s : sessions) n += s->Online() ? 1 : 0;
    return n;
  };
  WaitFor([&] { return countOnline() == count; }, started + std::chrono::milliseconds(timeoutMs));
  std::printf("load: %lld of %lld online after %.0f ms\n", countOnline(), count, MsSince(started));
  std::fflush(stdout);
  // Every ping answered keeps every session online and its configuration count at one: a
  // session that lost a reply would have ended and counted a second configuration.
  bool allStayed = countOnline() == count;
  // Each session's last ping round trip, looked at every second: about one sample per ping.
  std::vector<double> latencies;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(forMs);
  for (int tick = 1; !gInterrupted && std::chrono::steady_clock::now() < end; ++tick) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    long long online = 0, restarted = 0;
    std::int32_t worst = 0;
    for (const auto& s : sessions) {
      online += s->Online() ? 1 : 0;
      restarted += s->ConfigVersion() > 1 ? 1 : 0;
      const std::int32_t latency = s->LatencyMs();
      worst = std::max(worst, latency);
      if (latency >= 0) latencies.push_back(latency);
    }
    if (online != count || restarted != 0) allStayed = false;
    if (tick % 5 != 0 && online == count && restarted == 0) continue;
    std::printf(
        "load: online %lld, configuration fetched again (new session or reload) %lld, worst latency %d ms\n",
        online, restarted, worst);
    std::fflush(stdout);
  }
  if (!latencies.empty()) {
    std::sort(latencies.begin(), latencies.end());
    std::printf("load: ping latency median %.0f ms, p99 %.0f ms, max %.0f ms (%zu samples)\n",
                latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100], latencies.back(),
                latencies.size());
  }
  for (auto& s : sessions) s->Stop();
  std::printf("load: %s\n", allStayed ? "all sessions stayed online" : "some sessions dropped");
  return allStayed ? 0 : 1;
}

// What the command line asks for.
struct ProbeOptions {
  std::string host;
  std::uint16_t port = 0;
  long long timeoutMs = 10000, forMs = -1;
  bool watch = false;
  long long measure = 0, load = 0;
  std::string hwid;
  std::vector<std::string> languages;
};

ProbeOptions ParseOptions(int argc, char** argv) {
  constexpr std::uint64_t kMs = 999999999;  // nine digits
  ProbeOptions o;
  std::string address;
  qlm::tools::OptionParser parser("%s needs a value (see --help)", "unknown option %s (see --help)");
  parser.Number("--timeout", 0, kMs, o.timeoutMs, "--timeout expects milliseconds", "--timeout needs a value (see --help)")
      .Number("--for", 0, kMs, o.forMs, "--for expects milliseconds", "--for needs a value (see --help)")
      .Number("--measure", 1, kMs, o.measure, "--measure expects a count", "--measure needs a value (see --help)")
      .Number("--load", 1, 10000, o.load, "--load expects a count up to 10000", "--load needs a value (see --help)")
      .Flag("--watch", o.watch)
      .Text("--hwid", o.hwid)
      .Value("--lang",
             [&](const std::string& code) {
               o.languages.push_back(code);
               return std::string();
             })
      .Words([&](const std::string& word) {
        if (word.empty() || !address.empty()) return "unknown option " + word + " (see --help)";
        address = word;
        return std::string();
      });
  const auto parsed = parser.Parse(argc, argv);
  if (parsed.outcome == qlm::tools::OptionParser::Outcome::Help) {
    std::fputs(kUsage, stdout);
    std::exit(0);
  }
  if (parsed.outcome == qlm::tools::OptionParser::Outcome::Fault) Die(parsed.message);
  if (!qlm::tools::ParseHostPort(address, o.host, o.port, 1)) Die("expects HOST:PORT (see --help)");
  return o;
}


// Prints what the session holds once online: latency, configuration, servers, play and
// rankings, then the language replies that arrive before the deadline. Fills seen with it.
void PrintOnline(qlm::LauncherSession& session, Seen& seen, std::size_t languages,
                 std::chrono::steady_clock::time_point deadline) {
  session.RequestRanks();
  WaitFor([&] { return session.LatencyMs() >= 0; }, deadline);
  WaitFor([&] { return session.RanksVersion() > 0; }, deadline);
  seen.latency = session.LatencyMs();
  seen.play = session.PlayAllowed();
  seen.configVersion = session.ConfigVersion();
  seen.ranksVersion = session.RanksVersion();
  seen.states = session.CopyServerStates();
  std::printf("latency %d ms\n", seen.latency);
  const qlm::LauncherConfig config = session.CopyConfig();
  PrintConfig(config);
  for (std::size_t i = 0; i < config.servers.size(); ++i) {
    const auto& server = config.servers[i];
    const int state = i < seen.states.size() ? seen.states[i] : -1;
    std::printf("server %zu %s [%s] %s:%d %s\n", i, server.name.c_str(), server.tag.c_str(),
                server.host.c_str(), server.port,
                state == 1   ? "up"
                : state == 0 ? "down"
                             : "unknown");
  }
  std::printf("servers %s\n", States(seen.states).c_str());
  std::printf("play %s\n", seen.play ? "allowed" : "refused");
  std::printf("rankings %zu\n", session.CopyRanks().size());
  std::size_t received = 0;
  WaitFor(
      [&] {
        for (const auto& reply : session.TakeLanguageReplies()) {
          ++received;
          std::printf("lang %s %zu bytes\n", reply.code.c_str(), reply.stringsJson.size());
        }
        return received >= languages;
      },
      deadline);
}

// One session as a player's launcher holds it: online or not, what it received, and with
// --watch every change after that. Exit code 0 when it came online.
int Probe(const qlm::SessionSettings& settings, const ProbeOptions& o) {
  qlm::LauncherSession session;
  for (const std::string& code : o.languages) session.RequestLanguage(code);
  const auto started = std::chrono::steady_clock::now();
  if (!session.Start(settings, nullptr)) Die("cannot start the session");
  const auto deadline = started + std::chrono::milliseconds(o.timeoutMs);

  const bool online =
      WaitFor([&] { return session.Online() || session.Banned(); }, deadline) && session.Online();
  const auto onlineAt = std::chrono::steady_clock::now();
  Seen seen;
  seen.connected = session.Connected();
  seen.online = online;
  seen.banned = session.Banned();
  std::printf("connected %s\n", seen.connected ? "yes" : "no");
  if (seen.banned) {
    const qlm::BanDetails ban = session.CopyBan();
    std::printf("banned reason=\"%s\" until=%s\n", ban.reason.c_str(), Until(ban.until).c_str());
  }
  std::printf("online %s\n", online ? "yes" : "no");
  if (online) {
    std::printf("online after %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(onlineAt - started).count()));
    PrintOnline(session, seen, o.languages.size(), deadline);
  }
  std::fflush(stdout);
  if (o.watch) Watch(session, seen, o.forMs);
  session.Stop();
  return online ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const ProbeOptions o = ParseOptions(argc, argv);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);

  qlm::SessionSettings settings = qlm::MachineSessionSettings();
  settings.host = o.host;
  settings.port = o.port;
  if (!o.hwid.empty()) settings.hwid = o.hwid;
  std::printf("probe %s:%u hwid=%s cpuid=%s country=%s ver=%s\n", settings.host.c_str(), settings.port,
              settings.hwid.c_str(), settings.cpuid.c_str(),
              settings.country.empty() ? "-" : settings.country.c_str(), settings.ver.c_str());

  if (o.measure > 0) return Measure(settings, o.measure, o.timeoutMs);
  if (o.load > 0) {
    // One socket per session: the usual soft limit of 1024 would stop a large load.
    qlm::RaiseOpenFileLimit();
    return Load(settings, o.load, o.forMs < 0 ? 30000 : o.forMs, std::max(o.timeoutMs, 30000LL));
  }
  return Probe(settings, o);
}
