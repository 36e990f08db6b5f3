// The shipped launcher document in the engine: loading, styling and laying it out (aim: 5 ms),
// and one steady frame while its animations run, update plus paint submission to a renderer
// that only takes the geometry (aim: 1 ms). Each prints its CPU time against the aim as a ratio
// (of_..._aim; the counter is printed with an "s" suffix, but it is a plain ratio).
#include <benchmark/benchmark.h>

#include <string>

#include "core/assets.h"
#include "rml/api/context.h"
#include "rml/assets_file_interface.h"
#include "rml/font/font_engine.h"
#include "rml/render/render_interface.h"

namespace {

using namespace qlm::rml;

// The repository root, from this file's own path (tests/bench/...).
std::string SourceRoot() {
  std::string path = __FILE__;
  const std::size_t at = path.rfind("tests/bench/");
  return at == std::string::npos ? std::string(".") : path.substr(0, at);
}

class NullRenderer final : public RenderInterface {
 public:
  long vertices = 0;
  void RenderGeometry(const Vertex*, int numVertices, const int*, int, TextureHandle, float, float) override {
    vertices += numVertices;
  }
  void EnableScissorRegion(bool) override {}
  void SetScissorRegion(int, int, int, int) override {}
  void EnableClipMask(bool) override {}
  void RenderToClipMask(ClipMaskOperation, const Vertex*, int, const int*, int, float, float) override {}
  void SetTransform(const Matrix4*) override {}
  bool LoadTexture(TextureHandle& texture, int& width, int& height, const std::string&) override {
    texture = ++next_;
    width = height = 256;
    return true;
  }
  bool GenerateTexture(TextureHandle& texture, const std::uint8_t*, int, int) override {
    texture = ++next_;
    return true;
  }
  void ReleaseTexture(TextureHandle) override {}

 private:
  TextureHandle next_ = 0;
};

struct Fixture {
  qlm::Assets store{SourceRoot()};
  qlm::AssetsFileInterface files{&store};
  FontEngine fonts;
  NullRenderer renderer;
  Context context{"launcher", 1300, 800};
  double now = 0;

  Fixture() {
    fonts.LoadFontFace(files, "/usr/share/fonts/truetype/lato/Lato-Regular.ttf", true, "LatoLatin");
    fonts.LoadFontFace(files, "/usr/share/fonts/truetype/lato/Lato-Bold.ttf", false, "LatoLatin");
    fonts.LoadFontFace(files, "/usr/share/fonts/truetype/cardo/Cardob101.ttf", false);
    fonts.LoadFontFace(files, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", true);
    context.SetFileInterface(&files);
    context.SetFontProvider(&fonts);
    context.SetRenderInterface(&renderer);
    context.SetTimeSource([this] { return now; });
  }
};

void BM_LauncherDocumentLoadStyleLayout(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    ElementDocument* doc = f.context.LoadDocument("ui/launcher.rml");
    if (!doc) {
      state.SkipWithError("ui/launcher.rml did not load");
      break;
    }
    doc->Show();
    f.context.Update();
    state.PauseTiming();
    f.context.UnloadDocument(doc);
    state.ResumeTiming();
  }
  state.counters["of_5ms_aim"] = benchmark::Counter(static_cast<double>(state.iterations()) * 5e-3,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LauncherDocumentLoadStyleLayout)->Unit(benchmark::kMillisecond);

// One 60 Hz frame: the clock moves on, the animations advance, the document is drawn. Run on the
// boot screen (embers, glow, bar shine) and on the home page behind it (glow, sparks, character,
// Play glow, server ring).
void AnimatedFrame(benchmark::State& state, bool bootGone) {
  Fixture f;
  ElementDocument* doc = f.context.LoadDocument("ui/launcher.rml");
  if (!doc) {
    state.SkipWithError("ui/launcher.rml did not load");
    return;
  }
  doc->Show();
  if (bootGone) doc->GetElementById("boot")->SetClass("gone", true);
  doc->GetElementById("srv-card")->SetClass("up", true);
  f.context.Update();
  f.context.Render();
  for (int warm = 0; warm < 30; ++warm) {
    f.now += 1.0 / 60;
    f.context.Update();
    f.context.Render();
  }
  f.renderer.vertices = 0;
  for (auto _ : state) {
    f.now += 1.0 / 60;
    f.context.Update();
    f.context.Render();
  }
  const double frames = static_cast<double>(state.iterations());
  state.counters["vertices_per_frame"] = frames > 0 ? static_cast<double>(f.renderer.vertices) / frames : 0;
  state.counters["animating"] = f.context.GetNextUpdateDelay() == 0 ? 1 : 0;
  state.counters["of_1ms_aim"] = benchmark::Counter(frames * 1e-3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LauncherDocumentAnimatedFrameBoot(benchmark::State& state) { AnimatedFrame(state, false); }
void BM_LauncherDocumentAnimatedFrameHome(benchmark::State& state) { AnimatedFrame(state, true); }
BENCHMARK(BM_LauncherDocumentAnimatedFrameBoot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LauncherDocumentAnimatedFrameHome)->Unit(benchmark::kMicrosecond);

// An Update between two frames of the same moment (a wake-up by input or the window timer while
// the clock has not moved): nothing is due, so it should cost next to nothing.
void BM_LauncherDocumentUpdateClockStill(benchmark::State& state) {
  Fixture f;
  ElementDocument* doc = f.context.LoadDocument("ui/launcher.rml");
  if (!doc) {
    state.SkipWithError("ui/launcher.rml did not load");
    return;
  }
  doc->Show();
  doc->GetElementById("boot")->SetClass("gone", true);
  doc->GetElementById("srv-card")->SetClass("up", true);
  for (int warm = 0; warm < 30; ++warm) {
    f.now += 1.0 / 60;
    f.context.Update();
    f.context.Render();
  }
  for (auto _ : state) f.context.Update();
  state.counters["of_1us_aim"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LauncherDocumentUpdateClockStill)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
