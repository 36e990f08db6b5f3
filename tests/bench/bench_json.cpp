// Parse and Dump throughput of JsonValue against nlohmann::json on one generated document
// shaped like the server configuration the launcher receives: server settings, news
// items, ranking rows and per-language text tables, about 1 MB in all.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "core/json.h"

namespace {

// A fixed pseudo-random sequence, so every run measures the same document.
class Sequence {
 public:
  // The state wraps at 64 bits. The shift drops the low 33 and leaves 31, so results run from 0 to
  // 2147483647.
  std::uint32_t Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  // Gives 0 to n - 1; n must not be 0.
  std::uint32_t Below(std::uint32_t n) { return Next() % n; }
  // Takes one draw per word and puts single spaces between them; a count of 0 gives an empty
  // string. Two of the words hold a quote or a tab, so parsing and dumping both have to deal with
  // escapes.
  std::string Words(int count) {
    static const char* const kWords[] = {
        "castle", "siege", "event",    "reward", "guild",  "blood",  "devil",      "square",
        "chaos",  "wings", "jewel",    "bless",  "soul",   "life",   "excellent",  "set",
        "drop",   "rate",  "Lorencia", "Noria",  "Devias", "Atlans", "\"quoted\"", "tab\there"};
    std::string s;
    for (int i = 0; i < count; ++i) {
      if (i != 0) s += ' ';
      s += kWords[Below(sizeof kWords / sizeof kWords[0])];
    }
    return s;
  }

