// The manifest updater's check of a game folder, each against its reference in the same run:
//  - cold (no patch state yet, so every file is hashed): Updater::NeedsUpdate over a manifest
//    listing every file with its right hash, against one `openssl dgst -sha256` process over
//    the same files;
//  - warm (the state of the cold run loaded from its sealed file, nothing changed): the same
//    check, against `find DIR -type f -printf '%s %T@\n'`.
// The folder (20,000 files, 2 GB; 10,000 files, 1 GB when /tmp is short or
// QLM_BENCH_MANIFEST_SMALL is set) is generated once per run in a folder from mkdtemp under
// /tmp and removed at the end. Its files sit in the page cache for every contender. It holds no
// top-level .exe or .dll, which the check hashes on every run by design. Ratios use the best
// of the rounds, which alternate between the contenders.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

#include "core/hex.h"
#include "core/sha256.h"
#include "platform/fs.h"
#include "update/manifest.h"
#include "update/manifest_updater.h"
#include "update/patch_state.h"
#include "update_bench_util.h"

namespace {

using namespace qlm::bench;

constexpr int kColdRounds = 3;
constexpr int kWarmRounds = 5;

struct Folder {
  std::string dir;
  std::string manifestText;
  std::vector<std::string> relativePaths;
  std::uint64_t bytes = 0;
};

// Files of log-uniform sizes (1 KB to 4 MB before scaling to the total) in 100 folders,
// random bytes, written and hashed by several threads.
bool MakeFolder(Folder& folder, int files, std::uint64_t total) {
  std::vector<std::uint64_t> sizes(files);
  std::vector<double> raw(files);
  std::uint64_t x = 0xC0FFEE;
  double sum = 0;
  for (int i = 0; i < files; ++i) {
    const double u = static_cast<double>(NextRandom(x) >> 11) / 9007199254740992.0;
    raw[i] = 1000.0 * std::exp(u * std::log(4000.0));
    sum += raw[i];
  }
  qlm::Manifest manifest;
  manifest.version = "bench-1";
  manifest.files.resize(files);
  folder.relativePaths.resize(files);
  for (int i = 0; i < files; ++i) {
    sizes[i] = static_cast<std::uint64_t>(raw[i] * static_cast<double>(total) / sum);
    folder.bytes += sizes[i];
    char name[64];
    std::snprintf(name, sizeof name, "data%02d/item%05d.bmd", i % 100, i);
    folder.relativePaths[i] = name;
    manifest.files[i].path = name;
    manifest.files[i].size = sizes[i];
  }
  for (int d = 0; d < 100; ++d) {
    char name[16];
    std::snprintf(name, sizeof name, "/data%02d", d);
    std::filesystem::create_directories(folder.dir + name);
  }
  std::atomic<int> next{0};
  std::atomic<bool> ok{true};
  std::vector<std::thread> workers;
  const unsigned threads = std::max(2u, std::min(12u, std::thread::hardware_concurrency()));
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      std::string bytes;
      for (int i; (i = next++) < files;) {
        FillRandom(bytes, sizes[i], static_cast<std::uint64_t>(i) + 1);
        manifest.files[i].sha256 = qlm::Sha256::HashHex(bytes);
        std::FILE* f = std::fopen((folder.dir + "/" + folder.relativePaths[i]).c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) ok = false;
        if (f && std::fclose(f) != 0) ok = false;
      }
    });
  }
  for (auto& w : workers) w.join();
  folder.manifestText = qlm::FormatManifest(manifest);
  return ok;
}

// The check as the updater runs it: read the manifest, then decide file by file. Returns the
// number of files that would be downloaded, or -1 when the manifest does not parse.
int Check(const Folder& folder, qlm::PatchState* state) {
  qlm::Manifest manifest;
  if (!qlm::ParseManifest(folder.manifestText, manifest)) return -1;
  qlm::Updater updater;
  updater.installDir = folder.dir;
  updater.stageDir = folder.dir + "/_stage";
  updater.state = state;
  int needed = 0;
  for (const qlm::ManifestEntry& e : manifest.files)
    if (updater.NeedsUpdate(e)) ++needed;
  return needed;
}

