// The launcher's test variant: the same launcher, steered and watched through the seams that
// the environment names (see environment_seams.h). Only tests, the demo and the measurements
// run it; it is never shipped.
#include <cstdio>
#include <string>
#include <string_view>

#include "app/launcher/entry_point.h"
#include "app/launcher/launcher_shell.h"
#include "app/launcher/test_variant/environment_seams.h"

namespace {

// EX_USAGE: the environment asked for something the variant refuses.
constexpr int kRefused = 64;

}  // namespace

int qlm::LauncherProgram(std::string_view commandLine) {
  EnvironmentSeams seams;
  std::string error;
  if (!seams.Read(error)) {
    std::fprintf(stderr, "QuilmoraLauncherTest: %s\n", error.c_str());
    return kRefused;
  }
  return LauncherMain(seams, LauncherOptionsFrom(commandLine));
}
