// Path helpers of the file seam that need nothing of the operating system.
#include "platform/fs.h"

namespace qlm {

std::string ParentOf(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

}  // namespace qlm
