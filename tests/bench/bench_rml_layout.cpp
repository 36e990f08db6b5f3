// The document engine on a generated document of 1,000 elements and 200 rules: style and
// layout from scratch, one class switch on a leaf, and an update with nothing to do.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "core/assets.h"
#include "rml/api/context.h"
#include "rml/assets_file_interface.h"
#include "rml/font/font_engine.h"
#include "rml/layout/layout_engine.h"
#include "rml/markup/markup_parser.h"
#include "rml/style/style_sheet.h"

namespace {

using namespace qlm::rml;

// 50 sections of 19 elements (a header, a flex row of cards with text, a list) plus the body.
std::string GeneratedBody() {
  std::string body;
  for (int s = 0; s < 50; ++s) {
    body += "<div class=\"section s" + std::to_string(s % 10) + "\" id=\"sec" + std::to_string(s) + "\">";
    body += "<h3 class=\"hdr\">Section " + std::to_string(s) + "</h3>";
    body += "<div class=\"cards\">";
    for (int c = 0; c < 4; ++c) {
      body += "<div class=\"card c" + std::to_string(c) + "\"><span class=\"t\">Card text that wraps</span>"
              "<b class=\"v\">" + std::to_string(c * 7) + "</b></div>";
    }
    body += "</div><div class=\"list\">";
    for (int r = 0; r < 2; ++r) body += "<div class=\"row r" + std::to_string(r) + "\"><span>row</span></div>";
    body += "</div></div>";
  }
  return body;
}

std::string GeneratedSheet() {
  std::string sheet =
      "body { display: block; width: 1300px; font-family: DejaVu Sans; font-size: 14px; color: #e9e4d8; }\n"
      "div { display: block; } h3 { display: block; font-size: 18px; }\n"
      ".cards { display: flex; gap: 8px; flex-wrap: wrap; }\n"
      ".card { flex: 1 1 200px; padding: 6px; border: 1px solid #2a2620; }\n"
      ".list .row { height: 20px; } .row span { color: #9a968c; }\n"
      "body.alt .section { padding-left: 1px; } .leaf-wide { width: 90px; } .leaf-red { color: #ff0000; }\n"
      ".leaf-tall { display: inline-block; height: 40px; }\n";
  int written = 8;
  for (int i = 0; written < 200; ++i, ++written) {
    switch (i % 5) {
      case 0:
        sheet += ".s" + std::to_string(i % 10) + " .card.c" + std::to_string(i % 4) + " { margin-top: " +
                 std::to_string(i % 5) + "px; }\n";
        break;
      case 1:
        sheet += "#sec" + std::to_string(i % 50) + " .hdr { color: #e0663a; }\n";
        break;
      case 2:
        sheet += ".section > .list > .r" + std::to_string(i % 2) + " { background-color: #0b0b0e; }\n";
        break;
      case 3:
        sheet += ".k" + std::to_string(i) + " { width: " + std::to_string(i) + "px; }\n";  // matches nothing
        break;
      default:
        sheet += ".s" + std::to_string(i % 10) + ":hover .v { color: #7fc48a; }\n";
    }
  }
  return sheet;
}

std::string GeneratedDocument() {
  return "<rml><head><style>" + GeneratedSheet() + "</style></head><body>" + GeneratedBody() + "</body></rml>";
}

struct Fixture {
  qlm::Assets store{"."};
  qlm::AssetsFileInterface files{&store};
  FontEngine fonts;
  Context context{"bench", 1300, 800};
  ElementDocument* document = nullptr;
  Element* leaf = nullptr;

