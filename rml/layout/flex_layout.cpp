// Flexbox: items get a flex base size, are broken into lines, flexed along the main axis
// (grow by the grow factors, shrink by shrink factor times inner base size, freezing what min
// and max clamp), then lines and items are aligned along both axes. Positions are worked out
// from the main and cross start edges and mirrored for the reverse directions and
// wrap-reverse. Item measurements go through the pass cache, so nested containers do not
// measure the same box again and again.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "rml/css_text.h"
#include "rml/layout/layout_pass.h"

namespace qlm::rml::layout {

namespace {

using P = PropertyId;

struct FlexItem {
  Element* element;
  int childIndex;
  bool text;  // a run of text, laid out as an anonymous block
  Edges margin;
  // Auto margins, in the item's physical sides.
  bool autoTop = false, autoRight = false, autoBottom = false, autoLeft = false;
  float extraMain = 0, extraCross = 0;  // padding and border along each axis
  float base = 0;          // flex base size, border box
  float hypothetical = 0;  // base clamped by min and max
  float main = 0;          // target main size, then the used one
  float unclamped = 0;     // this round's main size before min and max, while flexing
  float cross = 0;         // border-box cross size
  float grow = 0, shrink = 1;
  bool frozen = false;
  bool stretch = false;
  bool crossDefinite = false;  // percentages inside see the cross size
  bool mainDefinite = false;
  Keyword align = Keyword::Stretch;
  float baseline = 0;  // from the border-box top, synthesised from the bottom edge when none
  bool ownBaseline = false;  // not synthesised, so stretching does not move it
  bool baselineKnown = false;
  // The measured box's baseline moves when its height changes (a flex container's may), and
  // the cross size it was measured at.
  bool baselineMoves = false;
  float measuredCross = 0;
  float mainPos = 0, crossPos = 0;  // border-box start, from the main and cross start edges
  // A run of text has no style of its own to set min-width or min-height, so it keeps the
  // automatic minimum a browser gives it: its longest word across a row, its height down a
  // column.
  float textMinMain = 0;
};

struct FlexLine {
  std::vector<FlexItem*> items;
  float cross = 0;
  float crossPos = 0;
  // Of the items aligned by baseline, the most above and below the baseline.
  float baselineAbove = 0, baselineBelow = 0;
};

bool IsWhitespaceOnly(const std::string& text) {
  return std::all_of(text.begin(), text.end(), IsSpace);
}

float Gap(const ComputedStyle& s, PropertyId id, float reference) {
  return std::max(0.0f, Resolve(s.Get(id), reference));
}

// A browser's layout unit.
constexpr double kUnitsPerPx = 64;

bool IsPercent(const PropertyValue& v) { return v.kind == ValueKind::Length && v.length.unit == Unit::Percent; }

// Whether a child of e sizes its height by a percentage, which a stretched e lets resolve and
// which can move e's baseline; through the items of a flex container without a height of
// their own too, which flexing or stretching in a definite height makes definite.
bool PercentHeightsInside(const Element& e) {
  const bool flex = IsFlex(e);
  for (int i = 0; i < e.GetNumChildren(); ++i) {
    const Element& child = *e.GetChild(i);
    if (child.IsText()) continue;
    const ComputedStyle& cs = child.GetComputedStyle();
    if (cs.Display() == Keyword::None || IsOutOfFlow(cs)) continue;
    if (IsPercent(cs.Get(P::Height)) || IsPercent(cs.Get(P::MinHeight)) || IsPercent(cs.Get(P::MaxHeight))) return true;
    if (flex && IsAutoValue(cs.Get(P::Height)) && PercentHeightsInside(child)) return true;
  }
  return false;
}

// Whether an item of a row container stretches to the line's height: aligned by stretch, with
// an auto height and no auto margin across.
bool Stretches(const ComputedStyle& container, const ComputedStyle& item) {
  const Keyword self = item.KeywordOf(P::AlignSelf);
  return (self == Keyword::Auto ? container.KeywordOf(P::AlignItems) : self) == Keyword::Stretch &&
         IsAutoValue(item.Get(P::Height)) && !IsAutoValue(item.Get(P::MarginTop)) &&
         !IsAutoValue(item.Get(P::MarginBottom));
}

// Where an absolutely positioned child's box goes in the container's content box along one
// axis: 0 start, 0.5 centre, 1 end.
float AlignFactor(Keyword k, bool reversed) {
  float f = 0;
  if (k == Keyword::FlexEnd) f = 1;
  if (k == Keyword::Center || k == Keyword::SpaceAround || k == Keyword::SpaceEvenly) f = 0.5f;
  return reversed ? 1 - f : f;
}

class FlexLayout {
 public:
  FlexLayout(Pass& pass, Element& container, float width, float height, float givenHeight, float minHeight,
             float maxHeight, float wrapAt)
      : pass_(pass),
        container_(container),
        s_(container.GetComputedStyle()),
        width_(width),
        height_(height),
        knownHeight_(height >= 0 ? height : givenHeight),
        minHeight_(minHeight),
        maxHeight_(maxHeight),
        wrapAt_(wrapAt) {
    const Keyword direction = s_.KeywordOf(P::FlexDirection);
    row_ = direction == Keyword::Row || direction == Keyword::RowReverse;
    reverse_ = direction == Keyword::RowReverse || direction == Keyword::ColumnReverse;
    wrap_ = s_.KeywordOf(P::FlexWrap) != Keyword::Nowrap;
    wrapReverse_ = s_.KeywordOf(P::FlexWrap) == Keyword::WrapReverse;
    mainGap_ = Gap(s_, row_ ? P::ColumnGap : P::RowGap, row_ ? width : std::max(0.0f, height));
    crossGap_ = Gap(s_, row_ ? P::RowGap : P::ColumnGap, row_ ? std::max(0.0f, height) : width);
  }

