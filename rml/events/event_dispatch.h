// Input on the element tree: which element is under a point, and how an event travels.
#pragma once

#include "rml/dom/element_document.h"
#include "rml/dom/event.h"

namespace qlm::rml {

// The topmost element under (x, y) in document coordinates: the paint order read backwards,
// skipping boxes with pointer-events: none or visibility: hidden and points clipped away by an
// ancestor's overflow. A text run answers for its parent. Transforms are not taken into account
// (layout does not apply them). Null when nothing is there.
Element* HitTest(const ElementDocument& document, float x, float y);

// Capture listeners from the document down to the target's parent, then the target's own
// listeners, then the bubbling listeners of its ancestors up to the document; a listener that
// stops propagation ends the trip after the element it was called on.
void DispatchEvent(Element& target, Event& event);

// The nearest element from element upwards whose content scrolls vertically (overflow-y auto
// or scroll, with more content than fits); null when there is none.
Element* FindScrollable(Element* element);

}  // namespace qlm::rml
