// Layout: from computed styles to boxes. Block flow, inline text with wrapping, inline-block,
// flexbox, relative/absolute/fixed positioning, vertical scrolling and the paint order.
#pragma once

#include <cstdint>

namespace qlm::rml {

class ElementDocument;
class FontProvider;

struct LayoutStats {
  std::uint64_t boxLayouts = 0;    // LayoutBox calls that did the work
  std::uint64_t measureHits = 0;   // measurements answered from what the elements remember
  std::uint64_t reusedBoxes = 0;   // placements kept from an earlier pass, moved at most
};

// Lays the document out from scratch in a viewport of width x height pixels: writes every
// element's box, text fragments and scroll height, and the document's paint order.
LayoutStats LayoutDocument(ElementDocument& document, float width, float height, FontProvider& fonts);

// The same result, redoing only the boxes whose subtree changed since the last pass (elements
// marked with MarkLayoutDirty) or whose constraints changed (the viewport is one of them); the
// rest keep their layout and are moved when their place changed. Falls back to LayoutDocument
// when the document asked for a whole layout.
LayoutStats UpdateLayout(ElementDocument& document, float width, float height, FontProvider& fonts);

// Builds the document's paint order from its boxes and styles again; layout does it when
// boxes appear or go away, a caller when only the stacking changed.
void UpdatePaintOrder(ElementDocument& document);

}  // namespace qlm::rml
