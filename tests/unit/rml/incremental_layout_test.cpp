/*
 * Compares layouts that keep unchanged boxes with layouts done from scratch. Small documents are
 * loaded, changed step by step and laid out, then flattened into one record per element, and the
 * two lists are matched pairwise within a small tolerance. Further tests count how many boxes were
 * laid out or kept, run animations against a simulated clock, and follow the paint order through a
 * chain of changes. A change reaches the boxes only once styles are updated and layout has run, so
 * the tests read results after both.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "rml/dom/element_document.h"
#include "rml/layout/layout_engine.h"
#include "unit/rml/rml_test_support.h"

namespace qlm::rml {
namespace {

// Placed before each case's own rules, which override it through class or id selectors. The fixed
// sizes keep the sums short: one unwrapped line of text is 10 px high.
constexpr const char* kBase =
    "body { display: block; font-size: 10px; line-height: 10px; } div { display: block; } ";

// Everything layout writes on one element.
struct Shot {
  std::string path;
  Box box;
  std::vector<TextFragment> fragments;
  // Part of the record because layout can alter the scroll position: content that shrinks pulls it
  // back into the remaining range.
  float scrollHeight, scrollTop;
};

// Walks the tree depth first, parent before children, so equal trees give lists in which the same
// index means the same element. Text nodes are children too and get their own records. The path
// names the element in failure messages: the leaf of the first case below is
// "body/div#c[2]/div#leaf[0]", where the bracketed number is the index among its siblings.
void Capture(Element& e, const std::string& path, std::vector<Shot>& out) {
  out.push_back({path, e.GetBox(), e.GetTextFragments(), e.GetScrollHeight(), e.GetScrollTop()});
  for (int i = 0; i < e.GetNumChildren(); ++i) {
    Element& child = *e.GetChild(i);
    Capture(child,
            path + "/" + child.GetTagName() + (child.GetId().empty() ? "" : "#" + child.GetId()) + "[" +
                std::to_string(i) + "]",
            out);
  }
}

// Starts the walk at the document itself, which stands for the body and so needs no index.
std::vector<Shot> Capture(ElementDocument& doc) {
  std::vector<Shot> out;
  Capture(doc, "body", out);
  return out;
}

// A moved box's position is the old one plus the move, a sum taken in another order than a
// fresh layout's, so the last bits may differ.
bool Near(float a, float b) {
  // The bound is absolute, not relative. Near 800, the widest coordinate range used here,
  // neighbouring floats lie about 0.00006 apart, so 0.001 absorbs several roundings yet still
  // catches a visible shift. A NaN on either side compares false and fails the check.
  return std::fabs(a - b) <= 1e-3f;
}
bool Near(const Rect& a, const Rect& b) {
  return Near(a.x, b.x) && Near(a.y, b.y) && Near(a.width, b.width) && Near(a.height, b.height);
}
bool Near(const Edges& a, const Edges& b) {
  return Near(a.top, b.top) && Near(a.right, b.right) && Near(a.bottom, b.bottom) && Near(a.left, b.left);
}

// Gives "x,y widthxheight" with six decimals, enough to show a difference just over the tolerance.
std::string Describe(const Rect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height);
}

// The order of the arguments matters for the messages: the first list is reported as the actual
// layout, the second as the wanted one. A fatal check here leaves only this function, so the
// calling test goes on with its next step or case.
void ExpectSameLayout(const std::vector<Shot>& incremental, const std::vector<Shot>& full,
                      const std::string& what) {
  // Must be fatal, since the loop runs over the full list and uses the same index in the
  // incremental one.
  ASSERT_EQ(incremental.size(), full.size()) << what;
  for (std::size_t i = 0; i < full.size(); ++i) {
    const Shot& a = incremental[i];
    const Shot& b = full[i];
    const std::string where = what + " at " + b.path;
    // Compared apart from the rectangles, because an element without a box and one with an empty
    // box could have equal numbers.
    EXPECT_EQ(a.box.generated, b.box.generated) << where;
    EXPECT_TRUE(Near(a.box.border, b.box.border))
        << where << ": " << Describe(a.box.border) << " instead of " << Describe(b.box.border);
    EXPECT_TRUE(Near(a.box.margin, b.box.margin) && Near(a.box.padding, b.box.padding) &&
                Near(a.box.borderWidth, b.box.borderWidth))
        << where;
    EXPECT_TRUE(Near(a.scrollHeight, b.scrollHeight) && Near(a.scrollTop, b.scrollTop)) << where;
    // Fatal for the same reason as the element count: the inner loop indexes both fragment lists
    // with one counter. A text that wrapped into a different number of lines stops here.
    ASSERT_EQ(a.fragments.size(), b.fragments.size()) << where;
    for (std::size_t f = 0; f < b.fragments.size(); ++f) {
      const TextFragment& x = a.fragments[f];
      const TextFragment& y = b.fragments[f];
      // Text is compared exactly, so a line broken at another word is caught even when the
      // rectangles are close enough.
      EXPECT_EQ(x.text, y.text) << where;
      EXPECT_TRUE(Near(Rect{x.x, x.y, x.width, x.height}, Rect{y.x, y.y, y.width, y.height}) &&
                  Near(x.baseline, y.baseline))
          << where << " fragment " << f << " \"" << y.text << "\"";
    }
  }
}

using Step = std::function<void(ElementDocument&)>;

// The element is looked up when the step runs, not when it is built. One step can therefore be
// applied to two documents, and it finds elements that an earlier step created. The id must exist
// by then, as the result is used without a null check. The lambda copies the pointers, not the
// characters, so pass string literals.
Step Class(const char* id, const char* cls, bool on) {
  return [=](ElementDocument& d) { d.GetElementById(id)->SetClass(cls, on); };
}
// Replaces all children of the element, so a later step can no longer find ids that stood in the
// old content.
Step Inner(const char* id, const char* rml) {
  return [=](ElementDocument& d) { d.GetElementById(id)->SetInnerRML(rml); };
}
// Sets the position before layout runs. In the update that follows, the content's boxes move by
// the scrolled distance.
Step Scroll(const char* id, float top) {
  return [=](ElementDocument& d) { d.GetElementById(id)->SetScrollTop(top); };
}

// One document with a chain of changes. The steps add up: each starts from the state the one
// before left, which lets a case switch a class on and then off and check the way back as well.
struct ChangeCase {
  const char* name;
  const char* rcss;
  const char* body;
  std::vector<Step> steps;  // each followed by an update
};

// Siblings around every change, so that each update has boxes to keep.
const std::vector<ChangeCase>& Cases() {
  // Built once, on the first call, and shared by reference afterwards. As an example, in the
  // second case the leaf grows from 10 to 37 px, so its padded parent grows from 16 to 43 px.
  // Everything after it, text fragments included, must then move down by 27 px although nothing
  // inside those boxes changed.
  static const std::vector<ChangeCase> cases = {
      {"leaf width in a block list",
       ".row { height: 10px; margin: 2px 0; } .wide { width: 300px; }",
       "<div class='row' id='a'/><div class='row'/><div class='row' id='c'><div id='leaf'/></div>",
       {Class("leaf", "wide", true), Class("leaf", "wide", false)}},
      {"leaf height moves the later boxes and their text",
       ".s { padding: 3px; } .tall { height: 37px; } .auto { margin-top: 5px; }",
       "<div class='s'><div id='leaf'>one</div></div><div class='s'>two <span>words</span></div>"
       "<div class='s auto'><div>three</div></div>",
       {Class("leaf", "tall", true), Class("leaf", "tall", false)}},
      {"a moved subtree changed afterwards",
       ".b { height: 6px; } .tall { height: 26px; } .wide { width: 50px; }",
       "<div><div id='first' class='b'/></div><div id='second'><div><div class='b'/><div id='inner' "
       "class='b'/></div></div>",
       {Class("first", "tall", true), Class("inner", "wide", true), Class("first", "tall", false),
        Class("inner", "wide", false)}},
      {"display none and back",
       ".gone { display: none; } .b { height: 7px; }",
       "<div class='b'/><div id='x'><div class='b'/><span>text</span></div><div class='b'/>",
       {Class("x", "gone", true), Class("x", "gone", false)}},
      {"text that re-wraps",
       "#col { width: 60px; } .b { height: 5px; }",
       "<div class='b'/><div id='col'><span id='t'>short</span> and more words</div><div class='b'/>",
       {Inner("t", "a much longer text that wraps over several lines"), Inner("t", "x")}},
      {"inner RML replaced",
       ".b { height: 5px; } #list div { height: 8px; }",
       "<div class='b'/><div id='list'><div/></div><div class='b'/>",
       {Inner("list", "<div/><div/><div>new <b>text</b></div>"), Inner("list", "")}},
      {"change inside a flex row",
       ".f { display: flex; width: 400px; gap: 6px; } .f div { flex: 1; } #i.wide { flex: 0 0 250px; }",
       "<div class='f'><div>a</div><div id='i'>b</div><div>c c c</div></div><div>after</div>",
       {Class("i", "wide", true), Class("i", "wide", false)}},
      {"flex column item grows",
       ".f { display: flex; flex-direction: column; align-items: flex-start; } .big { height: 33px; width: "
       "70px; }",
       "<div class='f'><div id='a'>a</div><div>b</div></div><div>after</div>",
       {Class("a", "big", true)}},
      {"inside an absolutely positioned box",
       "#p { position: relative; height: 200px; } #abs { position: absolute; right: 10px; bottom: 5px; "
       "width: 100px; } .more { height: 45px; }",
       "<div id='p'><div>flow</div><div id='abs'><div "
       "id='in'>in</div><div>x</div></div></div><div>after</div>",
       {Class("in", "more", true), Class("in", "more", false)}},
      {"absolute at its static place after a growing sibling",
       "#p { position: relative; height: 100px; } #s { position: absolute; width: 20px; height: 20px; } "
       ".more { height: 21px; }",
       "<div id='p'><div><div id='grow'>g</div></div><div><div id='s'/></div></div>",
       {Class("grow", "more", true)}},
      {"fixed box inside a changed subtree",
       "#f { position: fixed; right: 0; top: 0; width: 10px; height: 10px; } .more { height: 30px; }",
       "<div><div id='grow'/><div><div id='f'/></div></div><div>tail</div>",
       {Class("grow", "more", true)}},
      {"positioning switched on an ancestor of an absolute box",
       "#mid.rel { position: relative; } #a { position: absolute; left: 3px; top: 4px; width: 5px; height: "
       "6px; } #mid { margin: 20px; }",
       "<div>x</div><div id='mid'><div><div id='a'/></div></div>",
       {Class("mid", "rel", true), Class("mid", "rel", false)}},
      {"scroll container scrolled and its content shrunk",
       "#s { height: 50px; overflow-y: auto; padding: 5px; } #s div { height: 40px; }",
       "<div>head</div><div id='s'><div/><div id='mid'/><div/></div><div>tail</div>",
       {Scroll("s", 40), Inner("mid", "<span>x</span>"), Scroll("s", 0)}},
      {"inline block in a line changes",
       ".ib { display: inline-block; } .w { width: 44px; }",
       "<div>before <span class='ib' id='ib'>box</span> after text</div><div>next</div>",
       {Class("ib", "w", true), Class("ib", "w", false)}},
      {"a line around an inline block and a positioned box",
       ".ib { display: inline-block; width: 20px; } .abs { position: absolute; width: 4px; height: 4px; } "
       ".pad { padding-left: 9px; }",
       "<div>text <span id='t'>word</span> <span class='ib'>box</span><span class='abs'/> end</div>",
       {Class("t", "pad", true)}},
      {"inherited font size from an ancestor",
       "#sec.big { font-size: 20px; line-height: 24px; } .b { height: 5px; }",
       "<div class='b'/><div id='sec'><div>one</div><div>two words</div></div><div>tail</div>",
       {Class("sec", "big", true)}},
      {"percentage height under a parent whose height changes",
       "#p { height: 100px; } #p.tall { height: 160px; } #c { height: 50%; }",
       "<div id='p'><div id='c'/><div>x</div></div><div>tail</div>",
       {Class("p", "tall", true)}},
      {"text node edited in place",
       "#col { width: 40px; }",
       "<div id='col'>ab</div><div>tail</div>",
       {[](ElementDocument& d) { d.GetElementById("col")->GetChild(0)->SetText("ab cd ef gh"); }}},
  };
  return cases;
}

// Two copies of each document take the same changes: one is laid out incrementally, the
// other from scratch each time, so the incremental one lives on its own memos throughout.
TEST(RmlIncrementalLayout, GivesTheBoxesOfAFullLayout) {
  for (const ChangeCase& c : Cases()) {
    // Separate contexts, so that neither document can profit from layout work done for the other.
    test::TestContext incremental, full;
    ElementDocument* doc = incremental.Load(std::string(kBase) + c.rcss, c.body);
    ElementDocument* reference = full.Load(std::string(kBase) + c.rcss, c.body);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const std::string what = std::string(c.name) + ", step " + std::to_string(i + 1);
      c.steps[i](*doc);
      c.steps[i](*reference);
      // Has to come first: the step only changed a class, content or scroll position, and the new
      // computed styles decide what layout must redo.
      doc->UpdateStyle();
      // Each step in the table must affect layout; one that does not would end the whole test
      // here.
      ASSERT_TRUE(doc->NeedsLayout()) << what;
      // The viewport must equal the one given to the reference below, or percentages, auto widths
      // and offsets from the right or bottom would differ.
      const LayoutStats stats = UpdateLayout(*doc, 800, 600, incremental.fonts);
      // Without this check an engine that quietly laid out everything again would pass the
      // comparison. It is also why a case needs siblings that stay as they were.
      EXPECT_GT(stats.reusedBoxes, 0u) << what << ": nothing was kept";
      reference->UpdateStyle();
      LayoutDocument(*reference, 800, 600, full.fonts);
      // Compared after every step, not just the last, so that a wrong box is reported at the step
      // that produced it.
      ExpectSameLayout(Capture(*doc), Capture(*reference), what);
    }
  }
}

// The same changes through Context::Update, whose layout is incremental too, against a
// document loaded with the change already made.
TEST(RmlIncrementalLayout, ContextUpdateMatchesADocumentLoadedChanged) {
  const struct {
    const char* name;
    const char* before;
    const char* after;
    Step change;
  } cases[] = {
      {"class", "<div id='a' class='x'>one</div><div>two</div>",
       "<div id='a' class='x on'>one</div><div>two</div>", Class("a", "on", true)},
      {"inner RML", "<div id='a'>one</div><div>two</div>",
       "<div id='a'>one <b>more</b> words here</div><div>two</div>",
       Inner("a", "one <b>more</b> words here")},
  };
  // The rule for the added class stands later and has equal specificity, so its width wins. The
  // first box then measures 25 + 2 + 2 = 29 px across and 14 px down, and the second moves from y
  // 10 to 14.
  const std::string rcss = std::string(kBase) + ".x { width: 50px; } .on { width: 25px; padding: 2px; }";
  for (const auto& c : cases) {
    test::TestContext changed, fresh;
    ElementDocument* doc = changed.Load(rcss, c.before);
    c.change(*doc);
    changed.context.Update();
    // The fresh document needs no update, because loading already lays it out.
    ExpectSameLayout(Capture(*doc), Capture(*fresh.Load(rcss, c.after)), c.name);
  }
}

// Checks the amount of work instead of the positions: 40 sections with two cards each, and a
// change to one span in the middle, so that there are sections to keep on both sides.
TEST(RmlIncrementalLayout, ALeafChangeLaysOutOnlyItsAncestors) {
  std::string body;
  for (int i = 0; i < 40; ++i) {
    body += "<div class='sec'><div class='card'>title " + std::to_string(i) +
            "</div><div class='card'><span id='v" + std::to_string(i) + "'>v</span></div></div>";
  }
  test::TestContext t;
  ElementDocument* doc = t.Load(std::string(kBase) +
                                    ".sec { display: flex; gap: 4px; align-items: flex-start; } .card { "
                                    "flex: 1; } .w { width: 30px; display: inline-block; }",
                                body);
  doc->GetElementById("v20")->SetClass("w", true);
  doc->UpdateStyle();
  const LayoutStats stats = UpdateLayout(*doc, 800, 600, t.fonts);
  // The body, the section and its changed card; the other 39 sections are kept whole.
  EXPECT_LE(stats.boxLayouts, 6u);
  // The 39 other sections and the untouched title card beside the changed one make 40.
  EXPECT_GE(stats.reusedBoxes, 40u);
  // Shows that the change really was laid out, so the low count does not come from skipped work.
  // The width applies only because the class also makes the span an inline block.
  EXPECT_FLOAT_EQ(doc->GetElementById("v20")->GetBox().border.width, 30);
}

TEST(RmlIncrementalLayout, AnimatedOpacityAndTransformNeverLayOut) {
  double now = 0;
  test::TestContext t;
  // Set before loading, so that animations never see the real clock. The variable is captured by
  // reference and declared before the context, which makes it outlive the context.
  t.context.SetTimeSource([&] { return now; });
  ElementDocument* doc =
      t.Load(std::string(kBase) +
                 "@keyframes pulse { from { opacity: 0.2; transform: scale(1); } to { opacity: 1; transform: "
                 "scale(1.5); } }"
                 "#p { height: 20px; animation: pulse 1s linear infinite; }"
                 "#w { height: 20px; width: 10px; transition: width 1s linear; } #w.wide { width: 90px; }",
             "<div id='p'>x</div><div id='w'/>");
  const Element* p = doc->GetElementById("p");
  // Taken after loading, so the first layout is not counted.
  const std::uint64_t layouts = doc->LayoutCount();
  // Outside the range of opacity, so the first frame is bound to differ.
  float lastOpacity = -1;
  // The frames end at 0.5 s, inside one cycle of the animation. Opacity runs from 0.2 to 1 in a
  // second and so rises by 0.08 a frame, without a jump back to the start.
  for (int frame = 1; frame <= 5; ++frame) {
    now = frame * 0.1;
    t.context.Update();
    const float opacity = p->GetComputedStyle().NumberOf(PropertyId::Opacity);
    // Proves that the animation runs; a stalled one would leave the layout count unchanged too.
    EXPECT_NE(opacity, lastOpacity) << "frame " << frame << " animates";
    lastOpacity = opacity;
  }
  EXPECT_EQ(doc->LayoutCount(), layouts);
  // A width transition does need layout, every frame.
  doc->GetElementById("w")->SetClass("wide", true);
  // The first update at 1.0 s notices the new class and starts the transition; the one at 1.5 s
  // lands halfway through it.
  now = 1.0;
  t.context.Update();
  now = 1.5;
  t.context.Update();
  EXPECT_EQ(doc->LayoutCount(), layouts + 2);
  // Halfway from 10 to 90 px: 10 + 80 * 0.5 = 50.
  EXPECT_FLOAT_EQ(doc->GetElementById("w")->GetBox().border.width, 50);
}

// Lists elements in the order they are painted, back to front. Text nodes are left out, and an
// element without an id appears under its tag, which is how "body" gets into the lists.
std::vector<std::string> PaintedIds(const ElementDocument& doc) {
  std::vector<std::string> ids;
  for (const Element* e : doc.PaintOrder()) {
    if (!e->IsText()) ids.push_back(e->GetId().empty() ? e->GetTagName() : e->GetId());
  }
  return ids;
}

TEST(RmlIncrementalLayout, ThePaintOrderFollowsEveryKindOfChange) {
  test::TestContext t;
  ElementDocument* doc =
      t.Load(std::string(kBase) +
                 ".abs { position: absolute; width: 5px; height: 5px; } .top { z-index: 3; }"
                 ".gone { display: none; } .faded { opacity: 0.5; z-index: -1; position: relative; }",
             "<div id='a' class='abs'/><div id='b' class='abs'/><div id='f'/>");
  // Each list is the complete order after that step, with all earlier steps still in force. By the
  // time the content of "f" is replaced, that element has become a stacking context, so the
  // absolute "n2" inside it is painted before "b" and not among the outer absolute boxes.
  const struct {
    const char* name;
    Step change;
    std::vector<std::string> order;
  } steps[] = {
      {"z-index, a paint-only change", Class("a", "top", true), {"body", "f", "b", "a"}},
      {"a stacking context below the flow", Class("f", "faded", true), {"body", "f", "b", "a"}},
      {"display none", Class("b", "gone", true), {"body", "f", "a"}},
      {"shown again", Class("b", "gone", false), {"body", "f", "b", "a"}},
      {"elements replaced",
       Inner("f", "<div id='n1'/><div id='n2' class='abs'/>"),
       {"body", "f", "n1", "n2", "b", "a"}},
      {"elements removed", Inner("f", ""), {"body", "f", "b", "a"}},
  };
  // Reordering the table changes the expected lists, since the document is never reset between
  // steps.
  for (const auto& s : steps) {
    s.change(*doc);
    t.context.Update();
    EXPECT_EQ(PaintedIds(*doc), s.order) << s.name;
  }
}

}  // namespace
}  // namespace qlm::rml
