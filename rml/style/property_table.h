// The one table of properties: name, whether it is inherited, what a change to it costs, how
// its value is written and its initial value.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "rml/style/value.h"

namespace qlm::rml {

enum class PropertyId : std::uint8_t {
  Display, Position, Top, Right, Bottom, Left,
  Width, Height, MinWidth, MaxWidth, MinHeight, MaxHeight,
  MarginTop, MarginRight, MarginBottom, MarginLeft,
  PaddingTop, PaddingRight, PaddingBottom, PaddingLeft,
  BorderTopWidth, BorderRightWidth, BorderBottomWidth, BorderLeftWidth,
  BorderTopColor, BorderRightColor, BorderBottomColor, BorderLeftColor,
  BorderTopLeftRadius, BorderTopRightRadius, BorderBottomRightRadius, BorderBottomLeftRadius,
  BoxSizing, BackgroundColor, Decorator, Color, Opacity, Visibility,
  FontFamily, FontSize, FontWeight, FontStyle, LineHeight, LetterSpacing,
  TextAlign, TextTransform, TextDecoration, WhiteSpace,
  OverflowX, OverflowY, ZIndex, PointerEvents, Cursor,
  Transform, TransformOrigin, Transition, Animation,
  FlexDirection, FlexWrap, JustifyContent, AlignItems, AlignSelf, AlignContent,
  FlexGrow, FlexShrink, FlexBasis, RowGap, ColumnGap,
  ScrollbarWidth, ScrollbarThumbColor, ScrollbarTrackColor,
  Count
};

constexpr std::size_t kPropertyCount = static_cast<std::size_t>(PropertyId::Count);

// What has to be redone when a property's value changes. Ordered: a larger cost includes the
// smaller ones.
enum class ChangeCost : std::uint8_t { None, Composite, Paint, Layout };

// How a property's value is written.
enum class Grammar : std::uint8_t {
  Keywords,     // one of the listed keywords
  Length,       // length or percentage, or one of the keywords
  Number,       // plain number, or one of the keywords
  LineHeight,   // number (times the font size), length, or a keyword
  Colour,
  Text,         // kept as written
};

struct PropertyInfo {
  std::string_view name;
  PropertyId id;
  bool inherited;
  ChangeCost cost;
  Grammar grammar;
  std::array<Keyword, 10> keywords;
  std::uint8_t keywordCount;
  PropertyValue initial;
};

const PropertyInfo& GetPropertyInfo(PropertyId id);
// The whole table, indexed by Index(id); for loops over every property.
const PropertyInfo* PropertyTable();
std::optional<PropertyId> FindProperty(std::string_view name);

std::string_view KeywordName(Keyword keyword);
std::optional<Keyword> FindKeyword(std::string_view name);

inline std::size_t Index(PropertyId id) { return static_cast<std::size_t>(id); }

}  // namespace qlm::rml
