/*
 * Pins down absolute positions and sizes for block, inline, positioned and flex layout. Tables of
 * small documents name one element each and the border box it must get; a loop loads every row
 * into a fresh context and reads the box straight away, since loading includes a layout in an
 * 800x600 viewport. The remaining tests look at what a single box cannot show: text fragments,
 * white space, scrolling, paint order and the number of layouts in nested flex boxes.
 */
#include <gtest/gtest.h>

#include <string>

#include "rml/dom/element_document.h"
#include "rml/layout/layout_engine.h"
#include "unit/rml/rml_test_support.h"

namespace qlm::rml {
namespace {

// Fixed metrics: each glyph is half the font size wide; with these rules a line is 10 px high
// and a glyph 5 px wide.
constexpr const char* kBase = "body { display: block; font-size: 10px; line-height: 10px; } div { display: block; } ";

// One row of the tables below. Only the element with the given id is checked; the others are there
// to push, contain or size it.
struct BoxCase {
  const char* name;
  const char* rcss;
  const char* body;
  const char* id;
  // The border box as x, y, width and height in viewport coordinates: padding and border are
  // inside it, margins are not.
  Rect expected;
  // Left out by the rows that do not use dp lengths, which then get a ratio of 1.
  float dpRatio = 1;
};

// The figures can be worked out by hand. For collapsing margins, "b" starts at 10 + max(15, 8) =
// 25 and is 800 - 3 - 3 = 794 wide. For the absolute box in a relative parent, the parent's
// padding box spans x 50 to 750 and y 50 to 170. The right edge is thus 750 - 5 = 745 and x is 745
// - 20 = 725; the bottom edge is 170 - 10 = 160 and y is 160 - 30 = 130.
const BoxCase kCases[] = {
    {"blocks stack", "#a, #b { height: 20px; }", "<div id='a'/><div id='b'/>", "b", {0, 20, 800, 20}},
    {"sibling margins collapse to the larger", "#a { height: 10px; margin-bottom: 15px; } #b { height: 5px; margin: 8px 3px; }",
     "<div id='a'/><div id='b'/>", "b", {3, 25, 794, 5}},
    {"padding and border add to content-box width",
     "#a { width: 100px; padding: 5px 10px; border: 2px solid #fff; height: 10px; }", "<div id='a'/>", "a",
     {0, 0, 124, 24}},
    {"border-box keeps the width", "#a { box-sizing: border-box; width: 100px; padding: 10px; height: 50px; }",
     "<div id='a'/>", "a", {0, 0, 100, 50}},
    {"auto margins centre", "#a { width: 200px; height: 1px; margin: 0 auto; }", "<div id='a'/>", "a",
     {300, 0, 200, 1}},
    {"min and max width", "#a { width: 50px; min-width: 80px; height: 1px; } #b { max-width: 100px; height: 1px; }",
     "<div id='a'/><div id='b'/>", "b", {0, 1, 100, 1}},
    {"percentages of the containing block", "#p { width: 400px; height: 200px; } #c { width: 25%; height: 50%; margin-left: 10%; }",
     "<div id='p'><div id='c'/></div>", "c", {40, 0, 100, 100}},
    {"percentage height of an auto-height parent is auto", "#c { height: 50%; }", "<div id='p'><div id='c'>x</div></div>",
     "c", {0, 0, 800, 10}},
    {"dp at ratio 1.5", "#a { width: 100dp; height: 10dp; margin-top: 2dp; }", "<div id='a'/>", "a", {0, 3, 150, 15}, 1.5f},
    {"em lengths", "#a { font-size: 20px; width: 5em; height: 1em; }", "<div id='a'/>", "a", {0, 0, 100, 20}},
    {"display none leaves no space", "#a { height: 10px; } #n { display: none; height: 50px; }",
     "<div id='n'/><div id='a'/>", "a", {0, 0, 800, 10}},
    {"text wraps at the width", "#w { width: 100px; }", "<div id='w'><span id='t'>hello world this wraps</span></div>",
     "w", {0, 0, 100, 20}},
    {"nowrap keeps one line", "#w { width: 100px; white-space: nowrap; }",
     "<div id='w'>hello world this wraps</div>", "w", {0, 0, 100, 10}},
    {"inline span box covers its words", "#w { width: 400px; }", "<div id='w'>ab <span id='s'>cd ef</span> gh</div>", "s",
     {15, 0, 25, 10}},
    {"inline padding moves the text", "#s { padding: 0 4px; }", "<div>ab<span id='s'>cd</span>ef</div>", "s",
     {10, 0, 18, 10}},
    {"text-align centre", "#w { width: 100px; text-align: center; }", "<div id='w'><span id='s'>abcd</span></div>", "s",
     {40, 0, 20, 10}},
    {"text-align right", "#w { width: 100px; text-align: right; }", "<div id='w'><span id='s'>abcd</span></div>", "s",
     {80, 0, 20, 10}},
    {"inline-block shrinks to its text", "#i { display: inline-block; padding: 2px; }",
     "<div>ab <span id='i'>cdef</span></div>", "i", {15, 0, 24, 14}},
    {"inline-block wraps as a whole", "#w { width: 60px; } #i { display: inline-block; width: 30px; height: 10px; }",
     "<div id='w'>abcdef <span id='i'></span></div>", "i", {0, 10, 30, 10}},
    {"letter-spacing widens words", "#s { letter-spacing: 1px; }", "<div><span id='s'>abc</span></div>", "s",
     {0, 0, 18, 10}},
    {"text-transform does not change fixed widths", "#s { text-transform: uppercase; }",
     "<div><span id='s'>abc</span></div>", "s", {0, 0, 15, 10}},
    {"taller line-height grows the line", "#w { line-height: 24px; }", "<div id='w'>ab</div>", "w", {0, 0, 800, 24}},
    {"relative offset moves only the box", "#a { height: 10px; position: relative; left: 5px; top: -3px; } #b { height: 10px; }",
     "<div id='a'/><div id='b'/>", "b", {0, 10, 800, 10}},
    {"relative offset", "#a { height: 10px; position: relative; left: 5px; top: -3px; }", "<div id='a'/>", "a",
     {5, -3, 800, 10}},
    {"absolute inside a relative parent",
     "#p { position: relative; margin: 50px; height: 100px; padding: 10px; } #c { position: absolute; right: 5px; bottom: 10px; width: 20px; height: 30px; }",
     "<div id='p'><div id='c'/></div>", "c", {725, 130, 20, 30}},  // the padding box is the containing block
    {"absolute stretched between offsets", "#p { position: relative; width: 300px; height: 200px; } #c { position: absolute; left: 10px; right: 20px; top: 5px; bottom: 5px; }",
     "<div id='p'><div id='c'/></div>", "c", {10, 5, 270, 190}},
    {"absolute with auto width shrinks to fit", "#p { position: relative; height: 50px; } #c { position: absolute; top: 0; left: 0; }",
     "<div id='p'><div id='c'>abc</div></div>", "c", {0, 0, 15, 10}},
    {"absolute without a positioned ancestor uses the viewport", "#c { position: absolute; right: 0; bottom: 0; width: 10px; height: 10px; }",
     "<div style='margin: 40px'><div id='c'/></div>", "c", {790, 590, 10, 10}},
    {"fixed ignores positioned ancestors", "#p { position: relative; margin: 40px; } #c { position: fixed; left: 1px; top: 2px; width: 3px; height: 4px; }",
     "<div id='p'><div id='c'/></div>", "c", {1, 2, 3, 4}},
    {"absolute keeps its static position", "#a { height: 25px; } #c { position: absolute; width: 5px; height: 5px; }",
     "<div id='a'/><div id='c'/>", "c", {0, 25, 5, 5}},
    {"overflow does not change the box", "#s { height: 50px; overflow-y: auto; } #s div { height: 40px; }",
     "<div id='s'><div/><div/><div/></div>", "s", {0, 0, 800, 50}},
};

TEST(RmlLayout, PlacesBoxesAsCssDoes) {
  for (const BoxCase& c : kCases) {
    // A new context for each row, so no document, style or pixel ratio carries over to the next.
    test::TestContext t;
    // Must precede the load, which already resolves dp lengths and lays out. At 1.5, a width of
    // 100dp becomes 150 px and a top margin of 2dp becomes 3 px.
    t.context.SetDensityIndependentPixelRatio(c.dpRatio);
    ElementDocument* doc = t.Load(std::string(kBase) + c.rcss, c.body);
    const Element* e = doc->GetElementById(c.id);
    // Fatal because the pointer is used right after. A misspelt id in one row therefore ends the
    // test, and the rows after it do not run.
    ASSERT_NE(e, nullptr) << c.name;
    const Rect r = e->GetBox().border;
    // Keeps a row from passing on the numbers alone when the element has no box at all.
    EXPECT_TRUE(e->GetBox().generated) << c.name;
    // Nearly exact comparison is possible because the expected values in this table are whole
    // numbers.
    EXPECT_FLOAT_EQ(r.x, c.expected.x) << c.name;
    EXPECT_FLOAT_EQ(r.y, c.expected.y) << c.name;
    EXPECT_FLOAT_EQ(r.width, c.expected.width) << c.name;
    EXPECT_FLOAT_EQ(r.height, c.expected.height) << c.name;
  }
}

// Shrinking is weighted by factor times base size. Two 150 px items in 200 px are 100 px too wide;
// with factors 1 and 2 the weights are 150 and 300, so "b" gives up 66.67 px and keeps 83.33. With
// a min-width of 120 it cannot go down to its equal share of 100, and "a" takes the rest, ending
// at 80. In the wrapped column, two 30 px columns leave 140 px of the 200 free; each gets 70 of
// it, so the second starts at 30 + 70 = 100.
const BoxCase kFlexCases[] = {
    {"row: grow shares the free space", ".f { display: flex; width: 300px; } #a { width: 50px; } #b { flex-grow: 1; width: 50px; } #c { flex-grow: 2; width: 50px; }",
     "<div class='f'><div id='a'/><div id='b'/><div id='c'/></div>", "c", {150, 0, 150, 0}},
    {"row: gap between items", ".f { display: flex; gap: 10px; width: 320px; } .f div { flex: 1; }",
     "<div class='f'><div/><div id='b'/><div/></div>", "b", {110, 0, 100, 0}},
    {"row: shrink by shrink times basis", ".f { display: flex; width: 200px; } #a { width: 150px; } #b { width: 150px; flex-shrink: 2; }",
     "<div class='f'><div id='a'/><div id='b'/></div>", "b", {116.666667f, 0, 83.333333f, 0}},
    {"row: shrink respects min-width", ".f { display: flex; width: 200px; } #a { width: 150px; } #b { width: 150px; min-width: 120px; }",
     "<div class='f'><div id='a'/><div id='b'/></div>", "b", {80, 0, 120, 0}},
    {"row: grow respects max-width", ".f { display: flex; width: 300px; } .f div { flex: 1; } #a { max-width: 50px; }",
     "<div class='f'><div id='a'/><div id='b'/></div>", "b", {50, 0, 250, 0}},
    {"row: justify centre", ".f { display: flex; width: 300px; justify-content: center; } .f div { width: 50px; }",
     "<div class='f'><div id='a'/><div/></div>", "a", {100, 0, 50, 0}},
    {"row: justify space-between", ".f { display: flex; width: 300px; justify-content: space-between; } .f div { width: 50px; }",
     "<div class='f'><div/><div id='b'/><div/></div>", "b", {125, 0, 50, 0}},
    {"row: justify flex-end", ".f { display: flex; width: 300px; justify-content: flex-end; } .f div { width: 50px; }",
     "<div class='f'><div id='a'/><div/></div>", "a", {200, 0, 50, 0}},
    {"row: items stretch to the line", ".f { display: flex; } #a { width: 10px; height: 40px; } #b { width: 10px; }",
     "<div class='f'><div id='a'/><div id='b'/></div>", "b", {10, 0, 10, 40}},
    {"row: align centre", ".f { display: flex; align-items: center; height: 100px; } #a { width: 10px; height: 40px; }",
     "<div class='f'><div id='a'/></div>", "a", {0, 30, 10, 40}},
    {"row: align-self flex-end", ".f { display: flex; height: 100px; } #a { width: 10px; height: 40px; align-self: flex-end; }",
     "<div class='f'><div id='a'/></div>", "a", {0, 60, 10, 40}},
    {"row: basis from content", ".f { display: flex; }", "<div class='f'><div id='a'>abcd</div><div>x</div></div>", "a",
     {0, 0, 20, 10}},
    {"row: text is an item", ".f { display: flex; justify-content: center; align-items: center; width: 100px; height: 30px; }",
     "<div class='f' id='f'>Play</div>", "f", {0, 0, 100, 30}},
    {"row: wrap to a new line", ".f { display: flex; flex-wrap: wrap; width: 100px; row-gap: 5px; } .f div { width: 40px; height: 10px; }",
     "<div class='f'><div/><div/><div id='c'/></div>", "c", {0, 15, 40, 10}},
    {"row-reverse", ".f { display: flex; flex-direction: row-reverse; width: 100px; } .f div { width: 10px; }",
     "<div class='f'><div id='a'/><div/></div>", "a", {90, 0, 10, 0}},
    {"column: items stack and stretch", ".f { display: flex; flex-direction: column; width: 200px; } .f div { height: 20px; }",
     "<div class='f'><div/><div id='b'/></div>", "b", {0, 20, 200, 20}},
    {"column: grow in a fixed height", ".f { display: flex; flex-direction: column; height: 100px; } #a { height: 20px; } #b { flex: 1; }",
     "<div class='f'><div id='a'/><div id='b'/></div>", "b", {0, 20, 800, 80}},
    {"column: wrap into columns", ".f { display: flex; flex-direction: column; flex-wrap: wrap; height: 50px; width: 200px; align-items: flex-start; } .f div { height: 20px; width: 30px; }",
     "<div class='f'><div/><div/><div id='c'/></div>", "c", {100, 0, 30, 20}},
    {"column: justify space-evenly", ".f { display: flex; flex-direction: column; height: 100px; justify-content: space-evenly; } .f div { height: 20px; }",
     "<div class='f'><div/><div id='b'/><div/></div>", "b", {0, 40, 800, 20}},
    {"margins of items", ".f { display: flex; } #a { width: 10px; margin: 3px 7px; height: 4px; }",
     "<div class='f'><div id='a'/></div>", "a", {7, 3, 10, 4}},
    {"nested flex in a shrink-to-fit box", "#o { position: absolute; left: 0; top: 0; } .f { display: flex; gap: 2px; } .f div { width: 10px; height: 5px; }",
     "<div id='o'><div class='f'><div/><div/><div/></div></div>", "o", {0, 0, 34, 5}},
};

// Works like the block test, except that a row's pixel ratio is not applied here, so dp lengths in
// the flex table would be resolved at the context's default.
TEST(RmlLayout, FlexboxAsCssDoes) {
  for (const BoxCase& c : kFlexCases) {
    test::TestContext t;
    ElementDocument* doc = t.Load(std::string(kBase) + c.rcss, c.body);
    const Element* e = doc->GetElementById(c.id);
    ASSERT_NE(e, nullptr) << c.name;
    const Rect r = e->GetBox().border;
    // A looser bound than in the block test, because shared space can come out in thirds, such as
    // 83.333333, which a float cannot hold exactly.
    EXPECT_NEAR(r.x, c.expected.x, 0.01) << c.name;
    EXPECT_NEAR(r.y, c.expected.y, 0.01) << c.name;
    EXPECT_NEAR(r.width, c.expected.width, 0.01) << c.name;
    EXPECT_NEAR(r.height, c.expected.height, 0.01) << c.name;
  }
}

TEST(RmlLayout, TextCentredInAFlexButton) {
  test::TestContext t;
  ElementDocument* doc = t.Load(std::string(kBase) +
                                    ".play { display: flex; justify-content: center; align-items: center; width: 100px; height: 30px; }",
                                "<div class='play' id='p'>Play</div>");
  // The bare text has no element around it; as the flex container's child it is laid out as an
  // item of its own, and its box is what gets centred.
  const Element* text = doc->GetElementById("p")->GetChild(0);
  ASSERT_TRUE(text->IsText());
  // Four glyphs of 5 px make 20 px, so (100 - 20) / 2 = 40 px remain on the left.
  EXPECT_FLOAT_EQ(text->GetBox().border.x, 40);
  // One line of 10 px in a height of 30 leaves 10 px above it.
  EXPECT_FLOAT_EQ(text->GetBox().border.y, 10);
  // Fatal, so that the first fragment is read only when it exists.
  ASSERT_EQ(text->GetTextFragments().size(), 1u);
  EXPECT_EQ(text->GetTextFragments()[0].text, "Play");
}

TEST(RmlLayout, WrappedLinesKeepTheirWords) {
  test::TestContext t;
  // The width holds 20 glyphs. Runs of spaces and the newline count as one space, after which
  // "hello world this" takes 16 glyphs; adding " wraps" would make 22, so the line breaks there.
  // The space at the break belongs to neither line.
  ElementDocument* doc = t.Load(std::string(kBase) + "#w { width: 100px; }",
                                "<div id='w'>hello   world\nthis wraps into lines</div>");
  const Element* text = doc->GetElementById("w")->GetChild(0);
  std::vector<std::string> lines;
  // Each wrapped line yields one fragment, which is why the fragments can be read as lines.
  for (const TextFragment& f : text->GetTextFragments()) lines.push_back(f.text);
  EXPECT_EQ(lines, (std::vector<std::string>{"hello world this", "wraps into lines"}));
  // The second line begins one line height below the first.
  EXPECT_FLOAT_EQ(text->GetTextFragments()[1].y, 10);
}

TEST(RmlLayout, WhiteSpaceModesAndLineBreaks) {
  // At 60 px a line holds 12 glyphs. In the last row "one two" is kept apart from "three", since
  // together they need 13. The same words under nowrap stay on one line of 23 glyphs and stick out
  // of the box. Spaces at the end of a line survive under pre, while pre-line keeps only the line
  // break and drops the spaces around it.
  const struct {
    const char* whiteSpace;
    const char* content;
    std::vector<std::string> lines;
  } cases[] = {
      {"normal", "a  b\n cd", {"a b cd"}},
      {"pre", "a  b\ncd  ", {"a  b", "cd  "}},
      {"pre-line", "a  b\n  cd", {"a b", "cd"}},
      {"nowrap", "one two three four five", {"one two three four five"}},
      {"normal", "one two three four five", {"one two", "three four", "five"}},
  };
  for (const auto& c : cases) {
    test::TestContext t;
    ElementDocument* doc = t.Load(std::string(kBase) + "#w { width: 60px; white-space: " + c.whiteSpace + "; }",
                                  std::string("<div id='w'>") + c.content + "</div>");
    std::vector<std::string> lines;
    // The content is plain text, so the first child is the one text node and holds every line.
    for (const TextFragment& f : doc->GetElementById("w")->GetChild(0)->GetTextFragments()) lines.push_back(f.text);
    EXPECT_EQ(lines, c.lines) << c.whiteSpace << ": " << c.content;
  }
  test::TestContext t;
  ElementDocument* doc = t.Load(kBase, "<div id='w'>first<br/>second</div>");
  // Nothing limits the width here, so the second 10 px line can only come from the break element.
  EXPECT_FLOAT_EQ(doc->GetElementById("w")->GetBox().border.height, 20);
}

TEST(RmlLayout, OverflowGivesAScrollHeightAndScrollingMovesTheContent) {
  test::TestContext t;
  ElementDocument* doc = t.Load(std::string(kBase) + "#s { height: 50px; padding: 5px; overflow-y: auto; } #s div { height: 40px; }",
                                "<div id='s'><div id='first'/><div/><div/></div>");
  Element* s = doc->GetElementById("s");
  // Three children of 40 px plus 5 px of padding above and below: 120 + 10 = 130.
  EXPECT_FLOAT_EQ(s->GetScrollHeight(), 130);
  // Setting the position does not move the boxes by itself; the update that follows does, and the
  // first child goes from y 5 to -25.
  s->SetScrollTop(30);
  t.context.Update();
  EXPECT_FLOAT_EQ(doc->GetElementById("first")->GetBox().border.y, 5 - 30);
  s->SetScrollTop(1000);  // clamped to the scroll range
  // The limit applies as soon as the position is set, without an update in between. The visible
  // part is 50 px of height plus 10 px of padding, so the last reachable position is 70.
  EXPECT_FLOAT_EQ(s->GetScrollTop(), 130 - 60);
  // Content that shrinks below the scroll position pulls it back, and the content shows there.
  s->SetInnerRML("<div id='only'/>");
  t.context.Update();
  // One 40 px child and the padding need 50 px, less than the 60 visible, so the only position
  // left is 0.
  EXPECT_FLOAT_EQ(s->GetScrollTop(), 0);
  // With the position back at 0, the child sits right below the top padding.
  EXPECT_FLOAT_EQ(doc->GetElementById("only")->GetBox().border.y, 5);
}

TEST(RmlLayout, PaintOrderFollowsStackingContexts) {
  test::TestContext t;
  // One sibling for each layer. Negative z-index comes first, then boxes in the flow, then
  // positioned boxes without a z-index, then positive values in rising order: 50, 120, 150, 200.
  // Since the markup order differs from this, painting in document order would fail. The id
  // selector puts "flow" back into normal flow, against the rule that makes the other boxes
  // absolute.
  ElementDocument* doc = t.Load(std::string(kBase) + R"(
      div { position: absolute; width: 10px; height: 10px; }
      #flow { position: static; }
      #boot { z-index: 200; } #ban { z-index: 150; } #quit { z-index: 120; } #wbtns { z-index: 50; }
      #under { z-index: -1; } #inner { z-index: 999; } #auto { })",
                                "<div id='boot'/><div id='ban'><div id='inner'/></div><div id='quit'/>"
                                "<div id='wbtns'/><div id='flow'/><div id='under'/><div id='auto'/>");
  std::vector<std::string> order;
  // The body has no id and is listed by its tag.
  for (const Element* e : doc->PaintOrder()) order.push_back(e->GetId().empty() ? e->GetTagName() : e->GetId());
  // The inner element stays inside its parent's context despite its large z-index.
  EXPECT_EQ(order, (std::vector<std::string>{"body", "under", "flow", "auto", "wbtns", "quit", "ban", "inner", "boot"}));
}

TEST(RmlLayout, NestedFlexMeasuresEachBoxABoundedNumberOfTimes) {
  std::string body;
  // Deep enough to tell growth rates apart. If every level laid out its child twice, the innermost
  // box alone would take 2 to the power of 12, or 4096 layouts, while the limit below is 10 * 12 =
  // 120.
  const int depth = 12;
  // The outermost box is a column and those inside it are rows, so the first nesting step also
  // crosses from one main axis to the other.
  for (int i = 0; i < depth; ++i) body += "<div class='f'>";
  body += "text";
  for (int i = 0; i < depth; ++i) body += "</div>";
  test::TestContext t;
  ElementDocument* doc = t.Load(std::string(kBase) + ".f { display: flex; flex-direction: column; } .f .f { flex-direction: row; }",
                                body);
  // Called directly, although loading has laid the document out before, because the count of box
  // layouts is in its return value.
  const LayoutStats stats = LayoutDocument(*doc, 800, 600, t.fonts);
  // Without the pass cache every level measures its subtree again: exponential in depth.
  EXPECT_LT(stats.boxLayouts, 10u * depth);
}

}  // namespace
}  // namespace qlm::rml
