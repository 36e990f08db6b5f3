// The scrollbar properties the launcher's lists are styled with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rml/style/declaration.h"
#include "rml/style/property_table.h"
#include "unit/rml/rml_test_support.h"

namespace qlm::rml {
namespace {

// Checks the scrollbar properties at two levels: first that single declarations parse into the
// right property ids and colours or are refused, then that a loaded document resolves them through
// inheritance and :hover.
TEST(ScrollbarStyle, DeclarationsGiveWidthAndColours) {
  struct Case {
    const char* name;
    const char* value;
    std::vector<PropertyId> ids;  // empty: the declaration is refused
  };
  // The scrollbar-color shorthand takes exactly two colours and yields thumb, then track; one
  // colour or three are refused.
  const Case cases[] = {
      {"scrollbar-width", "8dp", {PropertyId::ScrollbarWidth}},
      {"scrollbar-width", "none", {PropertyId::ScrollbarWidth}},
      {"scrollbar-width", "auto", {PropertyId::ScrollbarWidth}},
      {"scrollbar-color", "#e0663a #121215", {PropertyId::ScrollbarThumbColor, PropertyId::ScrollbarTrackColor}},
      {"scrollbar-thumb-color", "rgba(255, 255, 255, 0.2)", {PropertyId::ScrollbarThumbColor}},
      {"scrollbar-color", "#e0663a", {}},
      {"scrollbar-color", "#e0663a #121215 #000", {}},
      {"scrollbar-width", "wide", {}},
      {"scrollbar-track-color", "8px", {}},
  };
  for (const Case& c : cases) {
    std::vector<Declaration> out;
    std::string error;
    const bool ok = ParseDeclaration(c.name, c.value, out, error);
    EXPECT_EQ(ok, !c.ids.empty()) << c.name << ": " << c.value;
    std::vector<PropertyId> ids;
    for (const Declaration& d : out) ids.push_back(d.id);
    // Ids are compared only for accepted declarations, so a refused one is not required to leave
    // the output empty.
    if (ok) {
      EXPECT_EQ(ids, c.ids) << c.name << ": " << c.value;
    }
  }
  std::vector<Declaration> out;
  std::string error;
  // Fresh vectors keep the indexes below meaningful: 0 is the thumb, 1 the track. Six hex digits
  // give full alpha, 0xff.
  ASSERT_TRUE(ParseDeclaration("scrollbar-color", "#e0663a #121215", out, error));
  EXPECT_EQ(out[0].value.colour, (Colour{0xe0, 0x66, 0x3a, 0xff}));
  EXPECT_EQ(out[1].value.colour, (Colour{0x12, 0x12, 0x15, 0xff}));
}

TEST(ScrollbarStyle, ColoursInheritAndFollowHover) {
  test::TestContext t;
  ElementDocument* doc = t.Load(
      "div { display: block; } #list { height: 50px; overflow-y: auto; scrollbar-width: 8px; "
      "scrollbar-color: #333333 #111111; } #list:hover { scrollbar-color: #e0663a #111111; }",
      "<div id='list'><div id='row' style='height: 200px'>row</div></div>");
  doc->Show();
  Element* list = doc->GetElementById("list");
  Element* row = doc->GetElementById("row");
  const auto thumb = [](Element* e) { return e->GetComputedStyle().Get(PropertyId::ScrollbarThumbColor).colour; };
  EXPECT_EQ(list->GetComputedStyle().Get(PropertyId::ScrollbarWidth).length.value, 8.0f);
  EXPECT_EQ(thumb(list), (Colour{0x33, 0x33, 0x33, 0xff}));
  // The row sets no colour itself, so it must take #333333 from the list.
  EXPECT_EQ(thumb(row), thumb(list));
  // The width does not inherit: the row is no scrollbar of its own.
  EXPECT_EQ(row->GetComputedStyle().Get(PropertyId::ScrollbarWidth).keyword, Keyword::Auto);
  // The 200px row fills the 50px list, so the pointer hovers the list through its child. Update
  // must run before the style is read again.
  t.context.ProcessMouseMove(10, 10);
  t.context.Update();
  EXPECT_EQ(thumb(list), (Colour{0xe0, 0x66, 0x3a, 0xff}));
}

}  // namespace
}  // namespace qlm::rml