 private:
  // The fixed start makes the document repeatable. All the generators below share one Sequence, so
  // an added, removed or moved draw changes everything generated after it, and results are then no
  // longer comparable with earlier runs.
  std::uint64_t state_ = 0x5eed;
};

qlm::JsonValue Server(Sequence& seq) {
  qlm::JsonValue server = qlm::JsonValue::MakeObject();
  server.Member("name") = qlm::JsonValue("Server 1");
  server.Member("host") = qlm::JsonValue("play.example.net");
  server.Member("port") = qlm::JsonValue(44405);
  server.Member("version") = qlm::JsonValue("1.0.0");
  server.Member("maintenance") = qlm::JsonValue(false);
  server.Member("experience") = qlm::JsonValue(2.5);
  server.Member("drop") = qlm::JsonValue(static_cast<int>(seq.Below(100)));
  return server;
}

qlm::JsonValue News(Sequence& seq, int count) {
  qlm::JsonValue news = qlm::JsonValue::MakeArray();
  for (int i = 0; i < count; ++i) {
    qlm::JsonValue item = qlm::JsonValue::MakeObject();
    item.Member("id") = qlm::JsonValue(i + 1);
    // Gives values from 1700000000 to 1729999999, added as 64-bit integers.
    item.Member("date") = qlm::JsonValue(std::int64_t{1700000000} + seq.Below(30000000));
    item.Member("title") = qlm::JsonValue(seq.Words(4));
    item.Member("body") = qlm::JsonValue(seq.Words(40) + "\nRead more on the forum.");
    item.Member("pinned") = qlm::JsonValue(seq.Below(5) == 0);
    // The reference points into item, so the tags are appended before item is moved into the list.
    qlm::JsonValue& tags = item.Member("tags") = qlm::JsonValue::MakeArray();
    // Draws the count once, 0 to 3, and then counts down. The test comes before the decrement, so
    // a draw of 2 appends two tags and a draw of 0 none.
    for (std::uint32_t t = seq.Below(4); t-- > 0;) tags.Append(qlm::JsonValue(seq.Words(1)));
    news.Append(std::move(item));
  }
  return news;
}

qlm::JsonValue Rankings(Sequence& seq, int count) {
  static const char* const kClasses[] = {"Dark Knight",     "Dark Wizard", "Fairy Elf",
                                         "Magic Gladiator", "Dark Lord",   "Summoner"};
  qlm::JsonValue rows = qlm::JsonValue::MakeArray();
  for (int i = 0; i < count; ++i) {
    qlm::JsonValue row = qlm::JsonValue::MakeObject();
    row.Member("rank") = qlm::JsonValue(i + 1);
    row.Member("name") = qlm::JsonValue("Player" + std::to_string(seq.Below(100000)));
    // The 6 must match the number of entries in kClasses; a larger value would read past the
    // array.
    row.Member("class") = qlm::JsonValue(kClasses[seq.Below(6)]);
    row.Member("level") = qlm::JsonValue(static_cast<int>(1 + seq.Below(400)));
    row.Member("resets") = qlm::JsonValue(static_cast<int>(seq.Below(50)));
    // About one row in three has no guild. Such a row takes one draw and the others two, because
    // only the chosen branch is evaluated.
    row.Member("guild") = qlm::JsonValue(seq.Below(3) == 0 ? "" : "Guild" + std::to_string(seq.Below(500)));
    // Dividing by 16 gives fractions that a double holds exactly and that need at most four
    // decimals: 100 becomes 6.25.
    row.Member("score") = qlm::JsonValue(seq.Below(10000000) / 16.0);
    qlm::JsonValue& stats = row.Member("stats") = qlm::JsonValue::MakeArray();
    for (int s = 0; s < 5; ++s) stats.Append(qlm::JsonValue(static_cast<int>(seq.Below(32768))));
    rows.Append(std::move(row));
  }
  return rows;
}

// Every language gets the same keys, ui.text.0 onwards, with its own texts of 1 to 8 words. With
// 200 keys that makes 1000 strings.
qlm::JsonValue Languages(Sequence& seq, int keys) {
  qlm::JsonValue languages = qlm::JsonValue::MakeObject();
  for (const char* code : {"en", "de", "es", "pt", "ru"}) {
    qlm::JsonValue& table = languages.Member(code) = qlm::JsonValue::MakeObject();
    for (int k = 0; k < keys; ++k) {
      table.Member("ui.text." + std::to_string(k)) =
          qlm::JsonValue(seq.Words(1 + static_cast<int>(seq.Below(8))));
    }
  }
  return languages;
}

// Built once, on the first call, and shared by all four benchmarks. main makes that first call to
// print the size, so generating the text falls into no timed loop.
const std::string& Document() {
  static const std::string text = [] {
    Sequence seq;
    qlm::JsonValue root = qlm::JsonValue::MakeObject();
    root.Member("server") = Server(seq);
    root.Member("news") = News(seq, 1000);
    root.Member("rankings") = Rankings(seq, 2000);
    root.Member("languages") = Languages(seq, 200);
    return root.Dump(true);
  }();
  return text;
}

void BM_ParseQlm(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    // Declared inside the loop, so each iteration starts from an empty value and the time includes
    // freeing the parsed tree. The nlohmann loop does the same.
    qlm::JsonValue v;
    bool ok = v.Parse(doc);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(v.entries.data());
  }
  // Total bytes over all iterations; the library turns them into the bytes_per_second counter that
  // SummaryReporter reads.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_ParseNlohmann(benchmark::State& state) {
  const std::string& doc = Document();
  for (auto _ : state) {
    nlohmann::json j = nlohmann::json::parse(doc);
    benchmark::DoNotOptimize(j.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}

void BM_DumpQlm(benchmark::State& state) {
  qlm::JsonValue v;
  // Parsed once before the loop, so only Dump is timed.
  v.Parse(Document());
  std::size_t size = 0;
  for (auto _ : state) {
    std::string out = v.Dump(false);
    // The rate is based on the length of the text written, not of the text parsed, because the two
    // can differ. Each library is thus measured by its own output.
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void BM_DumpNlohmann(benchmark::State& state) {
  nlohmann::json j = nlohmann::json::parse(Document());
  std::size_t size = 0;
  for (auto _ : state) {
    // Without an argument, dump writes compact text with no line breaks or indentation.
    std::string out = j.dump();
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

BENCHMARK(BM_ParseQlm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpQlm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpNlohmann)->Unit(benchmark::kMillisecond);

// Prints the usual table and keeps each benchmark's throughput for the summary lines.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: the output usually ends up in a log.
  SummaryReporter() : ConsoleReporter(OO_Tabular) {}

  // Prints first, then collects. Aggregates such as mean or median and failed runs are left out.
  // When a benchmark is repeated, the last repetition replaces the earlier ones.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates[run.run_name.function_name] = it->second.value / 1e6;
    }
  }
  // In MB/s, keyed by the plain function name, such as BM_ParseQlm; main must use the same names
  // to look the rates up.
  std::map<std::string, double> rates;
};

// Prints nothing when either rate is missing, for example because a filter left that benchmark
// out, and never divides by zero. A ratio above 1 means that qlm is faster.
void PrintRatio(const char* what, const std::map<std::string, double>& rates, const std::string& ours,
                const std::string& theirs) {
  auto a = rates.find(ours);
  auto b = rates.find(theirs);
  if (a == rates.end() || b == rates.end() || b->second <= 0) return;
  std::printf("json %s: qlm %.1f MB/s, nlohmann %.1f MB/s, ratio %.2f\n", what, a->second, b->second,
              a->second / b->second);
}

}  // namespace

int main(int argc, char** argv) {
  // Removes the options it knows from argv, so whatever the next check still finds there is a
  // mistake on the command line.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("document: %zu bytes\n", Document().size());
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The table goes through std::cout and the ratios through printf, so the flush keeps the table
  // ahead of them. The rates are filled in only by the run above.
  std::cout.flush();
  PrintRatio("parse", reporter.rates, "BM_ParseQlm", "BM_ParseNlohmann");
  PrintRatio("dump", reporter.rates, "BM_DumpQlm", "BM_DumpNlohmann");
  return 0;
}
