// Painting a launcher-like document of 300 elements (rounded cards with borders, gradients,
// pictures, text, a clipped scrolling list) through a render interface that only counts:
// Update plus Render per frame with three infinite animations, with nothing changing, and for
// a hover change; and how many vertices one element animating its opacity costs per frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/assets.h"
#include "rml/api/context.h"
#include "rml/assets_file_interface.h"
#include "rml/font/font_engine.h"

namespace {

using namespace qlm::rml;

// Steps a Context through simulated 60 Hz frames and reports paint work per frame as the
// difference between two PaintStats snapshots. Fixture builds the document from kSheet and Body,
// connects the fonts, renderer and clock, and draws one frame, so the initial build stays outside
// the measurements. Each benchmark then takes a snapshot, loops over Fixture::Frame and hands the
// snapshot to Report. The renderer draws nothing and invents its textures, so no graphics driver's
// time is included.
class CountingRenderer final : public RenderInterface {
 public:
  std::uint64_t calls = 0, vertices = 0;
  // Handles start at 1 and only go up, so 0 is not handed out and loaded and generated textures do
  // not share one.
  TextureHandle next = 1;
  void RenderGeometry(const Vertex*, int numVertices, const int*, int, TextureHandle, float, float) override {
    ++calls;
    vertices += static_cast<std::uint64_t>(numVertices);
  }
  void EnableScissorRegion(bool) override { ++calls; }
  void SetScissorRegion(int, int, int, int) override { ++calls; }
  void EnableClipMask(bool) override { ++calls; }
  // Mask geometry counts as a call but adds no vertices, so documentVertices leaves out the
  // clipping shapes.
  void RenderToClipMask(ClipMaskOperation, const Vertex*, int, const int*, int, float, float) override {
    ++calls;
  }
  void SetTransform(const Matrix4*) override { ++calls; }
  // No file is read, so the pictures named in kSheet need not exist. The invented size still
  // affects fitting: contain in the 32 x 32 .pic box scales it by 0.5 to 32 x 24.
  bool LoadTexture(TextureHandle& texture, int& width, int& height, const std::string&) override {
    texture = next++;
    width = 64;
    height = 48;
    return true;
  }
  bool GenerateTexture(TextureHandle& texture, const std::uint8_t*, int, int) override {
    texture = next++;
    return true;
  }
  void ReleaseTexture(TextureHandle) override {}
};

// The animations depend on the animated class, so one sheet serves both the moving and the still
// document. The list scrolls because its rows need 30 x (24 + 1) = 750px and it is 600px high.
const char* const kSheet =
    "body { display: block; width: 1300px; height: 800px; font-family: DejaVu Sans; font-size: 14px;"
    " color: #e9e4d8; background-color: #09090b; }\n"
    "div { display: block; }\n"
    "#glow { position: absolute; left: 0; top: 0; width: 600px; height: 400px;"
    " decorator: image(glow.png cover); }\n"
    "#char { position: absolute; right: 0; bottom: 0; width: 300px; height: 500px;"
    " decorator: image(char.png contain right bottom); }\n"
    "#dot { position: absolute; left: 20px; top: 20px; width: 10px; height: 10px; border-radius: 5px;"
    " background-color: #7fc48a; }\n"
    ".animated #glow { animation: pulse 4s infinite alternate; }\n"
    ".animated #char { animation: hover 5s infinite alternate; }\n"
    ".animated #dot { animation: blink 1.2s infinite alternate; }\n"
    "@keyframes pulse { from { opacity: 0.4; } to { opacity: 1; } }\n"
    "@keyframes hover { from { transform: translate(0, 0); } to { transform: translate(0, -10px); } }\n"
    "@keyframes blink { from { background-color: #7fc48a; } to { background-color: #d8a13a; } }\n"
    "#page { position: absolute; left: 40px; top: 60px; width: 900px; height: 700px; overflow: hidden;"
    " border-radius: 8px; }\n"
    ".card { display: inline-block; width: 200px; height: 100px; margin: 4px; border: 1px #2a2620;"
    " border-radius: 6px; decorator: vertical-gradient(#0b0b0eee #16161aee); }\n"
    ".card:hover { border-color: #e0663a; }\n"
    ".card .h { font-size: 16px; color: #e9c46a; }\n"
    ".card .pic { width: 32px; height: 32px; decorator: image(logo.png contain); }\n"
    ".chips div { display: inline-block; width: 24px; height: 10px; margin-right: 2px;"
    " background-color: #2a2e36; border-radius: 3px; }\n"
    "#list { position: absolute; left: 960px; top: 60px; width: 300px; height: 600px; overflow-y: auto; }\n"
    ".row { height: 24px; border-bottom: 1px #2a2620; color: #9a968c; }\n";

// A card is 11 elements: itself, heading, status line, picture, chips box and 6 chips. With 24 x
// 11 = 264 in cards, 30 rows, the 5 top-level boxes and the body, the total is 300.
std::string Body() {
  std::string body = "<div id='glow'/><div id='char'/><div id='dot'/><div id='page'>";
  for (int c = 0; c < 24; ++c) {
    body +=
        "<div class='card'><div class='h'>Server " + std::to_string(c) + "</div><div>Online, 120 ms</div>";
    body += "<div class='pic'/><div class='chips'>";
    for (int k = 0; k < 6; ++k) body += "<div/>";
    body += "</div></div>";
  }
  body += "</div><div id='list'>";
  for (int r = 0; r < 30; ++r) body += "<div class='row'>Player " + std::to_string(r) + "</div>";
  return body + "</div>";
}

// Text nodes add 0, and the element passed in counts itself.
int CountElements(const Element& e) {
  int n = e.IsText() ? 0 : 1;
  for (int i = 0; i < e.GetNumChildren(); ++i) n += CountElements(*e.GetChild(i));
  return n;
}

// Member order matters: files points at store, and reverse destruction ends context while the
// fonts and renderer it was given still exist.
struct Fixture {
  qlm::Assets store{"."};
  qlm::AssetsFileInterface files{&store};
  FontEngine fonts;
  CountingRenderer renderer;
  Context context{"bench", 1300, 800};
  ElementDocument* document = nullptr;
  double now = 0;

