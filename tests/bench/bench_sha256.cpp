// SHA-256 throughput over 64 KiB blocks on every path this processor runs, with the OpenSSL
// command-line tool measured in the same run as the yardstick: with its SHA-extension code for
// the sha-ni path, and with that code masked off (it then uses its AVX2/BMI2 code) for the
// vector path.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/sha256.h"

namespace {

using qlm::Sha256;

constexpr std::size_t kBlock = 65536;

const std::vector<std::uint8_t>& Block() {
  static const std::vector<std::uint8_t> block = [] {
    std::vector<std::uint8_t> bytes(kBlock);
    std::uint32_t x = 0x9e3779b9u;
    for (auto& b : bytes) {
      x = x * 1664525u + 1013904223u;
      b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
  }();
  return block;
}

void HashPath(benchmark::State& state, Sha256::Path path) {
  if (!Sha256::ForcePath(path)) {
    state.SkipWithError("path not supported here");
    return;
  }
  const auto& block = Block();
  for (auto _ : state) {
    qlm::Sha256Digest digest = Sha256::Hash(block.data(), block.size());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBlock));
}

// The kernels directly, so the SSSE3 variant (what older processors get) is measured as well.
void CompressKernel(benchmark::State& state, qlm::sha256_detail::CompressFn compress) {
  const auto& block = Block();
  std::uint32_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (auto _ : state) {
    compress(words, block.data(), kBlock / 64);
    benchmark::DoNotOptimize(words);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBlock));
}

// Remembers the best bytes per second of each benchmark over its repetitions, after printing
// them as usual; the best of several is the figure least disturbed by other load.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto it = run.counters.find("bytes_per_second");
      if (!run.error_occurred && run.run_type == Run::RT_Iteration && it != run.counters.end())
        rates[run.run_name.function_name] = std::max(rates[run.run_name.function_name], double{it->second});
    }
  }
  std::map<std::string, double> rates;
};

// MB/s (10^6 bytes) from `openssl speed`; its "sha256" row gives thousands of bytes per second
// per block size, the last column being the 65536-byte one. 0 when the tool is missing.
double OpensslRate(const char* environment) {
  const std::string command =
      std::string(environment) + " openssl speed -evp sha256 -bytes 65536 -seconds 3 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  std::string output;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  pclose(pipe);

  double rate = 0;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string name, field, last;
    if (!(fields >> name) || name != "sha256") continue;
    while (fields >> field) last = field;
    if (last.empty()) continue;
    char* end = nullptr;
    const double thousands = std::strtod(last.c_str(), &end);
    if (end != last.c_str()) rate = thousands / 1000.0;
  }
  return rate;
}

void PrintComparison(const char* label, double ours, const char* reference, double theirs, double target) {
  if (theirs > 0)
    std::printf("sha256 %s: qlm %.1f MB/s, %s %.1f MB/s, ratio %.2f (target %.1f)\n", label, ours, reference,
                theirs, ours / theirs, target);
  else
    std::printf("sha256 %s: qlm %.1f MB/s, %s not measured\n", label, ours, reference);
}

}  // namespace

int main(int argc, char** argv) {
  const Sha256::Path chosen = Sha256::ActivePath();
  const Sha256::Path paths[] = {Sha256::Path::Portable, Sha256::Path::Vector, Sha256::Path::ShaNi};
  for (Sha256::Path path : paths) {
    if (!Sha256::PathSupported(path)) continue;
    benchmark::RegisterBenchmark((std::string("sha256/") + Sha256::PathName(path)).c_str(), HashPath, path)
        ->MinTime(0.5)
        ->Repetitions(4);
  }
  std::size_t count = 0;
  const qlm::sha256_detail::Kernel* kernels = qlm::sha256_detail::Kernels(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!kernels[i].supported) continue;
    benchmark::RegisterBenchmark((std::string("sha256-kernel/") + kernels[i].name).c_str(), CompressKernel,
                                 kernels[i].compress)
        ->MinTime(0.5);
  }
  benchmark::Initialize(&argc, argv);

  // Bit 29 of the second capability word is the SHA extension flag; masking it makes OpenSSL
  // use its AVX2/BMI2 code.
  const char* const kWithoutShaNi = "OPENSSL_ia32cap=:~0x20000000";
  const bool shaNi = Sha256::PathSupported(Sha256::Path::ShaNi);
  const bool vector = Sha256::PathSupported(Sha256::Path::Vector);
  // OpenSSL runs once before and once after ours; the better of the two counts, as for ours.
  const double opensslShaNiBefore = shaNi ? OpensslRate("") : 0;
  const double opensslVectorBefore = vector ? OpensslRate(kWithoutShaNi) : 0;

  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  Sha256::ForcePath(chosen);

  auto rate = [&reporter](const std::string& name) {
    const auto it = reporter.rates.find(name);
    return it == reporter.rates.end() ? 0.0 : it->second / 1e6;
  };
  std::printf("\nchosen path: %s\n", Sha256::PathName(chosen));
  if (shaNi)
    PrintComparison("sha-ni", rate("sha256/sha-ni"), "openssl", std::max(opensslShaNiBefore, OpensslRate("")),
                    0.9);
  if (vector) {
    PrintComparison("vector", rate("sha256/vector"), "openssl(no SHA-NI)",
                    std::max(opensslVectorBefore, OpensslRate(kWithoutShaNi)), 0.8);
  }
  std::printf("sha256 portable: qlm %.1f MB/s\n", rate("sha256/portable"));
  return 0;
}
