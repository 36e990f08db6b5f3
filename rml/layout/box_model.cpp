/*
 * Decides whether an element is laid out as a block, and keeps border-box widths and heights
 * within their limits. Both clamps apply max first, then min, then padding plus border, so a later
 * limit beats an earlier one.
 */
#include <algorithm>

#include "rml/layout/layout_pass.h"

namespace qlm::rml::layout {

using P = PropertyId;

bool IsBlockLevel(const Element& e) {
  if (e.IsText()) return false;
  const Keyword display = e.GetComputedStyle().Display();
  if (display == Keyword::Block || display == Keyword::Flex) return true;
  if (display != Keyword::Inline) return false;
  // An inline element holding blocks is laid out as a block of its own.
  for (int i = 0; i < e.GetNumChildren(); ++i) {
    const Element* child = e.GetChild(i);
    const ComputedStyle& cs = child->GetComputedStyle();
    // The recursion finds a block nested through several inlines; hidden and out-of-flow children
    // do not count.
    if (!child->IsText() && cs.Display() != Keyword::None && !IsOutOfFlow(cs) && IsBlockLevel(*child)) return true;
  }
  return false;
}

namespace {

// min-/max- values in border-box terms.
float ToBorderBox(const ComputedStyle& s, float value, float extra) {
  // With content-box sizing, a max-width of 100 and 20 of padding and border cap the border box at
  // 120.
  return s.KeywordOf(P::BoxSizing) == Keyword::BorderBox ? value : value + extra;
}

}  // namespace

float ClampWidth(const ComputedStyle& s, float bw, float cw, const Edges& pad, const Edges& border) {
  const float extra = pad.Horizontal() + border.Horizontal();
  const PropertyValue& maxW = s.Get(P::MaxWidth);
  // Below 0 the width is unknown (a preferred width): a percent max-width does not apply.
  const bool percentMax = maxW.kind == ValueKind::Length && maxW.length.unit == Unit::Percent;
  if (!IsAutoValue(maxW) && (!percentMax || cw >= 0)) bw = std::min(bw, ToBorderBox(s, Resolve(maxW, cw), extra));
  // Min wins a conflict: with border-box sizing, 300 under max 200 and min 250 becomes 200, then
  // 250.
  bw = std::max(bw, ToBorderBox(s, Resolve(s.Get(P::MinWidth), cw), extra));
  return std::max(bw, extra);
}

// bh may be infinity, as ColumnWrapIntrinsic passes for an unlimited height; it stays so unless a
// max applies.
float ClampHeight(const ComputedStyle& s, float bh, float ch, const Edges& pad, const Edges& border) {
  const float extra = pad.Vertical() + border.Vertical();
  const PropertyValue& maxH = s.Get(P::MaxHeight);
  const bool percentMax = maxH.kind == ValueKind::Length && maxH.length.unit == Unit::Percent;
  if (!IsAutoValue(maxH) && (!percentMax || ch >= 0)) bh = std::min(bh, ToBorderBox(s, Resolve(maxH, ch), extra));
  const PropertyValue& minH = s.Get(P::MinHeight);
  const bool percentMin = minH.kind == ValueKind::Length && minH.length.unit == Unit::Percent;
  if (!percentMin || ch >= 0) bh = std::max(bh, ToBorderBox(s, Resolve(minH, ch), extra));
  // Callers that subtract padding and border again then get no negative content height.
  return std::max(bh, extra);
}

}  // namespace qlm::rml::layout
