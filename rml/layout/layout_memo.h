// What layout keeps on an element between passes: the constraints it was last placed under
// with the result, and the measurements taken of it. An element's layout depends only on its
// own subtree and on those constraints, so while nothing below it changed, a later pass can
// reuse the result and only move the boxes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "rml/dom/box.h"

namespace qlm::rml::layout {

struct InlineItem;

// What the caller imposes on a box.
struct Sizing {
  float containingWidth = 0;
  float containingHeight = -1;  // below 0: indefinite
  float forcedWidth = -1;       // border-box width, when the caller decided it
  float forcedHeight = -1;
  bool autoMarginsZero = false;  // flex items and absolutes resolve auto margins themselves
  // The forced height is the box's own, but percentages inside it see an indefinite height
  // (a flex item sized by its content rather than by its container).
  bool indefiniteHeight = false;
  // The box's height property is ignored and its content decides its height (a flex item
  // whose basis is its content).
  bool contentHeight = false;

  friend bool operator==(const Sizing&, const Sizing&) = default;
};

// A box without a baseline; baselines themselves may be negative (a box pulled up by a margin).
inline constexpr float kNoBaseline = -std::numeric_limits<float>::infinity();
inline bool HasBaseline(float baseline) { return baseline != kNoBaseline; }

struct BoxResult {
  float width = 0, height = 0;  // border box
  Edges margin;
  float baseline = kNoBaseline;      // first baseline from the border-box top
  float lastBaseline = kNoBaseline;  // the last one, which an inline block sits on
  float contentHeight = 0;  // of the content, which may overflow the box
  float naturalHeight = 0;  // the content height an auto height asks for, before min-height and max-height
  bool baselineMoves = false;  // another height would move the baseline (a flex container's can)
};

struct Intrinsic {
  float min = 0, max = 0;  // border-box widths
};

class LayoutMemo {
 public:
  struct Measure {
    Sizing sizing;
    BoxResult result;
  };

  // Forgets everything: the element or something below it changed.
  void Invalidate() { generation_ = 0; }
  bool ValidFor(std::uint64_t generation) const { return generation_ == generation; }
  // Makes the memo belong to the generation, dropping what it held for another.
  void Adopt(std::uint64_t generation) {
    if (generation_ == generation) return;
    generation_ = generation;
    placed = false;
    hasIntrinsic = false;
    measures.clear();
  }

  // The last placement: input position (before relative offsets) and constraints.
  bool placed = false;
  bool escapes = false;  // absolutely positioned descendants are placed by a box outside
  Sizing sizing;
  float x = 0, y = 0;
  BoxResult result;

  bool hasIntrinsic = false;
  Intrinsic intrinsic;  // within the box's min and max width
  Intrinsic content;    // before them

  std::vector<Measure> measures;

  // Where the pass with this serial keeps a text run's items (see Pass::CachedTextItems).
  std::uint64_t textItemsPass = 0;
  const InlineItem* textItems = nullptr;
  std::size_t textItemsCount = 0;

 private:
  std::uint64_t generation_ = 0;  // 0 belongs to no pass
};

}  // namespace qlm::rml::layout
