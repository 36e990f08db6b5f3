// Reading the drawn frame back from the current GL context, top row first (GL counts rows
// from the bottom). Shared by both window backends; include it after the system's GL header.
#pragma once

#include <cstring>
#include <string>

namespace qlm {

inline bool ReadBackBuffer(int width, int height, std::string& rgba) {
  if (width <= 0 || height <= 0) return false;
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  std::string flipped(row * static_cast<std::size_t>(height), '\0');
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
  if (glGetError() != GL_NO_ERROR) return false;
  rgba.resize(flipped.size());
  for (int y = 0; y < height; ++y) {
    std::memcpy(&rgba[static_cast<std::size_t>(y) * row], &flipped[static_cast<std::size_t>(height - 1 - y) * row], row);
  }
  return true;
}

}  // namespace qlm
