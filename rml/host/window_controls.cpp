/*
 * Turns mouse events in the document into window actions: a click can close or minimise, a press
 * can begin a drag. Both climb from the target through its parents and stop at the first element
 * that decides, so an inner mark outranks an outer one. ProcessEvent and StartsDragAt both rely on
 * StartsDrag and so agree on what drags.
 */
#include "rml/host/window_controls.h"

#include <string_view>

#include "rml/events/event_dispatch.h"

namespace qlm {

namespace {

bool IsInteractive(const rml::Element& element) {
  // Presence alone counts, so an attribute with an empty value also blocks dragging.
  for (const char* name : {"page", "lang-code", "cp-page", "conn", "ban-t", "wnd", "client"}) {
    if (element.HasAttribute(name)) return true;
  }
  return std::string_view(element.GetId()).starts_with("btn-");
}

bool IsDragArea(const rml::Element& element) {
  const std::string& id = element.GetId();
  return id == "ribbon" || id == "titlebar" || id == "dock-bar" || id == "wm" || element.HasAttribute("drag");
}

}  // namespace

bool WindowControls::StartsDrag(const rml::Element* target) {
  for (const rml::Element* element = target; element; element = element->GetParentNode()) {
    // Window buttons carry ids beginning with "btn-", so the interactive test covers them.
    if (IsInteractive(*element)) return false;
    // Tested second, so an element that is both interactive and a drag area does not drag.
    if (IsDragArea(*element)) return true;
  }
  return false;
}

bool WindowControls::StartsDragAt(rml::Context& context, int x, int y) {
  const rml::ElementDocument* document = context.GetDocument(0);
  return document && StartsDrag(rml::HitTest(*document, static_cast<float>(x), static_cast<float>(y)));
}

void WindowControls::ProcessEvent(rml::Event& event) {
  const std::string& type = event.GetType();
  if (type == "click") {
    for (const rml::Element* element = event.GetTargetElement(); element; element = element->GetParentNode()) {
      const std::string& id = element->GetId();
      const std::string wnd = element->GetAttribute("wnd");
      if (id == "btn-close" || wnd == "close") {
        // The climb ends here even with no action set, so an outer button never fires instead.
        if (actions_.close) actions_.close();
        return;
      }
      if (id == "btn-min" || wnd == "min") {
        if (actions_.minimise) actions_.minimise();
        return;
      }
    }
  } else if (type == "mousedown") {
    if (StartsDrag(event.GetTargetElement()) && actions_.beginDrag) actions_.beginDrag();
  }
}

}  // namespace qlm
