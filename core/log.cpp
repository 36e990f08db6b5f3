/*
 * Formats log lines on the calling thread and appends them to a size-limited file on a writer
 * thread. Write adds each line to one string under lock_, and WriterMain takes that string whole
 * and writes it with the lock released. Two running counts, lines queued and lines handled, tell
 * Flush when its lines are done. Open uses the file before the thread starts, and Close only after
 * joining it.
 */
#include "core/log.h"

#include <chrono>
#include <cstdio>

#include "platform/fs.h"

namespace qlm {

namespace {

const char* LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Error:
      return "ERROR";
    case LogLevel::Warning:
      return "WARN";
    case LogLevel::Info:
      break;
  }
  return "INFO";
}

std::int64_t NowUnixMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

LogFile::~LogFile() { Close(); }

std::string LogFile::FormatLine(std::int64_t unixMs, LogLevel level, std::string_view text) {
  using namespace std::chrono;
  const sys_time<milliseconds> when{milliseconds(unixMs)};
  // floor rounds towards the past, so times before 1970 work too: -1 ms falls on 1969-12-31 at
  // 23:59:59.999, where truncation would give a negative time of day.
  const sys_days day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> time{when - day};
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  std::string line = stamp;
  line += LevelName(level);
  line += ' ';
  const std::size_t start = line.size();
  line += text;
  // Only the text is scanned. WriteOut finds line ends by '\n', so each line must hold exactly
  // one, at its end.
  for (std::size_t i = start; i < line.size(); ++i) {
    if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
  }
  line += '\n';
  return line;
}

bool LogFile::Open(const std::string& path, std::uint64_t limit) {
  Close();
  path_ = path;
  limit_ = limit;
  if (!file_.Open(path_)) return false;
  if (file_.Size() >= limit_) {
    file_.Close();
    RenameReplacing(path_, path_ + ".1", false);
    if (!file_.Open(path_)) return false;
  }
  std::lock_guard<std::mutex> guard(lock_);
  running_ = true;
  stopping_ = false;
  // Started under the lock, so the writer cannot pass its first lock before Open is done with the
  // shared fields.
  writer_ = std::thread(&LogFile::WriterMain, this);
  return true;
}

void LogFile::MirrorToStderr(bool mirror) {
  std::lock_guard<std::mutex> guard(lock_);
  mirror_ = mirror;
}

void LogFile::Write(LogLevel level, std::string_view text) {
  // Formatted before locking to keep the lock short; lines from two threads may therefore be
  // queued slightly out of time order.
  std::string line = FormatLine(NowUnixMs(), level, text);
  std::unique_lock<std::mutex> guard(lock_);
  if (mirror_) std::fputs(line.c_str(), stderr);
  if (!running_ || stopping_) return;
  queued_ += line;
  ++queuedCount_;
  wake_.notify_one();
}

void LogFile::Flush() {
  std::unique_lock<std::mutex> guard(lock_);
  const std::uint64_t wanted = queuedCount_;
  // The running_ test ends the wait when the log is closed or was never opened.
  written_.wait(guard, [&] { return writtenCount_ >= wanted || !running_; });
}

void LogFile::Close() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!running_) return;
    stopping_ = true;
  }
  // The lock is released before the join because the writer needs it to take the last lines and
  // finish.
  wake_.notify_one();
  writer_.join();
  std::lock_guard<std::mutex> guard(lock_);
  running_ = false;
  file_.Close();
  written_.notify_all();
}

void LogFile::WriterMain() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return !queued_.empty() || stopping_; });
    // Stops only once the queue is empty, so lines queued before Close are still handled.
    if (queued_.empty() && stopping_) return;
    std::string lines;
    lines.swap(queued_);
    // Read under the same lock as the swap, so it covers exactly the lines taken; later ones wait
    // for the next pass.
    const std::uint64_t count = queuedCount_;
    guard.unlock();
    WriteOut(lines);
    guard.lock();
    // Counts lines as handled even if the file refused them, so Flush does not wait forever.
    writtenCount_ = count;
    written_.notify_all();
  }
}

void LogFile::WriteOut(const std::string& lines) {
  if (!file_.IsOpen()) return;
  std::size_t start = 0;
  while (start < lines.size()) {
    // As many whole lines as keep this file under the limit; the file rotates before a line
    // would reach it, so neither file ever does.
    const std::uint64_t room = file_.Size() < limit_ ? limit_ - 1 - file_.Size() : 0;
    std::size_t end = start;
    for (;;) {
      // With a limit of 100 and 60 bytes in the file, room is 39: one 20-byte line fits, a second
      // would make 40, so only the first is appended in this pass.
      const std::size_t next = lines.find('\n', end) + 1;
      if (next - start > room) break;
      end = next;
      if (end == lines.size()) break;
    }
    if (end == start) {
      if (file_.Size() == 0) {  // one line longer than the whole file: dropped
        start = lines.find('\n', start) + 1;
        continue;
      }
      file_.Close();
      RenameReplacing(path_, path_ + ".1", false);
      if (!file_.Open(path_)) return;
      continue;
    }
    if (!file_.Append(lines.data() + start, end - start)) return;
    start = end;
  }
}

LogFile& LauncherLog() {
  // Never destroyed: detached workers may still write while the process exits (dropped after
  // Close).
  static LogFile* log = new LogFile;
  return *log;
}

void LogInfo(std::string_view text) { LauncherLog().Write(LogLevel::Info, text); }
void LogWarning(std::string_view text) { LauncherLog().Write(LogLevel::Warning, text); }
void LogError(std::string_view text) { LauncherLog().Write(LogLevel::Error, text); }

}  // namespace qlm