  explicit Fixture(bool animated) {
    fonts.LoadFontFace(files, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false);
    context.SetFontProvider(&fonts);
    context.SetRenderInterface(&renderer);
    // The lambda captures this, so a Fixture must not be copied or moved: the new context would
    // not read the new object's clock.
    context.SetTimeSource([this] { return now; });
    document = context.LoadDocumentFromMemory(
        std::string("<rml><head><style>") + kSheet + "</style></head><body" +
            (animated ? " class='animated'" : "") + ">" + Body() + "</body></rml>",
        "bench.rml");
    document->Show();
    Frame();
  }
  void Frame() {
    // A fixed step makes animation progress depend on the frame count, not machine speed: one 4s
    // pass of pulse takes 240 frames. It comes before Update so that Update sees the new time.
    now += 1.0 / 60;
    context.Update();
    context.Render();
  }
};

void Report(benchmark::State& state, Fixture& f, const PaintStats& before, double targetUs) {
  const PaintStats after = f.context.GetPaintStats();
  const double frames = static_cast<double>(after.frames - before.frames);
  state.counters["elements"] = CountElements(*f.document);
  // Shown for comparison only; a run that misses the target does not fail.
  state.counters["targetUs"] = targetUs;
  // Without a frame since the snapshot the divisions below have no meaning, so only the two
  // counters above are set.
  if (frames <= 0) return;
  state.counters["listsBuilt/frame"] =
      static_cast<double>(after.elementsBuilt - before.elementsBuilt) / frames;
  state.counters["verticesBuilt/frame"] =
      static_cast<double>(after.verticesBuilt - before.verticesBuilt) / frames;
  state.counters["verticesFaded/frame"] =
      static_cast<double>(after.verticesFaded - before.verticesFaded) / frames;
  state.counters["drawCalls/frame"] =
      static_cast<double>(after.geometryCalls - before.geometryCalls) / frames;
}

// Three infinite animations: an opacity, a transform and a colour.
void BM_PaintAnimatedFrame(benchmark::State& state) {
  Fixture f(true);
  const PaintStats before = f.context.GetPaintStats();
  for (auto _ : state) f.Frame();
  Report(state, f, before, 1000);
}
BENCHMARK(BM_PaintAnimatedFrame)->Unit(benchmark::kMicrosecond);

void BM_PaintUnchangedFrame(benchmark::State& state) {
  Fixture f(false);
  const PaintStats before = f.context.GetPaintStats();
  for (auto _ : state) f.Frame();
  Report(state, f, before, 200);
}
BENCHMARK(BM_PaintUnchangedFrame)->Unit(benchmark::kMicrosecond);

// The mouse moves between two cards: two hover states change, two borders are rebuilt.
void BM_PaintHoverChange(benchmark::State& state) {
  Fixture f(false);
  const PaintStats before = f.context.GetPaintStats();
  bool first = false;
  for (auto _ : state) {
    first = !first;
    // Cards repeat every 210px (200 plus borders and margins) from the page's left edge at 40, so
    // x = 140 hits the first (44 to 246) and x = 350 the second (254 to 456). The first iteration
    // only enters a card; later ones also leave one.
    f.context.ProcessMouseMove(first ? 140 : 350, 110);
    f.Frame();
  }
  Report(state, f, before, 300);
}
BENCHMARK(BM_PaintHoverChange)->Unit(benchmark::kMicrosecond);

// One element animates its opacity: the vertices touched per frame are that element's.
void BM_PaintOneOpacityAnimation(benchmark::State& state) {
  Fixture f(false);
  Element* glow = f.document->GetElementById("glow");
  // Set on this element alone, because the animated class would start all three. The pulse
  // keyframes are in kSheet either way.
  glow->SetProperty("animation", "pulse 4s infinite alternate");
  // Keeps the frame that first sees the new animation out of the snapshot below.
  f.Frame();
  const PaintStats before = f.context.GetPaintStats();
  for (auto _ : state) f.Frame();
  Report(state, f, before, 1000);
  const PaintStats after = f.context.GetPaintStats();
  const double frames = static_cast<double>(after.frames - before.frames);
  // Rebuilt and faded vertices are added together so the sum can be compared with elementVertices.
  const double perFrame = frames > 0 ? static_cast<double>(after.verticesBuilt - before.verticesBuilt +
                                                           after.verticesFaded - before.verticesFaded) /
                                           frames
                                     : 0;
  state.counters["elementVertices"] = static_cast<double>(DisplayListVertices(*glow));
  state.counters["vertices/frame"] = perFrame;
  // The renderer's total is never reset, so it is divided by all frames, including the two drawn
  // before the loop.
  state.counters["documentVertices"] =
      static_cast<double>(f.renderer.vertices) / static_cast<double>(after.frames);
}
BENCHMARK(BM_PaintOneOpacityAnimation)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
