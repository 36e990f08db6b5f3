// A frame that redraws only what changed: the context's documents are kept in the renderer's
// layer, drawn again only in the regions where they changed, and laid over what lies under
// them (the video). Frames where only the video moved cost one composite; an ember that rises
// costs its own few pixels, not the window.
#pragma once

#include <functional>

#include "rml/api/context.h"
#include "rml/render/gl2/render_interface_gl2.h"

namespace qlm {

// After the renderer's BeginFrame. `under` draws what lies beneath the document straight into
// the window (it may draw nothing). False, with nothing drawn, when the renderer has no layer:
// the caller then draws the frame whole.
bool DrawChangedFrame(rml::Context& context, RenderInterface_GL2& renderer, const std::function<void()>& under);

}  // namespace qlm
