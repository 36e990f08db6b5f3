// The launcher's test variant: the same launcher, steered and watched through the seams that
// the environment names (see environment_seams.h). Only tests, the demo and the measurements
// run it; it is never shipped.
#include <cstdio>
#include <string>
#include <string_view>

#include "app/launcher/launcher_shell.h"
#include "app/launcher/test_variant/environment_seams.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// EX_USAGE: the environment asked for something the variant refuses.
constexpr int kRefused = 64;

int Run(std::string_view commandLine) {
  qlm::EnvironmentSeams seams;
  std::string error;
  if (!seams.Read(error)) {
    std::fprintf(stderr, "QuilmoraLauncherTest: %s\n", error.c_str());
    return kRefused;
  }
  return qlm::LauncherMain(seams, qlm::LauncherOptionsFrom(commandLine));
}

}  // namespace

#if defined(_WIN32)
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) { return Run(commandLine ? commandLine : ""); }
#else
int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) (commandLine += argv[i]) += ' ';
  return Run(commandLine);
}
#endif
