// Each launcher program's entry point: WinMain on Windows, main elsewhere. Both hand the
// command line after the program's name to LauncherProgram, which the program's own main.cpp
// defines; this file is compiled into each launcher executable, never into the library.
#include "app/launcher/entry_point.h"

#include <string>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  return qlm::LauncherProgram(commandLine ? commandLine : "");
}
#else
int main(int argc, char** argv) {
  std::string commandLine;
  for (int i = 1; i < argc; ++i) (commandLine += argv[i]) += ' ';
  return qlm::LauncherProgram(commandLine);
}
#endif
