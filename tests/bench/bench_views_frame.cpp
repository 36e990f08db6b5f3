// The views' share of a steady frame over the shipped launcher document, with three running
// clients, two servers, rankings and a connected session (aim: 50 us for every view the frame
// loop calls). Prints the figure against the aim as a ratio.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "state/app_state.h"
#include "core/assets.h"
#include "core/lang.h"
#include "rml/api/context.h"
#include "rml/assets_file_interface.h"
#include "rml/font/font_engine.h"
#include "views/clients_rail.h"
#include "views/discord_widget.h"
#include "views/game_clients_port.h"
#include "views/home_view.h"
#include "views/overlay_views.h"
#include "views/session_port.h"

namespace {

// Cuts this source file's compiled-in path just before the last "tests/bench/", so
// /work/tests/bench/x.cpp gives /work/ with its slash kept; a path without that part falls back to
// the current folder.
std::string SourceRoot() {
  std::string path = __FILE__;
  const std::size_t at = path.rfind("tests/bench/");
  return at == std::string::npos ? std::string(".") : path.substr(0, at);
}

// Answers every query with a constant, so no view sees the session change from one frame to the
// next.
class SteadySession final : public qlm::SessionPort {
 public:
  bool Online() const override { return true; }
  bool Connected() const override { return true; }
  std::int32_t LatencyMs() const override { return 42; }
  bool Banned() const override { return false; }
  bool PlayAllowed() const override { return true; }
  // Two states, as many as the servers put into the configuration below.
  std::vector<std::int32_t> CopyServerStates() const override { return {1, 0}; }
  std::vector<qlm::RankEntry> CopyRanks() const override { return {}; }
  qlm::BanDetails CopyBan() const override { return {}; }
  // Reports no pending kick and leaves the caller's string untouched.
  bool TakeKick(std::string&) override { return false; }
  void RequestRanks() override {}
  void RequestLanguage(std::string) override {}
};

// Serves a list that is filled before the first frame and not changed afterwards. ListClients
// returns it by value, so the copy is part of whatever view asks for it.
class SteadyClients final : public qlm::GameClientsPort {
 public:
  std::vector<qlm::ClientSummary> clients;
  std::vector<qlm::ClientSummary> ListClients() const override { return clients; }
  std::size_t RunningCount() const override { return clients.size(); }
  bool IsHosting() const override { return false; }
  bool HostedWindowReady() const override { return false; }
  bool InClientView() const override { return false; }
  std::int32_t CurrentSlot() const override { return 0; }
  void RequestPlay() override {}
  void CloseClient(std::int32_t) override {}
  void CloseAll() override {}
  void FocusClient(std::int32_t) override {}
  void ShowLauncherView() override {}
};

void BM_ViewsSteadyFrame(benchmark::State& state) {
  qlm::Assets store{SourceRoot()};
  qlm::AssetsFileInterface files{&store};
  qlm::rml::FontEngine fonts;
  // Declared after store, files and fonts, so it is destroyed before the objects it is given
  // pointers to.
  qlm::rml::Context context{"launcher", 1300, 800};
  context.SetFileInterface(&files);
  context.SetFontProvider(&fonts);
  qlm::Lang lang;
  lang.LoadFromAssets(store, "assets/lang");
  SteadySession session;
  SteadyClients clients;
  for (std::int32_t slot = 0; slot < 3; ++slot) {
    qlm::ClientSummary c;
    c.slot = slot;
    c.phase = 3;
    // Slots 0 and 1 have a character and slot 2 does not, so both cases are in the measured list.
    c.hasCharacter = slot != 2;
    c.nick = "Player" + std::to_string(slot);
    c.level = 300 + slot;
    c.classId = slot + 1;
    clients.clients.push_back(c);
  }
  qlm::AppState app;
  app.lang = &lang;
  app.config.servers = {{"Alpha", "x50", "", 55901}, {"Beta", "", "", 55902}};
  app.configApplied = true;
  qlm::SetSessionPort(&session);
  qlm::SetGameClientsPort(&clients);
  app.document = context.LoadDocument("ui/launcher.rml");
  if (!app.document) {
    state.SkipWithError("ui/launcher.rml did not load");
    return;
  }
  const auto frame = [&] {
    // Read once per frame, so the three views that take it work from the same answer.
    const bool online = session.Online();
    qlm::UpdateGameFrame(app);
    qlm::UpdateProgressLine(app);
    qlm::BuildHomeCards(app, online);
    qlm::BuildDiscordCard(app);
    qlm::UpdateServerLine(app, online);
    qlm::UpdateClientsCount(app);
    qlm::UpdateClassRotation(app);
    qlm::UpdatePing(app);
    qlm::UpdateRailServerLine(app, online);
    qlm::UpdatePlayButton(app);
    qlm::UpdateBootScreen(app);
    qlm::UpdateKickAndBan(app);
    qlm::BuildClientsRail(app);
  };
  // The frames before the loop do the first-time building, which keeps it out of the measured
  // time. The context is updated only here, so the loop times the view calls without the
  // document's own update.
  frame();
  frame();
  context.Update();
  for (auto _ : state) frame();
  const double aimSeconds = 50e-6;
  // The rate is 50e-6 times iterations over elapsed seconds, and the inversion turns it into time
  // per frame over the aim: 1000 frames in 0.025 s give 2, shown as 0.5. Below 1 is within the
  // aim.
  state.counters["ratio_to_aim"] = benchmark::Counter(
      aimSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // Both ports point at locals of this function, so they are cleared before those are destroyed.
  qlm::SetSessionPort(nullptr);
  qlm::SetGameClientsPort(nullptr);
}
BENCHMARK(BM_ViewsSteadyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
