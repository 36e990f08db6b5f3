// The launcher's entry point. The command line is ignored: the launcher takes no arguments.
#include "app/launcher/launcher_seams.h"
#include "app/launcher/launcher_shell.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

int Run() {
  qlm::LauncherSeams none;  // the product: no seam does anything
  return qlm::LauncherMain(none);
}

}  // namespace

#if defined(_WIN32)
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return Run(); }
#else
int main() { return Run(); }
#endif
