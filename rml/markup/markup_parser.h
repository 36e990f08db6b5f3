// RML text into a MarkupNode tree. Tolerant like a browser: an unclosed element ends where
// its parent ends, a stray closing tag is dropped, nesting deeper than kMaxMarkupDepth is
// flattened. Any input gives a tree; problems are reported, never thrown.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rml/markup/markup_node.h"

namespace qlm::rml {

constexpr int kMaxMarkupDepth = 128;

struct MarkupResult {
  MarkupNode root;                    // tag "#root"; the top-level nodes are its children
  std::vector<std::string> problems;  // empty for well-formed markup
};

MarkupResult ParseMarkup(std::string_view text);

// ParseMarkup, and one warning through the engine's log naming the source when the text
// was malformed.
MarkupNode ParseRml(std::string_view text, std::string_view sourceName);

}  // namespace qlm::rml
