// What a context shows of its painter: counters of the work done, for tests and benchmarks,
// and the owner type for the painter it keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qlm::rml {

class Element;

struct PaintStats {
  std::uint64_t frames = 0;
  std::uint64_t elementsBuilt = 0;  // display lists built anew
  std::uint64_t verticesBuilt = 0;  // vertices of those lists
  std::uint64_t verticesFaded = 0;  // vertices copied with a new opacity
  std::uint64_t geometryCalls = 0;  // RenderGeometry calls
  std::uint64_t textureLoads = 0;   // LoadTexture calls
  std::uint64_t atlasUploads = 0;   // glyph pages generated
  std::size_t texturesHeld = 0;     // images loaded and in use now
  std::size_t glyphsCached = 0;
  int atlasPages = 0;
};

// A window rectangle in whole pixels, right and bottom exclusive.
struct PaintRegion {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  long long Area() const { return Empty() ? 0 : static_cast<long long>(right - left) * (bottom - top); }
  friend bool operator==(const PaintRegion&, const PaintRegion&) = default;
};

// What changed since the last collection, for a renderer that keeps the picture in layers.
// Large draws that changed in each of the last frames (an animated picture) form the moving
// run: drawn straight into the window every frame between two kept layers, the draws below it
// and those above it, so that their motion redraws neither layer. Without a moving run every
// draw is below.
struct PaintChanges {
  std::vector<PaintRegion> below, above;  // where each layer must be drawn again
  bool moving = false;
  // An opaque draw covers the whole window: nothing under the document shows.
  bool opaque = false;
  // Where the document's picture in the window differs from the last collection's: the
  // layers' regions and the moving run where it is and where it was. A window that keeps its
  // picture between frames needs only these drawn again.
  std::vector<PaintRegion> window;
};

// Adds a region to a list, joined with those it touches while that costs little more area.
void MergeRegion(std::vector<PaintRegion>& regions, PaintRegion region);
// Joins regions until a handful is left, or makes them the whole view past most of its area.
void SettleRegions(std::vector<PaintRegion>& regions, int width, int height);

namespace paint {
class Painter;
struct PainterDeleter {
  void operator()(Painter* painter) const;
};
}  // namespace paint

// The vertices in the element's display list as last built (0 before it was painted).
std::size_t DisplayListVertices(const Element& element);

}  // namespace qlm::rml
