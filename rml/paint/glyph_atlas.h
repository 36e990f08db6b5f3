// Rasterised glyphs packed into texture pages. Glyphs are drawn with three times the
// horizontal resolution (smoother advances at fractional positions), filtered, and kept as
// coverage of premultiplied white so that a vertex colour tints them. A full page starts another;
// pages already uploaded keep their place, so text built earlier stays valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "rml/render/render_interface.h"

struct stbtt_fontinfo;

namespace qlm::rml::paint {

struct AtlasGlyph {
  bool empty = true;  // nothing to draw (a space)
  int page = 0;
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  float x = 0, y = 0;  // quad offset from the pen on the baseline, in pixels
  float width = 0, height = 0;
};

class GlyphAtlas {
 public:
  static constexpr int kOversample = 3;
  static constexpr int kPageSize = 512;

  GlyphAtlas();
  ~GlyphAtlas();
  GlyphAtlas(const GlyphAtlas&) = delete;
  GlyphAtlas& operator=(const GlyphAtlas&) = delete;

  // The glyph of a face at a pixel size, rasterised and packed on first use.
  const AtlasGlyph& Get(const stbtt_fontinfo& info, std::size_t face, int glyph, float size);

  // Uploads the pages that changed since the last call (a changed page is generated anew and
  // its old texture released).
  void Upload(RenderInterface& renderer);
  TextureHandle PageTexture(int page) const;
  // Lets go of every page's texture and forgets all glyphs.
  void Reset(RenderInterface* renderer);

  int PageCount() const { return static_cast<int>(pages_.size()); }
  std::size_t GlyphCount() const { return glyphs_.size(); }
  int TextureUploads() const { return uploads_; }

 private:
  struct Page;
  bool Place(int width, int height, int& page, int& x, int& y);

  std::vector<std::unique_ptr<Page>> pages_;
  std::unordered_map<std::uint64_t, AtlasGlyph> glyphs_;
  int uploads_ = 0;
};

}  // namespace qlm::rml::paint
