/*
 * Implements the element tree: attributes with the id, classes and inline style derived from them,
 * markup in and out, searches, listeners and scrolling. A parent owns its children, and each child
 * points back to its parent. Changes do not restyle or lay out anything themselves; they set dirty
 * flags or invalidate layout memos up the parent chain and notify the root through OnDirty,
 * OnLayoutDirty, OnTreeChanged or OnChildrenRemoved. The derived data must be refreshed along with
 * its attribute, which is why the setters call UpdateClassMask before they mark the style dirty.
 */
#include "rml/dom/element.h"

#include <algorithm>

#include "rml/dom/element_document.h"
#include "rml/log.h"
#include "rml/markup/entities.h"
#include "rml/markup/markup_parser.h"

namespace qlm::rml {

namespace {

bool IsClassSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// isText_ reads the member tag_, as the parameter has been moved from; tag_ therefore has to be
// declared before isText_.
Element::Element(std::string tag) : tag_(std::move(tag)), isText_(tag_ == "#text") {
  dirty_.style = true;
  UpdateClassMask();
}

Element::~Element() {
  // A listener is told once per registration, so one added for two event types hears OnDetach
  // twice. It must still exist at this point, because the element holds only a plain pointer to
  // it.
  for (const ListenerEntry& entry : listeners_) entry.listener->OnDetach(this);
}

ElementDocument* Element::GetOwnerDocument() const {
  const Element* root = this;
  while (root->parent_) root = root->parent_;
  // The cast gives null when the topmost element is not a document, as in a subtree that is still
  // being built.
  return dynamic_cast<ElementDocument*>(const_cast<Element*>(root));
}

void Element::SetId(std::string_view id) {
  if (id_ == id) return;
  id_ = std::string(id);
  for (auto& [key, value] : attributes_) {
    if (key == "id") value = id_;
  }
  UpdateClassMask();
  // The subtree is included because selectors on descendants may name this id.
  MarkStyleDirty(true);
  TellRootTreeChanged();
}

void Element::TellRootTreeChanged() {
  Element* root = this;
  while (root->parent_) root = root->parent_;
  root->OnTreeChanged();
}

void Element::SetText(std::string text) {
  if (text_ == text) return;
  text_ = std::move(text);
  MarkStyleDirty(false);
  MarkLayoutDirty();
}

const std::string* Element::FindAttribute(std::string_view name) const {
  for (const auto& [key, value] : attributes_) {
    if (key == name) return &value;
  }
  return nullptr;
}

std::string Element::GetAttribute(std::string_view name, std::string_view defaultValue) const {
  const std::string* value = FindAttribute(name);
  return value ? *value : std::string(defaultValue);
}

// Stores the text and then updates what is derived from it for id, class and style. Setting an
// equal value returns early, so it causes neither parsing nor restyling.
void Element::SetAttribute(std::string_view name, std::string_view value) {
  bool found = false;
  for (auto& [key, existing] : attributes_) {
    if (key != name) continue;
    if (existing == value) return;
    existing = std::string(value);
    found = true;
  }
  if (!found) attributes_.emplace_back(std::string(name), std::string(value));
  if (name == "id") {
    id_ = std::string(value);
    TellRootTreeChanged();
  } else if (name == "class") {
    classes_.clear();
    std::size_t start = 0;
    while (start < value.size()) {
      while (start < value.size() && IsClassSeparator(value[start])) ++start;
      std::size_t end = start;
      while (end < value.size() && !IsClassSeparator(value[end])) ++end;
      if (end > start) {
        std::string cls(value.substr(start, end - start));
        // Repeated names are kept once: "a  b a" gives the classes a and b, while the attribute
        // keeps the text as it was written.
        if (std::find(classes_.begin(), classes_.end(), cls) == classes_.end()) classes_.push_back(std::move(cls));
      }
      start = end;
    }
  } else if (name == "style") {
    ApplyStyleAttribute(value);
  }
  UpdateClassMask();
  MarkStyleDirty(true);
}

// Rebuilt from zero so that a removed class leaves no bit behind. The result depends on id_ and
// classes_, so this must run after a change to either. Text elements contribute no ancestor bits.
void Element::UpdateClassMask() {
  classMask_ = 0;
  for (const std::string& cls : classes_) classMask_ |= ClassBit(cls);
  ancestorBits_ = isText_ ? 0 : ElementBits(tag_, id_, classMask_);
}

void Element::RemoveAttribute(std::string_view name) {
  const auto it = std::find_if(attributes_.begin(), attributes_.end(), [&](const auto& a) { return a.first == name; });
  if (it == attributes_.end()) return;
  attributes_.erase(it);
  if (name == "id") {
    id_.clear();
    TellRootTreeChanged();
  }
  if (name == "class") classes_.clear();
  UpdateClassMask();
  if (name == "style") {
    inline_.clear();
    ++inlineVersion_;
  }
  MarkStyleDirty(true);
}

void Element::ApplyStyleAttribute(std::string_view text) {
  // The parsed list replaces inline_ as a whole, including declarations that SetProperty put there
  // before.
  inline_ = ParseDeclarationList(text, "style attribute of <" + tag_ + (id_.empty() ? "" : " id=" + id_) + ">");
  ++inlineVersion_;
}

std::string Element::GetClassNames() const {
  std::string out;
  for (const std::string& cls : classes_) {
    if (!out.empty()) out += ' ';
    out += cls;
  }
  return out;
}

void Element::SetClassNames(std::string_view names) { SetAttribute("class", names); }

void Element::SetClass(std::string_view name, bool on) {
  if (name.empty() || IsClassSet(name) == on) return;
  if (on) {
    classes_.emplace_back(name);
  } else {
    // The search is certain to succeed, since the early return has established that the class is
    // set.
    classes_.erase(std::find(classes_.begin(), classes_.end(), name));
  }
  UpdateClassMask();
  // The class attribute is rewritten from the list, so FindAttribute and the markup output agree
  // with classes_.
  const std::string joined = GetClassNames();
  bool found = false;
  for (auto& [key, value] : attributes_) {
    if (key == "class") {
      value = joined;
      found = true;
    }
  }
  if (!found) attributes_.emplace_back("class", joined);
  // Descendant selectors may name this class, so the whole subtree is looked at again.
  MarkStyleDirty(true);
}

bool Element::IsClassSet(std::string_view name) const {
  return std::find(classes_.begin(), classes_.end(), name) != classes_.end();
}

void Element::SetPseudoClass(PseudoClass pseudo, bool on) {
  const std::uint8_t next = on ? static_cast<std::uint8_t>(pseudo_ | pseudo) : static_cast<std::uint8_t>(pseudo_ & ~pseudo);
  // Setting a state that already holds stops here and causes no restyling.
  if (next == pseudo_) return;
  pseudo_ = next;
  MarkStyleDirty(true);
}

void Element::SetInnerRML(std::string_view rml) {
  const MarkupNode fragment = ParseRml(rml, "inner RML of <" + tag_ + (id_.empty() ? "" : " id=" + id_) + ">");
  // This destroys the old children with everything below them, so pointers into that subtree are
  // invalid from here on.
  RemoveAllChildren();
  BuildChildren(fragment);
}

// Writes the children but not this element's own tag, which GetInnerRML relies on. Text and
// attribute values are escaped, and a child without children is closed at once instead of getting
// an end tag.
void Element::AppendInnerRML(std::string& out) const {
  for (const auto& child : children_) {
    if (child->IsText()) {
      AppendEscapedText(out, child->text_);
      continue;
    }
    out += '<';
    out += child->tag_;
    for (const auto& [key, value] : child->attributes_) {
      out += ' ';
      out += key;
      out += "=\"";
      AppendEscapedText(out, value);
      out += '"';
    }
    if (child->children_.empty()) {
      out += "/>";
      continue;
    }
    out += '>';
    child->AppendInnerRML(out);
    out += "</";
    out += child->tag_;
    out += '>';
  }
}

std::string Element::GetInnerRML() const {
  std::string out;
  AppendInnerRML(out);
  return out;
}

bool Element::SetProperty(std::string_view name, std::string_view value) {
  std::vector<Declaration> parsed;
  std::string error;
  if (!ParseDeclaration(name, value, parsed, error)) {
    Log(LogLevel::Warning, "SetProperty on <" + tag_ + ">: ignored " + error);
    return false;
  }
  bool changed = false;
  // A shorthand can yield several declarations; each replaces the inline one with the same id or
  // is added. If no value differs, the version and dirty flags stay as they are, but the call
  // still returns true.
  for (Declaration& d : parsed) {
    const auto it = std::find_if(inline_.begin(), inline_.end(), [&](const Declaration& e) { return e.id == d.id; });
    if (it != inline_.end()) {
      if (it->value == d.value) continue;
      it->value = std::move(d.value);
    } else {
      inline_.push_back(std::move(d));
    }
    changed = true;
  }
  if (changed) {
    ++inlineVersion_;
    MarkStyleDirty(false);
  }
  return true;
}

void Element::RemoveProperty(std::string_view name) {
  std::vector<Declaration> parsed;
  std::string error;
  // The value only serves to find which longhands a shorthand covers.
  const std::optional<PropertyId> id = FindProperty(name);
  const std::size_t before = inline_.size();
  if (id) {
    std::erase_if(inline_, [&](const Declaration& d) { return d.id == *id; });
  } else if (ParseDeclaration(name, "0", parsed, error) || ParseDeclaration(name, "none", parsed, error)) {
    for (const Declaration& p : parsed) std::erase_if(inline_, [&](const Declaration& d) { return d.id == p.id; });
  }
  // A smaller list shows that something was removed. A name that fits no property, or whose
  // declaration was not there, changes nothing.
  if (inline_.size() != before) {
    ++inlineVersion_;
    MarkStyleDirty(false);
  }
}

void Element::SetScrollTop(float top) {
  // The limit is the content height beyond the padding box: with heights 500 and 200 it is 300, so
  // 350 becomes 300 and -20 becomes 0. Content that fits gives a limit of 0. Both heights are the
  // stored ones, so they are as recent as the last layout.
  const float limit = std::max(0.0f, scrollHeight_ - box_.PaddingBox().height);
  top = std::clamp(top, 0.0f, limit);
  if (top == scrollTop_) return;
  scrollTop_ = top;
  // Scrolling moves the boxes of the content, which layout places.
  MarkLayoutDirty();
}

void Element::AddEventListener(const std::string& type, EventListener* listener, bool capture) {
  if (!listener) return;
  for (const ListenerEntry& entry : listeners_) {
    // The same listener may be registered once for capture and once without it; only an exact
    // repeat is ignored.
    if (entry.type == type && entry.listener == listener && entry.capture == capture) return;
  }
  listeners_.push_back({type, listener, capture});
}

void Element::RemoveEventListener(const std::string& type, EventListener* listener, bool capture) {
  std::erase_if(listeners_, [&](const ListenerEntry& e) {
    return e.type == type && e.listener == listener && e.capture == capture;
  });
}

Element* Element::GetElementById(std::string_view id) {
  // Elements without an id hold an empty string, so an empty search would match the first of them.
  if (id.empty()) return nullptr;
  for (const auto& child : children_) {
    if (child->id_ == id) return child.get();
    if (Element* found = child->GetElementById(id)) return found;
  }
  return nullptr;
}

namespace {

// Tests a child before its descendants and those before its next sibling, so the first match in
// document order is returned. The root itself is not tested.
Element* FindFirst(Element& root, const std::vector<Selector>& selectors) {
  for (int i = 0; i < root.GetNumChildren(); ++i) {
    Element* child = root.GetChild(i);
    if (child->IsText()) continue;
    for (const Selector& s : selectors) {
      if (Matches(s, *child)) return child;
    }
    if (Element* found = FindFirst(*child, selectors)) return found;
  }
  return nullptr;
}

void FindAll(Element& root, const std::vector<Selector>& selectors, std::vector<Element*>& out) {
  for (int i = 0; i < root.GetNumChildren(); ++i) {
    Element* child = root.GetChild(i);
    if (child->IsText()) continue;
    for (const Selector& s : selectors) {
      if (Matches(s, *child)) {
        out.push_back(child);
        // An element that fits several selectors of the list is added once.
        break;
      }
    }
    FindAll(*child, selectors, out);
  }
}

}  // namespace

Element* Element::QuerySelector(std::string_view selector) {
  const std::vector<Selector> selectors = ParseSelectorList(selector);
  return selectors.empty() ? nullptr : FindFirst(*this, selectors);
}

void Element::QuerySelectorAll(std::vector<Element*>& out, std::string_view selector) {
  // Cleared before parsing, so a selector that yields nothing leaves an empty list and no earlier
  // results.
  out.clear();
  const std::vector<Selector> selectors = ParseSelectorList(selector);
  if (!selectors.empty()) FindAll(*this, selectors, out);
}

Element* Element::AppendChild(std::unique_ptr<Element> child) {
  // The parent link must be in place before the marking below, which climbs through it to reach
  // the root. The returned pointer does not own the child; children_ does.
  child->parent_ = this;
  children_.push_back(std::move(child));
  Element* added = children_.back().get();
  added->MarkStyleDirty(true);
  MarkLayoutDirty();
  TellRootTreeChanged();
  return added;
}

void Element::RemoveAllChildren() {
  if (children_.empty()) return;
  // The removed elements are destroyed here, and their destructors call OnDetach on their
  // listeners. The root is told only afterwards, so OnChildrenRemoved receives the parent and
  // cannot look at the children.
  children_.clear();
  MarkLayoutDirty();
  Element* root = this;
  while (root->parent_) root = root->parent_;
  root->OnChildrenRemoved(*this);
}

void Element::MarkChildrenStyleDirty() {
  for (const auto& child : children_) child->MarkStyleDirty(false);
}

void Element::BuildChildren(const MarkupNode& node) {
  for (const MarkupNode& child : node.children) {
    if (child.IsText()) {
      auto text = std::make_unique<Element>("#text");
      // Written directly because the new element has no parent yet; AppendChild does the marking.
      text->text_ = child.text;
      AppendChild(std::move(text));
      continue;
    }
    auto element = std::make_unique<Element>(child.tag);
    for (const auto& [key, value] : child.attributes) element->SetAttribute(key, value);
    // The subtree is completed before it is attached, so notifications from inside it end at the
    // detached element. The real root hears of one added child instead of every descendant.
    element->BuildChildren(child);
    AppendChild(std::move(element));
  }
}

bool Element::SelectorHasAttribute(std::string_view name, const std::string** value) const {
  const std::string* found = FindAttribute(name);
  // The pointer refers to the stored attribute text, so it holds only until the attributes change.
  // It is set to null when the attribute is absent, and callers who need only the answer may pass
  // null.
  if (value) *value = found;
  return found != nullptr;
}

void Element::MarkLayoutDirty() {
  // All the way up, not only to the first memo already invalid: an inline box never holds a
  // valid one while the block above it may. The chain is short.
  Element* root = this;
  for (Element* e = this; e; e = e->parent_) {
    e->layoutMemo_.Invalidate();
    root = e;
  }
  root->OnLayoutDirty();
}

void Element::MarkStyleDirty(bool subtree) {
  dirty_.style = true;
  // The flag is only ever raised here, so a later call without subtree does not cancel an earlier
  // one with it.
  if (subtree) dirty_.subtreeStyle = true;
  Element* root = this;
  for (Element* up = parent_; up; up = up->parent_) {
    // A set childStyle flag implies that the ancestors above carry it too, which lets a second
    // change under the same parent skip the marking. Code that clears the flag on an element must
    // not leave it set on a descendant's parent below, or later changes there would stop short of
    // the cleared ancestors.
    if (up->dirty_.childStyle) {
      // The rest of the chain is already marked; the root still hears about it.
      while (up->parent_) up = up->parent_;
      root = up;
      break;
    }
    up->dirty_.childStyle = true;
    root = up;
  }
  root->OnDirty(ChangeCost::None);
}

}  // namespace qlm::rml
