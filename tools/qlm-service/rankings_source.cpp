// Where the rankings come from while the service runs: a file the operator replaces, or a
// command (a database query, a script) whose output is taken every interval.
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/fs.h"
#include "platform/process.h"
#include "service.h"

namespace qlm::service {

namespace {

constexpr std::size_t kMaxOutput = 16 * 1024 * 1024;  // far beyond any rankings table
// A query that hangs must not hold the start or the rankings forever; one that takes longer
// than its interval may still finish.
constexpr int kMinCommandTimeoutMs = 60000;

}  // namespace

bool RankingsFromCommand(const std::string& command, int intervalMs, JsonValue& ranks, std::string& error) {
  const auto timeoutMs = static_cast<std::uint32_t>(std::max(intervalMs, kMinCommandTimeoutMs));
  const CommandResult run = RunCommand(command, timeoutMs, kMaxOutput);
  switch (run.outcome) {
    case CommandOutcome::CannotStart:
      error = "cannot run the command";
      return false;
    case CommandOutcome::TimedOut:
      error = "the command did not finish within " + std::to_string(timeoutMs / 1000) + " s and was stopped";
      return false;
    case CommandOutcome::OutputTooLarge:
      error = "the command printed more than 16 MB";
      return false;
    case CommandOutcome::Exited:
      break;
  }
  if (run.exitCode != 0) {
    error = "the command failed (exit status " + std::to_string(run.exitCode) + ")";
    return false;
  }
  if (!ParseRankings(run.output, ranks, error)) {
    error = "its output: " + error;
    return false;
  }
  return true;
}

void WatchRankingsFile(ServiceState& state, std::string path) {
  FileInfo seen = GetFileInfo(path);
  bool complained = false;
  while (!state.WaitForStop(1000)) {
    const FileInfo now = GetFileInfo(path);
    if (now.exists == seen.exists && now.size == seen.size && now.writeTime == seen.writeTime) continue;
    std::string text, error;
    JsonValue ranks;
    if (!ReadWholeFile(path, text) || !ParseRankings(text, ranks, error)) {
      // Often a file caught half-written: it is read again at its next change.
      if (!complained) state.Log().Line("rankings: " + path + ": not read (" + (error.empty() ? "missing" : error) + "); the previous rankings stay");
      complained = true;
      seen = now;
      continue;
    }
    complained = false;
    seen = now;
    const std::size_t rows = ranks.entries.size();
    state.SetRanks(std::move(ranks));
    state.Log().Line("rankings: " + std::to_string(rows) + " row(s) from " + path);
  }
}

void RunRankingsCommand(ServiceState& state, std::string command, int intervalMs) {
  while (!state.WaitForStop(intervalMs)) {
    JsonValue ranks;
    std::string error;
    if (!RankingsFromCommand(command, intervalMs, ranks, error)) {
      state.Log().Line("rankings: command: " + error + "; the previous rankings stay");
      continue;
    }
    const std::size_t rows = ranks.entries.size();
    state.SetRanks(std::move(ranks));
    state.Log().Line("rankings: " + std::to_string(rows) + " row(s) from the command");
  }
}

}  // namespace qlm::service
