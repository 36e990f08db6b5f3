// Inline blocks: sized like a block whose auto width shrinks to fit the line, and set on the
// line by their last line's baseline (the bottom margin edge when they hold no line).
#include <algorithm>

#include "rml/layout/layout_pass.h"

namespace qlm::rml::layout {

namespace {

using P = PropertyId;

Sizing InlineBlockSizing(Pass& pass, float available, float borderWidth) {
  Sizing sizing;
  sizing.containingWidth = available;
  sizing.containingHeight = pass.InlineContainingHeight();
  sizing.forcedWidth = borderWidth;
  return sizing;
}

}  // namespace

void Pass::MeasureInlineBlock(Element& e, float available, InlineItem& item) {
  const ComputedStyle& s = e.GetComputedStyle();
  const Edges margin = ResolveMargin(s, available);
  const Intrinsic in = IntrinsicWidths(e);
  // Percentage heights inside see the line's containing block, and may decide the width.
  const float borderWidth =
      ShrinkToFit(e, std::max(0.0f, available - margin.Horizontal()), available, InlineContainingHeight());
  const BoxResult r = LayoutBox(e, InlineBlockSizing(*this, available, borderWidth), false, 0, 0);
  item.width = borderWidth + margin.Horizontal();
  // Percent widths and padding count as their share of nothing in a preferred width.
  item.minWidth = in.min + margin.Horizontal();
  item.maxWidth = in.max + margin.Horizontal();
  if (HasBaseline(r.lastBaseline)) {
    const float baseline = r.lastBaseline;
    item.above = margin.top + baseline;
    item.below = r.height - baseline + margin.bottom;
  } else {
    item.above = r.height + margin.Vertical();
    item.below = 0;
  }
}

void Pass::PlaceInlineBlock(Element& e, float available, float width, float x, float top) {
  const Edges margin = ResolveMargin(e.GetComputedStyle(), available);
  LayoutBox(e, InlineBlockSizing(*this, available, width - margin.Horizontal()), true, x, top + margin.top);
}

void Pass::PlaceInlineAbsolute(Element& e, float x, float lineX, float lineTop, float lineHeight) {
  const Keyword display = e.GetComputedStyle().Display();
  if (display == Keyword::Block || display == Keyword::Flex) {
    AddAbsolute(e, lineX, lineTop + lineHeight);
  } else {
    AddAbsolute(e, x, lineTop);
  }
}

}  // namespace qlm::rml::layout