  float Run(bool commit, float x, float y, std::vector<Element*>* absolutes, float* baseline, float* lastBaseline,
            float* natural, bool* baselineMoves) {
    CollectItems(commit, absolutes);
    for (FlexItem& item : items_) SizeBase(item);
    float available = row_ ? width_ : knownHeight_;
    const bool autoHeight = available < 0;
    if (autoHeight) {
      // An auto height: the items' sizes, within the container's min and max; lines that wrap
      // break at the max.
      float widest = 0;
      for (FlexItem& item : items_) widest += item.hypothetical + MainMargins(item);
      if (!items_.empty()) widest += mainGap_ * static_cast<float>(items_.size() - 1);
      available = wrap_ ? (wrapAt_ >= 0 ? std::min(maxHeight_, wrapAt_) : maxHeight_) : ClampContainerHeight(widest);
      natural_ = widest;
    }
    BuildLines(available);
    if (autoHeight && wrap_) {
      float longest = 0;
      for (const FlexLine& line : lines_) longest = std::max(longest, SumHypothetical(line));
      available = ClampContainerHeight(longest);
      natural_ = longest;
    }
    mainSize_ = available;
    for (FlexLine& line : lines_) ResolveLengths(line, available);
    if (!row_) {
      for (FlexItem& item : items_) RefitToFlexedHeight(item);
    }
    for (FlexLine& line : lines_) SizeCross(line);
    const float content = PlaceLines();
    const float own = baseline || lastBaseline ? Baseline() : kNoBaseline;
    if (baseline) *baseline = own;
    if (lastBaseline) *lastBaseline = own;
    if (commit) Commit(x, y);
    if (natural) *natural = natural_ >= 0 ? natural_ : content;
    if (baselineMoves) *baselineMoves = baselineMoves_;
    return content;
  }

 private:
  float ClampContainerHeight(float h) const {
    if (row_) return h;
    return std::max(std::min(h, maxHeight_), minHeight_);
  }

  Sizing ItemSizing() const {
    Sizing sizing;
    sizing.containingWidth = width_;
    sizing.containingHeight = height_;
    sizing.autoMarginsZero = true;
    return sizing;
  }

  void CollectItems(bool commit, std::vector<Element*>* absolutes) {
    for (int i = 0; i < container_.GetNumChildren(); ++i) {
      Element& child = *container_.GetChild(i);
      if (child.IsText()) {
        if (IsWhitespaceOnly(child.GetText())) {
          if (commit) pass_.MarkNotGenerated(child);
          continue;
        }
        FlexItem text{&child, i, true, {}};
        text.align = s_.KeywordOf(P::AlignItems);
        items_.push_back(text);
        continue;
      }
      const ComputedStyle& cs = child.GetComputedStyle();
      if (cs.Display() == Keyword::None) {
        if (commit) pass_.MarkNotGenerated(child);
        continue;
      }
      if (IsOutOfFlow(cs)) {
        if (commit && absolutes) absolutes->push_back(&child);
        continue;
      }
      FlexItem item{&child, i, false, ResolveMargin(cs, width_)};
      item.autoTop = IsAutoValue(cs.Get(P::MarginTop));
      item.autoRight = IsAutoValue(cs.Get(P::MarginRight));
      item.autoBottom = IsAutoValue(cs.Get(P::MarginBottom));
      item.autoLeft = IsAutoValue(cs.Get(P::MarginLeft));
      item.grow = std::max(0.0f, cs.NumberOf(P::FlexGrow));
      item.shrink = std::max(0.0f, cs.NumberOf(P::FlexShrink, 1));
      const Keyword self = cs.KeywordOf(P::AlignSelf);
      item.align = self == Keyword::Auto ? s_.KeywordOf(P::AlignItems) : self;
      items_.push_back(item);
    }
  }

  bool AutoCrossMargin(const FlexItem& item) const {
    return row_ ? item.autoTop || item.autoBottom : item.autoLeft || item.autoRight;
  }

  // Stretched: an auto cross size, no auto cross margin.
  bool Stretches(const FlexItem& item) const {
    if (item.align != Keyword::Stretch) return false;
    if (item.text) return true;
    return IsAutoValue(item.element->GetComputedStyle().Get(row_ ? P::Height : P::Width)) && !AutoCrossMargin(item);
  }

  float TextHeight(const FlexItem& item, float w) {
    return pass_.LayoutInlineRun(container_, item.childIndex, item.childIndex + 1, w, false, 0, 0, nullptr, nullptr);
  }

  // A column item's width when it is not stretched: its width, or fit-content.
  float NaturalWidth(FlexItem& item, float givenHeight = -1, bool givenDefinite = false, float room = -1) {
    const float avail = std::max(0.0f, (room >= 0 ? room : width_) - item.margin.Horizontal());
    if (item.text) {
      // Fit-content: the longest word at the least.
      const Intrinsic in = pass_.InlineIntrinsic(container_, item.childIndex, item.childIndex + 1);
      return std::min(in.max, std::max(in.min, avail));
    }
    const ComputedStyle& cs = item.element->GetComputedStyle();
    const PropertyValue& w = cs.Get(P::Width);
    const Edges pad = ResolvePadding(cs, width_), border = ResolveBorder(cs);
    if (!IsAutoValue(w)) {
      const float value = Resolve(w, width_);
      const float bw = cs.KeywordOf(P::BoxSizing) == Keyword::BorderBox ? value : value + pad.Horizontal() + border.Horizontal();
      return ClampWidth(cs, bw, width_, pad, border);
    }
    return pass_.ShrinkToFit(*item.element, avail, width_, height_, givenHeight, givenDefinite);
  }

  // A column item that is itself a column flex container that wraps, its width fit to its
  // content, has the columns of its flexed height: its width is fit again to that height. So
  // has a box whose children's percentage heights see that height.
  void RefitToFlexedHeight(FlexItem& item) {
    // A flexed height is definite in a container of a definite height, or from a definite
    // basis; else the columns are those of the content's height.
    if (item.text || !item.mainDefinite) return;
    const ComputedStyle& cs = item.element->GetComputedStyle();
    if (!IsAutoValue(cs.Get(P::Width)) || (Stretches(item) && !wrap_)) return;
    const Keyword direction = cs.KeywordOf(P::FlexDirection);
    const bool columnsWrap = IsFlex(*item.element) && direction != Keyword::Row && direction != Keyword::RowReverse &&
                             cs.KeywordOf(P::FlexWrap) != Keyword::Nowrap;
    if (columnsWrap || PercentHeightsInside(*item.element)) item.cross = NaturalWidth(item, item.main, true);
  }

  BoxResult Measure(FlexItem& item, float w, float h, bool heightIndefinite) {
    Sizing sizing = ItemSizing();
    sizing.forcedWidth = w;
    sizing.forcedHeight = h;
    sizing.indefiniteHeight = h >= 0 && heightIndefinite;
    return pass_.LayoutBox(*item.element, sizing, false, 0, 0);
  }

