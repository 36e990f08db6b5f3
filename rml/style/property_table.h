// The one table of properties: name, whether it is inherited, what a change to it costs, how
// its value is written and its initial value.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "rml/style/value.h"

namespace qlm::rml {

// The order here is the order of kPropertyTable: an id's number is its position there, so Display
// is 0 and Width is 6. A new property needs its enumerator and its add call at the same place in
// the sequence. Count stays last, because it gives the table size and is no property itself.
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
  TextAlign, TextTransform, TextDecoration, WhiteSpace, OverflowWrap, WordBreak,
  OverflowX, OverflowY, ZIndex, PointerEvents, Cursor, TabIndex,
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
  // An entry may still list keywords beside the text, as decorator and transform do with none.
  Text,         // kept as written
};

// A property's initial value in a form the compile-time table can hold; ToValue makes the
// value itself.
struct InitialValue {
  // Says which of the members below counts. Left at their defaults, kind and keyword together mean
  // the keyword none.
  ValueKind kind = ValueKind::Keyword;
  Keyword keyword = Keyword::None;
  Length length;
  Colour colour;
  // A view, so it has to point at text that lasts as long as the table; the entries use string
  // literals.
  std::string_view text;

  PropertyValue ToValue() const;
};

struct PropertyInfo {
  std::string_view name;
  PropertyId id{};
  bool inherited = false;
  ChangeCost cost = ChangeCost::None;
  Grammar grammar = Grammar::Keywords;
  // Only the first keywordCount places are in use; the rest are zero-filled and must not be read
  // as keywords. The longest list, that of align-content, takes 7 of the 10 places.
  std::array<Keyword, 10> keywords{};
  std::uint8_t keywordCount = 0;
  InitialValue initial;
  // A change can move the element in the paint order: the value decides whether it is
  // positioned, its z-index, or whether it starts a stacking context.
  bool stacking = false;
};

// A valid table position for ids below Count; Index(PropertyId::Count) is one past the end.
constexpr std::size_t Index(PropertyId id) { return static_cast<std::size_t>(id); }

