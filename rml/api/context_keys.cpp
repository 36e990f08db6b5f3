/*
 * Keeps the keyboard focus and delivers key and text events. Incoming events go to the focused
 * element while its document is visible, else to the front visible document; after an unprevented
 * key down, Tab runs MoveFocus, and Return or Space sends a click. Focus and MoveFocus both end in
 * SetFocus, which keeps focus_, focusChain_ and the focus pseudo-class in step around the blur and
 * focus events. Listeners run inside these calls and may remove elements, so CheckElements has to
 * run before focus_ is read again after a dispatch.
 */
#include <algorithm>
#include <cstdlib>

#include "rml/api/context.h"
#include "rml/events/event_dispatch.h"

namespace qlm::rml {

namespace {

constexpr int kKeyTab = 0x09, kKeyReturn = 0x0D, kKeySpace = 0x20;
constexpr int kModShift = 2;

// Searches from the highest index down, so of several visible documents the last one in the
// context's list counts as the front.
ElementDocument* FrontDocument(const Context& context) {
  for (int i = context.GetNumDocuments() - 1; i >= 0; --i) {
    ElementDocument* document = context.GetDocument(i);
    if (document->IsVisible()) return document;
  }
  return nullptr;
}

bool IsControlTag(const std::string& tag) {
  return tag == "button" || tag == "input" || tag == "select" || tag == "textarea";
}

// The tabindex attribute as a number; absent is 0 for the controls and for elements styled
// tab-index: auto, and "not focusable" (-2) for everything else; a value that is not a number
// counts as 0.
int TabIndex(const Element& element) {
  const std::string* value = element.FindAttribute("tabindex");
  if (!value) {
    const bool control = IsControlTag(element.GetTagName()) || (element.GetTagName() == "a" && element.HasAttribute("href"));
    return control || element.GetComputedStyle().Get(PropertyId::TabIndex).Is(Keyword::Auto) ? 0 : -2;
  }
  char* end = nullptr;
  const long parsed = std::strtol(value->c_str(), &end, 10);
  if (end == value->c_str() || *end != '\0') return 0;
  // A negative number becomes -1, so a written value cannot turn into the -2 that stands for not
  // focusable. The upper bound 1 << 20 stays below the 1 << 21 that MoveFocus uses as the sort key
  // for zeros.
  return static_cast<int>(std::clamp<long>(parsed, -1, 1 << 20));
}

// Laid out, visible and not disabled: what a player can see and use.
bool Shown(const Element& element) {
  if (element.IsText() || !element.GetBox().generated || element.HasAttribute("disabled")) return false;
  return !element.GetComputedStyle().Get(PropertyId::Visibility).Is(Keyword::Hidden);
}

// Appends each parent before its children, giving the document order that the stable sort in
// MoveFocus depends on. The root itself is not a candidate. A disabled or visibility-hidden
// element is passed over, but its children are still visited.
void CollectTabOrder(Element& root, std::vector<std::pair<int, Element*>>& out) {
  for (int i = 0; i < root.GetNumChildren(); ++i) {
    Element* child = root.GetChild(i);
    if (child->IsText() || !child->GetBox().generated) continue;  // nothing below display: none shows
    if (TabIndex(*child) >= 0 && Shown(*child)) out.emplace_back(TabIndex(*child), child);
    CollectTabOrder(*child, out);
  }
}

}  // namespace

bool Context::IsFocusable(const Element& element) {
  // Only -2 is rejected here, so an element with tabindex -1 can take the focus although
  // CollectTabOrder leaves it out.
  if (TabIndex(element) < -1 || !Shown(element)) return false;
  const ElementDocument* document = element.GetOwnerDocument();
  return document && document->IsVisible();
}

Element* Context::FocusableFrom(Element* element) {
  for (Element* e = element; e; e = e->GetParentNode()) {
    if (IsFocusable(*e)) return e;
  }
  return nullptr;
}

void Context::SetFocus(Element* element) {
  if (element == focus_) return;
  Element* previous = focus_;
  // State and chain are switched before an event goes out, so a blur listener that asks for the
  // focus already sees the new element.
  focus_ = element;
  focusChain_.clear();
  for (Element* e = element; e; e = e->GetParentNode()) focusChain_.push_back(e);
  if (previous) {
    previous->SetPseudoClass(kPseudoFocus, false);
    Event blur("blur", previous);
    DispatchEvent(*previous, blur);
    CheckElements();  // a blur listener may have removed the new element
    // If the blur listener removed the new element or moved the focus elsewhere, focus_ differs
    // from element, and the focus event must not be sent for it here.
    if (element && focus_ != element) return;
  }
  if (!focus_) return;
  focus_->SetPseudoClass(kPseudoFocus, true);
  Event focus("focus", focus_);
  DispatchEvent(*focus_, focus);
  CheckElements();
}

bool Context::Focus(Element* element) {
  CheckElements();
  if (element && !IsFocusable(*element)) return false;
  SetFocus(element);
  return true;
}

bool Context::MoveFocus(bool backwards, Element* within) {
  CheckElements();
  Element* root = within ? within : FrontDocument(*this);
  if (!root) return false;
  std::vector<std::pair<int, Element*>> found;
  CollectTabOrder(*root, found);
  std::vector<Element*> order;
  // Positive indices first, ascending, each in document order; then the zeros in document order.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    // Zero is mapped above the largest clamped index: indices 0, 2, 1, 0 come out as 1, 2, 0, 0,
    // with the two zeros in their original order.
    const int ka = a.first == 0 ? 1 << 21 : a.first, kb = b.first == 0 ? 1 << 21 : b.first;
    return ka < kb;
  });
  for (const auto& [index, element] : found) {
    if (index >= 0) order.push_back(element);
  }
  if (order.empty()) return false;
  const auto at = std::find(order.begin(), order.end(), focus_);
  Element* next;
  // The current focus is not in the list when there is none, when it lies outside root or when its
  // tabindex is -1. Tab then starts at the first element and Shift+Tab at the last.
  if (at == order.end()) {
    next = backwards ? order.back() : order.front();
  } else if (backwards) {
    next = at == order.begin() ? order.back() : *(at - 1);
  } else {
    next = at + 1 == order.end() ? order.front() : *(at + 1);
  }
  SetFocus(next);
  return true;
}

