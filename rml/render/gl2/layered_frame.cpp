#include "rml/render/gl2/layered_frame.h"

namespace qlm {

namespace {

void DrawLayer(rml::Context& context, RenderInterface_GL2& renderer, int layer,
               const std::vector<rml::PaintRegion>& regions) {
  const rml::PaintRegion whole{0, 0, context.GetWidth(), context.GetHeight()};
  for (const rml::PaintRegion& r : renderer.LayerLost() ? std::vector<rml::PaintRegion>{whole} : regions) {
    renderer.BeginRegion(r.left, r.top, r.right, r.bottom);
    context.RenderRegion(r, layer);
    renderer.EndRegion();
  }
}

}  // namespace

bool DrawChangedFrame(rml::Context& context, RenderInterface_GL2& renderer, const std::function<void()>& under) {
  if (!renderer.BeginLayer(0)) return false;
  const rml::PaintChanges& changes = context.CollectChanges(renderer.LayerLost());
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
  // What lies under counts the pixels it fills; when it filled none, the layer takes the
  // picture's place: the same pixels as over transparent black, without reading the window.
  const std::uint64_t before = renderer.PixelsFilled();
  if (under) under();
  renderer.CompositeLayer(0, renderer.PixelsFilled() != before);
  if (changes.moving) {
    // Straight into the window, between the layer below and the one above.
    context.RenderMoving();
    renderer.CompositeLayer(1, true);
  }
  context.FinishRender();
  return true;
}

}  // namespace qlm
