// The per-frame views of the boot screen, Play button, overlays, progress line, game frame and
// Discord card on the shipped document, in a frame where nothing changed (aim: a small part of
// the 50 us all views may take together). Prints the time per frame and its share of 50 us.
#include <benchmark/benchmark.h>

#include <mutex>
#include <string>

#include "state/app_state.h"
#include "core/assets.h"
#include "core/lang.h"
#include "rml/api/context.h"
#include "rml/assets_file_interface.h"
#include "rml/font/font_engine.h"
#include "views/discord_widget.h"
#include "views/overlay_views.h"

namespace {

std::string SourceRoot() {
  std::string path = __FILE__;
  const std::size_t at = path.rfind("tests/bench/");
  return at == std::string::npos ? std::string(".") : path.substr(0, at);
}

void RunFrameViews(qlm::AppState& app) {
  qlm::UpdateGameFrame(app);
  qlm::UpdateProgressLine(app);
  qlm::BuildDiscordCard(app);
  qlm::UpdatePlayButton(app);
  qlm::UpdateBootScreen(app);
  qlm::UpdateKickAndBan(app);
}

void BM_SteadyFrameOverlayViews(benchmark::State& state) {
  qlm::Assets store{SourceRoot()};
  qlm::AssetsFileInterface files{&store};
  qlm::rml::FontEngine fonts;
  qlm::rml::Context context{"launcher", 1300, 800};
  fonts.LoadFontFace(files, "/usr/share/fonts/truetype/lato/Lato-Regular.ttf", true, "LatoLatin");
  context.SetFileInterface(&files);
  context.SetFontProvider(&fonts);
  qlm::rml::ElementDocument* doc = context.LoadDocument("ui/launcher.rml");
  if (!doc) {
    state.SkipWithError("ui/launcher.rml did not load");
    return;
  }
  qlm::Lang lang;
  lang.LoadFromAssets(store, "assets/lang");
  qlm::AppState app;
  app.lang = &lang;
  app.document = doc;
  app.config.autoUpdate = false;
  app.config.discordGuildId = "1";
  {
    std::lock_guard<std::mutex> lock(app.discordLock);
    app.discord.guildName = "Quilmora";
    app.discord.presenceCount = 40;
    app.discord.members = {{"Ann", "online"}, {"Bob", "idle"},   {"Cy", "dnd"},
                           {"Dee", "online"}, {"Eve", "online"}, {"Fay", "idle"}};
  }
  app.SetStatusText("Up to date");
  std::int64_t now = 1'000'000;
  app.clock = [&now] { return now; };
  for (int warm = 0; warm < 3; ++warm) {
    RunFrameViews(app);
    context.Update();
  }
  for (auto _ : state) RunFrameViews(app);
  const double frames = static_cast<double>(state.iterations());
  state.counters["us_per_frame"] =
      benchmark::Counter(frames * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["of_50us"] =
      benchmark::Counter(frames * 50e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SteadyFrameOverlayViews)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
