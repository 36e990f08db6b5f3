/*
 * Runs LauncherOptionsFrom over whole command lines: --log-stderr counts only as a word bounded by
 * spaces, tabs or the line's ends, so --log-stderrs and x--log-stderr leave logToStderr false.
 */
#include <gtest/gtest.h>

#include "app/launcher/launcher_shell.h"

namespace qlm {
namespace {

TEST(LauncherOptionsTest, OnlyTheWholeWordAsksForTheLogOnStderr) {
  const struct {
    const char* commandLine;
    bool logToStderr;
  } cases[] = {
      {"", false},
      {"--log-stderr", true},
      {"Updater --log-stderr ", true},
      {"\t--log-stderr\tmore", true},
      {"--log-stderrs", false},
      {"x--log-stderr", false},
      {"--log", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LauncherOptionsFrom(c.commandLine).logToStderr, c.logToStderr) << '"' << c.commandLine << '"';
  }
}

}  // namespace
}  // namespace qlm