  void NoteBaseline(FlexItem& item, const BoxResult& r) {
    item.baseline = HasBaseline(r.baseline) ? r.baseline : r.height;
    item.ownBaseline = HasBaseline(r.baseline);
    item.baselineKnown = true;
    item.baselineMoves = r.baselineMoves;
    item.measuredCross = row_ ? r.height : r.width;
  }

  // A run of text's first line baseline at width w, from its top; its bottom edge when it has
  // no line.
  void NoteTextBaseline(FlexItem& item, float w, float height) {
    float first = kNoBaseline;
    pass_.LayoutInlineRun(container_, item.childIndex, item.childIndex + 1, w, false, 0, 0, &first, nullptr);
    item.baseline = HasBaseline(first) ? first : height;
    item.ownBaseline = HasBaseline(first);
    item.baselineKnown = true;
  }

  float HeightAt(FlexItem& item, float w) {
    if (item.text) return TextHeight(item, w);
    return Measure(item, w, -1, false).height;
  }

  void SizeBase(FlexItem& item) {
    if (item.text) {
      if (row_) {
        const Intrinsic in = pass_.InlineIntrinsic(container_, item.childIndex, item.childIndex + 1);
        item.base = in.max;
        item.textMinMain = in.min;
      } else {
        // Aligned other than stretched, it is as wide as fit-content, as a box would be; so it
        // is in lines that wrap, until the line it is in stretches it.
        item.cross = Stretches(item) && !wrap_ ? width_ : NaturalWidth(item);
        item.base = TextHeight(item, item.cross);
        item.textMinMain = item.base;
      }
      item.hypothetical = item.base;
      item.mainDefinite = item.crossDefinite = true;
      return;
    }
    const ComputedStyle& cs = item.element->GetComputedStyle();
    const Edges pad = ResolvePadding(cs, width_), border = ResolveBorder(cs);
    const bool borderBox = cs.KeywordOf(P::BoxSizing) == Keyword::BorderBox;
    item.extraMain = row_ ? pad.Horizontal() + border.Horizontal() : pad.Vertical() + border.Vertical();
    item.extraCross = row_ ? pad.Vertical() + border.Vertical() : pad.Horizontal() + border.Horizontal();
    const float mainReference = row_ ? width_ : height_;
    const PropertyValue& basis = cs.Get(P::FlexBasis);
    const PropertyValue& size = cs.Get(row_ ? P::Width : P::Height);
    auto definite = [&](const PropertyValue& v) { return !IsAutoValue(v) && (!IsPercent(v) || mainReference >= 0); };
    if (!row_) {
      // A single-line container's stretched items take its width, which is definite; else
      // the width is fit-content.
      item.cross = Stretches(item) && !wrap_
                       ? ClampWidth(cs, std::max(0.0f, width_ - item.margin.Horizontal()), width_, pad, border)
                       : NaturalWidth(item);
    }
    if (definite(basis)) {
      item.base = Resolve(basis, mainReference) + (borderBox ? 0 : item.extraMain);
      item.mainDefinite = true;
    } else if (definite(size) && !IsPercent(basis)) {
      item.base = Resolve(size, mainReference) + (borderBox ? 0 : item.extraMain);
      item.mainDefinite = true;
    } else {
      if (row_) {
        // A stretched item's height is known here, when the container's is definite, and
        // decides the columns of one that wraps.
        const float given = Stretches(item) && !wrap_ && height_ >= 0
                                ? ClampCross(item, std::max(0.0f, height_ - CrossMargins(item)))
                                : -1;
        item.base = pass_.ContentWidthsIn(*item.element, height_, given, true).max + PercentPaddingExtra(cs);
      } else {
        // A percentage basis of an indefinite height is the content's height, whatever the
        // height property says.
        Sizing sizing = ItemSizing();
        sizing.forcedWidth = item.cross;
        sizing.contentHeight = IsPercent(basis) && !IsAutoValue(size);
        // The content is measured as if a percentage max-height did not resolve: lines that
        // wrap do not break at it (the clamp comes after).
        if (IsPercent(cs.Get(P::MaxHeight))) sizing.containingHeight = -1;
        const BoxResult r = pass_.LayoutBox(*item.element, sizing, false, 0, 0);
        // The content's height, before min-height and max-height: shrinking weighs it.
        item.base = r.naturalHeight + item.extraMain;
        NoteBaseline(item, r);
      }
    }
    // Padding and border are never flexed away.
    item.base = std::max(item.base, item.extraMain);
    item.hypothetical = Clamp(item, item.base);
    // A column's flexed heights are definite when the container's height is.
    if (!row_ && height_ >= 0) item.mainDefinite = true;
  }

  // Percent padding resolves against the container, which intrinsic widths do not know.
  float PercentPaddingExtra(const ComputedStyle& cs) const {
    return ResolvePadding(cs, width_).Horizontal() - ResolvePadding(cs, 0).Horizontal();
  }

  float Clamp(const FlexItem& item, float value) const {
    if (item.text) return std::max(item.textMinMain, value);
    const ComputedStyle& cs = item.element->GetComputedStyle();
    const Edges pad = ResolvePadding(cs, width_), border = ResolveBorder(cs);
    return row_ ? ClampWidth(cs, value, width_, pad, border) : ClampHeight(cs, value, height_, pad, border);
  }

  float ClampCross(const FlexItem& item, float value) const {
    if (item.text) return std::max(0.0f, value);
    const ComputedStyle& cs = item.element->GetComputedStyle();
    const Edges pad = ResolvePadding(cs, width_), border = ResolveBorder(cs);
    return row_ ? ClampHeight(cs, value, height_, pad, border) : ClampWidth(cs, value, width_, pad, border);
  }

  float MainMargins(const FlexItem& item) const {
    return row_ ? item.margin.Horizontal() : item.margin.Vertical();
  }
  float CrossMargins(const FlexItem& item) const {
    return row_ ? item.margin.Vertical() : item.margin.Horizontal();
  }
  // The margin at the main start edge (the right one in row-reverse) and the cross start.
  float MainStartMargin(const FlexItem& item) const {
    if (row_) return reverse_ ? item.margin.right : item.margin.left;
    return reverse_ ? item.margin.bottom : item.margin.top;
  }
  float CrossStartMargin(const FlexItem& item) const {
    if (row_) return wrapReverse_ ? item.margin.bottom : item.margin.top;
    return wrapReverse_ ? item.margin.right : item.margin.left;
  }

