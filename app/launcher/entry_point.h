// What a launcher program runs once its entry point (entry_point.cpp) has the command line.
#pragma once

#include <string_view>

namespace qlm {

// The words after the program's name, separated by spaces; returns the exit code. Each
// launcher executable defines it in its own main.cpp.
int LauncherProgram(std::string_view commandLine);

}  // namespace qlm
