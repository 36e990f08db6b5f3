// The parse tree of an RML text: elements with attributes, and text runs. The element tree of
// a document is built from it; the parser knows nothing of styles or layout.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qlm::rml {

struct MarkupNode {
  std::string tag;   // lower case; empty for a text run
  std::string text;  // text runs only, entities decoded
  std::vector<std::pair<std::string, std::string>> attributes;  // in source order, unique names
  std::vector<MarkupNode> children;

  bool IsText() const { return tag.empty(); }
  const std::string* Attribute(std::string_view name) const {
    for (const auto& [key, value] : attributes) {
      if (key == name) return &value;
    }
    return nullptr;
  }
  // The first element child (at any depth when deep) with this tag, or null.
  const MarkupNode* Find(std::string_view childTag, bool deep = false) const {
    for (const MarkupNode& child : children) {
      if (child.tag == childTag) return &child;
      if (deep) {
        if (const MarkupNode* found = child.Find(childTag, true)) return found;
      }
    }
    return nullptr;
  }
};

}  // namespace qlm::rml
