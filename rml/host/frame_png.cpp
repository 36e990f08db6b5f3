/*
 * Converts premultiplied pixels to straight alpha in its own copy of the buffer, then has
 * stb_image_write encode them.
 */
#include "rml/host/frame_png.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace qlm {

bool WritePremultipliedPng(const std::string& path, std::string rgba, int width, int height) {
  if (width <= 0 || height <= 0 || rgba.size() < static_cast<std::size_t>(width) * height * 4) return false;
  // PNG holds straight alpha.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = static_cast<unsigned char>(rgba[i + 3]);
    // Alpha 0 would divide by zero, and 255 would change nothing.
    if (a == 0 || a == 255) continue;
    for (int c = 0; c < 3; ++c) {
      // A value of 64 at alpha 128 becomes 127; a colour above its alpha would pass 255, hence the
      // clamp.
      const unsigned v = static_cast<unsigned char>(rgba[i + c]) * 255u / a;
      rgba[i + c] = static_cast<char>(v > 255 ? 255 : v);
    }
  }
  return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
}

}  // namespace qlm
