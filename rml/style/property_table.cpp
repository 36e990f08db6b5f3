#include "rml/style/property_table.h"

#include <initializer_list>
#include <vector>

namespace qlm::rml {

namespace {

using K = Keyword;
using P = PropertyId;
using C = ChangeCost;
using G = Grammar;

struct KeywordEntry {
  std::string_view name;
  Keyword keyword;
};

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

PropertyInfo Make(std::string_view name, P id, bool inherited, C cost, G grammar, PropertyValue initial,
                  std::initializer_list<Keyword> keywords = {}) {
  PropertyInfo info{name, id, inherited, cost, grammar, {}, 0, std::move(initial)};
  for (Keyword k : keywords) info.keywords[info.keywordCount++] = k;
  return info;
}

PropertyValue Kw(Keyword k) { return PropertyValue::FromKeyword(k); }
PropertyValue Px(float v) { return PropertyValue::FromLength(v, Unit::Px); }
PropertyValue Num(float v) { return PropertyValue::FromLength(v, Unit::Number); }
PropertyValue Col(Colour c) { return PropertyValue::FromColour(c); }

void AddBoxProperties(std::vector<PropertyInfo>& t) {
  const C L = C::Layout;
  t.push_back(Make("display", P::Display, false, L, G::Keywords, Kw(K::Inline),
                   {K::None, K::Block, K::Inline, K::InlineBlock, K::Flex}));
  t.push_back(Make("position", P::Position, false, L, G::Keywords, Kw(K::Static),
                   {K::Static, K::Relative, K::Absolute, K::Fixed}));
  const std::initializer_list<Keyword> autoOnly = {K::Auto};
  const std::initializer_list<Keyword> noneOnly = {K::None};
  t.push_back(Make("top", P::Top, false, L, G::Length, Kw(K::Auto), autoOnly));
  t.push_back(Make("right", P::Right, false, L, G::Length, Kw(K::Auto), autoOnly));
  t.push_back(Make("bottom", P::Bottom, false, L, G::Length, Kw(K::Auto), autoOnly));
  t.push_back(Make("left", P::Left, false, L, G::Length, Kw(K::Auto), autoOnly));
  t.push_back(Make("width", P::Width, false, L, G::Length, Kw(K::Auto), autoOnly));
  t.push_back(Make("height", P::Height, false, L, G::Length, Kw(K::Auto), autoOnly));
  t.push_back(Make("min-width", P::MinWidth, false, L, G::Length, Px(0)));
  t.push_back(Make("max-width", P::MaxWidth, false, L, G::Length, Kw(K::None), noneOnly));
  t.push_back(Make("min-height", P::MinHeight, false, L, G::Length, Px(0)));
  t.push_back(Make("max-height", P::MaxHeight, false, L, G::Length, Kw(K::None), noneOnly));
  t.push_back(Make("margin-top", P::MarginTop, false, L, G::Length, Px(0), autoOnly));
  t.push_back(Make("margin-right", P::MarginRight, false, L, G::Length, Px(0), autoOnly));
  t.push_back(Make("margin-bottom", P::MarginBottom, false, L, G::Length, Px(0), autoOnly));
  t.push_back(Make("margin-left", P::MarginLeft, false, L, G::Length, Px(0), autoOnly));
  t.push_back(Make("padding-top", P::PaddingTop, false, L, G::Length, Px(0)));
  t.push_back(Make("padding-right", P::PaddingRight, false, L, G::Length, Px(0)));
  t.push_back(Make("padding-bottom", P::PaddingBottom, false, L, G::Length, Px(0)));
  t.push_back(Make("padding-left", P::PaddingLeft, false, L, G::Length, Px(0)));
  t.push_back(Make("border-top-width", P::BorderTopWidth, false, L, G::Length, Px(0)));
  t.push_back(Make("border-right-width", P::BorderRightWidth, false, L, G::Length, Px(0)));
  t.push_back(Make("border-bottom-width", P::BorderBottomWidth, false, L, G::Length, Px(0)));
  t.push_back(Make("border-left-width", P::BorderLeftWidth, false, L, G::Length, Px(0)));
  const Colour none{};
  t.push_back(Make("border-top-color", P::BorderTopColor, false, C::Paint, G::Colour, Col(none)));
  t.push_back(Make("border-right-color", P::BorderRightColor, false, C::Paint, G::Colour, Col(none)));
  t.push_back(Make("border-bottom-color", P::BorderBottomColor, false, C::Paint, G::Colour, Col(none)));
  t.push_back(Make("border-left-color", P::BorderLeftColor, false, C::Paint, G::Colour, Col(none)));
  t.push_back(Make("border-top-left-radius", P::BorderTopLeftRadius, false, C::Paint, G::Length, Px(0)));
  t.push_back(Make("border-top-right-radius", P::BorderTopRightRadius, false, C::Paint, G::Length, Px(0)));
  t.push_back(Make("border-bottom-right-radius", P::BorderBottomRightRadius, false, C::Paint, G::Length, Px(0)));
  t.push_back(Make("border-bottom-left-radius", P::BorderBottomLeftRadius, false, C::Paint, G::Length, Px(0)));
  t.push_back(Make("box-sizing", P::BoxSizing, false, L, G::Keywords, Kw(K::ContentBox),
                   {K::ContentBox, K::BorderBox}));
}

void AddPaintAndTextProperties(std::vector<PropertyInfo>& t) {
  const C L = C::Layout;
  t.push_back(Make("background-color", P::BackgroundColor, false, C::Paint, G::Colour, Col(Colour{})));
  t.push_back(Make("decorator", P::Decorator, false, C::Paint, G::Text, Kw(K::None), {K::None}));
  t.push_back(Make("color", P::Color, true, C::Paint, G::Colour, Col(Colour{255, 255, 255, 255})));
  t.push_back(Make("opacity", P::Opacity, false, C::Composite, G::Number, Num(1)));
  t.push_back(Make("visibility", P::Visibility, true, C::Paint, G::Keywords, Kw(K::Visible),
                   {K::Visible, K::Hidden}));
  t.push_back(Make("font-family", P::FontFamily, true, L, G::Text, PropertyValue::FromText("")));
  t.push_back(Make("font-size", P::FontSize, true, L, G::Length, Px(12)));
  t.push_back(Make("font-weight", P::FontWeight, true, L, G::Number, Kw(K::Normal), {K::Normal, K::Bold}));
  t.push_back(Make("font-style", P::FontStyle, true, L, G::Keywords, Kw(K::Normal), {K::Normal, K::Italic}));
  t.push_back(Make("line-height", P::LineHeight, true, L, G::LineHeight, Num(1.2f), {K::Normal}));
  t.push_back(Make("letter-spacing", P::LetterSpacing, true, L, G::Length, Px(0), {K::Normal}));
  t.push_back(Make("text-align", P::TextAlign, true, C::Layout, G::Keywords, Kw(K::Left),
                   {K::Left, K::Right, K::Center, K::Justify}));
  t.push_back(Make("text-transform", P::TextTransform, true, L, G::Keywords, Kw(K::None),
                   {K::None, K::Uppercase, K::Lowercase, K::Capitalize}));
  t.push_back(Make("text-decoration", P::TextDecoration, false, C::Paint, G::Keywords, Kw(K::None),
                   {K::None, K::Underline, K::LineThrough, K::Overline}));
  t.push_back(Make("white-space", P::WhiteSpace, true, L, G::Keywords, Kw(K::Normal),
                   {K::Normal, K::Nowrap, K::Pre, K::PreLine, K::PreWrap}));
  const std::initializer_list<Keyword> overflow = {K::Visible, K::Hidden, K::Auto, K::Scroll};
  t.push_back(Make("overflow-x", P::OverflowX, false, L, G::Keywords, Kw(K::Visible), overflow));
  t.push_back(Make("overflow-y", P::OverflowY, false, L, G::Keywords, Kw(K::Visible), overflow));
  t.push_back(Make("z-index", P::ZIndex, false, C::Paint, G::Number, Kw(K::Auto), {K::Auto}));
  t.push_back(Make("pointer-events", P::PointerEvents, true, C::Paint, G::Keywords, Kw(K::Auto),
                   {K::Auto, K::None}));
  t.push_back(Make("cursor", P::Cursor, true, C::Paint, G::Text, PropertyValue::FromText("")));
  t.push_back(Make("transform", P::Transform, false, C::Composite, G::Text, Kw(K::None), {K::None}));
  t.push_back(Make("transform-origin", P::TransformOrigin, false, C::Composite, G::Text,
                   PropertyValue::FromText("50% 50%")));
  t.push_back(Make("transition", P::Transition, false, C::Paint, G::Text, Kw(K::None), {K::None}));
  t.push_back(Make("animation", P::Animation, false, C::Paint, G::Text, Kw(K::None), {K::None}));
}

void AddFlexProperties(std::vector<PropertyInfo>& t) {
  const C L = C::Layout;
  t.push_back(Make("flex-direction", P::FlexDirection, false, L, G::Keywords, Kw(K::Row),
                   {K::Row, K::RowReverse, K::Column, K::ColumnReverse}));
  t.push_back(Make("flex-wrap", P::FlexWrap, false, L, G::Keywords, Kw(K::Nowrap),
                   {K::Nowrap, K::Wrap, K::WrapReverse}));
  t.push_back(Make("justify-content", P::JustifyContent, false, L, G::Keywords, Kw(K::FlexStart),
                   {K::FlexStart, K::FlexEnd, K::Center, K::SpaceBetween, K::SpaceAround, K::SpaceEvenly}));
  t.push_back(Make("align-items", P::AlignItems, false, L, G::Keywords, Kw(K::Stretch),
                   {K::FlexStart, K::FlexEnd, K::Center, K::Stretch, K::Baseline}));
  t.push_back(Make("align-self", P::AlignSelf, false, L, G::Keywords, Kw(K::Auto),
                   {K::Auto, K::FlexStart, K::FlexEnd, K::Center, K::Stretch, K::Baseline}));
  t.push_back(Make("align-content", P::AlignContent, false, L, G::Keywords, Kw(K::Stretch),
                   {K::FlexStart, K::FlexEnd, K::Center, K::SpaceBetween, K::SpaceAround, K::SpaceEvenly,
                    K::Stretch}));
  t.push_back(Make("flex-grow", P::FlexGrow, false, L, G::Number, Num(0)));
  t.push_back(Make("flex-shrink", P::FlexShrink, false, L, G::Number, Num(1)));
  t.push_back(Make("flex-basis", P::FlexBasis, false, L, G::Length, Kw(K::Auto), {K::Auto}));
  t.push_back(Make("row-gap", P::RowGap, false, L, G::Length, Px(0), {K::Normal}));
  t.push_back(Make("column-gap", P::ColumnGap, false, L, G::Length, Px(0), {K::Normal}));
}

// The vertical scrollbar of a scrolling element: its width (drawn over the right edge of the
// padding box, taking no layout space; "none" hides it) and the colours of its bar and track.
// The colours inherit, so a list's rule reaches the scrolling element inside it.
void AddScrollbarProperties(std::vector<PropertyInfo>& t) {
  t.push_back(Make("scrollbar-width", P::ScrollbarWidth, false, C::Paint, G::Length, Kw(K::Auto), {K::Auto, K::None}));
  t.push_back(Make("scrollbar-thumb-color", P::ScrollbarThumbColor, true, C::Paint, G::Colour,
                   Col(Colour{255, 255, 255, 64})));
  t.push_back(Make("scrollbar-track-color", P::ScrollbarTrackColor, true, C::Paint, G::Colour, Col(Colour{})));
}

const std::vector<PropertyInfo>& Table() {
  static const std::vector<PropertyInfo> table = [] {
    std::vector<PropertyInfo> t;
    t.reserve(kPropertyCount);
    AddBoxProperties(t);
    AddPaintAndTextProperties(t);
    AddFlexProperties(t);
    AddScrollbarProperties(t);
    return t;
  }();
  return table;
}

}  // namespace

const PropertyInfo& GetPropertyInfo(PropertyId id) { return Table()[Index(id)]; }
const PropertyInfo* PropertyTable() { return Table().data(); }

std::optional<PropertyId> FindProperty(std::string_view name) {
  for (const PropertyInfo& info : Table()) {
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
