// The launcher's entry point. Of the command line only "--log-stderr" means anything.
#include <string>
#include <string_view>

#include "app/launcher/launcher_seams.h"
#include "app/launcher/launcher_shell.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

int Run(std::string_view commandLine) {
  qlm::LauncherSeams none;  // the product: no seam does anything
  return qlm::LauncherMain(none, qlm::LauncherOptionsFrom(commandLine));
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