double MBps(std::uint64_t bytes, double seconds) { return seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0; }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!HaveTool("openssl version")) {
    std::fprintf(stderr, "bench_manifest_check: openssl is not installed\n");
    return 1;
  }
  // The full folder and a margin of 1 GB.
  const std::uint64_t free = FreeBytes("/tmp");
  const bool small = std::getenv("QLM_BENCH_MANIFEST_SMALL") != nullptr || free < 3'000'000'000ull;
  const int files = small ? 10000 : 20000;
  const std::uint64_t total = small ? 1'000'000'000ull : 2'000'000'000ull;
  if (free < total + 500'000'000ull) {
    std::fprintf(stderr, "bench_manifest_check: only %llu MB free in /tmp\n",
                 static_cast<unsigned long long>(free / 1'000'000));
    return 1;
  }

  ScratchFolder scratch("qlm_bench_manifest");
  if (!scratch.ok()) return 1;
  Folder folder;
  folder.dir = scratch.path() + "/game";
  const std::string statePath = scratch.path() + "/" + qlm::PatchState::kFileName;
  auto start = std::chrono::steady_clock::now();
  if (!MakeFolder(folder, files, total)) {
    std::fprintf(stderr, "bench_manifest_check: cannot write the folder\n");
    return 1;
  }
  ::sync();  // its write-back finished before any round
  std::printf("folder: %d files, %.0f MB%s (made in %.1f s), manifest %.1f MB\n", files,
              static_cast<double>(folder.bytes) / 1e6,
              small ? (std::getenv("QLM_BENCH_MANIFEST_SMALL") ? " (reduced on request)" : " (reduced: /tmp is short)")
                    : "",
              SecondsSince(start), static_cast<double>(folder.manifestText.size()) / 1e6);

  // openssl takes all files in one process; relative names keep the command line short.
  std::vector<std::string> openssl{"openssl", "dgst", "-sha256"};
  openssl.insert(openssl.end(), folder.relativePaths.begin(), folder.relativePaths.end());

  RoundTimes times;
  bool wrong = false;
  for (int round = 1; round <= kColdRounds; ++round) {
    const std::string r = "/round" + std::to_string(round);
    RegisterRound("cold/qlm_NeedsUpdate" + r, "cold-qlm", folder.bytes, times, [&] {
      qlm::PatchState state;
      const auto t0 = std::chrono::steady_clock::now();
      const int needed = Check(folder, &state);
      const double seconds = SecondsSince(t0);
      if (needed != 0) {
        std::fprintf(stderr, "bench_manifest_check: cold check wants %d files\n", needed);
        wrong = true;
        return -1.0;
      }
      // The state a first run leaves behind, for the warm rounds.
      if (!state.Save(statePath)) {
        std::fprintf(stderr, "bench_manifest_check: cannot save the patch state\n");
        return -1.0;
      }
      return seconds;
    });
    RegisterRound("cold/openssl_dgst_sha256" + r, "cold-ref", folder.bytes, times, [&] {
      const auto t0 = std::chrono::steady_clock::now();
      if (!RunProgram(openssl, folder.dir)) return -1.0;
      return SecondsSince(t0);
    });
  }
  for (int round = 1; round <= kWarmRounds; ++round) {
    const std::string r = "/round" + std::to_string(round);
    RegisterRound("warm/qlm_load_state_and_NeedsUpdate" + r, "warm-qlm", 0, times, [&] {
      qlm::PatchState state;
      const auto t0 = std::chrono::steady_clock::now();
      if (!state.Load(statePath)) {
        std::fprintf(stderr, "bench_manifest_check: the saved patch state does not load\n");
        return -1.0;
      }
      const double load = SecondsSince(t0);
      const auto t1 = std::chrono::steady_clock::now();
      const int needed = Check(folder, &state);
      const double check = SecondsSince(t1);
      if (needed != 0) {
        std::fprintf(stderr, "bench_manifest_check: warm check wants %d files\n", needed);
        wrong = true;
        return -1.0;
      }
      times.Add("warm-load", load);
      times.Add("warm-check", check);
      return load + check;
    });
    RegisterRound("warm/find_printf" + r, "warm-ref", 0, times, [&] {
      const auto t0 = std::chrono::steady_clock::now();
      if (!RunProgram({"find", folder.dir, "-type", "f", "-printf", "%s %T@\\n"})) return -1.0;
      return SecondsSince(t0);
    });
  }

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const char* scale = small ? " (reduced size)" : "";
  if (times.Has("cold-qlm") && times.Has("cold-ref")) {
    const double q = times.Best("cold-qlm"), o = times.Best("cold-ref");
    std::printf("manifest check cold, %d files %.0f MB%s, no patch state: qlm %.0f ms (%.0f MB/s), "
                "openssl dgst -sha256 %.0f ms (%.0f MB/s) (ratio time qlm/openssl %.2f, target <= 1.2)\n",
                files, static_cast<double>(folder.bytes) / 1e6, scale, q * 1e3, MBps(folder.bytes, q), o * 1e3,
                MBps(folder.bytes, o), q / o);
  }
  if (times.Has("warm-qlm") && times.Has("warm-ref")) {
    const double q = times.Best("warm-qlm"), f = times.Best("warm-ref");
    const double load = times.Best("warm-load"), check = times.Best("warm-check");
    std::printf("manifest check warm, %d files%s, state cached, nothing changed: qlm %.1f ms (state load %.1f ms + "
                "check %.1f ms), find -printf %.1f ms (ratio time qlm/find %.2f, target <= 3; check alone %.2f)\n",
                files, scale, q * 1e3, load * 1e3, check * 1e3, f * 1e3, q / f, check / f);
  }
  std::printf("best of %d cold and %d warm rounds; files in the page cache\n", kColdRounds, kWarmRounds);
  return wrong ? 1 : 0;
}
