/*
 * Widens one-byte coverage to four-byte pixels, so a renderer that overrides only GenerateTexture
 * can still draw glyphs.
 */
#include "rml/render/render_interface.h"

#include <cstddef>
#include <vector>

namespace qlm::rml {

bool RenderInterface::GenerateCoverageTexture(TextureHandle& texture, const std::uint8_t* coverage, int width,
                                              int height) {
  // A zero or negative size leaves coverage unread, but GenerateTexture still receives that size.
  const std::size_t texels = width > 0 && height > 0 ? static_cast<std::size_t>(width) * height : 0;
  std::vector<std::uint8_t> rgba(texels * 4);
  for (std::size_t i = 0; i < texels; ++i) {
    rgba[4 * i] = rgba[4 * i + 1] = rgba[4 * i + 2] = rgba[4 * i + 3] = coverage[i];
  }
  return GenerateTexture(texture, rgba.data(), width, height);
}

}  // namespace qlm::rml
