// Where layout put an element: its border box in document coordinates and the edges around
// its content.
#pragma once

namespace qlm::rml {

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Edges {
  float top = 0, right = 0, bottom = 0, left = 0;
  float Horizontal() const { return left + right; }
  float Vertical() const { return top + bottom; }
};

struct Box {
  Rect border;  // border box, in document coordinates
  Edges margin, borderWidth, padding;
  bool generated = false;  // false for display: none and its descendants

  Rect Content() const {
    return {border.x + borderWidth.left + padding.left, border.y + borderWidth.top + padding.top,
            border.width - borderWidth.Horizontal() - padding.Horizontal(),
            border.height - borderWidth.Vertical() - padding.Vertical()};
  }
  Rect PaddingBox() const {
    return {border.x + borderWidth.left, border.y + borderWidth.top, border.width - borderWidth.Horizontal(),
            border.height - borderWidth.Vertical()};
  }
};

}  // namespace qlm::rml

#include <string>

namespace qlm::rml {

// One line's piece of a text run, for painting.
struct TextFragment {
  float x = 0, y = 0, width = 0, height = 0;  // document coordinates; y is the line box top
  float baseline = 0;                         // from y
  std::string text;                           // after white-space processing and text-transform
  bool joinsPrevious = false;                 // on the line of the fragment before it (justified lines are cut at their spaces)
};

}  // namespace qlm::rml
