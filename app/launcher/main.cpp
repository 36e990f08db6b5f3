// The launcher's entry point. The command line is ignored: the launcher takes no arguments.
#include "app/launcher/launcher_shell.h"

#if defined(_WIN32)
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return qlm::LauncherMain(); }
#else
int main() { return qlm::LauncherMain(); }
#endif
