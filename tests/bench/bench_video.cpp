// The background video's cost to the UI thread: uploading a new 1280 x 720 frame and drawing
// it over a 1300 x 800 window set up as the launcher's frame, with the real decoder running,
// on a real GL context (Mesa's software renderer under Xvfb here). Beside it: the
// rasterisation the draw leaves to the renderer (llvmpipe's own threads; a GPU's work
// elsewhere), a plain copy of one frame as the reference the upload is compared with, the
// frames the decoder delivers each second, the longest hold of the frame lock (which bounds
// how long the decoder can ever wait for the UI), the decoder's threads and memory, and how
// long Start keeps its caller.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/background_video.h"
#include "rml/render/gl2/gl_api.h"
#include "rml/render/gl2/render_interface_gl2.h"
#include "bench_display.h"
#include "core/assets.h"
#include "platform/launcher_window.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int ThreadCount() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

double ResidentMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  return 0;
}

std::unique_ptr<qlm::LauncherWindow> OpenWindow(benchmark::State& state) {
  static qlm::bench::Display display;
  std::string error;
  qlm::LauncherWindowOptions options;
  options.title = "bench";
  options.width = 1300;
  options.height = 800;
  options.hidden = true;
  auto window = qlm::LauncherWindow::Create(options, error);
  if (!window) state.SkipWithError(("no window: " + error).c_str());
  return window;
}

std::string VideoPath() {
  qlm::Assets assets(QLM_SOURCE_DIR);
  return qlm::BackgroundVideo::ExtractBackgroundVideo(assets);
}

bool WaitFor(const std::function<bool()>& done, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void BM_UploadAndDrawVideoFrame(benchmark::State& state) {
  auto window = OpenWindow(state);
  if (!window) return;
  const int threadsBefore = ThreadCount();
  const double residentBefore = ResidentMb();
  qlm::BackgroundVideo video;
  video.Start(VideoPath(), 1280, 720);
  if (!WaitFor([&] { return video.Frames().Delivered() > 0; }, 20000)) {
    state.SkipWithError("libvlc or the video is missing");
    return;
  }
  qlm::RenderInterface_GL2 renderer;
  renderer.SetViewport(1300, 800);
  // The first upload makes the texture and the renderer compiles its program: not measured.
  WaitFor([&] { return video.Frames().Peek().newFrame; }, 5000);
  renderer.BeginFrame();
  video.TakePicture();
  video.Draw(0, 0, 1300, 800);
  glFinish();
  const std::uint64_t deliveredAtStart = video.Frames().Delivered();
  const auto playStart = Clock::now();
  double longestMs = 0, rasterMs = 0;
  int iterations = 0;
  for (auto _ : state) {
    // Only frames the decoder finished count: those are the ones that upload.
    WaitFor([&] { return video.Frames().Peek().newFrame; }, 5000);
    renderer.BeginFrame();
    const auto start = Clock::now();
    video.TakePicture();
    video.Draw(0, 0, 1300, 800);
    const double ms = MsSince(start);
    const auto drawn = Clock::now();
    glFinish();
    rasterMs += MsSince(drawn);
    ++iterations;
    state.SetIterationTime(ms / 1000);
    if (ms > longestMs) longestMs = ms;
  }
  const double seconds = MsSince(playStart) / 1000;
  state.counters["fps"] = static_cast<double>(video.Frames().Delivered() - deliveredAtStart) / seconds;
  state.counters["longest_ms"] = longestMs;
  state.counters["raster_ms"] = rasterMs / iterations;
  state.counters["lock_longest_us"] = static_cast<double>(video.Frames().LongestHoldNs()) / 1000;
  state.counters["threads_added"] = ThreadCount() - threadsBefore;
  state.counters["rss_added_mb"] = ResidentMb() - residentBefore;

  // The reference: one plain copy of a frame's bytes.
  std::vector<std::uint8_t> from(1280 * 720 * 4, 1), to(from.size());
  double copyMs = 1e9;
  for (int i = 0; i < 20; ++i) {
    from[i]++;
    const auto start = Clock::now();
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    const double ms = MsSince(start);
    if (ms < copyMs) copyMs = ms;
  }
  state.counters["copy_ms"] = copyMs;
  video.Stop();
}
BENCHMARK(BM_UploadAndDrawVideoFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(120);

// How long Start keeps the UI thread, and how long the first decoded frame takes after it
// while frames are drawn every 16 ms.
void BM_StartVideo(benchmark::State& state) {
  auto window = OpenWindow(state);
  if (!window) return;
  qlm::RenderInterface_GL2 renderer;
  renderer.SetViewport(1300, 800);
  const std::string path = VideoPath();
  double firstFrameMs = 0;
  int runs = 0;
  for (auto _ : state) {
    qlm::BackgroundVideo video;
    const auto start = Clock::now();
    video.Start(path, 1280, 720);
    state.SetIterationTime(MsSince(start) / 1000);
    auto nextDraw = Clock::now();
    auto drawnFrame = [&] {
      if (Clock::now() >= nextDraw) {
        renderer.BeginFrame();
        video.TakePicture();
        video.Draw(0, 0, 1300, 800);
        window->PresentFrame();
        nextDraw += std::chrono::milliseconds(16);
      }
      return video.HasPicture();
    };
    if (!WaitFor(drawnFrame, 20000)) {
      state.SkipWithError("libvlc or the video is missing");
      return;
    }
    firstFrameMs += MsSince(start);
    ++runs;
    video.Stop();
  }
  state.counters["first_picture_ms"] = firstFrameMs / runs;
}
BENCHMARK(BM_StartVideo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
