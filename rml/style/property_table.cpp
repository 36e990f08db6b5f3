/*
 * Finds properties and keywords by name, turns a keyword back into its name, and makes runtime
 * values out of the compile-time initial values. The lookups walk constant tables from the start
 * and return on the first hit, so there is no mutable state to share and no set-up call to make
 * first.
 */
#include "rml/style/property_table.h"

#include <string>

namespace qlm::rml {

namespace {

using K = Keyword;

struct KeywordEntry {
  std::string_view name;
  Keyword keyword;
};

// FindKeyword and KeywordName both read this list, one by name and one by enumerator. A keyword
// left out still compiles, but its name would not be found and it would print as "?".
constexpr KeywordEntry kKeywords[] = {
    {"none", K::None},
    {"auto", K::Auto},
    {"block", K::Block},
    {"inline", K::Inline},
    {"inline-block", K::InlineBlock},
    {"flex", K::Flex},
    {"static", K::Static},
    {"relative", K::Relative},
    {"absolute", K::Absolute},
    {"fixed", K::Fixed},
    {"content-box", K::ContentBox},
    {"border-box", K::BorderBox},
    {"visible", K::Visible},
    {"hidden", K::Hidden},
    {"scroll", K::Scroll},
    {"normal", K::Normal},
    {"bold", K::Bold},
    {"italic", K::Italic},
    {"left", K::Left},
    {"right", K::Right},
    {"center", K::Center},
    {"justify", K::Justify},
    {"uppercase", K::Uppercase},
    {"lowercase", K::Lowercase},
    {"capitalize", K::Capitalize},
    {"nowrap", K::Nowrap},
    {"pre", K::Pre},
    {"pre-line", K::PreLine},
    {"pre-wrap", K::PreWrap},
    {"break-word", K::BreakWord},
    {"anywhere", K::Anywhere},
    {"row", K::Row},
    {"row-reverse", K::RowReverse},
    {"column", K::Column},
    {"column-reverse", K::ColumnReverse},
    {"wrap", K::Wrap},
    {"wrap-reverse", K::WrapReverse},
    {"flex-start", K::FlexStart},
    {"flex-end", K::FlexEnd},
    {"space-between", K::SpaceBetween},
    {"space-around", K::SpaceAround},
    {"space-evenly", K::SpaceEvenly},
    {"stretch", K::Stretch},
    {"baseline", K::Baseline},
    {"underline", K::Underline},
    {"line-through", K::LineThrough},
    {"overline", K::Overline},
};

}  // namespace

// Only the member that kind selects is read; the others are filler.
PropertyValue InitialValue::ToValue() const {
  switch (kind) {
    case ValueKind::Keyword:
      return PropertyValue::FromKeyword(keyword);
    case ValueKind::Length:
      return PropertyValue::FromLength(length.value, length.unit);
    case ValueKind::Colour:
      return PropertyValue::FromColour(colour);
    case ValueKind::Text:
      // The compile-time table holds just a view, so the string is made here, on each call.
      return PropertyValue::FromText(std::string(text));
    case ValueKind::Transform:
      break;  // no property starts with a transform
  }
  // Reached for Transform, which gives a default-constructed value.
  return {};
}

// The match is exact, so "Width" is not found although "width" is.
std::optional<PropertyId> FindProperty(std::string_view name) {
  for (const PropertyInfo& info : kPropertyTable) {
    if (info.name == name) return info.id;
  }
  return std::nullopt;
}

std::string_view KeywordName(Keyword keyword) {
  for (const KeywordEntry& entry : kKeywords) {
    if (entry.keyword == keyword) return entry.name;
  }
  return "?";
}

std::optional<Keyword> FindKeyword(std::string_view name) {
  for (const KeywordEntry& entry : kKeywords) {
    if (entry.name == name) return entry.keyword;
  }
  return std::nullopt;
}

}  // namespace qlm::rml
