// The game-client manager's per-frame work with three real development clients: every Tick
// reads three shared records and checks three processes. The frame budget allows 0.5 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "game/game_client_manager.h"
#include "platform/fs.h"

namespace {

void BM_TickThreeClients(benchmark::State& state) {
  qlm::GameClientManager manager;
  if (!manager.Attach(0)) {
    state.SkipWithError("no job");
    return;
  }
  const std::string program = qlm::LauncherPath("../../tools/qlm-devclient/qlm-devclient");
  for (int i = 0; i < 3; ++i) {
    if (!manager.StartClient(program, "Updater", qlm::LauncherDirectory())) {
      state.SkipWithError("qlm-devclient did not start");
      return;
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the records appear
  for (auto _ : state) manager.Tick();
  state.counters["clients"] = static_cast<double>(manager.RunningCount());
  manager.Shutdown();
}
BENCHMARK(BM_TickThreeClients)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
