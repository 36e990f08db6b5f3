// Flexbox: items are sized along the main axis from their basis with grow and shrink, broken
// into lines when wrapping, then aligned along both axes. Item measurements go through the
// pass cache, so nested containers do not measure the same box again and again.
#include <algorithm>
#include <vector>

#include "rml/layout/layout_pass.h"

namespace qlm::rml::layout {

namespace {

using P = PropertyId;

struct FlexItem {
  Element* element;
  int childIndex;
  bool text;  // a run of text, laid out as an anonymous block
  Edges margin;
  float base = 0;          // flex base size, border box
  float hypothetical = 0;  // base clamped by min and max
  float main = 0, cross = 0;
  float grow = 0, shrink = 1;
  bool frozen = false;
  float target = 0;
  bool stretch = false;
  Keyword align = Keyword::Stretch;
  float mainPos = 0, crossPos = 0;
};

struct FlexLine {
  std::vector<FlexItem*> items;
  float cross = 0;
  float crossPos = 0;
};

bool IsWhitespaceOnly(const std::string& text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
  }
  return true;
}

float Gap(const ComputedStyle& s, PropertyId id, float reference) {
  return std::max(0.0f, Resolve(s.Get(id), reference));
}

class FlexLayout {
 public:
  FlexLayout(Pass& pass, Element& container, float width, float height)
      : pass_(pass), container_(container), s_(container.GetComputedStyle()), width_(width), height_(height) {
    const Keyword direction = s_.KeywordOf(P::FlexDirection);
    row_ = direction == Keyword::Row || direction == Keyword::RowReverse;
    reverse_ = direction == Keyword::RowReverse || direction == Keyword::ColumnReverse;
    wrap_ = s_.KeywordOf(P::FlexWrap) != Keyword::Nowrap;
    mainGap_ = Gap(s_, row_ ? P::ColumnGap : P::RowGap, row_ ? width : std::max(0.0f, height));
    crossGap_ = Gap(s_, row_ ? P::RowGap : P::ColumnGap, row_ ? std::max(0.0f, height) : width);
  }

  float Run(bool commit, float x, float y) {
    CollectItems(commit, x, y);
    for (FlexItem& item : items_) SizeBase(item);
    const float available = row_ ? width_ : height_;
    BuildLines(available);
    for (FlexLine& line : lines_) ResolveLengths(line, available >= 0 ? available : SumHypothetical(line));
    for (FlexLine& line : lines_) SizeCross(line);
    const float content = PlaceLines();
    if (commit) Commit(x, y);
    return content;
  }

 private:
  Sizing ItemSizing() const {
    Sizing sizing;
    sizing.containingWidth = width_;
    sizing.containingHeight = height_;
    sizing.autoMarginsZero = true;
    return sizing;
  }