namespace property_table_detail {

using K = Keyword;
using P = PropertyId;
using C = ChangeCost;
using G = Grammar;

// Copies the keywords into the entry's own array, so the list passed in need not outlive the call.
// An eleventh keyword would write outside that array, which constant evaluation rejects, so the
// build stops. stacking starts as false here and Build sets it later.
constexpr PropertyInfo Make(std::string_view name, P id, bool inherited, C cost, G grammar, InitialValue initial,
                            std::initializer_list<Keyword> keywords = {}) {
  // Filled by position, so reordering the members of PropertyInfo means changing this line too.
  PropertyInfo info{name, id, inherited, cost, grammar, {}, 0, initial, false};
  for (Keyword k : keywords) info.keywords[info.keywordCount++] = k;
  return info;
}

// These five helpers fill InitialValue by position and depend on its member order: kind, keyword,
// length, colour, text.
constexpr InitialValue Kw(Keyword k) { return {ValueKind::Keyword, k, {}, {}, {}}; }
constexpr InitialValue Px(float v) { return {ValueKind::Length, Keyword::None, {v, Unit::Px}, {}, {}}; }
// A plain number travels as a Length whose unit is Number, so ToValue handles it in its Length
// case.
constexpr InitialValue Num(float v) { return {ValueKind::Length, Keyword::None, {v, Unit::Number}, {}, {}}; }
constexpr InitialValue Col(Colour c) { return {ValueKind::Colour, Keyword::None, {}, c, {}}; }
constexpr InitialValue Txt(std::string_view s) { return {ValueKind::Text, Keyword::None, {}, {}, s}; }

// An entry lands in the next free slot, not at Index(id), so the order of the add calls alone
// decides whether the table comes out right.
class TableBuilder {
 public:
  // One entry too many indexes past the table and fails the build; one too few leaves a nameless
  // entry at the end, which InIdOrder finds.
  constexpr void operator()(const PropertyInfo& info) { table[count++] = info; }
  std::array<PropertyInfo, kPropertyCount> table{};
  std::size_t count = 0;
};

// Covers Display to BoxSizing, in enumerator order.
constexpr void AddBoxProperties(TableBuilder& add) {
  constexpr C L = C::Layout;
  add(Make("display", P::Display, false, L, G::Keywords, Kw(K::Inline),
                   {K::None, K::Block, K::Inline, K::InlineBlock, K::Flex}));
  add(Make("position", P::Position, false, L, G::Keywords, Kw(K::Static),
                   {K::Static, K::Relative, K::Absolute, K::Fixed}));
  // Passing one of these lists makes its keyword valid beside lengths and percentages. Entries
  // without a list, such as the paddings, have no keyword at all.
  const std::initializer_list<Keyword> autoOnly = {K::Auto};
  const std::initializer_list<Keyword> noneOnly = {K::None};
  add(Make("top", P::Top, false, L, G::Length, Kw(K::Auto), autoOnly));
  add(Make("right", P::Right, false, L, G::Length, Kw(K::Auto), autoOnly));
  add(Make("bottom", P::Bottom, false, L, G::Length, Kw(K::Auto), autoOnly));
  add(Make("left", P::Left, false, L, G::Length, Kw(K::Auto), autoOnly));
  add(Make("width", P::Width, false, L, G::Length, Kw(K::Auto), autoOnly));
  add(Make("height", P::Height, false, L, G::Length, Kw(K::Auto), autoOnly));
  // Minimum sizes start at 0 and list no keyword, while the maximum sizes start at none, which is
  // also their one keyword.
  add(Make("min-width", P::MinWidth, false, L, G::Length, Px(0)));
  add(Make("max-width", P::MaxWidth, false, L, G::Length, Kw(K::None), noneOnly));
  add(Make("min-height", P::MinHeight, false, L, G::Length, Px(0)));
  add(Make("max-height", P::MaxHeight, false, L, G::Length, Kw(K::None), noneOnly));
  add(Make("margin-top", P::MarginTop, false, L, G::Length, Px(0), autoOnly));
  add(Make("margin-right", P::MarginRight, false, L, G::Length, Px(0), autoOnly));
  add(Make("margin-bottom", P::MarginBottom, false, L, G::Length, Px(0), autoOnly));
  add(Make("margin-left", P::MarginLeft, false, L, G::Length, Px(0), autoOnly));
  add(Make("padding-top", P::PaddingTop, false, L, G::Length, Px(0)));
  add(Make("padding-right", P::PaddingRight, false, L, G::Length, Px(0)));
  add(Make("padding-bottom", P::PaddingBottom, false, L, G::Length, Px(0)));
  add(Make("padding-left", P::PaddingLeft, false, L, G::Length, Px(0)));
  // Border widths cost Layout, whereas the border colours and radii further down cost Paint, as
  // they leave the box sizes alone.
  add(Make("border-top-width", P::BorderTopWidth, false, L, G::Length, Px(0)));
  add(Make("border-right-width", P::BorderRightWidth, false, L, G::Length, Px(0)));
  add(Make("border-bottom-width", P::BorderBottomWidth, false, L, G::Length, Px(0)));
  add(Make("border-left-width", P::BorderLeftWidth, false, L, G::Length, Px(0)));
  constexpr Colour none{};
  add(Make("border-top-color", P::BorderTopColor, false, C::Paint, G::Colour, Col(none)));
  add(Make("border-right-color", P::BorderRightColor, false, C::Paint, G::Colour, Col(none)));
  add(Make("border-bottom-color", P::BorderBottomColor, false, C::Paint, G::Colour, Col(none)));
  add(Make("border-left-color", P::BorderLeftColor, false, C::Paint, G::Colour, Col(none)));
  add(Make("border-top-left-radius", P::BorderTopLeftRadius, false, C::Paint, G::Length, Px(0)));
  add(Make("border-top-right-radius", P::BorderTopRightRadius, false, C::Paint, G::Length, Px(0)));
  add(Make("border-bottom-right-radius", P::BorderBottomRightRadius, false, C::Paint, G::Length, Px(0)));
  add(Make("border-bottom-left-radius", P::BorderBottomLeftRadius, false, C::Paint, G::Length, Px(0)));
  add(Make("box-sizing", P::BoxSizing, false, L, G::Keywords, Kw(K::ContentBox),
                   {K::ContentBox, K::BorderBox}));
}

// Goes on where AddBoxProperties stops, from BackgroundColor to Animation.
constexpr void AddPaintAndTextProperties(TableBuilder& add) {
  constexpr C L = C::Layout;
  add(Make("background-color", P::BackgroundColor, false, C::Paint, G::Colour, Col(Colour{})));
  // The initial value is the keyword none, not the text "none", so a reader of this property has
  // to look at the kind of the value first.
  add(Make("decorator", P::Decorator, false, C::Paint, G::Text, Kw(K::None), {K::None}));
  add(Make("color", P::Color, true, C::Paint, G::Colour, Col(Colour{255, 255, 255, 255})));
  // Composite is the lowest cost above None: a new opacity asks for neither painting nor layout to
  // be redone.
  add(Make("opacity", P::Opacity, false, C::Composite, G::Number, Num(1)));
  add(Make("visibility", P::Visibility, true, C::Paint, G::Keywords, Kw(K::Visible),
                   {K::Visible, K::Hidden}));
  add(Make("font-family", P::FontFamily, true, L, G::Text, Txt("")));
  add(Make("font-size", P::FontSize, true, L, G::Length, Px(12)));
  add(Make("font-weight", P::FontWeight, true, L, G::Number, Kw(K::Normal), {K::Normal, K::Bold}));
  add(Make("font-style", P::FontStyle, true, L, G::Keywords, Kw(K::Normal), {K::Normal, K::Italic}));
  // The 1.2 is a multiple of the font size: with the initial font size of 12px a line is 14.4px
  // high. It is held as a number and not as a length, so it can be applied to whatever font size
  // the element has.
  add(Make("line-height", P::LineHeight, true, L, G::LineHeight, Num(1.2f), {K::Normal}));
  add(Make("letter-spacing", P::LetterSpacing, true, L, G::Length, Px(0), {K::Normal}));
  add(Make("text-align", P::TextAlign, true, C::Layout, G::Keywords, Kw(K::Left),
                   {K::Left, K::Right, K::Center, K::Justify}));
  add(Make("text-transform", P::TextTransform, true, L, G::Keywords, Kw(K::None),
                   {K::None, K::Uppercase, K::Lowercase, K::Capitalize}));
  // Unlike text-transform and white-space around it, this one is not inherited, and it costs only
  // Paint.
  add(Make("text-decoration", P::TextDecoration, false, C::Paint, G::Keywords, Kw(K::None),
                   {K::None, K::Underline, K::LineThrough, K::Overline}));
  add(Make("white-space", P::WhiteSpace, true, L, G::Keywords, Kw(K::Normal),
                   {K::Normal, K::Nowrap, K::Pre, K::PreLine, K::PreWrap}));
  // Where a word too long for its line may be broken; word-break: break-word is the older
  // spelling of overflow-wrap: anywhere.
  add(Make("overflow-wrap", P::OverflowWrap, true, L, G::Keywords, Kw(K::Normal),
                   {K::Normal, K::BreakWord, K::Anywhere}));
  add(Make("word-break", P::WordBreak, true, L, G::Keywords, Kw(K::Normal), {K::Normal, K::BreakWord}));
  // Shared, so that both axes accept the same four keywords.
  const std::initializer_list<Keyword> overflow = {K::Visible, K::Hidden, K::Auto, K::Scroll};
  add(Make("overflow-x", P::OverflowX, false, L, G::Keywords, Kw(K::Visible), overflow));
  add(Make("overflow-y", P::OverflowY, false, L, G::Keywords, Kw(K::Visible), overflow));
  // The initial value is the keyword auto, which stays distinct from the number 0.
  add(Make("z-index", P::ZIndex, false, C::Paint, G::Number, Kw(K::Auto), {K::Auto}));
  // Inherited, so none on a container also reaches its descendants until one of them sets auto.
  add(Make("pointer-events", P::PointerEvents, true, C::Paint, G::Keywords, Kw(K::Auto),
                   {K::Auto, K::None}));
  add(Make("cursor", P::Cursor, true, C::Paint, G::Text, Txt("")));
  // auto puts an element in the Tab order (as tabindex="0" does) from the style sheet.
  add(Make("tab-index", P::TabIndex, false, C::Paint, G::Keywords, Kw(K::None), {K::None, K::Auto}));
  add(Make("transform", P::Transform, false, C::Composite, G::Text, Kw(K::None), {K::None}));
  // No keyword is listed, so the initial value is text, written as it would be in a sheet.
  add(Make("transform-origin", P::TransformOrigin, false, C::Composite, G::Text,
                   Txt("50% 50%")));
  add(Make("transition", P::Transition, false, C::Paint, G::Text, Kw(K::None), {K::None}));
  add(Make("animation", P::Animation, false, C::Paint, G::Text, Kw(K::None), {K::None}));
}

// The third run of entries, FlexDirection to ColumnGap.
constexpr void AddFlexProperties(TableBuilder& add) {
  constexpr C L = C::Layout;
  add(Make("flex-direction", P::FlexDirection, false, L, G::Keywords, Kw(K::Row),
                   {K::Row, K::RowReverse, K::Column, K::ColumnReverse}));
  add(Make("flex-wrap", P::FlexWrap, false, L, G::Keywords, Kw(K::Nowrap),
                   {K::Nowrap, K::Wrap, K::WrapReverse}));
  add(Make("justify-content", P::JustifyContent, false, L, G::Keywords, Kw(K::FlexStart),
                   {K::FlexStart, K::FlexEnd, K::Center, K::SpaceBetween, K::SpaceAround, K::SpaceEvenly}));
  add(Make("align-items", P::AlignItems, false, L, G::Keywords, Kw(K::Stretch),
                   {K::FlexStart, K::FlexEnd, K::Center, K::Stretch, K::Baseline}));
  // The keywords of align-items plus auto, which is the initial value here.
  add(Make("align-self", P::AlignSelf, false, L, G::Keywords, Kw(K::Auto),
                   {K::Auto, K::FlexStart, K::FlexEnd, K::Center, K::Stretch, K::Baseline}));
  add(Make("align-content", P::AlignContent, false, L, G::Keywords, Kw(K::Stretch),
                   {K::FlexStart, K::FlexEnd, K::Center, K::SpaceBetween, K::SpaceAround, K::SpaceEvenly,
                    K::Stretch}));
  // With grow 0 and shrink 1, items do not take up spare room by default but may become smaller
  // when there is too little.
  add(Make("flex-grow", P::FlexGrow, false, L, G::Number, Num(0)));
  add(Make("flex-shrink", P::FlexShrink, false, L, G::Number, Num(1)));
  add(Make("flex-basis", P::FlexBasis, false, L, G::Length, Kw(K::Auto), {K::Auto}));
  add(Make("row-gap", P::RowGap, false, L, G::Length, Px(0), {K::Normal}));
  add(Make("column-gap", P::ColumnGap, false, L, G::Length, Px(0), {K::Normal}));
}

// The vertical scrollbar of a scrolling element: its width (drawn over the right edge of the
// padding box, taking no layout space; "none" hides it) and the colours of its bar and track.
// The colours inherit, so a list's rule reaches the scrolling element inside it.
constexpr void AddScrollbarProperties(TableBuilder& add) {
  // Costs Paint although it is a length, because the bar takes no layout space.
  add(Make("scrollbar-width", P::ScrollbarWidth, false, C::Paint, G::Length, Kw(K::Auto), {K::Auto, K::None}));
  add(Make("scrollbar-thumb-color", P::ScrollbarThumbColor, true, C::Paint, G::Colour,
                   Col(Colour{255, 255, 255, 64})));
  add(Make("scrollbar-track-color", P::ScrollbarTrackColor, true, C::Paint, G::Colour, Col(Colour{})));
}

// The four calls have to follow the order of PropertyId, as each goes on in the slot where the
// last one stopped.
constexpr std::array<PropertyInfo, kPropertyCount> Build() {
  TableBuilder add;
  AddBoxProperties(add);
  AddPaintAndTextProperties(add);
  AddFlexProperties(add);
  AddScrollbarProperties(add);
  // Done after the entries are in, since adding an entry overwrites its whole slot, stacking
  // included. The slots are found by id, so this counts on the table being in id order. Opacity
  // and transform keep their Composite cost and are still marked as able to change the paint
  // order.
  for (P id : {P::Position, P::ZIndex, P::Opacity, P::Transform}) add.table[Index(id)].stacking = true;
  return add.table;
}

// Guards the add order at compile time. If the entries for width and height changed places, slot 6
// would hold the id Height, which is 7, and the assertion below would stop the build.
constexpr bool InIdOrder(const std::array<PropertyInfo, kPropertyCount>& table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    // The name test matters for slot 0: a default entry has id 0, which is Display, so the id
    // alone would pass there.
    if (Index(table[i].id) != i || table[i].name.empty()) return false;
  }
  return true;
}

}  // namespace property_table_detail

// Built at compile time, so a lookup is an index into constant data.
inline constexpr std::array<PropertyInfo, kPropertyCount> kPropertyTable = property_table_detail::Build();
static_assert(property_table_detail::InIdOrder(kPropertyTable), "every property once, in PropertyId order");

// The reference is to constant data that lasts for the whole program. The id is not range-checked,
// so PropertyId::Count must not be passed.
constexpr const PropertyInfo& GetPropertyInfo(PropertyId id) { return kPropertyTable[Index(id)]; }
// The whole table, indexed by Index(id); for loops over every property.
constexpr const PropertyInfo* PropertyTable() { return kPropertyTable.data(); }
// A linear search, with nullopt for an unknown name. Shorthands such as margin have no entry in
// the table, so they give nullopt too.
std::optional<PropertyId> FindProperty(std::string_view name);

// Gives "?" for a keyword that has no entry in the name list.
std::string_view KeywordName(Keyword keyword);
// Searches the keywords of all properties at once; whether a given property accepts the one found
// is told by PropertyInfo::keywords.
std::optional<Keyword> FindKeyword(std::string_view name);

}  // namespace qlm::rml
