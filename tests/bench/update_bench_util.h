// Helpers shared by the updating benchmarks (Linux only): a scratch folder removed at the end,
// running reference tools as child processes, the update server as a child, deterministic
// test data, and the best-of-rounds bookkeeping behind the printed ratios.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "unit/support/child_process.h"

extern char** environ;

namespace qlm::bench {

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Bytes free for an unprivileged writer at path.
inline std::uint64_t FreeBytes(const std::string& path) {
  struct statvfs vfs{};
  if (::statvfs(path.c_str(), &vfs) != 0) return 0;
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

// A folder from mkdtemp under /tmp, removed with its contents on destruction.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& tag) {
    std::string pattern = "/tmp/" + tag + "_XXXXXX";
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void RemoveTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

// Runs a program (searched in PATH) to its end with standard output thrown away; true when
// it exits with status 0. cwd, when set, is the child's working folder.
inline bool RunProgram(const std::vector<std::string>& args, const std::string& cwd = {}) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool RunShell(const std::string& script) { return RunProgram({"/bin/sh", "-c", script}); }

inline bool HaveTool(const std::string& probe) { return RunShell(probe + " > /dev/null 2>&1"); }

// qlm-updateserver serving a folder on 127.0.0.1, stopped on destruction.
class UpdateServer {
 public:
  bool Start(const std::string& program, const std::string& folder) {
    if (!process_.Start(program, {folder, "--exit-on-stdin-eof", "--fault-urls"},
                        qlm::test::ChildProcess::Errors::Inherited)) {
      return false;
    }
    // The first line names the port; a server that says nothing for 10 s has failed.
    const int line = process_.WaitForLine(
        [](const std::string& l) { return qlm::test::ListeningPort(l) != 0; }, std::chrono::seconds(10));
    if (line < 0) return false;
    port_ = qlm::test::ListeningPort(process_.Lines()[static_cast<std::size_t>(line)]);
    return true;
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  qlm::test::ChildProcess process_;  // stopped (SIGTERM, then SIGKILL) when it goes
  int port_ = 0;
};

// The update server beside this build: QLM_UPDATESERVER, else the tools folder of the build.
inline std::string UpdateServerProgram(const std::string& benchDir) {
  if (const char* p = std::getenv("QLM_UPDATESERVER")) return p;
  return benchDir + "/../../tools/qlm-updateserver/qlm-updateserver";
}

inline std::uint64_t NextRandom(std::uint64_t& x) {
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  return x * 0x2545F4914F6CDD1DULL;
}

// Incompressible bytes, the same for the same seed.
inline void FillRandom(std::string& out, std::size_t size, std::uint64_t seed) {
  out.resize(size);
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const std::uint64_t v = NextRandom(x);
    std::memcpy(out.data() + i, &v, 8);
  }
  for (; i < size; ++i) out[i] = static_cast<char>(NextRandom(x));
}

// Text-like bytes (words, numbers, line breaks) that deflate to roughly a third.
inline void FillText(std::string& out, std::size_t size, std::uint64_t seed) {
  static const char* const kWords[] = {
      "item",    "monster", "level",  "skill",   "attack",   "defense", "map",     "guild",  "party",
      "quest",   "reward",  "zen",    "jewel",   "wing",     "armor",   "weapon",  "shield", "potion",
      "dungeon", "devias",  "noria",  "lorencia", "atlans",  "tarkan",  "icarus",  "kalima", "castle",
      "siege",   "blood",   "chaos",  "goblin",  "machine",  "option",  "excellent", "ancient", "socket",
      "harmony", "refine",  "mix",    "combo",   "energy",   "vitality", "agility", "strength", "command",
      "event",   "server",  "client", "texture", "model",    "sound",   "effect",  "object", "terrain",
      "=",       "{",       "}",      ";",       "0",        "1",       "true",    "false",  "null",
      "name"};
  constexpr std::size_t kCount = sizeof kWords / sizeof kWords[0];
  out.clear();
  out.reserve(size + 32);
  std::uint64_t x = seed * 0xD1B54A32D192ED03ULL + 7;
  while (out.size() < size) {
    const std::uint64_t v = NextRandom(x);
    out += kWords[v % kCount];
    if ((v >> 24) % 5 == 0) out += std::to_string((v >> 32) % 100000);
    out += (v >> 16) % 11 == 0 ? '\n' : ' ';
  }
  out.resize(size);
}

// Collects the time of every round per label; ratios use the best (least disturbed) round.
class RoundTimes {
 public:
  void Add(const std::string& label, double seconds) { times_[label].push_back(seconds); }
  bool Has(const std::string& label) const {
    const auto it = times_.find(label);
    return it != times_.end() && !it->second.empty();
  }
  double Best(const std::string& label) const {
    const auto it = times_.find(label);
    if (it == times_.end() || it->second.empty()) return 0;
    return *std::min_element(it->second.begin(), it->second.end());
  }
  std::size_t Count(const std::string& label) const {
    const auto it = times_.find(label);
    return it == times_.end() ? 0 : it->second.size();
  }

 private:
  std::map<std::string, std::vector<double>> times_;
};

// Registers one Google Benchmark run of a single timed round: run returns the seconds the
// measured work took (its own preparation excluded), or a negative value on failure.
inline void RegisterRound(const std::string& name, const std::string& label, std::uint64_t bytes,
                          RoundTimes& times, std::function<double()> run) {
  benchmark::RegisterBenchmark(name.c_str(),
                               [label, bytes, &times, run](benchmark::State& state) {
                                 for (auto _ : state) {
                                   const double seconds = run();
                                   if (seconds < 0) {
                                     state.SkipWithError("the measured command failed");
                                     break;
                                   }
                                   state.SetIterationTime(seconds);
                                   times.Add(label, seconds);
                                 }
                                 if (bytes) state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
                               })
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace qlm::bench
