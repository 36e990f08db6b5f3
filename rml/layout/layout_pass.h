// The state of one layout pass, shared by the block, inline, flex and positioning parts.
// Internal to the layout stage.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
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
  float kernBefore = 0;        // a space in text not aligned left: its kerning with the letter before
  float above = 0, below = 0;  // extent around the baseline, half-leading included
  bool collapsible = false;    // a space that vanishes at the start and end of a line
  bool breakable = false;      // a space after which the line may break
  float minWidth = 0, maxWidth = 0;  // atomic boxes, margins included
  // Words: how the word may be broken when it does not fit a line of its own (overflow-wrap).
  enum class WordWrap : std::uint8_t { Normal, BreakWord, Anywhere };
  WordWrap wordWrap = WordWrap::Normal;
  // A piece of such a broken word: the line may end before it, but only when the word
  // would overflow otherwise.
  bool emergencyBreak = false;
  // The part of a word after a hyphen inside it, where a line may end as after a space.
  bool breakBefore = false;
  // A word after a space kerned with its first letter: a line starting with it is set anew.
  bool kernedStart = false;
  float offset = 0;  // words and spaces: where the item starts in its text's run of items
  // Such a word's width up to the first place in it where no kerning joins two letters: what a
  // line starting with it sets anew.
  float setAnew = 0;
  // A word before a space kerned with its last letter, in text not aligned left: its width
  // from the last place in it where no kerning joins two letters, what a line ending with it
  // sets anew.
  float endAnew = 0;
};

// A line of an inline run: the entries [begin, end) of the run's list of item indices.
struct InlineLine {
  std::size_t begin = 0, end = 0;
  bool forced = false;  // ended by a line break: kept even when empty
};

// An inline element's box as the lines of a run grow it, and one open on the line being placed.
struct InlineExtent {
  Element* element;
  Rect rect;
  bool any = false;
};
struct InlineExtentOpen {
  std::size_t extent;  // into the run's extents
  float lineStart;
};

struct PendingAbsolute {
  Element* element;
  float staticX, staticY;
  // A child of a flex container is aligned in the container's content box as if it were
  // the only item: its static position moves by these shares of the room its margin box
  // leaves in an area of areaWidth x areaHeight.
  float alongX = 0, alongY = 0;
  float areaWidth = 0, areaHeight = 0;
  // Its own align-self (not stretch, unless the box has a height, which makes stretch the
  // start): with both vertical insets and an auto height, it takes
  // its content's height and is aligned between the insets by this share. Between insets the
  // box is aligned in its own block axis, which is vertical whatever the flex direction, and
  // flex-start is the top even in wrap-reverse.
  float insetAlign = -1;
};

class Pass {
 public:
  Pass(FontProvider& fonts, float viewportWidth, float viewportHeight);

  // Lays the document out, reusing what the elements remember from passes of the document's
  // present layout generation.
  void Run(ElementDocument& document);
  const LayoutStats& Stats() const { return stats_; }

  // Block-level boxes (block_layout.cpp). x is the left edge of the containing block's
  // content (the box adds its own left margin); y is the box's border-box top.
  BoxResult LayoutBox(Element& element, const Sizing& sizing, bool commit, float x, float y);
  float LayoutBlockContent(Element& element, float width, float height, bool commit, float x, float y,
                           float* firstBaseline, float* lastBaseline);
  int InlineRunEnd(Element& element, int begin);
  // Border-box min- and max-content widths, within the box's min and max width; ContentWidths
  // the same before those (a flex item's base size ignores them).
  Intrinsic IntrinsicWidths(Element& element);
  Intrinsic ContentWidths(Element& element);
  // The widths of a block's children, side by side as ContentWidths has them, where percentage
  // heights see height (the block's content height; below 0: none).
  Intrinsic BlockChildWidths(Element& element, float height);
  // ContentWidths where percentages of the box's height see containingHeight and its height is
  // givenHeight (border box, given by stretching, insets or flexing; below 0: none), which
  // percentages inside see when givenDefinite: they decide how a column flex container that
  // wraps breaks its lines (flex_layout.cpp).
  Intrinsic ContentWidthsIn(Element& element, float containingHeight, float givenHeight = -1,
                            bool givenDefinite = false);
  // Places an out-of-flow box met in a line: an inline one where it is, a block one at the
  // start of the next line.
  void PlaceInlineAbsolute(Element& element, float x, float lineX, float lineTop, float lineHeight);
  // The border-box width a shrink-to-fit box takes in available, its own percent padding
  // resolved against containingWidth, its percent heights against containingHeight, its height
  // being givenHeight when its parent decides it (see ContentWidthsIn).
  float ShrinkToFit(Element& element, float available, float containingWidth, float containingHeight = -1,
                    float givenHeight = -1, bool givenDefinite = false);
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
  // The baselines, from y, are those of the first and last line with content.
  float LayoutInlineRun(Element& container, int begin, int end, float width, bool commit, float x, float y,
                        float* firstBaseline, float* lastBaseline);
  Intrinsic InlineIntrinsic(Element& container, int begin, int end);

