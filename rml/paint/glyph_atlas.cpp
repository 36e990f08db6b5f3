/*
 * Rasterises glyphs with stb_truetype, packs them into square coverage pages with stb_rect_pack,
 * and remembers each result by face, glyph and size. Get changes only the copy in memory and marks
 * its page dirty; Upload then has to run before drawing, and PageTexture be asked after it, since
 * an upload replaces the page's handle. Reset drops pages and glyphs together because glyph
 * entries name pages by index, so meshes built before it must be rebuilt.
 */
#include "rml/paint/glyph_atlas.h"

#include <algorithm>
#include <cmath>

#include "stb_rect_pack.h"
#include "stb_truetype.h"

namespace qlm::rml::paint {

struct GlyphAtlas::Page {
  int size;
  std::vector<std::uint8_t> coverage;  // one byte per texel; the renderer holds the texture
  stbrp_context packer{};
  std::vector<stbrp_node> nodes;
  TextureHandle texture = 0;
  bool dirty = true;

  explicit Page(int s)
      : size(s), coverage(static_cast<std::size_t>(s) * s, 0), nodes(static_cast<std::size_t>(s)) {
    // The packer keeps pointers into nodes and into itself, so a Page must not be moved or its
    // nodes resized; pages_ holds pointers for that reason.
    stbrp_init_target(&packer, s, s, nodes.data(), s);
  }
};

GlyphAtlas::GlyphAtlas() = default;
GlyphAtlas::~GlyphAtlas() = default;

bool GlyphAtlas::Place(int width, int height, int& page, int& x, int& y) {
  auto tryPage = [&](int index) {
    stbrp_rect rect{};
    rect.w = width;
    rect.h = height;
    stbrp_pack_rects(&pages_[static_cast<std::size_t>(index)]->packer, &rect, 1);
    if (!rect.was_packed) return false;
    page = index;
    x = rect.x;
    y = rect.y;
    return true;
  };
  // Only the newest page is tried: older ones were full for something of about this size.
  if (!pages_.empty() && tryPage(PageCount() - 1)) return true;
  // Doubles until the cell fits, so a cell 700 wide gets a 1024 page. Beyond 4096 the glyph is
  // given up.
  int size = kPageSize;
  while (size < width || size < height) size *= 2;
  if (size > 4096) return false;
  pages_.push_back(std::make_unique<Page>(size));
  return tryPage(PageCount() - 1);
}

const AtlasGlyph& GlyphAtlas::Get(const stbtt_fontinfo& info, std::size_t face, int glyph, float size) {
  // Sizes are told apart in sixteenths of a pixel: 16.02 rounds to 256 and shares the entry of 16.
  // The clamp keeps this part of the key below bit 20, where the glyph index starts.
  const std::uint64_t sizeKey = static_cast<std::uint64_t>(std::lround(std::clamp(size, 0.0f, 4096.0f) * 16));
  const std::uint64_t key =
      (static_cast<std::uint64_t>(face) << 48) ^ (static_cast<std::uint64_t>(glyph) << 20) ^ sizeKey;
  const auto found = glyphs_.find(key);
  if (found != glyphs_.end()) return found->second;
  // Stored before anything can fail, so a blank or unplaceable glyph is remembered as empty and
  // not tried again. References into an unordered_map survive later insertions.
  AtlasGlyph& out = glyphs_[key];
  const float scale = stbtt_ScaleForMappingEmToPixels(&info, size);
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  stbtt_GetGlyphBitmapBoxSubpixel(&info, glyph, scale * kOversample, scale, 0, 0, &x0, &y0, &x1, &y1);
  const int w = x1 - x0, h = y1 - y0;
  if (w <= 0 || h <= 0) return out;
  // The filter spreads one texel either side; one more of empty border keeps neighbours from
  // bleeding in under linear filtering.
  const int spread = 1, border = 1;
  // A 30x12 bitmap takes a 34x14 cell.
  const int cellW = w + 2 * spread + 2 * border, cellH = h + 2 * border;
  int page = 0, px = 0, py = 0;
  if (!Place(cellW, cellH, page, px, py)) return out;
  std::vector<std::uint8_t> raw(static_cast<std::size_t>(w) * h);
  stbtt_MakeGlyphBitmapSubpixel(&info, raw.data(), w, h, w, scale * kOversample, scale, 0, 0, glyph);
  Page& p = *pages_[static_cast<std::size_t>(page)];
  for (int row = 0; row < h; ++row) {
    for (int col = -spread; col < w + spread; ++col) {
      // A centred box filter over the oversampled texels, so that the glyph does not shift.
      int sum = 0;
      for (int k = col - 1; k <= col + 1; ++k) {
        if (k >= 0 && k < w) sum += raw[static_cast<std::size_t>(row) * w + k];
      }
      // Adding 1 rounds to nearest: a sum of 200 gives 67.
      const auto value = static_cast<std::uint8_t>((sum + 1) / 3);
      p.coverage[static_cast<std::size_t>(py + border + row) * p.size + (px + border + spread + col)] = value;
    }
  }
  p.dirty = true;
  const float inv = 1.0f / static_cast<float>(p.size);
  out.empty = false;
  out.page = page;
  out.u0 = static_cast<float>(px) * inv;
  out.v0 = static_cast<float>(py) * inv;
  out.u1 = static_cast<float>(px + cellW) * inv;
  out.v1 = static_cast<float>(py + cellH) * inv;
  // Only the horizontal axis is oversampled, so only x and width are divided: x0 = 6 gives (6 - 2)
  // / 3 = 1.33 pixels.
  out.x = static_cast<float>(x0 - spread - border) / kOversample;
  out.y = static_cast<float>(y0 - border);
  out.width = static_cast<float>(cellW) / kOversample;
  out.height = static_cast<float>(cellH);
  return out;
}

void GlyphAtlas::Upload(RenderInterface& renderer) {
  for (auto& page : pages_) {
    if (!page->dirty) continue;
    if (page->texture) renderer.ReleaseTexture(page->texture);
    page->texture = 0;
    if (!renderer.GenerateCoverageTexture(page->texture, page->coverage.data(), page->size, page->size))
      page->texture = 0;
    page->dirty = false;
    ++uploads_;
  }
}

TextureHandle GlyphAtlas::PageTexture(int page) const {
  return page >= 0 && page < PageCount() ? pages_[static_cast<std::size_t>(page)]->texture : 0;
}

void GlyphAtlas::Reset(RenderInterface* renderer) {
  for (auto& page : pages_) {
    if (page->texture && renderer) renderer->ReleaseTexture(page->texture);
  }
  pages_.clear();
  glyphs_.clear();
}

}  // namespace qlm::rml::paint