  float SumHypothetical(const FlexLine& line) const {
    float sum = 0;
    for (const FlexItem* item : line.items) sum += item->hypothetical + MainMargins(*item);
    return sum + mainGap_ * static_cast<float>(line.items.empty() ? 0 : line.items.size() - 1);
  }

  void BuildLines(float available) {
    lines_.emplace_back();
    float used = 0;
    for (FlexItem& item : items_) {
      const float outer = item.hypothetical + MainMargins(item);
      FlexLine& line = lines_.back();
      if (wrap_ && available >= 0 && !line.items.empty() && used + mainGap_ + outer > available + 0.01f) {
        lines_.emplace_back();
        used = 0;
      }
      used += (lines_.back().items.empty() ? 0 : mainGap_) + outer;
      lines_.back().items.push_back(&item);
    }
  }

  void ResolveLengths(FlexLine& line, float available) {
    if (line.items.empty()) return;
    const bool growing = SumHypothetical(line) < available;
    const float gaps = mainGap_ * static_cast<float>(line.items.size() - 1);
    for (FlexItem* item : line.items) {
      const float factor = growing ? item->grow : item->shrink;
      item->frozen = factor == 0 || (growing && item->base > item->hypothetical) ||
                     (!growing && item->base < item->hypothetical);
      item->main = item->frozen ? item->hypothetical : item->base;
    }
    auto freeSpace = [&] {
      float free = available - gaps;
      for (const FlexItem* item : line.items) free -= item->main + MainMargins(*item);
      return free;
    };
    const float initialFree = freeSpace();
    for (std::size_t round = 0; round <= line.items.size(); ++round) {
      float factors = 0, scaled = 0;
      bool anyOpen = false;
      for (FlexItem* item : line.items) {
        if (item->frozen) continue;
        anyOpen = true;
        item->main = item->base;
        factors += growing ? item->grow : item->shrink;
        scaled += item->shrink * std::max(0.0f, item->base - item->extraMain);
      }
      if (!anyOpen) break;
      float free = freeSpace();
      // Factors summing below 1 take only that share of the space.
      if (factors < 1 && std::fabs(initialFree * factors) < std::fabs(free)) free = initialFree * factors;
      // The free space is shared out in 1/64 px, as a browser's layout units, each item's share
      // taken from what the items after it left: the shares add up to the free space exactly, so
      // a text item gets the very width that decides where its lines break.
      double left = std::round(static_cast<double>(free) * kUnitsPerPx);
      double weights = growing ? factors : scaled;
      const bool shares = growing ? factors > 0 : scaled > 0;
      for (auto it = line.items.rbegin(); it != line.items.rend(); ++it) {
        FlexItem* item = *it;
        if (item->frozen || !shares) continue;
        const double weight = growing ? item->grow : item->shrink * std::max(0.0f, item->base - item->extraMain);
        const double share = weight > 0 && weights > 0 ? std::round(left * std::min(1.0, weight / weights)) : 0;
        left -= share;
        weights -= weight;
        item->unclamped = item->base + static_cast<float>(share / kUnitsPerPx);
      }
      float violation = 0;
      for (FlexItem* item : line.items) {
        if (item->frozen) continue;
        const float target = shares ? item->unclamped : item->base;
        const float clamped = std::max(Clamp(*item, target), item->extraMain);
        violation += clamped - target;
        item->main = clamped;
        item->unclamped = target;
      }
      for (FlexItem* item : line.items) {
        if (item->frozen) continue;
        const float target = item->unclamped;
        if (violation == 0 || (violation > 0 && item->main > target) || (violation < 0 && item->main < target)) {
          item->frozen = true;
        }
      }
      if (violation == 0) break;
    }
  }

  // The item's cross size before stretching, its baseline, and the line's cross size.
  void SizeCross(FlexLine& line) {
    const float containerCross = row_ ? knownHeight_ : width_;
    const bool singleDefinite = !wrap_ && containerCross >= 0;
    // Boxes hanging from the baseline can reach less far below it than nothing.
    float below = -std::numeric_limits<float>::infinity(), outer = 0;
    bool baselines = false;
    for (FlexItem* item : line.items) {
      item->stretch = Stretches(*item);
      if (row_) {
        if (item->text) {
          item->cross = TextHeight(*item, item->main);
          NoteTextBaseline(*item, item->main, item->cross);
        } else {
          const ComputedStyle& cs = item->element->GetComputedStyle();
          const PropertyValue& h = cs.Get(P::Height);
          item->crossDefinite = !IsAutoValue(h) && (!IsPercent(h) || height_ >= 0);
          if (item->stretch && singleDefinite) {
            item->cross = ClampCross(*item, std::max(0.0f, knownHeight_ - CrossMargins(*item)));
            item->crossDefinite = true;
          }
          const BoxResult r = Measure(*item, item->main, item->stretch && singleDefinite ? item->cross : -1, false);
          item->cross = r.height;
          NoteBaseline(*item, r);
        }
      } else if (!item->text) {
        // Across a column only the container's own baseline needs an item's, and only
        // from its first or last item: measured then, not here.
        item->crossDefinite = true;
      }
      if (item->align == Keyword::Baseline && !AutoCrossMargin(*item)) {
        // Across a column, items line up by their synthesised baseline: the left edge.
        const float at = row_ ? item->baseline : 0;
        const float before = row_ ? item->margin.top : item->margin.left;
        const float after = row_ ? item->margin.bottom : item->margin.right;
        line.baselineAbove = baselines ? std::max(line.baselineAbove, before + at) : before + at;
        baselines = true;
        below = std::max(below, item->cross - at + after);
      } else {
        outer = std::max(outer, item->cross + CrossMargins(*item));
      }
    }
    if (baselines) line.baselineBelow = below;
    line.cross = baselines ? std::max(outer, line.baselineAbove + below) : outer;
    if (singleDefinite) {
      line.cross = containerCross;
    } else if (!wrap_ && row_) {
      natural_ = line.cross;
      line.cross = std::max(std::min(line.cross, maxHeight_), minHeight_);
    }
    if (wrap_ && !row_) {
      // A column's items that are not stretched fit their content in the column's width, runs
      // of text too, their heights kept.
      for (FlexItem* item : line.items) {
        if (item->stretch || (!item->text && !IsAutoValue(item->element->GetComputedStyle().Get(P::Width)))) continue;
        item->cross = NaturalWidth(*item, item->main, item->mainDefinite, line.cross);
      }
    }
  }

