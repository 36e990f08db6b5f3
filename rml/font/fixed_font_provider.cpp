/*
 * Decodes UTF-8 and measures text by counting code points. Resolve packs the size into the handle
 * and the other methods unpack it, so no table of fonts is kept.
 */
#include "rml/font/font_provider.h"

#include <cmath>

namespace qlm::rml {

std::uint32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  std::size_t length = 1;
  std::uint32_t cp = lead;
  if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
    cp = lead & 0x07;
  } else if (lead >= 0xE0) {
    length = lead < 0xF0 ? 3 : 1;
    cp = lead & 0x0F;
  } else if (lead >= 0xC2) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0x80) {
    ++pos;
    return 0xFFFD;
  }
  if (length == 1) {
    ++pos;
    return lead < 0x80 ? lead : 0xFFFD;
  }
  if (pos + length > text.size()) {
    ++pos;
    return 0xFFFD;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) {
      // Skips the lead byte alone, so a valid character right after a broken sequence is still
      // decoded.
      ++pos;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9.
    cp = cp << 6 | (byte(pos + i) & 0x3F);
  }
  pos += length;
  return cp;
}

FontHandle FixedFontProvider::Resolve(std::string_view, int, bool, float size) {
  // Written as a negation so that NaN also becomes 0.
  if (!(size > 0)) size = 0;
  if (size > 4096) size = 4096;
  // 16 px gives 1025; the added one keeps size 0 apart from the null handle.
  return static_cast<FontHandle>(std::lround(size * 64)) + 1;
}

FontMetrics FixedFontProvider::Metrics(FontHandle font) {
  const float size = font ? static_cast<float>(font - 1) / 64.0f : 0;
  return {size, size * 0.8f, size * 0.2f, 0};
}

float FixedFontProvider::TextWidth(FontHandle font, std::string_view utf8, float letterSpacing) {
  const float size = font ? static_cast<float>(font - 1) / 64.0f : 0;
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < utf8.size();) {
    NextCodePoint(utf8, pos);
    ++count;
  }
  return static_cast<float>(count) * (size * 0.5f + letterSpacing);
}

}  // namespace qlm::rml
