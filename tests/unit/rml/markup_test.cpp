/*
 * Reads RML text, checks the tree that comes out, and checks that broken input still gives a
 * usable tree. ParseMarkup returns the tree in root beside a list of problems, and the tests look
 * at both: well-formed input has to leave the list empty, damaged input must not. ParseRml is
 * called for what it logs, with the captured lines as the result. Shape reduces a tree to a short
 * string, so that many malformed inputs can share one table.
 */
#include <gtest/gtest.h>

#include <string>

#include "rml/markup/entities.h"
#include "rml/markup/markup_parser.h"
#include "unit/rml/rml_test_support.h"

namespace qlm::rml {
namespace {

// The expected text is UTF-8: 215 is U+00D7, which takes the two bytes C3 97. The decimal 8211 and
// the hexadecimal 2013 are the same number and must give the same bytes. A number outside the
// valid characters becomes U+FFFD (EF BF BD), but zero stays as written, and so does a name
// without its semicolon.
TEST(RmlEntities, DecodesNumericAndNamedReferences) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"&#215;", "\xC3\x97"},
      {"&#8211;", "\xE2\x80\x93"},
      {"&#x2013;", "\xE2\x80\x93"},
      {"&#9881;", "\xE2\x9A\x99"},
      {"&quot;a&quot; &amp; b", "\"a\" & b"},
      {"&lt;b&gt;", "<b>"},
      {"&#8249; back", "\xE2\x80\xB9 back"},
      {"Connecting&hellip;", "Connecting\xE2\x80\xA6"},
      // Unknown or malformed references stay as written.
      {"&bogus; &#; &#xZZ; & alone", "&bogus; &#; &#xZZ; & alone"},
      {"&#0;", "&#0;"},
      {"&#1114112;", "\xEF\xBF\xBD"},  // past U+10FFFF
      {"&#xD800;", "\xEF\xBF\xBD"},    // a surrogate
      {"&amp", "&amp"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeEntities(c.in), c.out) << c.in;
}

TEST(RmlMarkup, BuildsElementsAttributesAndText) {
  const MarkupResult r = ParseMarkup(
      "<rml><body class='video'><div id=\"a\" drag=\"1\" page=home>x &amp; y<br>"
      "<img src='a.png'/><!-- gone --><span>t</span></div></body></rml>");
  EXPECT_TRUE(r.problems.empty());
  const MarkupNode* div = r.root.Find("div", true);
  ASSERT_NE(div, nullptr);
  ASSERT_NE(div->Attribute("id"), nullptr);
  EXPECT_EQ(*div->Attribute("id"), "a");
  EXPECT_EQ(*div->Attribute("drag"), "1");
  EXPECT_EQ(*div->Attribute("page"), "home");
  ASSERT_EQ(div->children.size(), 4u);  // text, br, img, span: the comment leaves nothing
  EXPECT_EQ(div->children[0].text, "x & y");
  EXPECT_EQ(div->children[1].tag, "br");
  EXPECT_EQ(div->children[2].tag, "img");
  // An img or br takes no content, so what follows must become its sibling in div rather than its
  // child.
  EXPECT_TRUE(div->children[2].children.empty());
  EXPECT_EQ(div->children[3].tag, "span");
  EXPECT_EQ(*r.root.Find("body", true)->Attribute("class"), "video");
}

TEST(RmlMarkup, KeepsStyleBlocksVerbatim) {
  const MarkupResult r = ParseMarkup("<head><style>a > b { color: red; } /* <div> */</style></head>");
  const MarkupNode* style = r.root.Find("style", true);
  ASSERT_NE(style, nullptr);
  // One text child means that neither the '>' nor the tag inside the CSS comment was read as
  // markup.
  ASSERT_EQ(style->children.size(), 1u);
  EXPECT_EQ(style->children[0].text, "a > b { color: red; } /* <div> */");
  EXPECT_TRUE(r.problems.empty());
}

// The outline of a tree, e.g. "div(span(#),p)", for comparing shapes.
std::string Shape(const MarkupNode& node) {
  // The node passed in is not named, so a call with root outlines just the parsed content, and an
  // empty tree gives "".
  std::string out;
  for (const MarkupNode& child : node.children) {
    if (!out.empty()) out += ',';
    out += child.IsText() ? "#" : child.tag;
    if (!child.children.empty()) out += "(" + Shape(child) + ")";
  }
  return out;
}

TEST(RmlMarkup, RecoversFromMalformedMarkup) {
  const struct {
    const char* in;
    const char* shape;
  } cases[] = {
      {"<div><span>a</div><p>b</p>", "div(span(#)),p(#)"},  // unclosed span ends with its parent
      {"<div>a</span>b</div>", "div(#)"},                    // stray closing tag dropped
      {"<div><p>x", "div(p(#))"},                            // unclosed at the end
      {"a < b", "#"},                                        // a lone '<' is text
      {"<div class='x", "div"},                              // attribute never closed
      {"<div", "div"},                                       // tag never finished
      {"<!-- never closed <div>", ""},
      {"</div></div>", ""},
      {"<div a=1 a=2>", "div"},
  };
  for (const auto& c : cases) {
    const MarkupResult r = ParseMarkup(c.in);
    EXPECT_EQ(Shape(r.root), c.shape) << c.in;
    // A repair has to be reported even where the resulting tree is empty.
    EXPECT_FALSE(r.problems.empty()) << c.in;
  }
  EXPECT_EQ(ParseMarkup("a < b").root.children[0].text, "a < b");
}

TEST(RmlMarkup, MalformedTextLogsOneWarning) {
  test::LogCapture log;
  // An unclosed span, a stray closing p and an unfinished b tag together must log a single line.
  ParseRml("<div><span></div></p><b", "broken.rml");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].level, LogLevel::Warning);
  EXPECT_NE(log.lines[0].text.find("broken.rml"), std::string::npos);
  log.lines.clear();
  ParseRml("<div><span>fine</span></div>", "good.rml");
  EXPECT_TRUE(log.lines.empty());
}

TEST(RmlMarkup, FlattensNestingPastTheLimit) {
  std::string deep;
  for (int i = 0; i < 10 * kMaxMarkupDepth; ++i) deep += "<div>";
  deep += "x";
  const MarkupResult r = ParseMarkup(deep);
  int depth = 0;
  const MarkupNode* node = &r.root;
  // Follows the last child at each level and stops at text. The root is not counted, so depth is
  // the number of nested divs.
  while (!node->children.empty() && !node->children.back().IsText()) {
    node = &node->children.back();
    ++depth;
  }
  EXPECT_EQ(depth, kMaxMarkupDepth);
  // Text past the limit is kept, inside the deepest element allowed.
  EXPECT_EQ(node->children.back().text, "x");
  EXPECT_FALSE(r.problems.empty());
}

}  // namespace
}  // namespace qlm::rml
