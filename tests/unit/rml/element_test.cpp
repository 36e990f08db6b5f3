/*
 * Exercises the element tree of a document: lookups, attributes, classes, inner RML, listeners,
 * and loading with its style sheets and relative paths. A test loads markup into a context,
 * fetches elements by id and changes them; a change only marks work as pending, so Context::Update
 * must run before computed styles or boxes are read again. The document owns its elements, and the
 * tests hold plain pointers that last only as long as the element stays in the tree. Style and
 * layout counters on the document let a test tell needed work from wasted work.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "rml/api/core.h"
#include "rml/dom/element_document.h"
#include "unit/rml/rml_test_support.h"

namespace qlm::rml {
namespace {

using P = PropertyId;

// The expected numbers below rest on this sheet. The fixed 10px line height makes box heights
// exact, .page.on outranks .page so that the class alone shows a page, and no length is in dp,
// which the pixel ratio case in UpdateDoesOnlyTheWorkAChangeNeeds depends on.
constexpr const char* kSheet = R"(
  body { display: block; font-size: 10px; line-height: 10px; }
  div { display: block; }
  .page { display: none; }
  .page.on { display: block; }
  .wide { width: 200px; }
  .red { color: #ff0000; }
  .faded { opacity: 0.5; }
  #list .row { height: 10px; }
)";

// The two links stand without a blank between them, so the child count of .nav is exactly 2. Only
// page-home starts with the class "on".
constexpr const char* kBody = R"(
  <div id="ribbon"><div class="nav"><a id="home" class="on" page="home">Home</a><a page="rankings">Rankings</a></div></div>
  <div id="page-home" class="page on"><div id="list"><div class="row">a</div></div><div id="side">s</div></div>
  <div id="page-rankings" class="page"></div>)";

TEST(RmlElement, ExposesTheTreeAndItsAttributes) {
  test::TestContext t;
  ElementDocument* doc = t.Load(kSheet, kBody);
  Element* home = doc->GetElementById("home");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(home->GetTagName(), "a");
  EXPECT_EQ(home->GetAttribute("page", "none"), "home");
  EXPECT_EQ(home->GetAttribute("missing", "none"), "none");
  EXPECT_TRUE(home->IsClassSet("on"));
  // Walking up from the link reaches the ribbon and then the document.
  Element* nav = home->GetParentNode();
  ASSERT_NE(nav, nullptr);
  EXPECT_TRUE(nav->IsClassSet("nav"));
  EXPECT_EQ(nav->GetParentNode()->GetId(), "ribbon");
  EXPECT_EQ(nav->GetParentNode()->GetParentNode(), doc);
  EXPECT_EQ(nav->GetNumChildren(), 2);
  EXPECT_EQ(nav->GetChild(1)->GetAttribute("page"), "rankings");
  // An index past the end or below zero gives null, so callers can step through children without
  // checking the count first.
  EXPECT_EQ(nav->GetChild(2), nullptr);
  EXPECT_EQ(nav->GetChild(-1), nullptr);
  EXPECT_EQ(doc->GetElementById("nope"), nullptr);

  std::vector<Element*> links;
  doc->QuerySelectorAll(links, "#ribbon .nav a");
  ASSERT_EQ(links.size(), 2u);
  // Matches come in document order, so the home link is first.
  EXPECT_EQ(links[0], home);
  EXPECT_EQ(doc->QuerySelector("[page=rankings]"), links[1]);
  EXPECT_EQ(doc->QuerySelector(".page.on"), doc->GetElementById("page-home"));
  // A selector that cannot be parsed gives null, the same answer as no match.
  EXPECT_EQ(doc->QuerySelector("not a ( selector"), nullptr);

  home->SetAttribute("page", "rankings");
  EXPECT_EQ(home->GetAttribute("page"), "rankings");
  EXPECT_FALSE(home->HasAttribute("drag"));
  home->SetAttribute("drag", "1");
  EXPECT_TRUE(home->HasAttribute("drag"));
  // Writing the id as an attribute must reach the lookup too, not just the attribute list.
  home->SetAttribute("id", "renamed");
  EXPECT_EQ(doc->GetElementById("renamed"), home);
}

TEST(RmlElement, SetClassSwitchesPagesAndKeepsTheClassAttribute) {
  test::TestContext t;
  ElementDocument* doc = t.Load(kSheet, kBody);
  Element* homePage = doc->GetElementById("page-home");
  Element* rankPage = doc->GetElementById("page-rankings");
  // Load has already laid the document out, so boxes can be read here without an Update.
  EXPECT_TRUE(homePage->GetBox().generated);
  EXPECT_FALSE(rankPage->GetBox().generated);
  homePage->SetClass("on", false);
  rankPage->SetClass("on", true);
  rankPage->SetClass("on", true);  // already set: no duplicate
  t.context.Update();
  EXPECT_FALSE(homePage->GetBox().generated);
  EXPECT_FALSE(doc->GetElementById("list")->GetBox().generated);  // display: none leaves no box inside either
  EXPECT_TRUE(rankPage->GetBox().generated);
  // The second SetClass must leave no trace: a repeated entry would read "page on on".
  EXPECT_EQ(rankPage->GetAttribute("class"), "page on");
  EXPECT_EQ(homePage->GetClassNames(), "page");
}

TEST(RmlElement, SetInnerRmlReplacesTheChildrenAndRestylesOnlyThatSubtree) {
  test::TestContext t;
  ElementDocument* doc = t.Load(kSheet, kBody);
  Element* list = doc->GetElementById("list");
  Element* side = doc->GetElementById("side");
  list->SetInnerRML("<div class=\"row\">1</div><div class=\"row red\">2 &#215; 3</div><div class=\"row\">3</div>");
  // Only the new subtree waits for a restyle.
  EXPECT_FALSE(side->DirtyFlags().style);
  EXPECT_FALSE(doc->GetElementById("ribbon")->DirtyFlags().style);
  // The flags are read before Update, while the new rows still wait for their styles.
  EXPECT_TRUE(list->GetChild(0)->DirtyFlags().style);
  t.context.Update();
  ASSERT_EQ(list->GetNumChildren(), 3);
  EXPECT_EQ(list->GetChild(1)->GetComputedStyle().ColourOf(P::Color), (Colour{255, 0, 0, 255}));
  // The reference &#215; becomes one character at parsing, held as the UTF-8 bytes C3 97.
  EXPECT_EQ(list->GetChild(1)->GetChild(0)->GetText(), "2 \xC3\x97 3");
  // Three rows of 10px each.
  EXPECT_FLOAT_EQ(list->GetBox().border.height, 30);
  EXPECT_FLOAT_EQ(side->GetBox().border.y, list->GetBox().border.y + 30);  // the sibling moved down
  // Text is written back as the character itself, not as the numeric reference it came from.
  EXPECT_EQ(list->GetInnerRML(),
            "<div class=\"row\">1</div><div class=\"row red\">2 \xC3\x97 3</div><div class=\"row\">3</div>");
  // An empty string removes all children, and with no content left the automatic height falls to
  // 0.
  list->SetInnerRML("");
  t.context.Update();
  EXPECT_EQ(list->GetNumChildren(), 0);
  EXPECT_FLOAT_EQ(list->GetBox().border.height, 0);
}

// Lookups by id are remembered, misses too; each way the tree can change must be seen.
TEST(RmlElement, LookupsByIdFollowEveryChangeOfTheTree) {
  test::TestContext t;
  ElementDocument* doc = t.Load(kSheet, kBody);
  Element* list = doc->GetElementById("list");
  Element* side = doc->GetElementById("side");
  ASSERT_NE(list, nullptr);
  ASSERT_NE(side, nullptr);
  // This miss is asked for on purpose: it is remembered, so finding "late" further down shows that
  // the remembered miss was dropped.
  EXPECT_EQ(doc->GetElementById("late"), nullptr);

  // Children replaced: the old element is gone, its id names the new one.
  doc->GetElementById("page-rankings")->SetInnerRML(R"(<div id="late">x</div>)");
  Element* late = doc->GetElementById("late");
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->GetParentNode()->GetId(), "page-rankings");
  list->SetInnerRML(R"(<div id="row2"></div>)");
  EXPECT_NE(doc->GetElementById("row2"), nullptr);
  // Emptying page-home takes out list and, one level deeper, row2, so the lookup must forget whole
  // subtrees and not just direct children. The pointers list and side must not be used after this.
  doc->GetElementById("page-home")->SetInnerRML("");
  EXPECT_EQ(doc->GetElementById("list"), nullptr);
  EXPECT_EQ(doc->GetElementById("row2"), nullptr);

  // Ids given, changed and taken away.
  late->SetId("renamed");
  EXPECT_EQ(doc->GetElementById("late"), nullptr);
  EXPECT_EQ(doc->GetElementById("renamed"), late);
  // The id changes by SetId above and by the attribute here; both ways must retire the old name
  // and enter the new one.
  late->SetAttribute("id", "again");
  EXPECT_EQ(doc->GetElementById("renamed"), nullptr);
  EXPECT_EQ(doc->GetElementById("again"), late);
  late->RemoveAttribute("id");
  EXPECT_EQ(doc->GetElementById("again"), nullptr);
  // An element appended under an element already in the tree.
  EXPECT_EQ(doc->GetElementById("appended"), nullptr);
  auto child = std::make_unique<Element>("div");
  // The id is given while the child belongs to no document, so it is AppendChild that has to
  // replace the miss remembered just above.
  child->SetId("appended");
  // AppendChild takes ownership and returns a plain pointer for further use.
  Element* appended = late->AppendChild(std::move(child));
  EXPECT_EQ(doc->GetElementById("appended"), appended);
}

TEST(RmlElement, GetInnerRmlEscapesTextAndAttributes) {
  test::TestContext t;
  ElementDocument* doc = t.Load("", "<div id=\"d\"></div>");
  Element* d = doc->GetElementById("d");
  // Entities are decoded on the way in and escaped again on the way out, so the markup survives
  // the round trip unchanged.
  d->SetInnerRML("<b title=\"a &quot;q&quot;\">&lt;b&gt; &amp;</b>");
  EXPECT_EQ(d->GetInnerRML(), "<b title=\"a &quot;q&quot;\">&lt;b&gt; &amp;</b>");
  EXPECT_EQ(d->GetChild(0)->GetChild(0)->GetText(), "<b> &");  // shown literally, never as a tag
}

TEST(RmlElement, UpdateDoesOnlyTheWorkAChangeNeeds) {
  test::TestContext t;
  ElementDocument* doc = t.Load(kSheet, kBody);
  Element* side = doc->GetElementById("side");
  // The counters start from what Load has already done, so the checks compare differences and not
  // totals.
  const std::uint64_t layouts = doc->LayoutCount();
  const std::uint64_t styles = doc->StyleCount();
  t.context.Update();
  EXPECT_EQ(doc->LayoutCount(), layouts);  // nothing changed: no work at all
  EXPECT_EQ(doc->StyleCount(), styles);

  // The cases run in order on the same element and build on each other: "same width again" costs
  // no layout only because the case before it set 50%. Reordering them changes what is expected.
  const struct {
    const char* what;
    std::function<void()> change;
    bool layout;
  } cases[] = {
      {"paint-only class", [&] { side->SetClass("red", true); }, false},
      {"composite-only class", [&] { side->SetClass("faded", true); }, false},
      {"paint-only property", [&] { side->SetProperty("background-color", "#123456"); }, false},
      {"composite-only property", [&] { side->SetProperty("transform", "translate(4px, 0)"); }, false},
      {"class changing width", [&] { side->SetClass("wide", true); }, true},
      {"property changing width", [&] { side->SetProperty("width", "50%"); }, true},
      {"same width again", [&] { side->SetProperty("width", "50%"); }, false},
      {"class without any rule", [&] { side->SetClass("unstyled", true); }, false},
      {"inner RML", [&] { side->SetInnerRML("t"); }, true},
      {"attribute", [&] { side->SetAttribute("data", "x"); }, false},
      {"dimensions", [&] { t.context.SetDimensions(640, 480); }, true},
      {"dp ratio with no dp lengths", [&] { t.context.SetDensityIndependentPixelRatio(2); }, false},
  };
  for (const auto& c : cases) {
    const std::uint64_t before = doc->LayoutCount();
    c.change();
    t.context.Update();
    // Exactly one layout is expected for a geometry change, so laying out twice fails just as
    // skipping it does.
    EXPECT_EQ(doc->LayoutCount() - before, c.layout ? 1u : 0u) << c.what;
  }
  // The property set on the element outranks the 200px of .wide, and 50% of the new 640 width is
  // 320. The later pixel ratio change leaves it alone.
  EXPECT_FLOAT_EQ(side->GetBox().border.width, 320);
}

TEST(RmlElement, ListenersAreStoredAndRemoved) {
  // The listener is declared outside the inner block so that it outlives the context, whose
  // destruction calls OnDetach on it.
  struct Listener : EventListener {
    int events = 0, detached = 0;
    void ProcessEvent(Event&) override { ++events; }
    void OnDetach(Element*) override { ++detached; }
  } listener;
  {
    test::TestContext t;
    ElementDocument* doc = t.Load(kSheet, kBody);
    Element* home = doc->GetElementById("home");
    home->AddEventListener("click", &listener);
    home->AddEventListener("click", &listener);  // once only
    home->AddEventListener("mousedown", &listener);
    // The repeated click registration is dropped, while the same listener under another event type
    // counts as a separate entry.
    ASSERT_EQ(home->GetEventListeners().size(), 2u);
    home->RemoveEventListener("mousedown", &listener);
    ASSERT_EQ(home->GetEventListeners().size(), 1u);
    EXPECT_EQ(home->GetEventListeners()[0].type, "click");
    Event event("click", home);
    // The stored listener is called directly, so this covers storage and not the routing of events
    // through the tree.
    home->GetEventListeners()[0].listener->ProcessEvent(event);
    EXPECT_EQ(event.GetTargetElement(), home);
    EXPECT_EQ(listener.events, 1);
  }
  // One call in all, although the listener had been registered for two event types.
  EXPECT_EQ(listener.detached, 1);  // the element went away with its document
}

TEST(RmlContext, LoadsDocumentsThroughTheFileInterface) {
  test::TestContext t;
  // Both hrefs resolve against the folder of the document: launcher.rcss becomes ui/launcher.rcss,
  // and ../theme/extra.rcss becomes theme/extra.rcss. A wrong base would miss the keys of the file
  // map below.
  t.files.files["ui/launcher.rml"] =
      "<rml><head><title>Quilmora Launcher</title><link type=\"text/rcss\" href=\"launcher.rcss\"/>"
      "<link type=\"text/rcss\" href=\"../theme/extra.rcss\"/><style>#x { height: 7px; }</style></head>"
      "<body class=\"video\"><div id=\"x\">x</div></body></rml>";
  t.files.files["ui/launcher.rcss"] = "div { display: block; width: 20px; height: 3px; }";
  t.files.files["theme/extra.rcss"] = "body.video div { width: 30px; }";
  ElementDocument* doc = t.context.LoadDocument("ui/launcher.rml");
  ASSERT_NE(doc, nullptr);
  doc->Show();
  t.context.Update();
  EXPECT_EQ(doc->GetTitle(), "Quilmora Launcher");
  EXPECT_EQ(doc->GetSourceURL(), "ui/launcher.rml");
  EXPECT_TRUE(doc->IsClassSet("video"));
  // Each source contributes to this box. The width goes from 20 to 30 because "body.video div"
  // outranks "div", and the height from 3 to 7 because of the #x rule in the style element.
  const Rect box = doc->GetElementById("x")->GetBox().border;
  EXPECT_FLOAT_EQ(box.width, 30);
  EXPECT_FLOAT_EQ(box.height, 7);
  EXPECT_EQ(t.context.GetNumDocuments(), 1);

  // The capture starts after the successful load, so it counts just the error from the missing
  // document.
  test::LogCapture log;
  EXPECT_EQ(t.context.LoadDocument("ui/missing.rml"), nullptr);
  EXPECT_EQ(log.Count(LogLevel::Error), 1);
}

TEST(RmlContext, ResolvesPathsAgainstTheDocument) {
  // The file name of the base is dropped, then "." and ".." are folded away. Paths with a leading
  // slash or a drive letter pass unchanged, and a ".." with no folder left to remove is kept, as
  // in "../up.rcss".
  const struct {
    const char* base;
    const char* path;
    const char* expected;
  } cases[] = {
      {"ui/launcher.rml", "launcher.rcss", "ui/launcher.rcss"},
      {"ui/launcher.rml", "../assets/fonts/a.ttf", "assets/fonts/a.ttf"},
      {"launcher.rml", "./x/../y.rcss", "y.rcss"},
      {"ui/a.rml", "/abs/file.rcss", "/abs/file.rcss"},
      {"ui/a.rml", "C:/Windows/Fonts/seguisym.ttf", "C:/Windows/Fonts/seguisym.ttf"},
      {"a.rml", "../up.rcss", "../up.rcss"},
      {"/root/ui/a.rml", "../b.rcss", "/root/b.rcss"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveRelativePath(c.base, c.path), c.expected) << c.path;
}

}  // namespace
}  // namespace qlm::rml
