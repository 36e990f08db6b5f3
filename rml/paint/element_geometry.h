// Builds an element's display list from its computed style and box: background, decorator
// (image with fit and alignment, or a gradient), border, the picture of an <img>, and for a
// text run its glyphs and decoration lines.
#pragma once

#include <string>

#include "rml/font/font_engine.h"
#include "rml/paint/element_cache.h"
#include "rml/paint/glyph_atlas.h"
#include "rml/paint/texture_cache.h"

namespace qlm::rml::paint {

struct BuildInputs {
  RenderInterface* renderer = nullptr;
  TextureCache* textures = nullptr;
  GlyphAtlas* atlas = nullptr;
  FontProvider* fonts = nullptr;
  FontEngine* engine = nullptr;          // when the fonts can draw glyphs
  const std::string* baseUrl = nullptr;  // images are named relative to it
};

// Whether the list must be built again; refreshes the remembered inputs that changed without
// changing the geometry.
bool NeedsBuild(const Element& element, ElementCache& cache, std::uint64_t epoch);
void BuildDisplayList(const Element& element, ElementCache& cache, const BuildInputs& inputs);
// The vertical scrollbar of a scrolling element (a track and a bar over the right edge of the
// padding box), rebuilt when its position or look changes; false when none shows.
bool BuildScrollbar(const Element& element, ElementCache& cache);
// The padding-box shape used as a clip mask for the element's content.
void BuildClipMesh(const Element& element, ElementCache& cache);
// The corner radii resolved against the border box.
Radii RadiiOf(const ComputedStyle& style, float width, float height);

}  // namespace qlm::rml::paint