  // Flex containers (flex_layout.cpp): the content height. height is what percentages inside
  // resolve against and givenHeight the content height the box was given whether or not they
  // may (both below 0: none). The absolutely positioned children go to absolutes for the
  // caller, who knows the final content box; baseline and lastBaseline both get the
  // container's one baseline from the content-box top (kNoBaseline: none); naturalHeight the
  // content height before minHeight and maxHeight; baselineMoves whether another height would
  // move the baseline. wrapAt: where lines that wrap break in an auto height (below 0: at
  // maxHeight).
  float LayoutFlexContent(Element& element, float width, float height, float givenHeight, float minHeight,
                          float maxHeight, bool commit, float x, float y, std::vector<Element*>* absolutes,
                          float* baseline, float* lastBaseline, float* naturalHeight, bool* baselineMoves,
                          float wrapAt = -1);
  void FlexStaticAlignment(Element& container, Element& child, PendingAbsolute& pending);
  // height: the content height the items of a container that does not wrap its columns see
  // (below 0: none), which a column that wraps, stretched to it across a row, breaks its
  // lines at.
  Intrinsic FlexIntrinsic(Element& element, float height = -1);
  // A row item's widths when the row's content height is height, stretched to it or not.
  Intrinsic ItemWidthsAt(Element& item, float height, bool stretched);

  // Positioned boxes (positioned_layout.cpp).
  void AddAbsolute(Element& element, float staticX, float staticY);
  void AddAbsolute(const PendingAbsolute& pending);
  // Inline blocks (inline_block.cpp): the item of an inline block in a line of available
  // width, and its placement with its top margin edge at top.
  void MeasureInlineBlock(Element& element, float available, InlineItem& item);
  void PlaceInlineBlock(Element& element, float available, float width, float x, float top);
  // The height percentages in an inline run's boxes resolve against (below 0: none).
  float InlineContainingHeight() const { return inlineContainingHeight_; }
  // scrolls: the containing block is a scroll container (the viewport is one for absolute
  // boxes, not for fixed ones), which a box may overflow at its end edges.
  void LayoutAbsolutes(std::vector<PendingAbsolute>& pending, const Rect& containingBlock, bool scrolls);
  void LayoutAbsolute(const PendingAbsolute& pending, const Rect& containingBlock, bool scrolls);

  FontProvider& Fonts() { return fonts_; }
  // A text run's items depend only on the run and its style, so a pass builds them once; the
  // run's memo says where they are.
  bool CachedTextItems(Element& text, const InlineItem*& items, std::size_t& count) {
    const LayoutMemo& memo = text.LayoutState();
    if (memo.textItemsPass != serial_) return false;
    items = memo.textItems;
    count = memo.textItemsCount;
    return true;
  }
  // Where the items of a run of atMost items go: appending that many never moves the items
  // already stored, so what the memos point at stays valid.
  std::vector<InlineItem>& TextItemStore(std::size_t atMost) {
    if (textItems_.empty() || textItems_.back().capacity() - textItems_.back().size() < atMost) {
      textItems_.emplace_back().reserve(std::max<std::size_t>(kTextItemChunk, atMost));
    }
    return textItems_.back();
  }
  void NoteTextItems(Element& text, const InlineItem* items, std::size_t count) {
    LayoutMemo& memo = text.LayoutState();
    memo.textItemsPass = serial_;
    memo.textItems = items;
    memo.textItemsCount = count;
  }
  // A font's line metrics, rounded as lines are set (inline_layout.cpp); a pass meets few fonts
  // but asks for them at every text and inline element.
  FontMetrics LineMetrics(FontHandle font);
  // What a space between two words gains by its kerning with the ASCII character before it
  // and the one after it, in one font and letter spacing: the same few pairs come back in every
  // text, and each takes four measurements. NaN where not measured yet.
  struct SpaceKerning {
    FontHandle font;
    float letterSpacing;
    std::array<float, 128> before, after;
  };
  SpaceKerning& SpaceKerningFor(FontHandle font, float letterSpacing);
  // Keeps a word made during the pass (text-transform) alive as long as the pass.
  std::string_view KeepWord(std::string word) { return keptWords_.emplace_back(std::move(word)); }
  FontHandle FontFor(const ComputedStyle& style);

  // What an inline run works in: its items, its lines as item indices, and the boxes of the
  // inline elements its lines place.
  struct RunBuffers {
    std::vector<InlineItem> items;
    std::vector<int> indices;
    std::vector<InlineLine> lines;
    std::vector<InlineExtent> extents;
    std::vector<InlineExtentOpen> open;
  };
  // Empty buffers lent for one inline run and handed back when the run is done, so that the
  // runs of a pass reuse them. Runs nest (an inline block holds runs of its own), hence a
  // stack.
  class RunBuffersLoan {
   public:
    explicit RunBuffersLoan(Pass& pass) : pass_(pass), buffers_(pass.BorrowRunBuffers()) {}
    ~RunBuffersLoan() { --pass_.runBuffersInUse_; }
    RunBuffersLoan(const RunBuffersLoan&) = delete;
    RunBuffersLoan& operator=(const RunBuffersLoan&) = delete;
    RunBuffers& Get() { return buffers_; }

