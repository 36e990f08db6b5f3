// The launcher's log: one file per user, one line per event ("2026-12-21T09:14:03.250Z INFO
// text"), kept under a size limit with one older file beside it ("launcher.log.1"). Any thread
// may write; a writer thread of its own does the file work, so a caller only formats and
// copies its line. Nothing secret is ever passed here: callers log reasons and outcomes, never
// keys, nonces, MACs, secrets or the premium pack's contents.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/user_files.h"

namespace qlm {

enum class LogLevel { Error, Warning, Info };

class LogFile {
 public:
  static constexpr std::uint64_t kDefaultLimit = 1000 * 1000;

  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Opens (appending) and starts the writer; a file at or above limit is rotated first.
  bool Open(const std::string& path, std::uint64_t limit = kDefaultLimit);
  // Also writes every line to stderr (development).
  void MirrorToStderr(bool mirror);
  // Queues one line (the writer takes it at once); lines are never split, and newlines inside
  // text become spaces.
  void Write(LogLevel level, std::string_view text);
  // Returns once every line queued before the call is in the file: before the process ends
  // on an error it cannot go on from.
  void Flush();
  // Flushes and ends the writer; later lines are dropped.
  void Close();

  // "YYYY-MM-DDTHH:MM:SS.mmmZ LEVEL text\n" for a time in milliseconds since 1970 (UTC).
  static std::string FormatLine(std::int64_t unixMs, LogLevel level, std::string_view text);

 private:
  void WriterMain();
  void WriteOut(const std::string& lines);

  std::string path_;
  std::uint64_t limit_ = kDefaultLimit;
  AppendFile file_;  // writer thread only, once started
  std::mutex lock_;
  std::condition_variable wake_, written_;
  std::string queued_;
  std::uint64_t queuedCount_ = 0, writtenCount_ = 0;
  bool running_ = false, stopping_ = false, mirror_ = false;
  std::thread writer_;
};

// The process's log; lines written before it was opened (or after it closed) are dropped.
LogFile& LauncherLog();
void LogInfo(std::string_view text);
void LogWarning(std::string_view text);
void LogError(std::string_view text);

}  // namespace qlm
