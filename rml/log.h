// The engine's one diagnostic channel. Everything the engine has to say goes through Log;
// the launcher (or a test) replaces the sink to route or capture it.
#pragma once

#include <functional>
#include <string_view>

namespace qlm::rml {

enum class LogLevel { Error, Warning, Info, Debug };

using LogSink = std::function<void(LogLevel, std::string_view)>;

void Log(LogLevel level, std::string_view message);

// Installs a sink and returns the previous one; an empty sink restores the default, which
// writes errors and warnings to stderr.
LogSink SetLogSink(LogSink sink);

}  // namespace qlm::rml
