/*
 * Sends each message to one process-wide sink held in a function-local static, or to DefaultSink
 * while that sink is empty.
 */
#include "rml/log.h"

#include <cstdio>
#include <string>
#include <utility>

namespace qlm::rml {

namespace {

void DefaultSink(LogLevel level, std::string_view message) {
  if (level != LogLevel::Error && level != LogLevel::Warning) return;
  const char* prefix = level == LogLevel::Error ? "rml error: " : "rml warning: ";
  std::fprintf(stderr, "%s%.*s\n", prefix, static_cast<int>(message.size()), message.data());
}

// Built on first use, so a call made during another file's static initialization still finds a
// constructed, empty sink.
LogSink& CurrentSink() {
  static LogSink sink;
  return sink;
}

}  // namespace

void Log(LogLevel level, std::string_view message) {
  const LogSink& sink = CurrentSink();
  if (sink) {
    sink(level, message);
  } else {
    DefaultSink(level, message);
  }
}

LogSink SetLogSink(LogSink sink) {
  LogSink previous = std::move(CurrentSink());
  CurrentSink() = std::move(sink);
  return previous;
}

}  // namespace qlm::rml
