// The state of one layout pass, shared by the block, inline, flex and positioning parts.
// Internal to the layout stage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rml/dom/element.h"
#include "rml/font/font_provider.h"
#include "rml/layout/layout_engine.h"
#include "rml/layout/layout_memo.h"

namespace qlm::rml::layout {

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

  // Lays the document out, reusing what the elements remember from passes of the document's
  // present layout generation.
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
  // Moves the boxes and text of a subtree whose layout is reused at another place.
  void Translate(Element& element, float dx, float dy);
  // A box appeared or went away, so the paint order is built again after the pass.
  void NoteGeneratedChange() { generatedChanged_ = true; }
  // The elements whose boxes the inline runs being placed rebuild, with whether they had one;
  // a stack shared by nested runs, each taking its own entries off when it is done.
  std::vector<std::pair<Element*, bool>>& ClearedBoxes() { return cleared_; }
  void SettleClearedBoxes(std::size_t from);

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
  // The element's memo, made to belong to this pass's generation.
  LayoutMemo& MemoOf(Element& element);
  const BoxResult* FindMeasure(Element& element, const Sizing& sizing);
  void StoreMeasure(Element& element, const Sizing& sizing, const BoxResult& result);
  // The kept result when the element can keep its placement (moved to x, y), else null.
  const BoxResult* ReusePlacement(Element& element, const Sizing& sizing, float x, float y);
  void RememberPlacement(Element& element, const Sizing& sizing, float x, float y, const BoxResult& result,
                         bool escapes);

  FontProvider& fonts_;
  float viewportWidth_, viewportHeight_;
  std::uint64_t generation_ = 0;
  bool generatedChanged_ = false;
  std::vector<std::pair<Element*, bool>> cleared_;
  std::unordered_map<const Element*, std::vector<InlineItem>> textItems_;
  std::unordered_map<const ComputedStyle*, FontHandle> fontHandles_;
  std::deque<std::string> keptWords_;
  // One frame per open containing block for absolutely positioned descendants; frame 0 is the
  // viewport.
  std::vector<std::vector<PendingAbsolute>> absoluteFrames_;
  std::vector<PendingAbsolute> fixed_;
  // The outermost frame an absolute box was handed to since the box being placed began (-1:
  // the viewport's fixed list); a box whose descendants went to a frame outside it cannot be
  // reused, since those descendants are placed by that frame's owner.
  int outermostTarget_ = std::numeric_limits<int>::max();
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
