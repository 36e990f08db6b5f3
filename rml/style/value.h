// The values a property can hold after parsing: a keyword, a length, a number, a colour or
// a kept text (font families, decorators, transitions, animations), or a transform's parsed
// operations (kept parsed so that drawing and animating never read its text again).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rml/style/colour.h"

namespace qlm::rml {

enum class Unit : std::uint8_t { Px, Dp, Percent, Em, Number };

enum class Keyword : std::uint8_t {
  None,
  Auto,
  // display
  Block,
  Inline,
  InlineBlock,
  Flex,
  // position
  Static,
  Relative,
  Absolute,
  Fixed,
  // box-sizing
  ContentBox,
  BorderBox,
  // visibility, overflow
  Visible,
  Hidden,
  Scroll,
  // font
  Normal,
  Bold,
  Italic,
  // text-align, justify-content, align-items
  Left,
  Right,
  Center,
  Justify,
  // text-transform
  Uppercase,
  Lowercase,
  Capitalize,
  // white-space
  Nowrap,
  Pre,
  PreLine,
  PreWrap,
  // overflow-wrap, word-break
  BreakWord,
  Anywhere,
  // flex
  Row,
  RowReverse,
  Column,
  ColumnReverse,
  Wrap,
  WrapReverse,
  FlexStart,
  FlexEnd,
  SpaceBetween,
  SpaceAround,
  SpaceEvenly,
  Stretch,
  Baseline,
  // text-decoration
  Underline,
  LineThrough,
  Overline,
};

enum class ValueKind : std::uint8_t { Keyword, Length, Colour, Text, Transform };

struct Length {
  float value = 0;
  Unit unit = Unit::Px;
  friend bool operator==(const Length&, const Length&) = default;
};

struct TransformOp {
  enum class Kind { Translate, Rotate, Scale } kind;
  Length x, y;        // translate: lengths; scale: numbers (Unit::Number)
  float degrees = 0;  // rotate
  friend bool operator==(const TransformOp&, const TransformOp&) = default;
};
using TransformOps = std::vector<TransformOp>;

// What a text or a transform value keeps out of line, shared by every style holding the value.
// One pointer for both keeps a value small: a style holds one of every property.
struct SharedValueData {
  std::string text;        // ValueKind::Text
  TransformOps transform;  // ValueKind::Transform
};

struct PropertyValue {
  ValueKind kind = ValueKind::Keyword;
  Keyword keyword = Keyword::None;
  Length length;
  Colour colour;
  std::shared_ptr<const SharedValueData> shared;

  static PropertyValue FromKeyword(Keyword k) {
    PropertyValue v;
    v.keyword = k;
    return v;
  }
  static PropertyValue FromLength(float value, Unit unit) {
    PropertyValue v;
    v.kind = ValueKind::Length;
    v.length = {value, unit};
    return v;
  }
  static PropertyValue FromColour(Colour c) {
    PropertyValue v;
    v.kind = ValueKind::Colour;
    v.colour = c;
    return v;
  }
  static PropertyValue FromText(std::string s) {
    PropertyValue v;
    v.kind = ValueKind::Text;
    v.shared = std::make_shared<const SharedValueData>(SharedValueData{std::move(s), {}});
    return v;
  }

  static PropertyValue FromTransform(TransformOps ops) {
    PropertyValue v;
    v.kind = ValueKind::Transform;
    v.shared = std::make_shared<const SharedValueData>(SharedValueData{{}, std::move(ops)});
    return v;
  }

  bool Is(Keyword k) const { return kind == ValueKind::Keyword && keyword == k; }
  const std::string& Text() const {
    static const std::string empty;
    return shared ? shared->text : empty;
  }
  const TransformOps& Ops() const {
    static const TransformOps none;
    return shared ? shared->transform : none;
  }

  friend bool operator==(const PropertyValue& a, const PropertyValue& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
      case ValueKind::Keyword:
        return a.keyword == b.keyword;
      case ValueKind::Length:
        return a.length == b.length;
      case ValueKind::Colour:
        return a.colour == b.colour;
      case ValueKind::Text:
        return a.shared == b.shared || a.Text() == b.Text();
      case ValueKind::Transform:
        return a.shared == b.shared || a.Ops() == b.Ops();
    }
    return false;
  }
};

}  // namespace qlm::rml
