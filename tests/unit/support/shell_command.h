// Runs a command line through the shell as an operator would type it, for the tests that drive
// the project's tools and scripts as whole programs (POSIX only).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace qlm::test {

struct ShellOutput {
  int code = -1;  // the exit code, or -1 when the command did not exit normally
  std::string text;  // standard output and standard error together
};

inline ShellOutput RunShell(const std::string& command) {
  ShellOutput out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, n);
  const int status = ::pclose(pipe);
  out.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// Single-quoted for the shell; the tests' paths hold no quote of their own.
inline std::string ShellQuote(const std::string& s) { return "'" + s + "'"; }

}  // namespace qlm::test
