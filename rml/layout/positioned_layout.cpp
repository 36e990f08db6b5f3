// Absolutely positioned boxes are laid out once their containing block (the padding box of
// the nearest positioned ancestor, or the viewport) has its final size; fixed boxes always use
// the viewport.
#include <algorithm>

#include "rml/layout/layout_pass.h"

namespace qlm::rml::layout {

using P = PropertyId;

void Pass::AddAbsolute(Element& element, float staticX, float staticY) {
  if (element.GetComputedStyle().Position() == Keyword::Fixed || absoluteFrames_.empty()) {
    fixed_.push_back({&element, staticX, staticY});
    outermostTarget_ = -1;
  } else {
    absoluteFrames_.back().push_back({&element, staticX, staticY});
    outermostTarget_ = std::min(outermostTarget_, static_cast<int>(absoluteFrames_.size()) - 1);
  }
}

void Pass::LayoutAbsolutes(std::vector<PendingAbsolute>& pending, const Rect& cb) {
  for (const PendingAbsolute& p : pending) {
    if (p.element->GetComputedStyle().Position() == Keyword::Fixed) {
      LayoutAbsolute(*p.element, Rect{0, 0, viewportWidth_, viewportHeight_}, p.staticX, p.staticY);
    } else {
      LayoutAbsolute(*p.element, cb, p.staticX, p.staticY);
    }
  }
}

void Pass::LayoutAbsolute(Element& e, const Rect& cb, float staticX, float staticY) {
  const ComputedStyle& s = e.GetComputedStyle();
  const Edges margin = ResolveMargin(s, cb.width);
  const bool hasLeft = !IsAutoValue(s.Get(P::Left)), hasRight = !IsAutoValue(s.Get(P::Right));
  const bool hasTop = !IsAutoValue(s.Get(P::Top)), hasBottom = !IsAutoValue(s.Get(P::Bottom));
  const float left = Resolve(s.Get(P::Left), cb.width), right = Resolve(s.Get(P::Right), cb.width);
  const float top = Resolve(s.Get(P::Top), cb.height), bottom = Resolve(s.Get(P::Bottom), cb.height);
  const Edges pad = ResolvePadding(s, cb.width), border = ResolveBorder(s);

  Sizing sizing;
  sizing.containingWidth = cb.width;
  sizing.containingHeight = cb.height;
  sizing.autoMarginsZero = true;
  if (IsAutoValue(s.Get(P::Width))) {
    const float stretched = cb.width - left - right - margin.Horizontal();
    sizing.forcedWidth = hasLeft && hasRight
                             ? ClampWidth(s, std::max(0.0f, stretched), cb.width, pad, border)
                             : ShrinkToFit(e, std::max(0.0f, cb.width - (hasLeft ? left : 0) - (hasRight ? right : 0) -
                                                                  margin.Horizontal()));
  }
  if (IsAutoValue(s.Get(P::Height)) && hasTop && hasBottom) {
    sizing.forcedHeight = ClampHeight(s, std::max(0.0f, cb.height - top - bottom - margin.Vertical()), cb.height, pad,
                                      border);
  }
  // Right and bottom anchoring need the size first; the measurement is cached for the commit.
  const BoxResult size = LayoutBox(e, sizing, false, 0, 0);
  float x = staticX;
  if (hasLeft) {
    x = cb.x + left;
  } else if (hasRight) {
    x = cb.x + cb.width - right - size.width - margin.Horizontal();
  }
  float y = staticY + margin.top;
  if (hasTop) {
    y = cb.y + top + margin.top;
  } else if (hasBottom) {
    y = cb.y + cb.height - bottom - margin.bottom - size.height;
  }
  if (sizing.forcedWidth < 0) sizing.forcedWidth = size.width;
  // Being positioned, the box collects and places its own absolute descendants.
  LayoutBox(e, sizing, true, x, y);
}

}  // namespace qlm::rml::layout
