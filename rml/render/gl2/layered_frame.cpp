#include "rml/render/gl2/layered_frame.h"

namespace qlm {

bool DrawChangedFrame(rml::Context& context, RenderInterface_GL2& renderer, const std::function<void()>& under) {
  if (!renderer.BeginLayer()) return false;
  for (const rml::PaintRegion& r : context.CollectChanges(renderer.LayerLost())) {
    renderer.BeginRegion(r.left, r.top, r.right, r.bottom);
    context.RenderRegion(r);
    renderer.EndRegion();
  }
  renderer.EndLayer();
  context.FinishRender();
  // What lies under counts the pixels it fills; when it filled none, the layer takes the
  // picture's place: the same pixels as over transparent black, without reading the window.
  const std::uint64_t before = renderer.PixelsFilled();
  if (under) under();
  renderer.CompositeLayer(renderer.PixelsFilled() != before);
  return true;
}

}  // namespace qlm