   private:
    Pass& pass_;
    RunBuffers& buffers_;
  };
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
  std::uint64_t serial_;  // new for every run, so notes an earlier run left on the elements are ignored
  static constexpr std::size_t kTextItemChunk = 1024;
  std::vector<std::vector<InlineItem>> textItems_;  // chunks that never grow past what they reserved
  std::deque<std::string> keptWords_;
  // One frame per open containing block for absolutely positioned descendants; frame 0 is the
  // viewport.
  std::vector<std::vector<PendingAbsolute>> absoluteFrames_;
  std::vector<PendingAbsolute> fixed_;
  float inlineContainingHeight_ = -1;
  // The outermost frame an absolute box was handed to since the box being placed began (-1:
  // the viewport's fixed list); a box whose descendants went to a frame outside it cannot be
  // reused, since those descendants are placed by that frame's owner.
  int outermostTarget_ = std::numeric_limits<int>::max();
  LayoutStats stats_;

  RunBuffers& BorrowRunBuffers() {
    if (runBuffersInUse_ == runBuffers_.size()) runBuffers_.emplace_back();
    RunBuffers& buffers = runBuffers_[runBuffersInUse_++];
    buffers.items.clear();
    buffers.indices.clear();
    buffers.lines.clear();
    buffers.extents.clear();
    buffers.open.clear();
    return buffers;
  }
  std::deque<RunBuffers> runBuffers_;  // a deque: lent references stay valid
  std::size_t runBuffersInUse_ = 0;
  // Fonts by what picks them; many styles share one, and resolving a family list is not free.
  struct FontChoice {
    const std::string* family;
    int weight;
    bool italic;
    float size;
    FontHandle font;
  };
  std::vector<FontChoice> fontChoices_;
  std::vector<std::pair<FontHandle, FontMetrics>> lineMetrics_;
  std::deque<SpaceKerning> spaceKerning_;  // a deque: a text keeps its entry while it is set
};

// Box-model helpers. The small ones are inline: layout asks for them at every box, often for
// one side only, and inlined the other sides are not worked out at all.
inline float Resolve(const PropertyValue& value, float reference, float fallback = 0) {
  if (value.kind != ValueKind::Length) return fallback;
  if (value.length.unit == Unit::Percent) return reference > 0 ? value.length.value / 100.0f * reference : 0;
  return value.length.value;
}

inline bool IsAutoValue(const PropertyValue& value) { return value.kind == ValueKind::Keyword; }

inline Edges ResolvePadding(const ComputedStyle& s, float containingWidth) {
  using P = PropertyId;
  return {std::max(0.0f, Resolve(s.Get(P::PaddingTop), containingWidth)),
          std::max(0.0f, Resolve(s.Get(P::PaddingRight), containingWidth)),
          std::max(0.0f, Resolve(s.Get(P::PaddingBottom), containingWidth)),
          std::max(0.0f, Resolve(s.Get(P::PaddingLeft), containingWidth))};
}

inline Edges ResolveBorder(const ComputedStyle& s) {
  using P = PropertyId;
  return {std::max(0.0f, Resolve(s.Get(P::BorderTopWidth), 0)), std::max(0.0f, Resolve(s.Get(P::BorderRightWidth), 0)),
          std::max(0.0f, Resolve(s.Get(P::BorderBottomWidth), 0)),
          std::max(0.0f, Resolve(s.Get(P::BorderLeftWidth), 0))};
}

inline Edges ResolveMargin(const ComputedStyle& s, float containingWidth, bool* autoLeft = nullptr,
                           bool* autoRight = nullptr) {
  using P = PropertyId;
  if (autoLeft) *autoLeft = IsAutoValue(s.Get(P::MarginLeft));
  if (autoRight) *autoRight = IsAutoValue(s.Get(P::MarginRight));
  return {Resolve(s.Get(P::MarginTop), containingWidth), Resolve(s.Get(P::MarginRight), containingWidth),
          Resolve(s.Get(P::MarginBottom), containingWidth), Resolve(s.Get(P::MarginLeft), containingWidth)};
}

inline bool IsOutOfFlow(const ComputedStyle& s) {
  return s.Position() == Keyword::Absolute || s.Position() == Keyword::Fixed;
}

inline bool IsPositioned(const ComputedStyle& s) { return s.Position() != Keyword::Static; }

inline bool IsFlex(const Element& e) { return e.GetComputedStyle().Display() == Keyword::Flex; }

// Block-level in a block container: block, flex, or an inline holding block children
// (box_model.cpp, as are the clamps).
bool IsBlockLevel(const Element& element);
float ClampWidth(const ComputedStyle& style, float borderWidth, float containingWidth, const Edges& padding,
                 const Edges& border);
float ClampHeight(const ComputedStyle& style, float borderHeight, float containingHeight, const Edges& padding,
                  const Edges& border);

// Paint order (paint_order.cpp).
void BuildPaintOrder(Element& root, std::vector<Element*>& out);

}  // namespace qlm::rml::layout
