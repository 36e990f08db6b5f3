// The launcher. Of the command line only "--log-stderr" means anything.
#include <string_view>

#include "app/launcher/entry_point.h"
#include "app/launcher/launcher_seams.h"
#include "app/launcher/launcher_shell.h"

int qlm::LauncherProgram(std::string_view commandLine) {
  LauncherSeams none;  // the product: no seam does anything
  return LauncherMain(none, LauncherOptionsFrom(commandLine));
}
