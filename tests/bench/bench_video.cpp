// The background video's cost to the UI thread: uploading a new 1280 x 720 frame and drawing
// it over a 1300 x 800 window, with the real decoder running, on a real GL context (Mesa's
// software renderer under Xvfb here). Also shows the longest time the frame lock was held,
// which bounds how long the decoder can ever wait for the UI.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/background_video.h"
#include "app/gl_api.h"
#include "bench_display.h"
#include "core/assets.h"
#include "platform/launcher_window.h"

namespace {

void BM_UploadAndDrawVideoFrame(benchmark::State& state) {
  static qlm::bench::Display display;
  std::string error;
  qlm::LauncherWindowOptions options;
  options.title = "bench";
  options.width = 1300;
  options.height = 800;
  options.hidden = true;
  auto window = qlm::LauncherWindow::Create(options, error);
  if (!window) {
    state.SkipWithError(("no window: " + error).c_str());
    return;
  }
  qlm::Assets assets(QLM_SOURCE_DIR);
  qlm::BackgroundVideo video;
  if (!video.Start(qlm::BackgroundVideo::ExtractBackgroundVideo(assets), 1280, 720)) {
    state.SkipWithError("libvlc or the video is missing");
    return;
  }
  double longestMs = 0;
  for (auto _ : state) {
    // Only frames the decoder finished count: those are the ones that upload.
    while (!video.Frames().Peek().newFrame) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const auto start = std::chrono::steady_clock::now();
    video.Draw(0, 0, 1300, 800);
    glFinish();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(ms / 1000);
    if (ms > longestMs) longestMs = ms;
  }
  state.counters["longest_ms"] = longestMs;
  state.counters["lock_longest_us"] = static_cast<double>(video.Frames().LongestHoldNs()) / 1000;
  video.Stop();
}
BENCHMARK(BM_UploadAndDrawVideoFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(120);

}  // namespace

BENCHMARK_MAIN();
