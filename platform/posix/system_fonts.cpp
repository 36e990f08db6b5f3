#include "platform/system_fonts.h"

namespace qlm {

const std::vector<std::string>& SystemFallbackFontPaths() {
  // Debian's DejaVu, the usual symbol coverage of a Linux desktop.
  static const std::vector<std::string> paths = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
  return paths;
}

}  // namespace qlm