  // Positions lines and items; returns the content height of the container.
  float PlaceLines() {
    const float definiteCross = row_ ? knownHeight_ : width_;
    float used = crossGap_ * static_cast<float>(lines_.size() - 1);
    for (const FlexLine& line : lines_) used += line.cross;
    // An auto height still obeys the container's min and max.
    float crossSize = definiteCross;
    if (crossSize < 0 && wrap_ && row_) {
      crossSize = std::max(std::min(used, maxHeight_), minHeight_);
      natural_ = used;
    }
    float offset = 0, between = crossGap_;
    const float extra = crossSize >= 0 ? crossSize - used : 0;
    const float n = static_cast<float>(lines_.size());
    if (wrap_) {
      switch (s_.KeywordOf(P::AlignContent)) {
        case Keyword::FlexEnd:
          offset = extra;
          break;
        case Keyword::Center:
          offset = extra / 2;
          break;
        case Keyword::SpaceBetween:
          if (extra > 0 && n > 1) between += extra / (n - 1);
          break;
        case Keyword::SpaceAround:
        case Keyword::SpaceEvenly:
          if (extra > 0) {
            const float share = extra / (s_.KeywordOf(P::AlignContent) == Keyword::SpaceAround ? n : n + 1);
            offset = s_.KeywordOf(P::AlignContent) == Keyword::SpaceAround ? share / 2 : share;
            between += share;
          } else if (wrapReverse_) {
            offset = extra;  // overflowing, they fall back to safe centre: the container's top
          }
          break;
        case Keyword::Stretch:
          if (extra > 0) {
            for (FlexLine& line : lines_) line.cross += extra / n;
          }
          break;
        default:
          break;
      }
    }
    float cursor = offset;
    for (FlexLine& line : lines_) {
      line.crossPos = cursor;
      cursor += line.cross + between;
    }
    crossExtent_ = lines_.empty() ? 0 : std::max(0.0f, cursor - between);
    crossSize_ = crossSize >= 0 ? crossSize : crossExtent_;
    for (FlexLine& line : lines_) PlaceMain(line);
    for (FlexLine& line : lines_) AlignCross(line);
    return row_ ? crossSize_ : mainSize_;
  }

  void PlaceMain(FlexLine& line) {
    if (line.items.empty()) return;
    float used = mainGap_ * static_cast<float>(line.items.size() - 1);
    int autos = 0;
    for (const FlexItem* item : line.items) {
      used += item->main + MainMargins(*item);
      autos += row_ ? item->autoLeft + item->autoRight : item->autoTop + item->autoBottom;
    }
    const float free = mainSize_ - used;
    const float n = static_cast<float>(line.items.size());
    float start = 0, between = mainGap_, perAuto = 0;
    if (autos > 0 && free > 0) {
      // Auto margins take the free space before justify-content sees it.
      perAuto = free / static_cast<float>(autos);
    } else {
      switch (s_.KeywordOf(P::JustifyContent)) {
        case Keyword::FlexEnd:
          start = free;
          break;
        case Keyword::Center:
          start = free / 2;
          break;
        case Keyword::SpaceBetween:
          if (free > 0 && n > 1) between += free / (n - 1);
          break;
        case Keyword::SpaceAround:
        case Keyword::SpaceEvenly:
          if (free > 0) {
            const float share = free / (s_.KeywordOf(P::JustifyContent) == Keyword::SpaceAround ? n : n + 1);
            start = s_.KeywordOf(P::JustifyContent) == Keyword::SpaceAround ? share / 2 : share;
            between += share;
          } else if (reverse_) {
            start = free;  // overflowing, they fall back to safe centre: the container's left or top
          }
          break;
        default:
          break;
      }
    }
    float cursor = start;
    for (FlexItem* item : line.items) {
      const bool autoStart = row_ ? (reverse_ ? item->autoRight : item->autoLeft)
                                  : (reverse_ ? item->autoBottom : item->autoTop);
      const bool autoEnd = row_ ? (reverse_ ? item->autoLeft : item->autoRight)
                                : (reverse_ ? item->autoTop : item->autoBottom);
      cursor += autoStart ? perAuto : 0;
      item->mainPos = cursor + MainStartMargin(*item);
      cursor += item->main + MainMargins(*item) + between + (autoEnd ? perAuto : 0);
    }
  }

  void AlignCross(FlexLine& line) {
    for (FlexItem* item : line.items) {
      if (item->stretch) {
        item->cross = ClampCross(*item, std::max(0.0f, line.cross - CrossMargins(*item)));
        item->crossDefinite = true;
        if (row_ && !item->ownBaseline) item->baseline = item->cross;
      }
      const float free = line.cross - item->cross - CrossMargins(*item);
      float pos = 0;
      const bool autoStart = row_ ? (wrapReverse_ ? item->autoBottom : item->autoTop)
                                  : (wrapReverse_ ? item->autoRight : item->autoLeft);
      const bool autoEnd = row_ ? (wrapReverse_ ? item->autoTop : item->autoBottom)
                                : (wrapReverse_ ? item->autoLeft : item->autoRight);
      if (autoStart || autoEnd) {
        if (free > 0) pos = autoStart && autoEnd ? free / 2 : autoStart ? free : 0;
      } else if (item->align == Keyword::FlexEnd) {
        pos = free;
      } else if (item->align == Keyword::Center) {
        pos = free / 2;
      } else if (item->align == Keyword::Baseline) {
        pos = row_ ? line.baselineAbove - item->baseline - item->margin.top : line.baselineAbove - item->margin.left;
        // Baselines line up top down whichever way the lines stack; with wrap-reverse the
        // group sits at the line's bottom.
        if (wrapReverse_) pos = free - (pos + line.cross - line.baselineAbove - line.baselineBelow);
      }
      item->crossPos = line.crossPos + pos + CrossStartMargin(*item);
    }
  }

  // The physical offsets of an item's border box from the content box's top left.
  float PhysicalMain(const FlexItem& item) const {
    return reverse_ ? mainSize_ - item.mainPos - item.main : item.mainPos;
  }
  float PhysicalCross(const FlexItem& item) const {
    return wrapReverse_ ? crossSize_ - item.crossPos - item.cross : item.crossPos;
  }

