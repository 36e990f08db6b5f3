// Reads back the PNGs the project's frame writer makes (8-bit RGBA, not interlaced), for the
// tests that check a rendered frame at chosen pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qlm::test {

struct PngImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, four bytes a pixel
  const std::uint8_t* At(int x, int y) const {
    const std::size_t pixel =
        static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
    return &rgba[pixel * 4];
  }
};

// False for anything but a whole 8-bit RGBA PNG without interlacing.
bool DecodePng(const std::string& png, PngImage& image);
bool ReadPngFile(const std::string& path, PngImage& image);

}  // namespace qlm::test