  void CollectItems(bool commit, float x, float y) {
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
        if (commit) pass_.AddAbsolute(child, x, y);
        continue;
      }
      FlexItem item{&child, i, false, ResolveMargin(cs, width_)};
      item.grow = std::max(0.0f, cs.NumberOf(P::FlexGrow));
      item.shrink = std::max(0.0f, cs.NumberOf(P::FlexShrink, 1));
      const Keyword self = cs.KeywordOf(P::AlignSelf);
      item.align = self == Keyword::Auto ? s_.KeywordOf(P::AlignItems) : self;
      items_.push_back(item);
    }
  }

  float TextHeight(const FlexItem& item, float w) {
    return pass_.LayoutInlineRun(container_, item.childIndex, item.childIndex + 1, w, false, 0, 0, nullptr);
  }

  // The item's border-box width when it is not stretched: its width, or shrink-to-fit.
  float NaturalWidth(FlexItem& item) {
    const float avail = std::max(0.0f, width_ - item.margin.Horizontal());
    if (item.text) return std::min(pass_.InlineIntrinsic(container_, item.childIndex, item.childIndex + 1).max, avail);
    return pass_.ShrinkToFit(*item.element, avail);
  }

  float HeightAt(FlexItem& item, float w) {
    if (item.text) return TextHeight(item, w);
    Sizing sizing = ItemSizing();
    sizing.forcedWidth = w;
    return pass_.LayoutBox(*item.element, sizing, false, 0, 0).height;
  }

  void SizeBase(FlexItem& item) {
    if (item.text) {
      if (row_) {
        item.base = pass_.InlineIntrinsic(container_, item.childIndex, item.childIndex + 1).max;
      } else {
        item.cross = width_;
        item.base = TextHeight(item, width_);
      }
      item.hypothetical = item.base;
      return;
    }
    const ComputedStyle& cs = item.element->GetComputedStyle();
    const Edges pad = ResolvePadding(cs, width_), border = ResolveBorder(cs);
    const bool borderBox = cs.KeywordOf(P::BoxSizing) == Keyword::BorderBox;
    const float extra = row_ ? pad.Horizontal() + border.Horizontal() : pad.Vertical() + border.Vertical();
    const float mainReference = row_ ? width_ : height_;
    const PropertyValue& basis = cs.Get(P::FlexBasis);
    const PropertyValue& size = cs.Get(row_ ? P::Width : P::Height);
    auto definite = [&](const PropertyValue& v) {
      return !IsAutoValue(v) && (v.length.unit != Unit::Percent || mainReference >= 0);
    };
    if (!row_) {
      const bool stretch = item.align == Keyword::Stretch && IsAutoValue(cs.Get(P::Width));
      item.cross = stretch ? std::max(0.0f, width_ - item.margin.Horizontal()) : NaturalWidth(item);
      item.stretch = false;
    }
    if (definite(basis)) {
      item.base = Resolve(basis, mainReference) + (borderBox ? 0 : extra);
    } else if (definite(size)) {
      item.base = Resolve(size, mainReference) + (borderBox ? 0 : extra);
    } else {
      item.base = row_ ? pass_.IntrinsicWidths(*item.element).max : HeightAt(item, item.cross);
    }
    item.hypothetical = Clamp(item, item.base);
  }

  float Clamp(const FlexItem& item, float value) const {
    if (item.text) return std::max(0.0f, value);
    const ComputedStyle& cs = item.element->GetComputedStyle();
    const Edges pad = ResolvePadding(cs, width_), border = ResolveBorder(cs);
    return row_ ? ClampWidth(cs, value, width_, pad, border) : ClampHeight(cs, value, height_, pad, border);
  }

  float MainMargins(const FlexItem& item) const {
    return row_ ? item.margin.Horizontal() : item.margin.Vertical();
  }
  float CrossMargins(const FlexItem& item) const {
    return row_ ? item.margin.Vertical() : item.margin.Horizontal();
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
    const bool growing = SumHypothetical(line) < available;
    for (FlexItem* item : line.items) {
      const float factor = growing ? item->grow : item->shrink;
      item->frozen = factor == 0 || (growing && item->base > item->hypothetical) ||
                     (!growing && item->base < item->hypothetical);
      item->main = item->frozen ? item->hypothetical : item->base;
    }
    for (std::size_t round = 0; round <= line.items.size(); ++round) {
      float free = available - mainGap_ * static_cast<float>(line.items.size() - 1);
      float factors = 0;
      for (const FlexItem* item : line.items) {
        free -= (item->frozen ? item->main : item->base) + MainMargins(*item);
        if (!item->frozen) factors += growing ? item->grow : item->shrink * item->base;
      }
      if (factors <= 0) break;
      // Clamping by min or max freezes the items that violated in the net direction.
      float violation = 0;
      for (FlexItem* item : line.items) {
        if (item->frozen) continue;
        const float share = growing ? item->grow / factors : item->shrink * item->base / factors;
        item->target = item->base + free * share;
        item->main = Clamp(*item, item->target);
        violation += item->main - item->target;
      }
      for (FlexItem* item : line.items) {
        if (item->frozen) continue;
        if (violation == 0 || (violation > 0 && item->main > item->target) ||
            (violation < 0 && item->main < item->target)) {
          item->frozen = true;
        }
      }
      if (violation == 0) break;
    }
  }

  void SizeCross(FlexLine& line) {
    for (FlexItem* item : line.items) {
      if (!row_) continue;  // column items got their width when the base was sized
      const bool autoHeight = item->text || IsAutoValue(item->element->GetComputedStyle().Get(P::Height));
      item->stretch = item->align == Keyword::Stretch && autoHeight;
      item->cross = HeightAt(*item, item->main);
      line.cross = std::max(line.cross, item->cross + CrossMargins(*item));
    }
    if (!row_) {
      for (FlexItem* item : line.items) line.cross = std::max(line.cross, item->cross + CrossMargins(*item));
    }
  }

  // Positions lines and items; returns the content height of the container.
  float PlaceLines() {
    const float crossSize = row_ ? height_ : width_;
    float used = crossGap_ * static_cast<float>(lines_.size() - 1);
    for (const FlexLine& line : lines_) used += line.cross;
    if (lines_.size() == 1 && crossSize >= 0) lines_[0].cross = crossSize;
    float offset = 0, between = crossGap_;
    const float extra = crossSize >= 0 ? crossSize - used : 0;
    if (lines_.size() > 1 && extra > 0) {
      switch (s_.KeywordOf(P::AlignContent)) {
        case Keyword::FlexEnd:
          offset = extra;
          break;
        case Keyword::Center:
          offset = extra / 2;
          break;
        case Keyword::SpaceBetween:
          between += extra / static_cast<float>(lines_.size() - 1);
          break;
        case Keyword::SpaceAround:
          offset = extra / static_cast<float>(lines_.size()) / 2;
          between += offset * 2;
          break;
        case Keyword::Stretch:
          for (FlexLine& line : lines_) line.cross += extra / static_cast<float>(lines_.size());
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
    float mainExtent = 0;
    for (FlexLine& line : lines_) mainExtent = std::max(mainExtent, PlaceMain(line));
    const float crossExtent = lines_.empty() ? 0 : cursor - between;
    if (s_.KeywordOf(P::FlexWrap) == Keyword::WrapReverse) {
      const float size = crossSize >= 0 ? crossSize : crossExtent;
      for (FlexLine& line : lines_) line.crossPos = size - line.crossPos - line.cross;
    }
    for (FlexLine& line : lines_) AlignCross(line);
    return row_ ? std::max(0.0f, crossExtent) : mainExtent;
  }

  float PlaceMain(FlexLine& line) {
    const float available = row_ ? width_ : height_;
    float used = mainGap_ * static_cast<float>(line.items.empty() ? 0 : line.items.size() - 1);
    for (const FlexItem* item : line.items) used += item->main + MainMargins(*item);
    const float size = available >= 0 ? available : used;
    const float free = size - used;
    const float n = static_cast<float>(line.items.size());
    float start = 0, between = mainGap_;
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
        start = free / n / 2;
        if (free > 0) between += free / n;
        break;
      case Keyword::SpaceEvenly:
        start = free / (n + 1);
        if (free > 0) between += free / (n + 1);
        break;
      default:
        break;
    }
    if (line.items.empty()) return size;
    float cursor = start;
    for (FlexItem* item : line.items) {
      const float before = row_ ? item->margin.left : item->margin.top;
      item->mainPos = cursor + before;
      cursor += item->main + MainMargins(*item) + between;
      if (reverse_) item->mainPos = size - item->mainPos - item->main;
    }
    return size;
  }

  void AlignCross(FlexLine& line) {
    for (FlexItem* item : line.items) {
      const float before = row_ ? item->margin.top : item->margin.left;
      if (row_ && item->stretch) item->cross = std::max(item->cross, line.cross - CrossMargins(*item));
      if (!row_ && item->align == Keyword::Stretch && !item->text &&
          IsAutoValue(item->element->GetComputedStyle().Get(P::Width))) {
        item->cross = std::max(0.0f, line.cross - CrossMargins(*item));
      }
      const float free = line.cross - item->cross - CrossMargins(*item);
      float pos = 0;
      if (item->align == Keyword::FlexEnd) pos = free;
      if (item->align == Keyword::Center) pos = free / 2;
      item->crossPos = line.crossPos + pos + before;
    }
  }

  void Commit(float x, float y) {
    for (FlexItem& item : items_) {
      const float w = row_ ? item.main : item.cross;
      const float h = row_ ? item.cross : item.main;
      const float left = x + (row_ ? item.mainPos : item.crossPos);
      const float top = y + (row_ ? item.crossPos : item.mainPos);
      if (item.text) {
        pass_.LayoutInlineRun(container_, item.childIndex, item.childIndex + 1, w, true, left, top, nullptr);
        continue;
      }
      Sizing sizing = ItemSizing();
      sizing.forcedWidth = w;
      sizing.forcedHeight = h;
      // LayoutBox adds the left margin itself.
      pass_.LayoutBox(*item.element, sizing, true, left - item.margin.left, top);
    }
  }

  Pass& pass_;
  Element& container_;
  const ComputedStyle& s_;
  float width_, height_;
  bool row_ = true, reverse_ = false, wrap_ = false;
  float mainGap_ = 0, crossGap_ = 0;
  std::vector<FlexItem> items_;
  std::vector<FlexLine> lines_;
};

}  // namespace

float Pass::LayoutFlexContent(Element& element, float width, float height, bool commit, float x, float y) {
  return FlexLayout(*this, element, width, height).Run(commit, x, y);
}

Intrinsic Pass::FlexIntrinsic(Element& e) {
  const ComputedStyle& s = e.GetComputedStyle();
  const Keyword direction = s.KeywordOf(P::FlexDirection);
  const bool row = direction == Keyword::Row || direction == Keyword::RowReverse;
  const bool wrap = s.KeywordOf(P::FlexWrap) != Keyword::Nowrap;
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
      part = IntrinsicWidths(child);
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

}  // namespace qlm::rml::layout
