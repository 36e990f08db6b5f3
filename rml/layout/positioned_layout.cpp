// Absolutely positioned boxes are laid out once their containing block (the padding box of
// the nearest positioned ancestor, or the viewport) has its final size; fixed boxes always use
// the viewport.
#include <algorithm>

#include "rml/layout/layout_pass.h"

namespace qlm::rml::layout {

using P = PropertyId;

namespace {

// An aligned box whose margin box (at start, of size) overflows the room between its insets
// is moved back inside the smallest span holding both that room and the containing block,
// and starts where the span starts when it is larger than the span. In a containing block
// that scrolls, overflow past the end can be scrolled to: only the start is kept.
float KeepInside(float start, float size, float roomStart, float room, float cbStart, float cbSize, bool scrolls) {
  if (size <= room) return start;
  const float spanStart = std::min(roomStart, cbStart);
  if (scrolls) return std::max(start, spanStart);
  const float spanEnd = std::max(roomStart + room, cbStart + cbSize);
  if (size >= spanEnd - spanStart) return spanStart;
  return std::clamp(start, spanStart, spanEnd - size);
}

}  // namespace

void Pass::AddAbsolute(Element& element, float staticX, float staticY) {
  if (element.GetComputedStyle().Position() == Keyword::Fixed || absoluteFrames_.empty()) {
    fixed_.push_back({&element, staticX, staticY});
    outermostTarget_ = -1;
  } else {
    absoluteFrames_.back().push_back({&element, staticX, staticY});
    outermostTarget_ = std::min(outermostTarget_, static_cast<int>(absoluteFrames_.size()) - 1);
  }
}

void Pass::AddAbsolute(const PendingAbsolute& pending) {
  AddAbsolute(*pending.element, pending.staticX, pending.staticY);
  std::vector<PendingAbsolute>& list =
      pending.element->GetComputedStyle().Position() == Keyword::Fixed || absoluteFrames_.empty()
          ? fixed_
          : absoluteFrames_.back();
  list.back() = pending;
}

void Pass::LayoutAbsolutes(std::vector<PendingAbsolute>& pending, const Rect& cb, bool scrolls) {
  for (const PendingAbsolute& p : pending) {
    if (p.element->GetComputedStyle().Position() == Keyword::Fixed) {
      LayoutAbsolute(p, Rect{0, 0, viewportWidth_, viewportHeight_}, false);
    } else {
      LayoutAbsolute(p, cb, scrolls);
    }
  }
}

void Pass::LayoutAbsolute(const PendingAbsolute& p, const Rect& cb, bool scrolls) {
  Element& e = *p.element;
  const float staticX = p.staticX, staticY = p.staticY;
  const ComputedStyle& s = e.GetComputedStyle();
  const Edges margin = ResolveMargin(s, cb.width);
  const bool hasLeft = !IsAutoValue(s.Get(P::Left)), hasRight = !IsAutoValue(s.Get(P::Right));
  const bool hasTop = !IsAutoValue(s.Get(P::Top)), hasBottom = !IsAutoValue(s.Get(P::Bottom));
  const float left = Resolve(s.Get(P::Left), cb.width), right = Resolve(s.Get(P::Right), cb.width);
  const float top = Resolve(s.Get(P::Top), cb.height), bottom = Resolve(s.Get(P::Bottom), cb.height);
  const Edges pad = ResolvePadding(s, cb.width), border = ResolveBorder(s);

  const bool autoLeft = IsAutoValue(s.Get(P::MarginLeft)), autoRight = IsAutoValue(s.Get(P::MarginRight));
  const bool autoTop = IsAutoValue(s.Get(P::MarginTop)), autoBottom = IsAutoValue(s.Get(P::MarginBottom));
  // With both insets on an axis, the box lives between them: the containing block less the
  // insets, never below nothing.
  const bool bothX = hasLeft && hasRight, bothY = hasTop && hasBottom;
  const float roomX = std::max(0.0f, cb.width - left - right), roomY = std::max(0.0f, cb.height - top - bottom);

  Sizing sizing;
  sizing.containingWidth = cb.width;
  sizing.containingHeight = cb.height;
  sizing.autoMarginsZero = true;
  // Aligned between both insets, an auto size is the content's, not the room's.
  const bool alignY = p.insetAlign >= 0 && bothY;
  // The height first: it decides the columns of a column flex container that wraps.
  if (IsAutoValue(s.Get(P::Height)) && bothY && !alignY) {
    sizing.forcedHeight = ClampHeight(s, std::max(0.0f, roomY - margin.Vertical()), cb.height, pad, border);
  }
  if (IsAutoValue(s.Get(P::Width))) {
    // With neither inset, the box fits in what the containing block has from its static
    // position on; a flex container's child aligned at the end or the centre of the content
    // box fits in what it has before that end, or around that centre.
    float room = bothX ? roomX : cb.width - (hasLeft ? left : 0) - (hasRight ? right : 0);
    if (!hasLeft && !hasRight) {
      const float anchor = staticX + p.alongX * p.areaWidth;
      if (p.alongX == 0) {
        room = cb.x + cb.width - anchor;
      } else if (p.alongX == 1) {
        room = anchor - cb.x;
      } else {
        room = 2 * std::min(anchor - cb.x, cb.x + cb.width - anchor);
      }
      room = std::min(std::max(0.0f, room), cb.width);
    }
    sizing.forcedWidth = bothX
                             ? ClampWidth(s, std::max(0.0f, roomX - margin.Horizontal()), cb.width, pad, border)
                             : ShrinkToFit(e, std::max(0.0f, room - margin.Horizontal()), cb.width, cb.height,
                                           sizing.forcedHeight, true);
  }
  // Right and bottom anchoring need the size first; the measurement is cached for the commit.
  const BoxResult size = LayoutBox(e, sizing, false, 0, 0);
  // What is left between the insets goes to auto margins (both: shared, while there is any)
  // or to the alignment.
  // Two auto margins never push the box out to the left; vertically they share any space.
  auto share = [](float free, float align, bool autoStart, bool autoEnd, bool horizontal) {
    if (autoStart && autoEnd) return horizontal ? std::max(0.0f, free / 2) : free / 2;
    if (autoStart || autoEnd) return autoStart ? free : 0.0f;
    return align >= 0 ? align * free : 0.0f;
  };
  // A flex container's child is aligned in its content box.
  float x = staticX + p.alongX * (p.areaWidth - size.width - margin.Horizontal());
  if (bothX) {
    x = cb.x + left + share(roomX - size.width - margin.Horizontal(), -1, autoLeft, autoRight, true);
  } else if (hasLeft) {
    x = cb.x + left;
  } else if (hasRight) {
    x = cb.x + cb.width - right - size.width - margin.Horizontal();
  }
  float y = staticY + margin.top + p.alongY * (p.areaHeight - size.height - margin.Vertical());
  if (bothY) {
    y = cb.y + top +
        share(roomY - size.height - margin.Vertical(), alignY ? p.insetAlign : -1, autoTop, autoBottom, false);
    if (alignY && !autoTop && !autoBottom) {
      y = KeepInside(y, size.height + margin.Vertical(), cb.y + top, roomY, cb.y, cb.height, scrolls);
    }
    y += margin.top;
  } else if (hasTop) {
    y = cb.y + top + margin.top;
  } else if (hasBottom) {
    y = cb.y + cb.height - bottom - margin.bottom - size.height;
  }
  if (sizing.forcedWidth < 0) sizing.forcedWidth = size.width;
  // Being positioned, the box collects and places its own absolute descendants.
  LayoutBox(e, sizing, true, x, y);
}

}  // namespace qlm::rml::layout
