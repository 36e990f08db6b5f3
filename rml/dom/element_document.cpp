#include "rml/dom/element_document.h"

#include <utility>

namespace qlm::rml {

ElementDocument::ElementDocument() : Element("body") {}

Element* ElementDocument::GetElementById(std::string_view id) {
  if (const auto known = idsKnown_.find(id); known != idsKnown_.end()) return known->second;
  Element* found = Element::GetElementById(id);
  idsKnown_.emplace(std::string(id), found);
  return found;
}

ElementDocument::Removals ElementDocument::TakeRemovals() {
  Removals out = std::move(removed_);
  removed_ = {};
  return out;
}

void ElementDocument::SetStyleSheet(StyleSheet sheet) {
  sheet_ = std::move(sheet);
  ++generation_;
  MarkStyleDirty(true);
}

void ElementDocument::SetDpRatio(float ratio) {
  if (!(ratio > 0) || ratio == dpRatio_) return;
  dpRatio_ = ratio;
  ++generation_;
  MarkStyleDirty(true);
}

void ElementDocument::OnDirty(ChangeCost cost) {
  styleDirty_ = true;
  if (cost == ChangeCost::Layout) fullLayout_ = true;
  if (cost != ChangeCost::None) paintDirty_ = true;
}

void ElementDocument::RestyleElement(Element& element, const ComputedStyle* parent, std::uint64_t ancestors,
                                     ChangeCost& cost, bool& forceChildren) {
  sheet_.MatchingRules(element, matchScratch_, ancestors);
  Element::StyleMemo& memo = element.Memo();
  const std::uint64_t parentVersion = element.GetParentNode() ? element.GetParentNode()->StyleVersion() : 0;
  if (memo.valid && memo.generation == generation_ && memo.parentVersion == parentVersion &&
      memo.inlineVersion == element.InlineVersion() && memo.rules.Equals(matchScratch_)) {
    return;  // the same inputs give the same style
  }
  StyleInputs inputs;
  inputs.rules = &matchScratch_;
  inputs.inlineDeclarations = &element.GetInlineDeclarations();
  inputs.parent = parent;
  inputs.dpRatio = dpRatio_;
  // Computed into a reused scratch style and swapped in only when it differs.
  ComputeStyle(inputs, *scratchStyle_);
  ChangeCost change = ChangeCost::Layout;
  bool inheritedChanged = true;
  const bool first = !memo.valid;
  // A first style needs no comparison: the new element needs layout anyway.
  if (memo.valid) change = CompareStyles(element.GetComputedStyle(), *scratchStyle_, &inheritedChanged);
  if (change > cost) cost = change;
  if (change == ChangeCost::Layout) element.MarkLayoutDirty();
  if (inheritedChanged) forceChildren = true;
  if (change != ChangeCost::None) {
    element.SwapStyle(scratchStyle_);
    element.BumpStyleVersion();
    if (observer_) observer_->OnStyleChanged(element, *scratchStyle_, first);
    // Compared with what shows once the animations put their values back: the paint order
    // follows the shown style. A first style gets its place when layout makes its box.
    if (!first && StackingDiffers(*scratchStyle_, element.GetComputedStyle())) paintOrderDirty_ = true;
  }
  memo.rules.Assign(matchScratch_);
  memo.parentVersion = parentVersion;
  memo.inlineVersion = element.InlineVersion();
  memo.generation = generation_;
  memo.valid = true;
}

ChangeCost ElementDocument::UpdateStyle() {
  if (!styleDirty_) return ChangeCost::None;
  ChangeCost cost = ChangeCost::None;
  Restyle(*this, nullptr, 0, false, cost);
  styleDirty_ = false;
  ++styleCount_;
  if (cost != ChangeCost::None) paintDirty_ = true;
  return cost;
}

void ElementDocument::Restyle(Element& element, const ComputedStyle* parent, std::uint64_t ancestors, bool force,
                              ChangeCost& cost) {
  Dirty& dirty = element.DirtyFlags();
  const bool self = force || dirty.style || dirty.subtreeStyle;
  bool forceChildren = force || dirty.subtreeStyle;
  if (self && element.IsText()) {
    // A text run shows with its parent's style (it has no rules of its own and lays out with
    // inherited properties only); any change was already counted on the parent.
  } else if (self) {
    RestyleElement(element, parent, ancestors, cost, forceChildren);
  }
  const bool visitChildren = forceChildren || dirty.childStyle;
  dirty = Dirty{};
  if (!visitChildren) return;
  for (int i = 0; i < element.GetNumChildren(); ++i) {
    Restyle(*element.GetChild(i), &element.GetComputedStyle(), ancestors | element.AncestorBits(), forceChildren, cost);
  }
}

}  // namespace qlm::rml
