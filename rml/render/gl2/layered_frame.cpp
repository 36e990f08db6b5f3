#include "rml/render/gl2/layered_frame.h"

namespace qlm {

namespace {

// Back buffers are swapped between two or three; an older picture is drawn whole.
constexpr std::size_t kOldestKept = 4;

void DrawLayer(rml::Context& context, RenderInterface_GL2& renderer, int layer,
               const std::vector<rml::PaintRegion>& regions) {
  const rml::PaintRegion whole{0, 0, context.GetWidth(), context.GetHeight()};
  for (const rml::PaintRegion& r : renderer.LayerLost() ? std::vector<rml::PaintRegion>{whole} : regions) {
    renderer.BeginRegion(r.left, r.top, r.right, r.bottom);
    context.RenderRegion(r, layer);
    renderer.EndRegion();
  }
}

// Where the window must be composed again: everywhere, unless it keeps a picture whose
// changes since are all known.
std::vector<rml::PaintRegion> WindowRegions(const rml::PaintChanges& changes, bool all, int width, int height,
                                            KeptWindow* kept) {
  const std::vector<rml::PaintRegion> whole{rml::PaintRegion{0, 0, width, height}};
  if (!kept) return whole;
  // Under an opaque cover a new picture under the document changes nothing.
  const bool underShows = kept->underChanged && !changes.opaque;
  kept->changed.push_front(all || underShows ? whole : changes.window);
  while (kept->changed.size() > kOldestKept) kept->changed.pop_back();
  if (kept->age <= 0 || static_cast<std::size_t>(kept->age) > kept->changed.size()) return whole;
  std::vector<rml::PaintRegion> regions;
  for (int i = 0; i < kept->age; ++i) {
    for (const rml::PaintRegion& r : kept->changed[static_cast<std::size_t>(i)]) rml::MergeRegion(regions, r);
  }
  rml::SettleRegions(regions, width, height);
  return regions;
}

}  // namespace

bool DrawChangedFrame(rml::Context& context, RenderInterface_GL2& renderer, const std::function<void()>& under,
                      KeptWindow* kept) {
  if (!renderer.BeginLayer(0)) return false;
  const bool lost = renderer.LayerLost();
  const rml::PaintChanges& changes = context.CollectChanges(lost);
  DrawLayer(context, renderer, 0, changes.below);
  if (changes.moving) {
    if (!renderer.BeginLayer(1)) {
      // No second layer after all: the frame is drawn whole, as from now on every frame.
      renderer.EndLayer();
      context.FinishRender();
      return false;
    }
    DrawLayer(context, renderer, 1, changes.above);
  }
  renderer.EndLayer();
  const int width = context.GetWidth(), height = context.GetHeight();
  const std::vector<rml::PaintRegion> regions = WindowRegions(changes, lost, width, height, kept);
  if (kept) kept->drawn = regions;
  const bool confined = !(regions.size() == 1 && regions[0] == rml::PaintRegion{0, 0, width, height});
  for (const rml::PaintRegion& r : regions) {
    if (confined) renderer.ConfineToRegion(r.left, r.top, r.right, r.bottom);
    // What lies under counts the pixels it fills; when it filled none, the layer takes the
    // picture's place: the same pixels as over transparent black, without reading the window.
    const std::uint64_t before = renderer.PixelsFilled();
    if (under && !changes.opaque) under();
    renderer.CompositeLayer(0, renderer.PixelsFilled() != before);
    if (changes.moving) {
      // Straight into the window, between the layer below and the one above.
      context.RenderMoving();
      renderer.CompositeLayer(1, true);
    }
    if (confined) renderer.EndRegion();
  }
  context.FinishRender();
  return true;
}

}  // namespace qlm