  Fixture() {
    fonts.LoadFontFace(files, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false);
    context.SetFontProvider(&fonts);
    document = context.LoadDocumentFromMemory(GeneratedDocument(), "bench.rml");
    context.Update();
    leaf = document->QuerySelector("#sec25 .card.c2 .v");
  }
};

int CountElements(const Element& e) {
  int n = e.IsText() ? 0 : 1;
  for (int i = 0; i < e.GetNumChildren(); ++i) n += CountElements(*e.GetChild(i));
  return n;
}

// A freshly built document (never styled) styled and laid out: only Update is timed.
void BM_RmlStyleAndLayoutFromScratch(benchmark::State& state) {
  Fixture f;
  const std::string text = GeneratedDocument();
  for (auto _ : state) {
    state.PauseTiming();
    ElementDocument* doc = f.context.LoadDocumentFromMemory(text, "bench.rml");
    state.ResumeTiming();
    f.context.Update();
    state.PauseTiming();
    f.context.UnloadDocument(doc);
    state.ResumeTiming();
  }
  state.counters["elements"] = CountElements(*f.document);
  state.counters["rules"] = static_cast<double>(f.document->GetStyleSheet().Rules().size());
}
BENCHMARK(BM_RmlStyleAndLayoutFromScratch)->Unit(benchmark::kMicrosecond);

// A class on the body that descendant rules read: every element is matched again, the
// changed ones recomputed, and the document laid out again.
void BM_RmlBodyClassRestyleAndLayout(benchmark::State& state) {
  Fixture f;
  bool on = false;
  for (auto _ : state) {
    on = !on;
    f.document->SetClass("alt", on);
    f.context.Update();
  }
}
BENCHMARK(BM_RmlBodyClassRestyleAndLayout)->Unit(benchmark::kMicrosecond);

// Parse, build, style and lay out: what loading the document costs.
void BM_RmlLoadDocument(benchmark::State& state) {
  Fixture f;
  const std::string text = GeneratedDocument();
  for (auto _ : state) {
    ElementDocument* doc = f.context.LoadDocumentFromMemory(text, "bench.rml");
    f.context.Update();
    f.context.UnloadDocument(doc);
  }
}
BENCHMARK(BM_RmlLoadDocument)->Unit(benchmark::kMicrosecond);

// A leaf's class switch that changes only its colour: restyle, no layout.
void BM_RmlSetClassOnLeafPaintOnly(benchmark::State& state) {
  Fixture f;
  bool on = false;
  for (auto _ : state) {
    on = !on;
    f.leaf->SetClass("leaf-red", on);
    f.context.Update();
  }
}
BENCHMARK(BM_RmlSetClassOnLeafPaintOnly)->Unit(benchmark::kMicrosecond);

// What one incremental pass did after the leaf's class switch, and how long a layout from
// scratch of the same document takes, for scale.
void ReportLayoutWork(benchmark::State& state, Fixture& f, const char* cls, double perSwitchUs) {
  f.leaf->SetClass(cls, !f.leaf->IsClassSet(cls));
  f.document->UpdateStyle();
  const LayoutStats stats = UpdateLayout(*f.document, 1300, 800, f.fonts);
  state.counters["boxLayouts"] = static_cast<double>(stats.boxLayouts);
  state.counters["reused"] = static_cast<double>(stats.reusedBoxes);
  constexpr int kFull = 20;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFull; ++i) LayoutDocument(*f.document, 1300, 800, f.fonts);
  const double fullUs = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kFull;
  state.counters["fullLayoutUs"] = fullUs;
  state.counters["timesFaster"] = perSwitchUs > 0 ? fullUs / perSwitchUs : 0;
}

// A leaf's class switch, restyle and incremental layout; the whole-switch time is measured
// by hand as well, for the ratio to a full layout.
void SwitchLeafClass(benchmark::State& state, const char* cls) {
  Fixture f;
  bool on = false;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    on = !on;
    f.leaf->SetClass(cls, on);
    f.context.Update();
  }
  const double totalUs = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  ReportLayoutWork(state, f, cls, state.iterations() ? totalUs / static_cast<double>(state.iterations()) : 0);
}

// A leaf's class switch that changes its width (an inline ignores it, so no box moves): the
// ancestors are laid out again, the other sections kept.
void BM_RmlSetClassOnLeafLayout(benchmark::State& state) { SwitchLeafClass(state, "leaf-wide"); }
BENCHMARK(BM_RmlSetClassOnLeafLayout)->Unit(benchmark::kMicrosecond);

// A leaf that becomes a taller inline block: its card, row and section grow, and the 24
// sections after it move down.
void BM_RmlSetClassOnLeafMovesLaterBoxes(benchmark::State& state) { SwitchLeafClass(state, "leaf-tall"); }
BENCHMARK(BM_RmlSetClassOnLeafMovesLaterBoxes)->Unit(benchmark::kMicrosecond);

void BM_RmlUpdateNothingChanged(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) f.context.Update();
}
BENCHMARK(BM_RmlUpdateNothingChanged);

// The parsers alone, on the same text.
void BM_RmlParseMarkup(benchmark::State& state) {
  const std::string body = GeneratedBody();
  for (auto _ : state) benchmark::DoNotOptimize(ParseMarkup(body));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_RmlParseMarkup)->Unit(benchmark::kMicrosecond);

void BM_RmlParseStyleSheet(benchmark::State& state) {
  const std::string sheet = GeneratedSheet();
  for (auto _ : state) benchmark::DoNotOptimize(ParseStyleSheet(sheet, "bench.rcss"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sheet.size()));
}
BENCHMARK(BM_RmlParseStyleSheet)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
