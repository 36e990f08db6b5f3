// Where the rankings come from while the service runs: a file the operator replaces, or a
// command (a database query, a script) whose output is taken every interval.
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/fs.h"
#include "service.h"

#ifdef _WIN32
#define QLM_POPEN _popen
#define QLM_PCLOSE _pclose
#else
#include <sys/wait.h>
#define QLM_POPEN popen
#define QLM_PCLOSE pclose
#endif

namespace qlm::service {

namespace {

constexpr std::size_t kMaxOutput = 16 * 1024 * 1024;  // far beyond any rankings table

}  // namespace

bool RankingsFromCommand(const std::string& command, JsonValue& ranks, std::string& error) {
  FILE* pipe = QLM_POPEN(command.c_str(), "r");
  if (!pipe) {
    error = "cannot run the command";
    return false;
  }
  std::string output;
  char buffer[8192];
  std::size_t n;
  bool tooLong = false;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    if (output.size() + n > kMaxOutput) {
      tooLong = true;
      continue;  // read on so the command is not stopped by a full pipe
    }
    output.append(buffer, n);
  }
  const int status = QLM_PCLOSE(pipe);
#ifdef _WIN32
  const bool succeeded = status == 0;
#else
  const bool succeeded = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
#endif
  if (!succeeded) {
    error = "the command failed (exit status " + std::to_string(status) + ")";
    return false;
  }
  if (tooLong) {
    error = "the command printed more than 16 MB";
    return false;
  }
  if (!ParseRankings(output, ranks, error)) {
    error = "its output: " + error;
    return false;
  }
  return true;
}

void WatchRankingsFile(ServiceState& state, std::string path) {
  FileInfo seen = GetFileInfo(path);
  bool complained = false;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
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
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    JsonValue ranks;
    std::string error;
    if (!RankingsFromCommand(command, ranks, error)) {
      state.Log().Line("rankings: command: " + error + "; the previous rankings stay");
      continue;
    }
    const std::size_t rows = ranks.entries.size();
    state.SetRanks(std::move(ranks));
    state.Log().Line("rankings: " + std::to_string(rows) + " row(s) from the command");
  }
}

}  // namespace qlm::service