  // A browser gives a flex container one baseline, the one an inline block holding it sits on
  // too: that of its first line (the last with wrap-reverse, in columns too), from its
  // baseline-aligned items (an auto cross margin takes an item out of baseline alignment),
  // else from its first item on the left or top (the last in row-reverse and
  // column-reverse); synthesised from its bottom edge when it has none.
  float Baseline() {
    if (lines_.empty() || lines_[0].items.empty()) return kNoBaseline;
    const FlexLine& line = wrapReverse_ ? lines_.back() : lines_.front();
    FlexItem* chosen = reverse_ ? line.items.back() : line.items.front();
    for (FlexItem* item : line.items) {
      if (item->align == Keyword::Baseline && row_ && !AutoCrossMargin(*item)) {
        chosen = item;
        break;
      }
    }
    baselineMoves_ = BaselineMoves(line, *chosen);
    if (chosen->text) {
      if (!chosen->baselineKnown) NoteTextBaseline(*chosen, row_ ? chosen->main : chosen->cross, row_ ? chosen->cross : chosen->main);
      return (row_ ? PhysicalCross(*chosen) : PhysicalMain(*chosen)) + chosen->baseline;
    }
    // An item measured for its base size down a column, or across a row before stretching,
    // has the baseline of that size: measured again when its height (or, down a column, its
    // width) changed and its baseline moves with it, or when percentage heights inside see
    // its final height.
    if (!chosen->baselineKnown ||
        (!row_ && (chosen->main != chosen->base || chosen->cross != chosen->measuredCross ||
                   (chosen->mainDefinite && PercentHeightsInside(*chosen->element))))) {
      NoteBaseline(*chosen, Measure(*chosen, chosen->cross, chosen->main, !chosen->mainDefinite));
    } else if (row_ && chosen->stretch && (wrap_ || knownHeight_ < 0) &&
               ((chosen->cross != chosen->measuredCross && chosen->baselineMoves) ||
                PercentHeightsInside(*chosen->element))) {
      // Measured at an indefinite height; stretched, percentages inside see its height.
      NoteBaseline(*chosen, Measure(*chosen, chosen->main, chosen->cross, !chosen->crossDefinite));
    }
    return (row_ ? PhysicalCross(*chosen) : PhysicalMain(*chosen)) + chosen->baseline;
  }

  // Whether the baseline from chosen, on line, would move if the container were given another
  // height, as when it is stretched: it is moved by alignment, stretched, or flexed.
  bool BaselineMoves(const FlexLine& line, const FlexItem& chosen) const {
    if (wrap_) return true;
    if (row_) {
      if (AutoCrossMargin(chosen) || chosen.align == Keyword::FlexEnd || chosen.align == Keyword::Center) return true;
      return chosen.stretch && (!chosen.ownBaseline || chosen.baselineMoves);
    }
    const Keyword justify = s_.KeywordOf(P::JustifyContent);
    if (reverse_ || justify == Keyword::FlexEnd || justify == Keyword::Center || justify == Keyword::SpaceAround ||
        justify == Keyword::SpaceEvenly) {
      return true;
    }
    for (const FlexItem* item : line.items) {
      if (item->grow > 0 || item->autoTop || item->autoBottom) return true;
    }
    return false;
  }

  void Commit(float x, float y) {
    for (FlexItem& item : items_) {
      const float w = row_ ? item.main : item.cross;
      const float h = row_ ? item.cross : item.main;
      const float left = x + (row_ ? PhysicalMain(item) : PhysicalCross(item));
      const float top = y + (row_ ? PhysicalCross(item) : PhysicalMain(item));
      if (item.text) {
        pass_.LayoutInlineRun(container_, item.childIndex, item.childIndex + 1, w, true, left, top, nullptr, nullptr);
        continue;
      }
      Sizing sizing = ItemSizing();
      sizing.forcedWidth = w;
      sizing.forcedHeight = h;
      sizing.indefiniteHeight = row_ ? !item.crossDefinite : !item.mainDefinite;
      // LayoutBox adds the left margin itself.
      pass_.LayoutBox(*item.element, sizing, true, left - item.margin.left, top);
    }
  }

