// Plane transforms for painting: what `transform` and `transform-origin` make of an element's
// box, composed down the tree and handed to the renderer as a 4x4 matrix.
#pragma once

#include "rml/dom/box.h"
#include "rml/render/render_interface.h"
#include "rml/style/computed_style.h"

namespace qlm::rml::paint {

// x' = a x + c y + e, y' = b x + d y + f.
struct Affine {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  bool IsIdentity() const { return a == 1 && b == 0 && c == 0 && d == 1 && e == 0 && f == 0; }
  friend bool operator==(const Affine&, const Affine&) = default;
  // This transform applied after `inner`.
  Affine operator*(const Affine& inner) const;
  void Apply(float& x, float& y) const;
  Matrix4 ToMatrix() const;
};

// The element's own transform in document coordinates (its origin resolved against the border
// box); identity for `none` or a value that does not parse.
Affine ElementTransform(const ComputedStyle& style, const Rect& border);

}  // namespace qlm::rml::paint
