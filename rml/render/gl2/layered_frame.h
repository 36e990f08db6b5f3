// A frame that redraws only what changed: the context's documents are kept in the renderer's
// layer, drawn again only in the regions where they changed, and laid over what lies under
// them (the video). Frames where only the video moved cost one composite; an ember that rises
// costs its own few pixels, not the window.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

#include "rml/api/context.h"
#include "rml/render/gl2/render_interface_gl2.h"

namespace qlm {

// A window whose back buffer keeps the picture drawn into it (the system says how many frames
// old that picture is): only where the frames since then changed is composed again.
struct KeptWindow {
  // Frames since the back buffer's picture was shown; 0 when its content is unknown.
  int age = 0;
  // What lies under the document is new in this frame (it then changes everywhere).
  bool underChanged = true;
  // Where each shown frame changed the window, the newest first (up to the oldest age used).
  std::deque<std::vector<rml::PaintRegion>> changed;
  // Where this frame composed the window: what is new to show.
  std::vector<rml::PaintRegion> drawn;
};

// After the renderer's BeginFrame. `under` draws what lies beneath the document straight into
// the window (it may draw nothing). False, with nothing drawn, when the renderer has no layer:
// the caller then draws the frame whole. With `kept`, the window's picture is composed again
// only where it changed since the back buffer's picture was shown.
bool DrawChangedFrame(rml::Context& context, RenderInterface_GL2& renderer, const std::function<void()>& under,
                      KeptWindow* kept = nullptr);

}  // namespace qlm
