// What layout needs of fonts: a handle for a family list, weight, style and size; the line
// metrics of that font; and the advance of a run of text, kerning included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qlm::rml {

using FontHandle = std::uint32_t;  // 0: no font

struct FontMetrics {
  float size = 0;
  float ascent = 0;   // above the baseline, positive
  float descent = 0;  // below the baseline, positive
  float lineGap = 0;
};

class FontProvider {
 public:
  virtual ~FontProvider() = default;
  // familyList is the font-family value as written ("LatoLatin, sans-serif").
  virtual FontHandle Resolve(std::string_view familyList, int weight, bool italic, float size) = 0;
  virtual FontMetrics Metrics(FontHandle font) = 0;
  // Width of the UTF-8 text; letterSpacing is added after every code point.
  virtual float TextWidth(FontHandle font, std::string_view utf8, float letterSpacing) = 0;
};

// Metrics without font files: every code point is half the font size wide, ascent 0.8 and
// descent 0.2 of the size. Used when no face is loaded, and by tests that want exact numbers.
class FixedFontProvider final : public FontProvider {
 public:
  FontHandle Resolve(std::string_view familyList, int weight, bool italic, float size) override;
  FontMetrics Metrics(FontHandle font) override;
  float TextWidth(FontHandle font, std::string_view utf8, float letterSpacing) override;

 private:
  // Handles carry the size: a handle is the size in 1/64 pixels, plus one.
};

// Decodes one code point from UTF-8 at pos and advances pos; ill-formed bytes give U+FFFD.
std::uint32_t NextCodePoint(std::string_view text, std::size_t& pos);

}  // namespace qlm::rml
