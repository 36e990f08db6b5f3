// The launcher's keys, before the document gets them: Esc closes the topmost overlay, Tab moves
// the focus among the controls of the page (or of the open overlay), and Enter on the home page
// with nothing focused and no overlay open presses Play when Play can be pressed.
#pragma once

namespace qlm {

struct AppState;

namespace rml {
class Context;
}

// True when the key was taken; the document does not see it then.
bool HandleLauncherKey(AppState& app, rml::Context& context, int key, int modifiers);

}  // namespace qlm
