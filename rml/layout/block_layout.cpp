#include <algorithm>
#include <atomic>
#include <limits>

#include "rml/css_text.h"
#include "rml/dom/element_document.h"
#include "rml/layout/layout_pass.h"

namespace qlm::rml::layout {

using P = PropertyId;

namespace {

std::atomic<std::uint64_t> passSerials{0};

}  // namespace

Pass::Pass(FontProvider& fonts, float viewportWidth, float viewportHeight)
    : fonts_(fonts), viewportWidth_(viewportWidth), viewportHeight_(viewportHeight), serial_(++passSerials) {}

FontHandle Pass::FontFor(const ComputedStyle& s) {
  const std::string& family = s.Get(P::FontFamily).Text();
  const int weight = static_cast<int>(s.FontWeight());
  const bool italic = s.KeywordOf(P::FontStyle) == Keyword::Italic;
  const float size = s.FontSize();
  // Inherited families share one text, so the pointer comparison nearly always decides.
  for (const FontChoice& c : fontChoices_) {
    if (c.weight == weight && c.italic == italic && c.size == size && (c.family == &family || *c.family == family)) {
      return c.font;
    }
  }
  const FontHandle font = fonts_.Resolve(family, weight, italic, size);
  // The family text belongs to a style, which stays put while the pass runs. A bound keeps a
  // document of very many sizes from making the search long.
  constexpr std::size_t kMaxChoices = 32;
  if (fontChoices_.size() == kMaxChoices) fontChoices_.erase(fontChoices_.begin());
  fontChoices_.push_back({&family, weight, italic, size, font});
  return font;
}

void Pass::MarkNotGenerated(Element& e) {
  if (e.GetBox().generated) NoteGeneratedChange();
  e.MutableBox() = Box{};
  e.MutableTextFragments().clear();
  e.SetScrollHeight(0);
  // The boxes are gone, so a placement kept from before cannot be moved into place.
  e.LayoutState().Invalidate();
  for (int i = 0; i < e.GetNumChildren(); ++i) MarkNotGenerated(*e.GetChild(i));
}

void Pass::Translate(Element& e, float dx, float dy) {
  Box& box = e.MutableBox();
  if (box.generated) {
    box.border.x += dx;
    box.border.y += dy;
  }
  for (TextFragment& fragment : e.MutableTextFragments()) {
    fragment.x += dx;
    fragment.y += dy;
  }
  // The placements kept below move too, so that a later reuse moves from where they are now.
  LayoutMemo& memo = e.LayoutState();
  memo.x += dx;
  memo.y += dy;
  // Not pruned at boxes without one: an empty inline can hold a positioned box.
  for (int i = 0; i < e.GetNumChildren(); ++i) Translate(*e.GetChild(i), dx, dy);
}

LayoutMemo& Pass::MemoOf(Element& e) {
  LayoutMemo& memo = e.LayoutState();
  memo.Adopt(generation_);
  return memo;
}

const BoxResult* Pass::FindMeasure(Element& e, const Sizing& sizing) {
  LayoutMemo& memo = e.LayoutState();
  if (!memo.ValidFor(generation_)) return nullptr;
  if (memo.placed && memo.sizing == sizing) return &memo.result;
  for (const LayoutMemo::Measure& m : memo.measures) {
    if (m.sizing == sizing) return &m.result;
  }
  return nullptr;
}

void Pass::StoreMeasure(Element& e, const Sizing& sizing, const BoxResult& result) {
  // A box is measured under a few constraints at most (its flex basis, its final size); a
  // bound keeps a box measured under ever new ones from growing its memo without end.
  constexpr std::size_t kMaxMeasures = 8;
  LayoutMemo& memo = MemoOf(e);
  if (memo.measures.size() >= kMaxMeasures) memo.measures.erase(memo.measures.begin());
  memo.measures.push_back({sizing, result});
}

const BoxResult* Pass::ReusePlacement(Element& e, const Sizing& sizing, float x, float y) {
  LayoutMemo& memo = e.LayoutState();
  if (!memo.ValidFor(generation_) || !memo.placed || memo.escapes || !(memo.sizing == sizing)) return nullptr;
  // Nothing below changed since it was placed under the same constraints: the same boxes,
  // moved to the new place.
  ++stats_.reusedBoxes;
  if (x != memo.x || y != memo.y) Translate(e, x - memo.x, y - memo.y);
  memo.x = x;
  memo.y = y;
  return &memo.result;
}

void Pass::RememberPlacement(Element& e, const Sizing& sizing, float x, float y, const BoxResult& result,
                             bool escapes) {
  LayoutMemo& memo = MemoOf(e);
  memo.placed = true;
  memo.escapes = escapes;
  memo.sizing = sizing;
  memo.x = x;
  memo.y = y;
  memo.result = result;
}

void Pass::Run(ElementDocument& document) {
  generation_ = document.LayoutGeneration();
  serial_ = ++passSerials;  // what the elements noted for an earlier run no longer holds
  textItems_.clear();
  fontChoices_.clear();
  lineMetrics_.clear();
  spaceKerning_.clear();
  keptWords_.clear();
  absoluteFrames_.clear();
  fixed_.clear();
  if (document.GetComputedStyle().Display() == Keyword::None) {
    MarkNotGenerated(document);
  } else {
    const ComputedStyle& s = document.GetComputedStyle();
    const Edges margin = ResolveMargin(s, viewportWidth_);
    Sizing sizing;
    sizing.containingWidth = viewportWidth_;
    sizing.containingHeight = viewportHeight_;
    // The body is the root: its containing block, and that of fixed boxes, is the viewport.
    absoluteFrames_.emplace_back();
    LayoutBox(document, sizing, true, 0, margin.top);
    std::vector<PendingAbsolute> pending = std::move(absoluteFrames_.back());
    absoluteFrames_.pop_back();
    pending.insert(pending.end(), fixed_.begin(), fixed_.end());
    fixed_.clear();
    LayoutAbsolutes(pending, Rect{0, 0, viewportWidth_, viewportHeight_}, true);
    // Fixed boxes inside the boxes just placed were found while placing them.
    while (!fixed_.empty()) {
      pending = std::move(fixed_);
      fixed_.clear();
      LayoutAbsolutes(pending, Rect{0, 0, viewportWidth_, viewportHeight_}, false);
    }
  }
  if (generatedChanged_) document.MarkPaintOrderDirty();
  if (document.PaintOrderDirty()) UpdatePaintOrder(document);
}

namespace {

bool IsScrollContainer(const ComputedStyle& s) {
  const Keyword y = s.KeywordOf(P::OverflowY);
  return y == Keyword::Auto || y == Keyword::Scroll || y == Keyword::Hidden;
}

// The border-box width of a block from its style, before min and max; negative for auto.
float SpecifiedBorderWidth(const ComputedStyle& s, float cw, const Edges& pad, const Edges& border) {
  const PropertyValue& w = s.Get(P::Width);
  if (IsAutoValue(w)) return -1;
  const float value = Resolve(w, cw);
  return s.KeywordOf(P::BoxSizing) == Keyword::BorderBox ? value : value + pad.Horizontal() + border.Horizontal();
}

float SpecifiedBorderHeight(const ComputedStyle& s, float ch, const Edges& pad, const Edges& border) {
  const PropertyValue& h = s.Get(P::Height);
  if (IsAutoValue(h)) return -1;
  if (h.length.unit == Unit::Percent && ch < 0) return -1;
  const float value = Resolve(h, ch);
  return s.KeywordOf(P::BoxSizing) == Keyword::BorderBox ? value : value + pad.Vertical() + border.Vertical();
}

// The border-box width a block takes: imposed, specified, or filling the containing block;
// auto horizontal margins of a sized block share what is left.
float BorderBoxWidth(const ComputedStyle& s, const Sizing& sizing, float cw, const Edges& pad, const Edges& border,
                     bool autoLeft, bool autoRight, Edges& m) {
  if (sizing.forcedWidth >= 0) return sizing.forcedWidth;
  const float specified = SpecifiedBorderWidth(s, cw, pad, border);
  float bw = specified >= 0 ? specified : cw - m.Horizontal();
  bw = ClampWidth(s, bw, cw, pad, border);
  // An auto width fills the line, leaving auto margins nothing, unless max-width held it back.
  if (!sizing.autoMarginsZero && (autoLeft || autoRight)) {
    const float free = cw - bw - (autoLeft ? 0 : m.left) - (autoRight ? 0 : m.right);
    if (autoLeft && autoRight) {
      m.left = m.right = std::max(0.0f, free / 2);
    } else if (autoLeft) {
      m.left = std::max(0.0f, free);
    } else {
      m.right = std::max(0.0f, free);
    }
  }
  return bw;
}

void ApplyRelativeOffset(const ComputedStyle& s, const Sizing& sizing, float& x, float& y) {
  if (s.Position() != Keyword::Relative) return;
  const float ch = std::max(0.0f, sizing.containingHeight);
  // A percentage of an unknown height is auto.
  auto set = [&](const PropertyValue& v) {
    return !IsAutoValue(v) && (v.length.unit != Unit::Percent || sizing.containingHeight >= 0);
  };
  if (!IsAutoValue(s.Get(P::Left))) {
    x += Resolve(s.Get(P::Left), sizing.containingWidth);
  } else if (!IsAutoValue(s.Get(P::Right))) {
    x -= Resolve(s.Get(P::Right), sizing.containingWidth);
  }
  if (set(s.Get(P::Top))) {
    y += Resolve(s.Get(P::Top), ch);
  } else if (set(s.Get(P::Bottom))) {
    y -= Resolve(s.Get(P::Bottom), ch);
  }
}

}  // namespace

namespace {

void CommitBox(Element& e, const Rect& rect, const Edges& margin, const Edges& border, const Edges& pad,
               float contentHeight) {
  Box& box = e.MutableBox();
  box.border = rect;
  box.margin = margin;
  box.borderWidth = border;
  box.padding = pad;
  box.generated = true;
  e.MutableTextFragments().clear();
  e.SetScrollHeight(contentHeight + pad.Vertical());
}

// How far the content of a scroll container can scroll, from its measurement.
float ScrollLimit(const BoxResult& r, const Edges& pad, const Edges& border) {
  return std::max(0.0f, r.contentHeight + pad.Vertical() - (r.height - border.Vertical()));
}

}  // namespace

BoxResult Pass::LayoutBox(Element& e, const Sizing& sizing, bool commit, float x, float y) {
  if (!commit) {
    if (const BoxResult* found = FindMeasure(e, sizing)) {
      ++stats_.measureHits;
      return *found;
    }
  } else if (const BoxResult* kept = ReusePlacement(e, sizing, x, y)) {
    return *kept;
  }
  ++stats_.boxLayouts;
  const ComputedStyle& s = e.GetComputedStyle();
  const float cw = std::max(0.0f, sizing.containingWidth);
  const Edges pad = ResolvePadding(s, cw);
  const Edges border = ResolveBorder(s);
  bool autoLeft = false, autoRight = false;
  BoxResult result;
  result.margin = ResolveMargin(s, cw, &autoLeft, &autoRight);
  Edges& m = result.margin;

  float bw = BorderBoxWidth(s, sizing, cw, pad, border, autoLeft, autoRight, m);
  bw = std::max(bw, pad.Horizontal() + border.Horizontal());
  float bh = sizing.forcedHeight >= 0 ? sizing.forcedHeight
             : sizing.contentHeight     ? -1
                                        : SpecifiedBorderHeight(s, sizing.containingHeight, pad, border);
  if (bh >= 0 && sizing.forcedHeight < 0) bh = ClampHeight(s, bh, sizing.containingHeight, pad, border);
  const float innerW = std::max(0.0f, bw - pad.Horizontal() - border.Horizontal());
  const float innerH = bh >= 0 ? std::max(0.0f, bh - pad.Vertical() - border.Vertical()) : -1;

  const float inputX = x, inputY = y;
  if (commit) ApplyRelativeOffset(s, sizing, x, y);
  const float left = x + m.left;
  const bool scroller = IsScrollContainer(s);
  if (commit && scroller && e.GetScrollTop() > 0) {
    // Content that shrank pulls the scroll position back before the content is placed.
    const float limit = ScrollLimit(LayoutBox(e, sizing, false, 0, 0), pad, border);
    if (e.GetScrollTop() > limit) e.KeepScrollTop(limit);
  }
  const float scrollShift = commit && scroller ? e.GetScrollTop() : 0;
  const float contentX = left + border.left + pad.left;
  const float contentY = y + border.top + pad.top - scrollShift;
  const bool ownsAbsolutes = commit && IsPositioned(s) && e.GetParentNode();
  const int outerTarget = outermostTarget_;
  const int framesOutside = static_cast<int>(absoluteFrames_.size());
  outermostTarget_ = std::numeric_limits<int>::max();
  if (ownsAbsolutes) absoluteFrames_.emplace_back();

  // Percentages inside see the forced height only when it counts as definite.
  const float contentLimitH = sizing.indefiniteHeight ? -1 : innerH;
  float firstBaseline = kNoBaseline, lastBaseline = kNoBaseline;
  std::vector<Element*> flexAbsolutes;
  float contentH = 0, naturalH = -1;
  bool baselineMoves = false;
  if (IsFlex(e)) {
    // An auto height still obeys min-height and max-height, which the lines are laid out in.
    const float extraH = pad.Vertical() + border.Vertical();
    const float minH = std::max(0.0f, ClampHeight(s, 0, sizing.containingHeight, pad, border) - extraH);
    const float maxH = ClampHeight(s, std::numeric_limits<float>::infinity(), sizing.containingHeight, pad, border) - extraH;
    // Sized by its content, a column that wraps still breaks its lines at its own height.
    float wrapAt = -1;
    if (sizing.contentHeight && bh < 0) {
      const float own = SpecifiedBorderHeight(s, sizing.containingHeight, pad, border);
      if (own >= 0) wrapAt = std::max(0.0f, ClampHeight(s, own, sizing.containingHeight, pad, border) - extraH);
    }
    contentH = LayoutFlexContent(e, innerW, contentLimitH, innerH, minH, std::max(minH, maxH), commit, contentX, contentY,
                                 commit ? &flexAbsolutes : nullptr, &firstBaseline, &lastBaseline, &naturalH,
                                 &baselineMoves, wrapAt);
  } else {
    contentH = LayoutBlockContent(e, innerW, contentLimitH, commit, contentX, contentY, &firstBaseline, &lastBaseline);
  }
  if (bh < 0) bh = ClampHeight(s, contentH + pad.Vertical() + border.Vertical(), sizing.containingHeight, pad, border);
  result.width = bw;
  result.height = bh;
  result.contentHeight = contentH;
  result.naturalHeight = naturalH >= 0 ? naturalH : contentH;
  result.baselineMoves = baselineMoves;
  const float contentTop = border.top + pad.top;
  result.baseline = HasBaseline(firstBaseline) ? firstBaseline + contentTop : kNoBaseline;
  result.lastBaseline = HasBaseline(lastBaseline) ? lastBaseline + contentTop : kNoBaseline;

  if (commit) {
    if (!e.GetBox().generated) NoteGeneratedChange();
    CommitBox(e, Rect{left, y, bw, bh}, m, border, pad, contentH);
    if (!flexAbsolutes.empty()) {
      // Aligned in the final content box, as if each were the only item.
      const float areaH = std::max(0.0f, bh - pad.Vertical() - border.Vertical());
      for (Element* child : flexAbsolutes) {
        PendingAbsolute p{child, contentX, contentY};
        FlexStaticAlignment(e, *child, p);
        p.areaWidth = innerW;
        p.areaHeight = areaH;
        AddAbsolute(p);
      }
    }
    if (ownsAbsolutes) {
      std::vector<PendingAbsolute> pending = std::move(absoluteFrames_.back());
      absoluteFrames_.pop_back();
      LayoutAbsolutes(pending, e.GetBox().PaddingBox(), scroller);
    }
    RememberPlacement(e, sizing, inputX, inputY, result, outermostTarget_ < framesOutside);
  } else {
    StoreMeasure(e, sizing, result);
  }
  outermostTarget_ = std::min(outerTarget, outermostTarget_);
  return result;
}

namespace {

// Adjoining vertical margins collapse: the largest positive plus the most negative.
float Collapse(float a, float b) { return std::max({a, b, 0.0f}) + std::min({a, b, 0.0f}); }

bool IsInlineLevel(const Element& child) {
  if (child.IsText()) return true;
  const ComputedStyle& s = child.GetComputedStyle();
  if (s.Display() == Keyword::None || IsOutOfFlow(s)) return false;
  return !IsBlockLevel(child);
}

// Whether the first child of e after i that is neither out of flow nor display: none is
// inline-level.
bool InlineContentFollows(const Element& e, int i) {
  for (int j = i + 1; j < e.GetNumChildren(); ++j) {
    const Element& next = *e.GetChild(j);
    if (next.IsText()) return true;
    const ComputedStyle& s = next.GetComputedStyle();
    if (s.Display() == Keyword::None || IsOutOfFlow(s)) continue;
    return IsInlineLevel(next);
  }
  return false;
}

// Whether children [begin, end) of e put anything on a line that keeps the margins around it
// from collapsing through it: words, an inline block, or an inline with horizontal margin,
// padding or border.
bool RunHoldsContent(const Element& e, int begin, int end) {
  for (int i = begin; i < end; ++i) {
    const Element& child = *e.GetChild(i);
    if (child.IsText()) {
      const std::string& text = child.GetText();
      if (!std::all_of(text.begin(), text.end(), IsSpace)) return true;
      continue;
    }
    const ComputedStyle& s = child.GetComputedStyle();
    if (s.Display() == Keyword::None || IsOutOfFlow(s)) continue;
    if (s.Display() != Keyword::Inline) return true;
    const Edges pad = ResolvePadding(s, 0), border = ResolveBorder(s), margin = ResolveMargin(s, 0);
    if (pad.Horizontal() > 0 || border.Horizontal() > 0 || margin.left != 0 || margin.right != 0) return true;
    if (RunHoldsContent(child, 0, child.GetNumChildren())) return true;
  }
  return false;
}

}  // namespace

float Pass::LayoutBlockContent(Element& e, float width, float height, bool commit, float x, float y,
                               float* firstBaseline, float* lastBaseline) {
  auto noteBaseline = [&](float at) {
    if (firstBaseline && !HasBaseline(*firstBaseline)) *firstBaseline = at;
    if (lastBaseline) *lastBaseline = at;
  };
  float cursor = 0;
  float pendingMargin = 0;
  bool any = false;
  const int n = e.GetNumChildren();
  int i = 0;
  while (i < n) {
    Element& child = *e.GetChild(i);
    const ComputedStyle& cs = child.GetComputedStyle();
    if (!child.IsText() && cs.Display() == Keyword::None) {
      if (commit) MarkNotGenerated(child);
      ++i;
      continue;
    }
    const bool inlineOutOfFlow = !child.IsText() && IsOutOfFlow(cs) && cs.Display() != Keyword::Block &&
                                 cs.Display() != Keyword::Flex;
    if (!child.IsText() && IsOutOfFlow(cs) && !(inlineOutOfFlow && InlineContentFollows(e, i))) {
      // A box that was inline sits where its line's alignment would put it.
      float staticX = x;
      if (inlineOutOfFlow) {
        const Keyword align = e.GetComputedStyle().KeywordOf(PropertyId::TextAlign);
        staticX += align == Keyword::Right ? width : align == Keyword::Center ? width / 2 : 0;
      }
      if (commit) AddAbsolute(child, staticX, y + cursor + pendingMargin);
      ++i;
      continue;
    }
    // An inline out-of-flow box before inline content takes its place on the first line.
    if (IsInlineLevel(child) || inlineOutOfFlow) {
      const int j = InlineRunEnd(e, i);
      const float lineTop = cursor + pendingMargin;
      const float outerHeight = inlineContainingHeight_;
      inlineContainingHeight_ = height;
      float runFirst = kNoBaseline, runLast = kNoBaseline;
      const float h = LayoutInlineRun(e, i, j, width, commit, x, y + lineTop, &runFirst, &runLast);
      inlineContainingHeight_ = outerHeight;
      // A line of empty inline blocks is no taller than nothing, yet it has a baseline.
      if (HasBaseline(runFirst)) noteBaseline(lineTop + runFirst);
      if (HasBaseline(runLast) && lastBaseline) *lastBaseline = lineTop + runLast;
      // Such a line still keeps the margins around it apart; one of nothing but empty inlines
      // and positioned boxes does not.
      if (h > 0 || (HasBaseline(runFirst) && RunHoldsContent(e, i, j))) {
        cursor = lineTop + h;
        pendingMargin = 0;
        any = true;
      }
      i = j;
      continue;
    }
    Sizing sizing;
    sizing.containingWidth = width;
    sizing.containingHeight = height;
    const Edges margin = ResolveMargin(cs, width);
    const float top = any ? cursor + Collapse(pendingMargin, margin.top) : cursor + margin.top;
    const BoxResult r = LayoutBox(child, sizing, commit, x, y + top);
    if (HasBaseline(r.baseline)) {
      if (firstBaseline && !HasBaseline(*firstBaseline)) *firstBaseline = top + r.baseline;
      if (lastBaseline) *lastBaseline = top + r.lastBaseline;
    }
    cursor = top + r.height;
    pendingMargin = r.margin.bottom;
    any = true;
    ++i;
  }
  return cursor + pendingMargin;
}

namespace {

Intrinsic ClampIntrinsic(const ComputedStyle& s, Intrinsic in) {
  const Edges pad = ResolvePadding(s, 0), border = ResolveBorder(s);
  in.min = ClampWidth(s, in.min, -1, pad, border);
  in.max = ClampWidth(s, std::max(in.max, in.min), -1, pad, border);
  return in;
}

bool IsPercentValue(const PropertyValue& v) { return v.kind == ValueKind::Length && v.length.unit == Unit::Percent; }

bool HasPercentHeight(const ComputedStyle& s) {
  return IsPercentValue(s.Get(P::Height)) || IsPercentValue(s.Get(P::MinHeight)) || IsPercentValue(s.Get(P::MaxHeight));
}

// The content height a height in pixels gives a box (below 0: it has none), which
// percentages of its children's heights see.
float FixedContentHeight(const ComputedStyle& s) {
  const PropertyValue& h = s.Get(P::Height);
  if (IsAutoValue(h) || IsPercentValue(h)) return -1;
  const Edges pad = ResolvePadding(s, 0), border = ResolveBorder(s);
  const float extra = pad.Vertical() + border.Vertical();
  const float box = h.length.value + (s.KeywordOf(P::BoxSizing) == Keyword::BorderBox ? 0 : extra);
  return std::max(0.0f, ClampHeight(s, box, -1, pad, border) - extra);
}

}  // namespace

Intrinsic Pass::IntrinsicWidths(Element& e) {
  if (const LayoutMemo& memo = e.LayoutState(); memo.ValidFor(generation_) && memo.hasIntrinsic) return memo.intrinsic;
  ContentWidths(e);
  return e.LayoutState().intrinsic;
}

Intrinsic Pass::ContentWidths(Element& e) {
  if (const LayoutMemo& memo = e.LayoutState(); memo.ValidFor(generation_) && memo.hasIntrinsic) return memo.content;
  const ComputedStyle& s = e.GetComputedStyle();
  const Edges pad = ResolvePadding(s, 0);
  const Edges border = ResolveBorder(s);
  const float extra = pad.Horizontal() + border.Horizontal();
  Intrinsic result;
  const PropertyValue& w = s.Get(P::Width);
  if (!IsAutoValue(w) && w.length.unit != Unit::Percent) {
    result.min = result.max = SpecifiedBorderWidth(s, 0, pad, border);
  } else if (IsFlex(e)) {
    result = FlexIntrinsic(e, FixedContentHeight(s));
    result.min += extra;
    result.max += extra;
  } else {
    result = BlockChildWidths(e, FixedContentHeight(s));
    result.min += extra;
    result.max += extra;
  }
  result.max = std::max(result.max, result.min);
  LayoutMemo& memo = MemoOf(e);
  memo.hasIntrinsic = true;
  memo.content = result;
  memo.intrinsic = ClampIntrinsic(s, result);
  return result;
}

Intrinsic Pass::BlockChildWidths(Element& e, float height) {
  Intrinsic result;
  const int n = e.GetNumChildren();
  int i = 0;
  while (i < n) {
    Element& child = *e.GetChild(i);
    const ComputedStyle& cs = child.GetComputedStyle();
    if (!child.IsText() && (cs.Display() == Keyword::None || IsOutOfFlow(cs))) {
      ++i;
      continue;
    }
    Intrinsic part;
    if (IsInlineLevel(child)) {
      const int j = InlineRunEnd(e, i);
      part = InlineIntrinsic(e, i, j);
      i = j;
    } else {
      // A percentage height sees a definite height here, and may decide the width (the
      // columns of a column flex container that wraps).
      part = height >= 0 && HasPercentHeight(cs) ? ClampIntrinsic(cs, ContentWidthsIn(child, height))
                                                 : IntrinsicWidths(child);
      const Edges margin = ResolveMargin(cs, 0);
      part.min += margin.Horizontal();
      part.max += margin.Horizontal();
      ++i;
    }
    result.min = std::max(result.min, part.min);
    result.max = std::max(result.max, part.max);
  }
  return result;
}

float Pass::ShrinkToFit(Element& e, float available, float containingWidth, float containingHeight,
                        float givenHeight, bool givenDefinite) {
  const ComputedStyle& s = e.GetComputedStyle();
  const PropertyValue& w = s.Get(P::Width);
  const Edges pad = ResolvePadding(s, containingWidth), border = ResolveBorder(s);
  if (!IsAutoValue(w) && w.length.unit == Unit::Percent) {
    // A percentage of a known width is a width, not a preference.
    return ClampWidth(s, SpecifiedBorderWidth(s, containingWidth, pad, border), containingWidth, pad, border);
  }
  // Intrinsic widths take percent padding as 0; the box's own resolves here, unless a
  // border-box width already holds it.
  const bool holdsPadding = !IsAutoValue(w) && s.KeywordOf(P::BoxSizing) == Keyword::BorderBox;
  const float percentPadding = holdsPadding ? 0 : pad.Horizontal() - ResolvePadding(s, 0).Horizontal();
  // An auto width is clamped once its percent padding is in, so that a border-box min-width
  // counts that padding.
  const Intrinsic in =
      IsAutoValue(w) ? ContentWidthsIn(e, containingHeight, givenHeight, givenDefinite) : IntrinsicWidths(e);
  const float fit = std::min(std::max(in.min + percentPadding, available), in.max + percentPadding);
  return ClampWidth(s, fit, containingWidth, pad, border);
}

// The end of the inline run starting at child begin: inline-level children and the
// positioned ones among them. Positioned boxes that would be blocks end it, so that their
// static position is below its lines.
int Pass::InlineRunEnd(Element& e, int begin) {
  const int n = e.GetNumChildren();
  int j = begin;
  while (j < n && (IsInlineLevel(*e.GetChild(j)) || IsOutOfFlow(e.GetChild(j)->GetComputedStyle()))) ++j;
  // Trailing out-of-flow blocks go after the lines.
  while (j > begin + 1) {
    const Element& last = *e.GetChild(j - 1);
    if (last.IsText() || !IsOutOfFlow(last.GetComputedStyle())) break;
    const Keyword display = last.GetComputedStyle().Display();
    if (display != Keyword::Block && display != Keyword::Flex) break;
    --j;
  }
  return j;
}

}  // namespace qlm::rml::layout
