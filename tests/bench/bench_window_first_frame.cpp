// Time from RunWindow to the first presented frame of a 300-element document, on a real
// window and GL context (Mesa's software renderer under Xvfb here). Without DISPLAY the
// benchmark starts its own Xvfb. The figure is reported with its ratio to the 300 ms aim.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "rml/host/run_window.h"
#include "bench_display.h"
#include "core/assets.h"
#include "platform/launcher_window.h"
#include "rml/api/core.h"
#include "rml/assets_file_interface.h"

namespace {

// Cards with borders, radius, gradients and text: 30 rows of a header and 9 cells.
// Unique per run without asking the system for a process id.
std::string RunTag() {
  return std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

std::string Document() {
  std::string rml =
      "<rml><head><style>"
      "body { display: block; width: 100%; height: 100%; font-family: DejaVu Sans; font-size: 13px;"
      " color: #e9e4d8; background-color: #09090b; }"
      "div { display: block; }"
      ".row { display: flex; flex-direction: row; height: 24px; margin: 1px; }"
      ".cell { flex-grow: 1; margin-right: 2px; border-width: 1px; border-color: #3a3428;"
      " border-radius: 4px; decorator: vertical-gradient(#1c1a16 #0f0e0c); padding: 2px; }"
      ".head { width: 90px; background-color: #402a10; border-radius: 6px; }"
      "</style></head><body>";
  for (int r = 0; r < 30; ++r) {
    rml += "<div class=\"row\"><div class=\"head\">row " + std::to_string(r) + "</div>";
    for (int c = 0; c < 9; ++c) rml += "<div class=\"cell\">" + std::to_string(r * 9 + c) + "</div>";
    rml += "</div>";
  }
  return rml + "</body></rml>";
}

void BM_RunWindowToFirstFrame(benchmark::State& state) {
  static qlm::bench::Display display;
  const std::string folder = "/tmp/qlm-bench-window-" + RunTag();
  std::system(("mkdir -p " + folder).c_str());
  std::ofstream(folder + "/doc.rml") << Document();
  qlm::Assets assets(folder);
  qlm::AssetsFileInterface files(&assets);
  // The fonts are loaded once; the frame measured is the document's.
  qlm::rml::SetFileInterface(&files);
  qlm::rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", true);

  qlm::WindowDescription description;
  description.title = "bench";
  description.width = 1300;
  description.height = 800;
  description.documentPath = "doc.rml";
  description.launcherFolderAndPak = false;
  description.loadLauncherFonts = false;
  description.files = &files;
  std::chrono::steady_clock::time_point start;
  double firstFrame = 0, windowSum = 0, loadedSum = 0, updatedSum = 0;
  bool updated = false;
  const auto since = [&start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  // Where the time goes: the window and GL context, then the document, then the frame.
  description.onWindowCreated = [&](qlm::NativeWindowHandle) { windowSum += since(); };
  description.onDocumentLoaded = [&](qlm::rml::Context&, qlm::rml::ElementDocument&) { loadedSum += since(); };
  description.onBeforeRender = [&](qlm::rml::Context&) {
    if (!updated) updatedSum += since();
    updated = true;
  };
  description.onFramePresented = [&](qlm::rml::Context&) {
    if (firstFrame == 0) {
      firstFrame = since();
      qlm::LauncherWindow::Current()->RequestClose();
    }
  };
  double total = 0;
  for (auto _ : state) {
    firstFrame = 0;
    updated = false;
    start = std::chrono::steady_clock::now();
    if (qlm::RunWindow(description) != 0) {
      state.SkipWithError("the window did not open (no X display?)");
      break;
    }
    state.SetIterationTime(firstFrame);
    total += firstFrame;
  }
  if (state.iterations() > 0) {
    const double ms = total * 1000 / static_cast<double>(state.iterations());
    state.counters["first_frame_ms"] = ms;
    state.counters["updated_ms"] = updatedSum * 1000 / static_cast<double>(state.iterations());
    state.counters["window_ms"] = windowSum * 1000 / static_cast<double>(state.iterations());
    state.counters["document_loaded_ms"] = loadedSum * 1000 / static_cast<double>(state.iterations());
    state.counters["ratio_to_300ms_aim"] = ms / 300;
  }
  std::system(("rm -rf " + folder).c_str());
}
BENCHMARK(BM_RunWindowToFirstFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
