/*
 * Turns a point into an element and an event into listener calls, both by walking the element
 * tree. HitTest tries candidates from the paint order, using Covers for the shape and ClippedAway
 * for the ancestors. DispatchEvent lists the target's ancestors once and passes each stop to Call.
 * No state is kept here between calls; the event carries the current element and whether it still
 * propagates.
 */
#include "rml/events/event_dispatch.h"

#include <vector>

namespace qlm::rml {

namespace {

using P = PropertyId;

// Left and top edges belong to the box, right and bottom do not, so a point on the edge two
// neighbours share hits just one.
bool Inside(const Rect& r, float x, float y) { return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height; }

bool Clips(const ComputedStyle& s) {
  return !s.Get(P::OverflowX).Is(Keyword::Visible) || !s.Get(P::OverflowY).Is(Keyword::Visible);
}

bool Covers(const Element& e, float x, float y) {
  if (!e.IsText()) return Inside(e.GetBox().border, x, y);
  for (const TextFragment& f : e.GetTextFragments()) {
    if (Inside({f.x, f.y, f.width, f.height}, x, y)) return true;
  }
  return false;
}

bool ClippedAway(const Element& e, float x, float y) {
  for (const Element* up = e.GetParentNode(); up; up = up->GetParentNode()) {
    if (Clips(up->GetComputedStyle()) && !Inside(up->GetBox().PaddingBox(), x, y)) return true;
  }
  return false;
}

void Call(Element& element, Event& event, bool capturePhase, bool targetPhase) {
  event.SetCurrentElement(&element);
  // A copy: a listener may add or remove listeners while it runs.
  const std::vector<Element::ListenerEntry> listeners = element.GetEventListeners();
  for (const Element::ListenerEntry& entry : listeners) {
    if (entry.type != event.GetType()) continue;
    // At the target the capture flag is ignored, so both kinds of listener run there in list
    // order.
    if (!targetPhase && entry.capture != capturePhase) continue;
    entry.listener->ProcessEvent(event);
  }
}

}  // namespace

Element* HitTest(const ElementDocument& document, float x, float y) {
  const std::vector<Element*>& order = document.PaintOrder();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    Element& e = **it;
    if (!e.GetBox().generated && !e.IsText()) continue;
    const ComputedStyle& s = e.GetComputedStyle();
    if (s.Get(P::PointerEvents).Is(Keyword::None) || s.Get(P::Visibility).Is(Keyword::Hidden)) continue;
    if (!Covers(e, x, y) || ClippedAway(e, x, y)) continue;
    return e.IsText() ? e.GetParentNode() : &e;
  }
  return nullptr;
}

void DispatchEvent(Element& target, Event& event) {
  std::vector<Element*> path;  // target first, document last
  for (Element* e = &target; e; e = e->GetParentNode()) path.push_back(e);
  // The test compares before it decrements: a path of 3 visits 2, then 1, and leaves index 0, the
  // target, for the call below.
  for (std::size_t i = path.size(); i-- > 1;) {
    Call(*path[i], event, true, false);
    if (!event.IsPropagating()) return;
  }
  Call(target, event, false, true);
  for (std::size_t i = 1; i < path.size() && event.IsPropagating(); ++i) Call(*path[i], event, false, false);
}

Element* FindScrollable(Element* element) {
  for (Element* e = element; e; e = e->GetParentNode()) {
    const Keyword overflow = e->GetComputedStyle().KeywordOf(P::OverflowY);
    if ((overflow == Keyword::Auto || overflow == Keyword::Scroll) && e->GetScrollHeight() > e->GetBox().PaddingBox().height) {
      return e;
    }
  }
  return nullptr;
}

}  // namespace qlm::rml