  Pass& pass_;
  Element& container_;
  const ComputedStyle& s_;
  float width_, height_;  // height_: what percentages inside see (below 0: indefinite)
  // The content height the container has, even when its percentages see none: a flexed or
  // stretched item's, which its own lines and items are laid out in.
  float knownHeight_;
  float minHeight_, maxHeight_;  // of the content box, for an auto height
  // Where the lines of an auto height that wrap break, when its height property still decides
  // that (below 0: at maxHeight_).
  float wrapAt_;
  bool row_ = true, reverse_ = false, wrap_ = false, wrapReverse_ = false;
  float mainGap_ = 0, crossGap_ = 0;
  float mainSize_ = 0, crossSize_ = 0, crossExtent_ = 0;
  // The content height an auto height would take before the container's min and max (below
  // 0: the content height itself).
  float natural_ = -1;
  bool baselineMoves_ = false;
  std::vector<FlexItem> items_;
  std::vector<FlexLine> lines_;
};

}  // namespace

float Pass::LayoutFlexContent(Element& element, float width, float height, float givenHeight, float minHeight,
                              float maxHeight, bool commit, float x, float y, std::vector<Element*>* absolutes,
                              float* baseline, float* lastBaseline, float* naturalHeight,
                              bool* baselineMoves, float wrapAt) {
  return FlexLayout(*this, element, width, height, givenHeight, minHeight, maxHeight, wrapAt)
      .Run(commit, x, y, absolutes, baseline, lastBaseline, naturalHeight, baselineMoves);
}

void Pass::FlexStaticAlignment(Element& container, Element& child, PendingAbsolute& pending) {
  const ComputedStyle& s = container.GetComputedStyle();
  const Keyword direction = s.KeywordOf(P::FlexDirection);
  const bool row = direction == Keyword::Row || direction == Keyword::RowReverse;
  const bool reverse = direction == Keyword::RowReverse || direction == Keyword::ColumnReverse;
  const bool wrapReverse = s.KeywordOf(P::FlexWrap) == Keyword::WrapReverse;
  const float mainFactor = AlignFactor(s.KeywordOf(P::JustifyContent), reverse);
  const Keyword self = child.GetComputedStyle().KeywordOf(P::AlignSelf);
  const float crossFactor = AlignFactor(self == Keyword::Auto ? s.KeywordOf(P::AlignItems) : self, wrapReverse);
  pending.alongX = row ? mainFactor : crossFactor;
  pending.alongY = row ? crossFactor : mainFactor;
  // Baseline has no baseline to use here: it is the container's own start.
  if (self == Keyword::Baseline || (self == Keyword::Auto && s.KeywordOf(P::AlignItems) == Keyword::Baseline)) {
    (row ? pending.alongY : pending.alongX) = 0;
  }
  // Stretch fills the room between the insets; a box sized by its height is aligned at the
  // start instead, kept inside as the other alignments are.
  const bool fills = self == Keyword::Stretch && IsAutoValue(child.GetComputedStyle().Get(P::Height));
  if (self != Keyword::Auto && !fills) {
    pending.insetAlign = AlignFactor(self == Keyword::Baseline ? Keyword::FlexStart : self, false);
  }
}

namespace {

// A column whose lines wrap is as wide as its lines side by side, each line as wide as its
// widest item at max-content, the lines broken where the items, measured at those widths, fill
// the container's height (its max-height when the height is auto). Its min-content is its
// widest item's. Percentages of the container's width are 0 here, as in other intrinsic widths;
// those of its height see containingHeight (below 0: none). givenHeight is the border-box
// height its parent gives it by stretching, insets or flexing (below 0: none), which its
// percentages see only when givenDefinite.
Intrinsic ColumnWrapIntrinsic(Pass& pass, Element& e, float containingHeight, float givenHeight, bool givenDefinite) {
  const ComputedStyle& s = e.GetComputedStyle();
  const Edges ownPad = ResolvePadding(s, 0), ownBorder = ResolveBorder(s);
  const float ownExtra = ownPad.Vertical() + ownBorder.Vertical();
  const PropertyValue& ownHeight = s.Get(P::Height);
  const bool given = givenHeight >= 0;
  const bool definite = given || (!IsAutoValue(ownHeight) && (!IsPercent(ownHeight) || containingHeight >= 0));
  float limit = std::numeric_limits<float>::infinity();
  if (given) {
    limit = givenHeight;
  } else if (definite) {
    limit = Resolve(ownHeight, containingHeight) + (s.KeywordOf(P::BoxSizing) == Keyword::BorderBox ? 0 : ownExtra);
  }
  limit = ClampHeight(s, limit, containingHeight, ownPad, ownBorder) - ownExtra;
  const float height = definite && (!given || givenDefinite) ? std::max(0.0f, limit) : -1;
  const float rowGap = Gap(s, P::RowGap, std::max(0.0f, height));
  const float columnGap = Gap(s, P::ColumnGap, 0);
  Intrinsic result;
  float used = 0, lineCross = 0, lines = 0;
  // Items aligned by their baselines (their left edges) reach this far before and after them.
  float lineBefore = 0, lineAfter = 0;
  bool lineEmpty = true;
  const Keyword alignItems = s.KeywordOf(P::AlignItems);
  for (int i = 0; i < e.GetNumChildren(); ++i) {
    Element& child = *e.GetChild(i);
    float width = 0, minWidth = 0, outerHeight = 0, before = 0;
    bool baseline = false;
    if (child.IsText()) {
      baseline = alignItems == Keyword::Baseline;
      if (IsWhitespaceOnly(child.GetText())) continue;
      const Intrinsic in = pass.InlineIntrinsic(e, i, i + 1);
      width = in.max;
      minWidth = in.min;
      outerHeight = pass.LayoutInlineRun(e, i, i + 1, width, false, 0, 0, nullptr, nullptr);
    } else {
      const ComputedStyle& cs = child.GetComputedStyle();
      if (cs.Display() == Keyword::None || IsOutOfFlow(cs)) continue;
      // Percentage heights of the items see a definite height.
      const Intrinsic in = height >= 0 ? pass.ItemWidthsAt(child, height, false) : pass.IntrinsicWidths(child);
      const Edges margin = ResolveMargin(cs, 0);
      width = in.max + margin.Horizontal();
      minWidth = in.min + margin.Horizontal();
      const Keyword self = cs.KeywordOf(P::AlignSelf);
      baseline = (self == Keyword::Auto ? alignItems : self) == Keyword::Baseline &&
                 !IsAutoValue(cs.Get(P::MarginLeft)) && !IsAutoValue(cs.Get(P::MarginRight));
      before = margin.left;
      const Edges pad = ResolvePadding(cs, 0), border = ResolveBorder(cs);
      const float extra = pad.Vertical() + border.Vertical();
      const bool borderBox = cs.KeywordOf(P::BoxSizing) == Keyword::BorderBox;
      const PropertyValue& basis = cs.Get(P::FlexBasis);
      const PropertyValue& size = cs.Get(P::Height);
      auto isDefinite = [&](const PropertyValue& v) { return !IsAutoValue(v) && (!IsPercent(v) || height >= 0); };
      float base = 0;
      if (isDefinite(basis)) {
        base = Resolve(basis, height) + (borderBox ? 0 : extra);
      } else if (isDefinite(size) && !IsPercent(basis)) {
        base = Resolve(size, height) + (borderBox ? 0 : extra);
      } else {
        Sizing sizing;
        sizing.containingHeight = height;
        sizing.forcedWidth = in.max;
        sizing.autoMarginsZero = true;
        sizing.contentHeight = IsPercent(basis) && !IsAutoValue(size);
        base = pass.LayoutBox(child, sizing, false, 0, 0).height;
      }
      outerHeight = ClampHeight(cs, std::max(base, extra), height, pad, border) + margin.Vertical();
    }
    result.min = std::max(result.min, minWidth);
    if (!lineEmpty && used + rowGap + outerHeight > limit + 0.01f) {
      result.max += std::max(lineCross, lineBefore + lineAfter);
      ++lines;
      used = lineCross = lineBefore = lineAfter = 0;
      lineEmpty = true;
    }
    used += (lineEmpty ? 0 : rowGap) + outerHeight;
    if (baseline) {
      lineBefore = std::max(lineBefore, before);
      lineAfter = std::max(lineAfter, width - before);
    } else {
      lineCross = std::max(lineCross, width);
    }
    lineEmpty = false;
  }
  if (!lineEmpty) {
    result.max += std::max(lineCross, lineBefore + lineAfter);
    ++lines;
  }
  if (lines > 1) result.max += columnGap * (lines - 1);
  return result;
}

}  // namespace

Intrinsic Pass::ItemWidthsAt(Element& child, float height, bool stretched) {
  const ComputedStyle& cs = child.GetComputedStyle();
  const Edges pad = ResolvePadding(cs, 0), border = ResolveBorder(cs);
  Intrinsic in;
  if (stretched && ((IsFlex(child) && cs.KeywordOf(P::FlexWrap) != Keyword::Nowrap) || PercentHeightsInside(child))) {
    const float given = ClampHeight(cs, std::max(0.0f, height - ResolveMargin(cs, 0).Vertical()), height, pad, border);
    in = ContentWidthsIn(child, height, given, true);
  } else if (IsPercent(cs.Get(P::Height)) || IsPercent(cs.Get(P::MinHeight)) || IsPercent(cs.Get(P::MaxHeight))) {
    in = ContentWidthsIn(child, height);
  } else {
    return IntrinsicWidths(child);
  }
  in.min = ClampWidth(cs, in.min, -1, pad, border);
  in.max = ClampWidth(cs, std::max(in.max, in.min), -1, pad, border);
  return in;
}

Intrinsic Pass::FlexIntrinsic(Element& e, float height) {
  const ComputedStyle& s = e.GetComputedStyle();
  const Keyword direction = s.KeywordOf(P::FlexDirection);
  const bool row = direction == Keyword::Row || direction == Keyword::RowReverse;
  const bool wrap = s.KeywordOf(P::FlexWrap) != Keyword::Nowrap;
  if (!row && wrap) return ColumnWrapIntrinsic(*this, e, -1, -1, false);
  const float gap = row ? Gap(s, P::ColumnGap, 0) : 0;
  Intrinsic result;
  int count = 0;
  for (int i = 0; i < e.GetNumChildren(); ++i) {
    Element& child = *e.GetChild(i);
    Intrinsic part;
    if (child.IsText()) {
      if (IsWhitespaceOnly(child.GetText())) continue;
      part = InlineIntrinsic(e, i, i + 1);
    } else {
      const ComputedStyle& cs = child.GetComputedStyle();
      if (cs.Display() == Keyword::None || IsOutOfFlow(cs)) continue;
      part = height >= 0 ? ItemWidthsAt(child, height, row && !wrap && Stretches(s, cs)) : IntrinsicWidths(child);
      // A definite basis caps what an item that cannot grow contributes, and is the least one
      // that cannot shrink contributes. Lines that wrap are at least as wide as the widest
      // item's min-content, whatever its basis.
      const PropertyValue& basis = cs.Get(P::FlexBasis);
      if (row && !IsAutoValue(basis) && !IsPercent(basis)) {
        const Edges pad = ResolvePadding(cs, 0), border = ResolveBorder(cs);
        const float extra = pad.Horizontal() + border.Horizontal();
        const float base =
            std::max(basis.length.value + (cs.KeywordOf(P::BoxSizing) == Keyword::BorderBox ? 0 : extra), extra);
        for (float* v : {&part.min, &part.max}) {
          if (wrap && v == &part.min) continue;
          if (cs.NumberOf(P::FlexGrow) <= 0) *v = std::min(*v, base);
          if (cs.NumberOf(P::FlexShrink, 1) <= 0) *v = std::max(*v, base);
          *v = ClampWidth(cs, *v, -1, pad, border);
        }
      }
      const float margins = ResolveMargin(cs, 0).Horizontal();
      part.min += margins;
      part.max += margins;
    }
    const float g = count++ ? gap : 0;
    if (row) {
      result.min = wrap ? std::max(result.min, part.min) : result.min + part.min + g;
      result.max += part.max + g;
    } else {
      result.min = std::max(result.min, part.min);
      result.max = std::max(result.max, part.max);
    }
  }
  return result;
}

Intrinsic Pass::ContentWidthsIn(Element& e, float containingHeight, float givenHeight, bool givenDefinite) {
  if (containingHeight < 0 && givenHeight < 0) return ContentWidths(e);
  const ComputedStyle& s = e.GetComputedStyle();
  const Keyword direction = s.KeywordOf(P::FlexDirection);
  const bool row = direction == Keyword::Row || direction == Keyword::RowReverse;
  const bool wrap = s.KeywordOf(P::FlexWrap) != Keyword::Nowrap;
  if (!IsFlex(e) || row || !wrap) {
    // A block's children, or a flex container's items but for a column that wraps, see the
    // height it is given, or its percentage height, as a height in pixels would be seen
    // (ContentWidths).
    const PropertyValue& w = s.Get(P::Width), &h = s.Get(P::Height);
    if (!IsAutoValue(w) && !IsPercent(w)) return ContentWidths(e);
    const Edges pad = ResolvePadding(s, 0), border = ResolveBorder(s);
    const float extra = pad.Vertical() + border.Vertical();
    float inner = -1;
    if (givenHeight >= 0) {
      if (givenDefinite) inner = std::max(0.0f, givenHeight - extra);
    } else if (IsPercent(h) && containingHeight >= 0) {
      const float box = Resolve(h, containingHeight) + (s.KeywordOf(P::BoxSizing) == Keyword::BorderBox ? 0 : extra);
      inner = std::max(0.0f, ClampHeight(s, box, containingHeight, pad, border) - extra);
    }
    if (inner < 0) return ContentWidths(e);
    Intrinsic result = IsFlex(e) ? FlexIntrinsic(e, inner) : BlockChildWidths(e, inner);
    const float sides = pad.Horizontal() + border.Horizontal();
    result.min += sides;
    result.max = std::max(result.max + sides, result.min);
    return result;
  }
  const bool percent = containingHeight >= 0 && (IsPercent(s.Get(P::Height)) || IsPercent(s.Get(P::MinHeight)) ||
                                                 IsPercent(s.Get(P::MaxHeight)));
  const bool given = givenHeight >= 0;
  const PropertyValue& w = s.Get(P::Width);
  if ((!percent && !given) || (!IsAutoValue(w) && !IsPercent(w))) return ContentWidths(e);
  Intrinsic result = ColumnWrapIntrinsic(*this, e, containingHeight, givenHeight, givenDefinite);
  const float extra = ResolvePadding(s, 0).Horizontal() + ResolveBorder(s).Horizontal();
  result.min += extra;
  result.max = std::max(result.max + extra, result.min);
  return result;
}

}  // namespace qlm::rml::layout
