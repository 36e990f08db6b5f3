// Font files of the operating system that cover symbols the launcher's own fonts lack; the
// launcher loads them as fallbacks after its own, and skips any that is missing.
#pragma once

#include <string>
#include <vector>

namespace qlm {

const std::vector<std::string>& SystemFallbackFontPaths();

}  // namespace qlm
