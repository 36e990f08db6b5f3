/*
 * Works out an element's transform as a 2D affine matrix, under which a point becomes (a*x + c*y +
 * e, b*x + d*y + f). ElementTransform finds the pivot with Origin, multiplies one matrix per
 * operation between a move to the pivot and a move back, and so gives a matrix for points in the
 * same coordinates as the border box.
 */
#include "rml/paint/affine.h"

#include <cmath>

#include "rml/style/complex_values.h"
#include "rml/style/declaration.h"

namespace qlm::rml::paint {

// The product applies m first and this matrix second: a translation by 10 times a scale by 2 takes
// x = 1 to 12.
Affine Affine::operator*(const Affine& m) const {
  Affine r;
  r.a = a * m.a + c * m.b;
  r.b = b * m.a + d * m.b;
  r.c = a * m.c + c * m.d;
  r.d = b * m.c + d * m.d;
  r.e = a * m.e + c * m.f + e;
  r.f = b * m.e + d * m.f + f;
  return r;
}

void Affine::Apply(float& x, float& y) const {
  // Kept aside because the line for y still needs the old x.
  const float nx = a * x + c * y + e;
  y = b * x + d * y + f;
  x = nx;
}

Matrix4 Affine::ToMatrix() const {
  Matrix4 m;
  m.m[0] = a;
  m.m[1] = b;
  m.m[4] = c;
  m.m[5] = d;
  m.m[12] = e;
  m.m[13] = f;
  return m;
}

namespace {

float LengthIn(const Length& l, float reference, float fontSize) {
  switch (l.unit) {
    case Unit::Percent:
      return l.value * reference / 100;
    case Unit::Em:
      return l.value * fontSize;
    default:
      return l.value;
  }
}

// "x y" of transform-origin: lengths, percentages or the side keywords.
void Origin(std::string_view text, const Rect& box, float fontSize, float& ox, float& oy) {
  // The centre stands for whatever the text leaves out or ParseNumber refuses. A side keyword sets
  // its own axis, so "top left" works too, while a number goes by its position.
  ox = box.width / 2;
  oy = box.height / 2;
  int axis = 0;
  for (std::string_view token : SplitValueTokens(text)) {
    if (token == "left")
      ox = 0;
    else if (token == "right")
      ox = box.width;
    else if (token == "top")
      oy = 0;
    else if (token == "bottom")
      oy = box.height;
    else if (token == "center")
      (axis == 0 ? ox : oy) = (axis == 0 ? box.width : box.height) / 2;
    else {
      float value = 0;
      std::string_view unit;
      if (!ParseNumber(token, value, unit)) return;
      const Length l{value, unit == "%" ? Unit::Percent : unit == "em" ? Unit::Em : Unit::Px};
      (axis == 0 ? ox : oy) = LengthIn(l, axis == 0 ? box.width : box.height, fontSize);
    }
    if (++axis == 2) break;
  }
}

}  // namespace

Affine ElementTransform(const ComputedStyle& style, const Rect& border) {
  const PropertyValue& value = style.Get(PropertyId::Transform);
  if (value.kind != ValueKind::Transform || value.Ops().empty()) return {};
  const TransformOps& ops = value.Ops();
  float ox = 0, oy = 0;
  Origin(style.Get(PropertyId::TransformOrigin).Text(), border, style.FontSize(), ox, oy);
  // For a 100 by 50 box at (20, 30) with a centred origin, the pivot is (70, 55).
  Affine m{1, 0, 0, 1, border.x + ox, border.y + oy};
  for (const TransformOp& op : ops) {
    Affine step;
    switch (op.kind) {
      case TransformOp::Kind::Translate:
        step.e = LengthIn(op.x, border.width, style.FontSize());
        step.f = LengthIn(op.y, border.height, style.FontSize());
        break;
      case TransformOp::Kind::Rotate: {
        const float r = op.degrees * 3.14159265358979f / 180;
        // At 90 degrees (1, 0) goes to (0, 1), which is clockwise where y points down.
        step.a = std::cos(r);
        step.b = std::sin(r);
        step.c = -step.b;
        step.d = step.a;
        break;
      }
      case TransformOp::Kind::Scale:
        step.a = op.x.value;
        step.d = op.y.value;
        break;
    }
    // Multiplying on the right means the operation listed last acts on a point first.
    m = m * step;
  }
  return m * Affine{1, 0, 0, 1, -(border.x + ox), -(border.y + oy)};
}

}  // namespace qlm::rml::paint
