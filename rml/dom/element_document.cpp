#include "rml/dom/element_document.h"

#include <utility>

namespace qlm::rml {

ElementDocument::ElementDocument() : Element("body") {}

void ElementDocument::SetStyleSheet(StyleSheet sheet) {
  sheet_ = std::move(sheet);
  MarkStyleDirty(true);
}

void ElementDocument::SetDpRatio(float ratio) {
  if (!(ratio > 0) || ratio == dpRatio_) return;
  dpRatio_ = ratio;
  MarkStyleDirty(true);
}

void ElementDocument::OnDirty(ChangeCost cost) {
  styleDirty_ = true;
  if (cost == ChangeCost::Layout) layoutDirty_ = true;
  if (cost != ChangeCost::None) paintDirty_ = true;
}

ChangeCost ElementDocument::UpdateStyle() {
  if (!styleDirty_) return ChangeCost::None;
  ChangeCost cost = ChangeCost::None;
  Restyle(*this, nullptr, 0, false, cost);
  styleDirty_ = false;
  ++styleCount_;
  if (cost == ChangeCost::Layout) layoutDirty_ = true;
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
    sheet_.MatchingRules(element, matchScratch_, ancestors);
    StyleInputs inputs;
    inputs.rules = &matchScratch_;
    inputs.inlineDeclarations = &element.GetInlineDeclarations();
    inputs.parent = parent;
    inputs.dpRatio = dpRatio_;
    // Computed into a reused scratch style and swapped in only when it differs: most restyles
    // find nothing changed.
    ComputeStyle(inputs, scratchStyle_);
    bool inheritedChanged = false;
    const ChangeCost change = CompareStyles(element.GetComputedStyle(), scratchStyle_, &inheritedChanged);
    if (change > cost) cost = change;
    if (inheritedChanged) forceChildren = true;
    if (change != ChangeCost::None) std::swap(element.MutableStyle(), scratchStyle_);
  }
  const bool visitChildren = forceChildren || dirty.childStyle;
  dirty = Dirty{};
  if (!visitChildren) return;
  for (int i = 0; i < element.GetNumChildren(); ++i) {
    Restyle(*element.GetChild(i), &element.GetComputedStyle(), ancestors | element.AncestorBits(), forceChildren, cost);
  }
}

}  // namespace qlm::rml
