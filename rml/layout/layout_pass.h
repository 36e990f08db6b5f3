// The state of one layout pass, shared by the block, inline, flex and positioning parts.
// Internal to the layout stage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rml/dom/element.h"
#include "rml/font/font_provider.h"
#include "rml/layout/layout_engine.h"

namespace qlm::rml::layout {

// What the caller imposes on a box.
struct Sizing {
  float containingWidth = 0;
  float containingHeight = -1;  // below 0: indefinite
  float forcedWidth = -1;       // border-box width, when the caller decided it
  float forcedHeight = -1;
  bool autoMarginsZero = false;  // flex items and absolutes resolve auto margins themselves

  friend bool operator==(const Sizing&, const Sizing&) = default;
};

struct BoxResult {
  float width = 0, height = 0;  // border box
  Edges margin;
  float baseline = -1;  // from the border-box top; below 0 when there is no line
};

struct Intrinsic {
  float min = 0, max = 0;  // border-box widths
};

// One piece of inline content: a word, a space, the start or end of an inline element, an
// inline block, a line break, or an absolutely positioned box's place in the text.
enum class InlineKind : std::uint8_t { Word, Space, Open, Close, Atomic, Break, Absolute };

struct InlineItem {
  InlineKind kind;
  Element* element;
  std::string_view text;  // into the element's text, or kept by the pass when transformed
  float width = 0;             // advance on the line, margins included for atomic boxes
  float above = 0, below = 0;  // extent around the baseline, half-leading included
  bool collapsible = false;    // a space that vanishes at the start and end of a line
  bool breakable = false;      // a space after which the line may break
  float minWidth = 0, maxWidth = 0;  // atomic boxes, margins included
};

struct PendingAbsolute {
  Element* element;
  float staticX, staticY;
};

class Pass {
 public:
  Pass(FontProvider& fonts, float viewportWidth, float viewportHeight)
      : fonts_(fonts), viewportWidth_(viewportWidth), viewportHeight_(viewportHeight) {}

  void Run(ElementDocument& document);
  const LayoutStats& Stats() const { return stats_; }

  // Block-level boxes (block_layout.cpp). x is the left edge of the containing block's
  // content (the box adds its own left margin); y is the box's border-box top.
  BoxResult LayoutBox(Element& element, const Sizing& sizing, bool commit, float x, float y);
  float LayoutBlockContent(Element& element, float width, float height, bool commit, float x, float y,
                           float* baseline);
  Intrinsic IntrinsicWidths(Element& element);
  float ShrinkToFit(Element& element, float available);
  void MarkNotGenerated(Element& element);

  // Inline formatting (inline_layout.cpp): children [begin, end) of container as lines.
  float LayoutInlineRun(Element& container, int begin, int end, float width, bool commit, float x, float y,
                        float* baseline);
  Intrinsic InlineIntrinsic(Element& container, int begin, int end);

  // Flex containers (flex_layout.cpp): the content height.
  float LayoutFlexContent(Element& element, float width, float height, bool commit, float x, float y);
  Intrinsic FlexIntrinsic(Element& element);

  // Positioned boxes (positioned_layout.cpp).
  void AddAbsolute(Element& element, float staticX, float staticY);
  void LayoutAbsolutes(std::vector<PendingAbsolute>& pending, const Rect& containingBlock);
  void LayoutAbsolute(Element& element, const Rect& containingBlock, float staticX, float staticY);

  FontProvider& Fonts() { return fonts_; }
  // A text run's items depend only on the run and its style, so a pass builds them once.
  std::vector<InlineItem>* CachedTextItems(const Element& text) {
    const auto found = textItems_.find(&text);
    return found == textItems_.end() ? nullptr : &found->second;
  }
  std::vector<InlineItem>& StoreTextItems(const Element& text, std::vector<InlineItem> items) {
    return textItems_[&text] = std::move(items);
  }
  // Keeps a word made during the pass (text-transform) alive as long as the pass.
  std::string_view KeepWord(std::string word) { return keptWords_.emplace_back(std::move(word)); }
  FontHandle FontFor(const ComputedStyle& style);
  float ViewportWidth() const { return viewportWidth_; }
  float ViewportHeight() const { return viewportHeight_; }

 private:
  struct MeasureKey {
    const Element* element;
    Sizing sizing;
    friend bool operator==(const MeasureKey&, const MeasureKey&) = default;
  };
  struct MeasureHash {
    std::size_t operator()(const MeasureKey& k) const {
      std::size_t h = std::hash<const void*>()(k.element);
      for (float f : {k.sizing.containingWidth, k.sizing.containingHeight, k.sizing.forcedWidth, k.sizing.forcedHeight}) {
        h = h * 1000003u ^ std::hash<float>()(f);
      }
      return h ^ (k.sizing.autoMarginsZero ? 0x9e3779b9u : 0);
    }
  };

  FontProvider& fonts_;
  float viewportWidth_, viewportHeight_;
  std::unordered_map<MeasureKey, BoxResult, MeasureHash> measured_;
  std::unordered_map<const Element*, Intrinsic> intrinsic_;
  std::unordered_map<const Element*, std::vector<InlineItem>> textItems_;
  std::unordered_map<const ComputedStyle*, FontHandle> fontHandles_;
  std::deque<std::string> keptWords_;
  // One frame per open containing block for absolutely positioned descendants; frame 0 is the
  // viewport.
  std::vector<std::vector<PendingAbsolute>> absoluteFrames_;
  std::vector<PendingAbsolute> fixed_;
  LayoutStats stats_;
};

// Box-model helpers (box_model.cpp).
float Resolve(const PropertyValue& value, float reference, float fallback = 0);
bool IsAutoValue(const PropertyValue& value);
Edges ResolvePadding(const ComputedStyle& style, float containingWidth);
Edges ResolveBorder(const ComputedStyle& style);
Edges ResolveMargin(const ComputedStyle& style, float containingWidth, bool* autoLeft = nullptr,
                    bool* autoRight = nullptr);
bool IsOutOfFlow(const ComputedStyle& style);
bool IsPositioned(const ComputedStyle& style);
// Block-level in a block container: block, flex, or an inline holding block children.
bool IsBlockLevel(const Element& element);
bool IsFlex(const Element& element);
float ClampWidth(const ComputedStyle& style, float borderWidth, float containingWidth, const Edges& padding,
                 const Edges& border);
float ClampHeight(const ComputedStyle& style, float borderHeight, float containingHeight, const Edges& padding,
                  const Edges& border);

// Paint order (paint_order.cpp).
void BuildPaintOrder(Element& root, std::vector<Element*>& out);

}  // namespace qlm::rml::layout
