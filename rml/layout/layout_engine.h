// Layout: from computed styles to boxes. Block flow, inline text with wrapping, inline-block,
// flexbox, relative/absolute/fixed positioning, vertical scrolling and the paint order.
#pragma once

#include <cstdint>

namespace qlm::rml {

class ElementDocument;
class FontProvider;

struct LayoutStats {
  std::uint64_t boxLayouts = 0;    // LayoutBox calls that did the work
  std::uint64_t measureHits = 0;   // measurements answered from the pass cache
};

// Lays the document out in a viewport of width x height pixels: writes every element's box,
// text fragments and scroll height, and the document's paint order.
LayoutStats LayoutDocument(ElementDocument& document, float width, float height, FontProvider& fonts);

}  // namespace qlm::rml