namespace {

// The focused element when it sits in a visible document, else the front visible document.
Element* KeyTarget(const Context& context, Element* focus) {
  if (focus) {
    const ElementDocument* document = focus->GetOwnerDocument();
    if (document && document->IsVisible()) return focus;
  }
  return FrontDocument(context);
}

}  // namespace

bool Context::ProcessKeyDown(int keyIdentifier, int keyModifiers) {
  CheckElements();
  // A focused element that was hidden or disabled since cannot take keys any more.
  if (focus_ && !IsFocusable(*focus_)) SetFocus(nullptr);
  Element* target = KeyTarget(*this, focus_);
  if (!target) return false;
  Event event("keydown", target);
  event.keyIdentifier = keyIdentifier;
  event.keyModifiers = keyModifiers;
  DispatchEvent(*target, event);
  CheckElements();
  if (event.IsDefaultPrevented()) return true;
  if (keyIdentifier == kKeyTab) {
    MoveFocus((keyModifiers & kModShift) != 0);
  } else if ((keyIdentifier == kKeyReturn || keyIdentifier == kKeySpace) && focus_ && focus_ == target) {
    // Comparing with target means that a keydown listener which moved the focus does not cause a
    // click on the newly focused element, and that a document receiving keys without a focus is
    // not clicked.
    Event click("click", focus_);
    DispatchEvent(*focus_, click);
    CheckElements();
  }
  return true;
}

// Unlike a key down, a key up does not drop a focus that has stopped being focusable, and no
// default action follows it.
bool Context::ProcessKeyUp(int keyIdentifier, int keyModifiers) {
  CheckElements();
  Element* target = KeyTarget(*this, focus_);
  if (!target) return false;
  Event event("keyup", target);
  event.keyIdentifier = keyIdentifier;
  event.keyModifiers = keyModifiers;
  DispatchEvent(*target, event);
  return true;
}

bool Context::ProcessTextInput(const std::string& text) {
  CheckElements();
  if (text.empty()) return false;
  Element* target = KeyTarget(*this, focus_);
  if (!target) return false;
  Event event("textinput", target);
  event.text = text;
  DispatchEvent(*target, event);
  return true;
}

}  // namespace qlm::rml
