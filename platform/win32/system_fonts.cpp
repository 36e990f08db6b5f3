#include "platform/system_fonts.h"

namespace qlm {

const std::vector<std::string>& SystemFallbackFontPaths() {
  // Segoe UI Symbol and Segoe UI Emoji, present since Windows 7 and 8.1.
  static const std::vector<std::string> paths = {"C:/Windows/Fonts/seguisym.ttf",
                                                 "C:/Windows/Fonts/seguiemj.ttf"};
  return paths;
}

}  // namespace qlm
