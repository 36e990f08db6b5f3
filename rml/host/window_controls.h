// The window frame inside the document: the minimise and close buttons and the areas that
// drag the captionless window.
#pragma once

#include <functional>

#include "rml/api/context.h"
#include "rml/dom/element.h"
#include "rml/dom/event.h"

namespace qlm {

// How the controls reach the window; the launcher fills these from its window backend.
struct WindowFrameActions {
  std::function<void()> close;     // a close request, which the launcher may still cancel
  std::function<void()> minimise;
  std::function<void()> beginDrag;  // the system moves the window until the button is up
};

class WindowControls : public rml::EventListener {
 public:
  explicit WindowControls(WindowFrameActions actions) : actions_(std::move(actions)) {}

  // Handles "click" (close, minimise) and "mousedown" (drag); other events are ignored.
  void ProcessEvent(rml::Event& event) override;

  // Whether a press on this element starts a window drag: the nearest marked ancestor is a
  // drag area and no interactive element or window button lies on the way there. Backends
  // that ask where a drag may start (a hit test) use this directly.
  static bool StartsDrag(const rml::Element* target);
  // The same for the element under a point of the context's first document.
  static bool StartsDragAt(rml::Context& context, int x, int y);

 private:
  WindowFrameActions actions_;
};

}  // namespace qlm
