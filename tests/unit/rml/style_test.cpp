/*
 * Checks the style engine from the bottom up: colour text, the property table, declarations,
 * selectors, whole sheets, and finally the cascade on a loaded document. Parser tests are mostly
 * tables of input and expected result, where adding a case means adding a row. Cascade tests load
 * a document through the shared test context, change one input, update the context and read
 * computed values. The update matters: changes to classes, attributes, sheets or the pixel ratio
 * are checked after it has run. Captured log lines show that skipped input is reported.
 */
#include <gtest/gtest.h>

#include <string>

#include "rml/style/colour.h"
#include "rml/style/complex_values.h"
#include "rml/style/computed_style.h"
#include "rml/style/declaration.h"
#include "rml/style/property_table.h"
#include "rml/style/style_sheet.h"
#include "unit/rml/rml_test_support.h"

namespace qlm::rml {
namespace {

using P = PropertyId;

// Covers how digits and channels scale to bytes. A short hex digit is doubled, so the 8 in #0008
// gives 0x88. An alpha of 0.5 becomes 127.5 and rounds to 128, while an alpha of 200 is already a
// byte and stays. Names match in any case, as "White" shows.
TEST(RmlColour, ParsesTheWrittenForms) {
  const struct {
    const char* text;
    bool ok;
    // Read only for rows with ok set; the rejected rows leave it at its default.
    Colour colour;
  } cases[] = {
      {"#e0663a", true, {0xe0, 0x66, 0x3a, 255}},
      {"#fff", true, {255, 255, 255, 255}},
      {"#09090ba6", true, {9, 9, 11, 0xa6}},
      {"#0008", true, {0, 0, 0, 0x88}},
      {"rgb(1, 2, 3)", true, {1, 2, 3, 255}},
      {"rgba(255,0,0,0.5)", true, {255, 0, 0, 128}},
      {"rgba(11, 11, 14, 200)", true, {11, 11, 14, 200}},
      {"rgb(100%, 0%, 0%)", true, {255, 0, 0, 255}},
      // Form feed is white space in style text, after a channel as before it.
      {"\frgb(1 \f, 2\f,3 )\n", true, {1, 2, 3, 255}},
      {"transparent", true, {0, 0, 0, 0}},
      {"White", true, {255, 255, 255, 255}},
      {"#12345", false, {}},
      {"#ggg", false, {}},
      {"rgb(1,2)", false, {}},
      {"rgb(1,2,3,4,5)", false, {}},
      {"rgb(a,b,c)", false, {}},
      {"blurple", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    const std::optional<Colour> parsed = ParseColour(c.text);
    // Fatal on purpose: the value is dereferenced below, which needs the optional to be filled.
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*parsed, c.colour) << c.text;
    }
  }
}

TEST(RmlPropertyTable, IsCompleteAndSaysWhatIsInheritedAndWhatAChangeCosts) {
  for (std::size_t i = 0; i < kPropertyCount; ++i) {
    const PropertyInfo& info = GetPropertyInfo(static_cast<PropertyId>(i));
    // The table is indexed by the enum value, so entries must stand in enum order. The lookup by
    // name must then lead back to the same id, which also catches two entries sharing a name.
    EXPECT_EQ(Index(info.id), i) << info.name;
    ASSERT_EQ(FindProperty(info.name), info.id) << info.name;
  }
  // A sample showing that inheritance and cost are independent: color and font-size are both
  // inherited, yet one needs a repaint and the other a new layout. Opacity and transform need
  // neither, just compositing.
  const struct {
    PropertyId id;
    bool inherited;
    ChangeCost cost;
  } cases[] = {
      {P::Color, true, ChangeCost::Paint},          {P::FontSize, true, ChangeCost::Layout},
      {P::Width, false, ChangeCost::Layout},        {P::BackgroundColor, false, ChangeCost::Paint},
      {P::Opacity, false, ChangeCost::Composite},   {P::Transform, false, ChangeCost::Composite},
      {P::PointerEvents, true, ChangeCost::Paint},  {P::Visibility, true, ChangeCost::Paint},
      {P::Decorator, false, ChangeCost::Paint},     {P::Display, false, ChangeCost::Layout},
      {P::WhiteSpace, true, ChangeCost::Layout},    {P::ZIndex, false, ChangeCost::Paint},
  };
  for (const auto& c : cases) {
    const PropertyInfo& info = GetPropertyInfo(c.id);
    EXPECT_EQ(info.inherited, c.inherited) << info.name;
    EXPECT_EQ(info.cost, c.cost) << info.name;
  }
  EXPECT_FALSE(FindProperty("margin"));  // a shorthand, not a table entry
}

// The declarations as "name=value" lines, for comparing expansions.
std::string Describe(const std::vector<Declaration>& ds) {
  std::string out;
  for (const Declaration& d : ds) {
    out += std::string(GetPropertyInfo(d.id).name) + "=";
    // The form of the output shows the kind of the value as well: keywords are bare, text is
    // quoted and colours are written as rgba with four byte channels. A value parsed as the wrong
    // kind therefore fails the comparison.
    switch (d.value.kind) {
      case ValueKind::Keyword:
        out += std::string(KeywordName(d.value.keyword));
        break;
      case ValueKind::Length: {
        // Indexed by the numeric value of Unit, so the order here must follow that enum. The empty
        // last entry is for plain numbers such as a line-height factor.
        const char* units[] = {"px", "dp", "%", "em", ""};
        // to_string writes six decimals. Trimming turns 1.400000 into 1.4, and 150.000000 into
        // "150." and then 150. The decimal point stops the trim, so the zero in 150 survives.
        std::string number = std::to_string(d.value.length.value);
        number.erase(number.find_last_not_of('0') + 1);
        if (number.back() == '.') number.pop_back();
        out += number + units[static_cast<int>(d.value.length.unit)];
        break;
      }
      case ValueKind::Colour:
        out += "rgba(" + std::to_string(d.value.colour.r) + "," + std::to_string(d.value.colour.g) + "," +
               std::to_string(d.value.colour.b) + "," + std::to_string(d.value.colour.a) + ")";
        break;
      case ValueKind::Text:
        out += "'" + d.value.Text() + "'";
        break;
      case ValueKind::Transform:
        out += TransformText(d.value.Ops());
        break;
    }
    out += ";";
  }
  return out;
}

TEST(RmlDeclarations, ExpandShorthandsIntoLonghands) {
  // Missing box values are copied from the opposite side: "1px 2px 3px" gives left the 2px of
  // right. Border accepts the word solid but no longhand comes from it. A bare number is pixels
  // for width, so 12 becomes 12px, but stays a factor for line-height. Property names match in any
  // case.
  const struct {
    const char* name;
    const char* value;
    const char* expected;
  } cases[] = {
      {"margin", "1px 2dp", "margin-top=1px;margin-right=2dp;margin-bottom=1px;margin-left=2dp;"},
      {"padding", "1px 2px 3px", "padding-top=1px;padding-right=2px;padding-bottom=3px;padding-left=2px;"},
      {"margin", "0 auto", "margin-top=0px;margin-right=auto;margin-bottom=0px;margin-left=auto;"},
      {"border", "1px solid #2a2620",
       "border-top-width=1px;border-right-width=1px;border-bottom-width=1px;border-left-width=1px;"
       "border-top-color=rgba(42,38,32,255);border-right-color=rgba(42,38,32,255);"
       "border-bottom-color=rgba(42,38,32,255);border-left-color=rgba(42,38,32,255);"},
      {"border-bottom", "2px #fff", "border-bottom-width=2px;border-bottom-color=rgba(255,255,255,255);"},
      {"border-radius", "4px",
       "border-top-left-radius=4px;border-top-right-radius=4px;border-bottom-right-radius=4px;"
       "border-bottom-left-radius=4px;"},
      {"flex", "1", "flex-grow=1;flex-shrink=1;flex-basis=0%;"},
      {"flex", "0 0 120px", "flex-grow=0;flex-shrink=0;flex-basis=120px;"},
      {"flex", "none", "flex-grow=0;flex-shrink=0;flex-basis=auto;"},
      {"flex-flow", "column wrap", "flex-direction=column;flex-wrap=wrap;"},
      {"gap", "4px 8px", "row-gap=4px;column-gap=8px;"},
      {"overflow", "hidden auto", "overflow-x=hidden;overflow-y=auto;"},
      {"overflow", "auto", "overflow-x=auto;overflow-y=auto;"},
      {"background", "#09090b", "background-color=rgba(9,9,11,255);"},
      {"width", "50%", "width=50%;"},
      {"width", "12", "width=12px;"},
      {"line-height", "1.4", "line-height=1.4;"},
      {"font-weight", "bold", "font-weight=bold;"},
      {"FONT-SIZE", "1.5em", "font-size=1.5em;"},
      {"decorator", "image(../assets/brand/logo.png contain)", "decorator='image(../assets/brand/logo.png contain)';"},
      {"z-index", "150", "z-index=150;"},
  };
  for (const auto& c : cases) {
    std::vector<Declaration> out;
    std::string error;
    ASSERT_TRUE(ParseDeclaration(c.name, c.value, out, error)) << c.name << ": " << error;
    // Compares one string, so the order of the longhands counts as well as their values.
    EXPECT_EQ(Describe(out), c.expected) << c.name << ": " << c.value;
  }
}

TEST(RmlDeclarations, RejectsUnknownPropertiesAndValues) {
  // "inf", "nanpx" and "0x10" start with text that the C library's number parsing accepts, so they
  // check that the style parser is stricter. Other rows have too many values, none at all, or a
  // unit the property does not take.
  const struct {
    const char* name;
    const char* value;
  } cases[] = {
      {"colour", "red"},     {"display", "grid"},   {"width", "10furlongs"}, {"width", "inf"},
      {"width", "nanpx"},    {"width", "0x10"},     {"opacity", "50%"},      {"margin", "1px 2px 3px 4px 5px"},
      {"color", "#12"},      {"flex", "a b"},       {"gap", ""},             {"border", "1px 2px 3px 4px"},
  };
  for (const auto& c : cases) {
    std::vector<Declaration> out;
    std::string error;
    EXPECT_FALSE(ParseDeclaration(c.name, c.value, out, error)) << c.name << ": " << c.value;
    // A failed shorthand must leave nothing behind, not even longhands for the values that could
    // be read.
    EXPECT_TRUE(out.empty()) << c.name;
    EXPECT_FALSE(error.empty());
  }
}

TEST(RmlDeclarations, IgnoredDeclarationsLogOneLineEachAndTheRestApply) {
  test::LogCapture log;
  // Two declarations survive. The three warnings come from the unknown property, the bad display
  // value and the word without a colon; the empty piece between two semicolons is skipped without
  // one.
  const std::vector<Declaration> ds =
      ParseDeclarationList("color: red; frobnicate: 3; width: 10px; display: grid; ; nonsense", "t.rcss");
  EXPECT_EQ(Describe(ds), "color=rgba(255,0,0,255);width=10px;");
  EXPECT_EQ(log.Count(LogLevel::Warning), 3);
}

TEST(RmlSelectors, SpecificityOrdersIdsClassesAndTags) {
  // Specificity packs three counts into one number that compares directly: ids from bit 16,
  // classes from bit 8, tags in the low byte. Attributes and pseudo-classes count as classes. In
  // "div > p.x:active" the two tags plus .x and :active give 0x000202.
  const struct {
    const char* selector;
    std::uint32_t specificity;
  } cases[] = {
      {"div", 0x000001},        {".pf", 0x000100},          {"#ribbon", 0x010000},
      {"body.video", 0x000101}, {".pf.wait", 0x000200},     {"#ribbon .nav a", 0x010101},
      {"a:hover", 0x000101},    {"[drag]", 0x000100},       {"div > p.x:active", 0x000202},
      {"*", 0},
  };
  for (const auto& c : cases) {
    const std::optional<Selector> s = ParseSelector(c.selector);
    ASSERT_TRUE(s) << c.selector;
    EXPECT_EQ(s->Specificity(), c.specificity) << c.selector;
  }
  // One bad part empties the whole list: "a," yields nothing although its first selector is valid.
  // Sibling combinators and pseudo-classes with arguments are refused too.
  for (const char* bad : {"", "div >", "> div", ".", "#", "a:nth-child(2)", "[drag", "a..b", "div ~ p", "a,"}) {
    EXPECT_TRUE(ParseSelectorList(bad).empty()) << bad;
  }
}

TEST(RmlSelectors, MatchAgainstTheTree) {
  test::TestContext t;
  ElementDocument* doc = t.Load("", R"(
    <div id="ribbon"><div class="nav"><a id="home" class="on" page="home">Home</a></div>
      <div id="langsel" class="langsel"><span id="deep"><a id="flag" class="flag on">de</a></span></div></div>
    <div id="rail"><div id="top" class="rl-top" drag="1"></div></div>)");
  // The pairs set the child combinator against the descendant one. The flag link sits in a span
  // inside #langsel, so "#ribbon a" finds it while "#ribbon > a" and ".langsel > a" do not.
  const struct {
    const char* selector;
    const char* id;
    bool matches;
  } cases[] = {
      {"#ribbon .nav a", "home", true},  {"#ribbon .nav a", "flag", false},  {"#ribbon > .nav > a", "home", true},
      {"#ribbon > a", "flag", false},    {"#ribbon a", "flag", true},        {"a.flag.on", "flag", true},
      {"a.flag.off", "flag", false},     {"[drag]", "top", true},            {"[page=home]", "home", true},
      {"[page=rankings]", "home", false}, {"body #rail .rl-top", "top", true}, {"a:hover", "home", false},
      {".langsel span > a", "flag", true}, {".langsel > a", "flag", false},
  };
  for (const auto& c : cases) {
    Element* e = doc->GetElementById(c.id);
    ASSERT_NE(e, nullptr) << c.id;
    // The parsed selector is dereferenced directly, so a row here needs a selector that parses.
    // Rejected ones belong in the specificity test's list.
    EXPECT_EQ(Matches(*ParseSelector(c.selector), *e), c.matches) << c.selector << " on " << c.id;
  }
  Element* home = doc->GetElementById("home");
  // Sets the state bit directly, with no pointer involved. The compound a:hover:active still fails
  // because it needs both states and only hover is on.
  home->SetPseudoClass(kPseudoHover, true);
  EXPECT_TRUE(Matches(*ParseSelector("a:hover"), *home));
  EXPECT_FALSE(Matches(*ParseSelector("a:hover:active"), *home));
}

TEST(RmlStyleSheet, ParsesRulesKeyframesAndSkipsWhatItCannotRead) {
  test::LogCapture log;
  // The input is built to upset brace matching: braces in a comment, a closing brace in a string,
  // nested blocks and a block that never ends. The div rule inside @media must disappear with its
  // block, and the rule after the bad selector must still be read.
  const StyleSheet sheet = ParseStyleSheet(R"(
    /* comment { with braces } */
    body, .page { color: #e9e4d8; }
    @keyframes pulse { from { opacity: 0.4; } 50% { opacity: 1; } to { opacity: 0.4; } }
    @media screen { div { color: red; } }
    a:nth-child(2) { color: blue; }
    .x { content: "}"; width: 5px }
    .y { width: 1px
  )",
                                             "t.rcss");
  ASSERT_EQ(sheet.Rules().size(), 4u);  // body, .page, .x and the unterminated .y
  // A selector list becomes one rule per selector, in written order, so "body, .page" fills the
  // first two places.
  EXPECT_EQ(sheet.Rules()[0].selector.Subject().tag, "body");
  EXPECT_EQ(sheet.Rules()[1].selector.Subject().classes[0], "page");
  EXPECT_EQ(sheet.Rules()[2].declarations->size(), 1u);  // content is unknown; width stays
  const KeyframesBlock* pulse = sheet.FindKeyframes("pulse");
  ASSERT_NE(pulse, nullptr);
  ASSERT_EQ(pulse->frames.size(), 3u);
  // Offsets are stored as fractions, so 50% becomes 0.5. The frames keep their written order, with
  // "to" last.
  EXPECT_FLOAT_EQ(pulse->frames[1].offsets[0], 0.5f);
  EXPECT_EQ(pulse->frames[2].declarations[0].id, P::Opacity);
  EXPECT_GE(log.Count(LogLevel::Warning), 3);  // @media, the selector, content, unclosed block
}

TEST(RmlCascade, SpecificityThenOrderThenInlineStyle) {
  test::TestContext t;
  // Several rules compete for each checked value. For #a, the width goes from 1 to 3 to 4, as both
  // .c rules outrank div and the later one wins. On #c, .d.e (two classes) beats the later .e, and
  // the order of names in the class attribute makes no difference.
  ElementDocument* doc = t.Load(R"(
      div { color: #010101; width: 1px; height: 1px; }
      #a { color: #020202; }
      .c { color: #030303; width: 3px; }
      .c { width: 4px; }
      body .c { height: 5px; }
      .d.e { color: #060606; }
      .e { color: #070707; })",
                                R"(<div id="a" class="c">x</div><div id="b" class="c" style="width: 9px"></div>
                                   <div id="c" class="e d"></div>)");
  const ComputedStyle& a = doc->GetElementById("a")->GetComputedStyle();
  EXPECT_EQ(a.ColourOf(P::Color), (Colour{2, 2, 2, 255}));  // the id beats later classes
  EXPECT_EQ(a.Get(P::Width).length.value, 4);               // equal specificity: the later rule
  EXPECT_EQ(a.Get(P::Height).length.value, 5);              // descendant adds specificity
  EXPECT_EQ(doc->GetElementById("b")->GetComputedStyle().Get(P::Width).length.value, 9);
  EXPECT_EQ(doc->GetElementById("c")->GetComputedStyle().ColourOf(P::Color), (Colour{6, 6, 6, 255}));
}

TEST(RmlCascade, AncestorStateClassesReachDescendants) {
  test::TestContext t;
  ElementDocument* doc = t.Load(R"(
      #rail { width: 1px; }
      body.hosting #rail { width: 2px; }
      body.hosting > #wrap .deep { width: 3px; }
      #wrap.x span.deep { width: 4px; })",
                                R"(<div id="rail"></div><div id="wrap"><div><span id="deep" class="deep">d</span></div></div>)");
  // Looks the element up and reads its style afresh on each call, so the same helper serves before
  // and after an update.
  const auto width = [&](const char* id) { return doc->GetElementById(id)->GetComputedStyle().Get(P::Width).length.value; };
  EXPECT_EQ(width("rail"), 1);
  EXPECT_TRUE(doc->GetElementById("deep")->GetComputedStyle().IsAuto(P::Width));
  // The document itself matches as body, so a class set on it switches the body.hosting rules.
  doc->SetClass("hosting", true);
  t.context.Update();
  EXPECT_EQ(width("rail"), 2);
  EXPECT_EQ(width("deep"), 3);
  // Both deep rules now match with equal specificity, one id, two classes and one tag each, so the
  // later one wins and the width goes from 3 to 4.
  doc->GetElementById("wrap")->SetClass("x", true);
  t.context.Update();
  EXPECT_EQ(width("deep"), 4);
  // Taking the classes off must undo their effect: the rail falls back to its plain rule, and
  // deep, which no rule matches any more, returns to auto.
  doc->SetClass("hosting", false);
  doc->GetElementById("wrap")->SetClass("x", false);
  t.context.Update();
  EXPECT_EQ(width("rail"), 1);
  EXPECT_TRUE(doc->GetElementById("deep")->GetComputedStyle().IsAuto(P::Width));
}

TEST(RmlCascade, RestylesWhenAnyInputOfAStyleChanges) {
  test::TestContext t;
  ElementDocument* doc = t.Load("#p { color: #010101; } #c { width: 10dp; } .w { width: 20px; }",
                                R"(<div id="p"><div id="c"><span id="s">t</span></div></div>)");
  Element* p = doc->GetElementById("p");
  Element* c = doc->GetElementById("c");
  const auto colourOf = [&](const char* id) { return doc->GetElementById(id)->GetComputedStyle().ColourOf(P::Color); };
  const auto width = [&] { return c->GetComputedStyle().Get(P::Width).length.value; };
  // Read back on the span, two levels down, so the change has to travel through #c, which sets no
  // colour of its own.
  p->SetProperty("color", "#020202");  // an inherited value of an ancestor
  t.context.Update();
  EXPECT_EQ(colourOf("s"), (Colour{2, 2, 2, 255}));
  t.context.SetDensityIndependentPixelRatio(2);  // a dp length
  t.context.Update();
  EXPECT_EQ(width(), 20);
  c->SetAttribute("style", "width: 5px");  // the style attribute
  t.context.Update();
  EXPECT_EQ(width(), 5);
  // An empty style attribute withdraws its declarations, so the 5px goes and the sheet decides
  // again: 10dp at a ratio of 2 is 20.
  c->SetAttribute("style", "");
  c->SetClass("w", true);  // a matching rule
  t.context.Update();
  EXPECT_EQ(width(), 20);
  doc->SetStyleSheet(ParseStyleSheet("#c { width: 7px; } #p { color: #030303; }", "new.rcss"));  // the sheet
  t.context.Update();
  EXPECT_EQ(width(), 7);
  EXPECT_EQ(colourOf("s"), (Colour{2, 2, 2, 255}));  // the inline colour of #p still wins
  // With the inline colour gone, the new sheet's #030303 shows through and reaches the span by
  // inheritance.
  p->RemoveProperty("color");
  t.context.Update();
  EXPECT_EQ(colourOf("s"), (Colour{3, 3, 3, 255}));
}

TEST(RmlCascade, InheritsOnlyInheritedPropertiesAndResolvesUnits) {
  test::TestContext t;
  // Set before loading, so the first styling already uses it and 10dp comes out as 15.
  t.context.SetDensityIndependentPixelRatio(1.5f);
  ElementDocument* doc = t.Load(R"(
      body { color: #e9e4d8; font-size: 16px; padding: 7px; pointer-events: none; }
      #outer { font-size: 1.5em; line-height: 1.25; margin-left: 2em; width: 10dp; height: 50%; })",
                                R"(<div id="outer"><span id="inner">t</span></div>)");
  const ComputedStyle& outer = doc->GetElementById("outer")->GetComputedStyle();
  const ComputedStyle& inner = doc->GetElementById("inner")->GetComputedStyle();
  EXPECT_EQ(inner.ColourOf(P::Color), (Colour{0xe9, 0xe4, 0xd8, 255}));
  EXPECT_TRUE(inner.Get(P::PointerEvents).Is(Keyword::None));
  EXPECT_EQ(outer.Get(P::PaddingTop).length.value, 0);  // not inherited
  // An em font size is relative to the parent: 1.5 times 16 is 24. The inner span inherits the
  // resolved 24, not the 1.5em, which would give 36.
  EXPECT_FLOAT_EQ(outer.FontSize(), 24);
  EXPECT_FLOAT_EQ(inner.FontSize(), 24);
  EXPECT_FLOAT_EQ(outer.Get(P::MarginLeft).length.value, 48);  // em of the element's own size
  EXPECT_FLOAT_EQ(outer.Get(P::Width).length.value, 15);       // dp at 1.5
  EXPECT_EQ(outer.Get(P::Height).length.unit, Unit::Percent);  // left for layout
  // The inner span multiplies the inherited 1.25 by its own font size of 24 to get 30.
  EXPECT_FLOAT_EQ(inner.LineHeight(), 30);                     // a factor is inherited as a factor
}

}  // namespace
}  // namespace qlm::rml
