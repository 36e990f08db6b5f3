/*
 * Checks which element the pointer hits, how events travel through the tree, and how hover and
 * press show in styles. Most tests share a fixture with one page of absolutely positioned boxes,
 * each placed to try one hit-testing rule, and read a recorder's log of event type, target and
 * current element. The state tests load pages of their own and look at computed colours or
 * pseudo-class flags. Buttons and the wheel carry no position, so a test moves the mouse first,
 * and that move decides what they act on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rml/dom/element_document.h"
#include "unit/rml/rml_test_support.h"

namespace qlm::rml {
namespace {

// The boxes overlap on purpose. #under covers 150 to 250 both ways, so its first 50px lie below
// #base and the rest is free. #ghost crosses the lower half of #base, #gone would cover the whole
// body if it were displayed, and #wide reaches 150px past the right edge of #clip. #content is
// 300px high in a scroller of 100px, which leaves 200px to scroll.
constexpr const char* kRcss =
    "body { display: block; width: 800px; height: 600px; font-size: 10px; line-height: 10px; }"
    "div { display: block; position: absolute; }"
    "#base { left: 0; top: 0; width: 200px; height: 200px; }"
    "#child { left: 10px; top: 10px; width: 50px; height: 50px; }"
    "#top { left: 20px; top: 20px; width: 20px; height: 20px; z-index: 5; }"
    "#under { left: 150px; top: 150px; width: 100px; height: 100px; z-index: -1; }"
    "#ghost { left: 0; top: 100px; width: 200px; height: 40px; pointer-events: none; }"
    "#hidden { left: 100px; top: 0; width: 50px; height: 50px; visibility: hidden; }"
    "#gone { left: 0; top: 0; width: 800px; height: 600px; display: none; }"
    "#clip { left: 300px; top: 0; width: 50px; height: 50px; overflow: hidden; }"
    "#wide { left: 0; top: 0; width: 200px; height: 20px; }"
    "#scroller { left: 400px; top: 0; width: 100px; height: 100px; overflow: auto; }"
    "#content { position: static; height: 300px; }";

constexpr const char* kBody =
    "<div id='base'><div id='child'/></div><div id='top'/><div id='under'/><div id='ghost'/>"
    "<div id='hidden'/><div id='gone'/><div id='clip'><div id='wide'/></div>"
    "<div id='scroller'><div id='content'/></div>";

using test::ElementName;

// Writes "type target@current" for every event it hears.
class Recorder final : public EventListener {
 public:
  std::vector<std::string> log;
  // While this is null, events pass on unhindered.
  const Element* stopAt = nullptr;
  void ProcessEvent(Event& event) override {
    // Logged before the stop, so the element that stops an event still appears in the log.
    log.push_back(event.GetType() + " " + ElementName(event.GetTargetElement()) + "@" +
                  ElementName(event.GetCurrentElement()));
    if (event.GetCurrentElement() == stopAt) event.StopPropagation();
  }
};

struct EventsFixture : ::testing::Test {
  // Before the context: the elements tell their listeners when they go away.
  Recorder rec, order;
  test::TestContext tc;
  ElementDocument* doc = nullptr;
  void SetUp() override {
    doc = tc.Load(kRcss, kBody);
    // A fatal failure in SetUp keeps the test body from running, so the tests may use doc without
    // a check.
    ASSERT_NE(doc, nullptr);
    doc->Show();
  }
  Element* Get(const char* id) { return doc->GetElementById(id); }
};

using RmlEventsHitTest = EventsFixture;

TEST_F(RmlEventsHitTest, FindsTheTopmostElementThatTakesThePointer) {
  struct Case {
    int x, y;
    const char* expected;
    const char* why;
  };
  // The rows share one context, so the hover also has to move from each element to the next, and
  // at the end to none at all.
  const Case cases[] = {
      {15, 15, "child", "a child paints over its parent"},
      {5, 5, "base", "the parent around the child"},
      {25, 25, "top", "a higher z-index wins over earlier siblings"},
      {170, 170, "base", "a negative z-index paints below"},
      {220, 220, "under", "the negative layer where nothing covers it"},
      {50, 120, "base", "pointer-events: none falls through to the element beneath"},
      {120, 20, "base", "visibility: hidden takes no pointer"},
      {320, 10, "wide", "inside the clip"},
      {380, 10, "body", "the overflowing part is clipped away"},
      {700, 500, "body", "display: none covers nothing; the document is beneath"},
      {900, 10, "(none)", "outside every box"},
  };
  for (const Case& c : cases) {
    // The return value says whether anything was hit, and the body counts: only the last point,
    // past its width of 800, gives false.
    EXPECT_TRUE(tc.context.ProcessMouseMove(c.x, c.y) == (std::string(c.expected) != "(none)")) << c.why;
    EXPECT_EQ(ElementName(tc.context.GetHoverElement()), c.expected) << c.why << " at " << c.x << "," << c.y;
  }
}

TEST_F(RmlEventsHitTest, AHiddenDocumentTakesNoPointer) {
  // Neither the boxes nor the body of a hidden document are hit, so the move reports false and
  // nothing is hovered.
  doc->Hide();
  EXPECT_FALSE(tc.context.ProcessMouseMove(15, 15));
  EXPECT_EQ(tc.context.GetHoverElement(), nullptr);
}

using RmlEventsDispatch = EventsFixture;

TEST_F(RmlEventsDispatch, GoesToTheTargetThenBubblesToTheDocument) {
  // The listeners are added from the target upwards, the same order in which bubbling calls them.
  for (Element* e : {Get("child"), Get("base"), static_cast<Element*>(doc)}) e->AddEventListener("mousemove", &rec);
  Get("top")->AddEventListener("mousemove", &rec);  // not on the path
  tc.context.ProcessMouseMove(15, 15);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"mousemove child@child", "mousemove child@base", "mousemove child@body"}));

  rec.log.clear();
  rec.stopAt = Get("base");
  // Still inside #child, which covers 10 to 60, so the target is the same; the stop at #base keeps
  // the event from the body.
  tc.context.ProcessMouseMove(16, 16);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"mousemove child@child", "mousemove child@base"}));
}

TEST_F(RmlEventsDispatch, CaptureListenersHearItFirstFromTheTop) {
  // One recorder for all, to see the order across phases.
  Get("child")->AddEventListener("mousedown", &order);
  // The last argument asks for the capture phase. The child's listener was added first and is
  // still called last, so the phase decides the order here, not the time of registration.
  doc->AddEventListener("mousedown", &order, true);
  Get("base")->AddEventListener("mousedown", &order, true);
  tc.context.ProcessMouseMove(15, 15);
  tc.context.ProcessMouseButtonDown(0);
  EXPECT_EQ(order.log,
            (std::vector<std::string>{"mousedown child@body", "mousedown child@base", "mousedown child@child"}));
}

TEST_F(RmlEventsDispatch, ClickOnlyWhenDownAndUpHitTheSameElement) {
  struct Case {
    int downX, downY, upX, upY;
    int button;
    std::vector<std::string> expected;
  };
  // Only #child and the document listen, so an event on #base shows as a single line at the body.
  // In the second and third rows press and release hit different elements, and no click follows,
  // not even on the ancestor they share.
  const std::vector<Case> cases = {
      {15, 15, 20, 12, 0,
       {"mousedown child@child", "mousedown child@body", "mouseup child@child", "mouseup child@body",
        "click child@child", "click child@body"}},
      {15, 15, 5, 5, 0, {"mousedown child@child", "mousedown child@body", "mouseup base@body"}},
      {5, 5, 15, 15, 0, {"mousedown base@body", "mouseup child@child", "mouseup child@body"}},
      // Only the primary button clicks: right (1) and middle (2) press and release alone.
      {15, 15, 15, 15, 1,
       {"mousedown child@child", "mousedown child@body", "mouseup child@child", "mouseup child@body"}},
      {15, 15, 15, 15, 2,
       {"mousedown child@child", "mousedown child@body", "mouseup child@child", "mouseup child@body"}},
  };
  for (const Case& c : cases) {
    rec.log.clear();
    for (const char* type : {"mousedown", "mouseup", "click"}) {
      Get("child")->AddEventListener(type, &rec);
      doc->AddEventListener(type, &rec);
    }
    tc.context.ProcessMouseMove(c.downX, c.downY);
    tc.context.ProcessMouseButtonDown(c.button);
    tc.context.ProcessMouseMove(c.upX, c.upY);
    tc.context.ProcessMouseButtonUp(c.button);
    EXPECT_EQ(rec.log, c.expected) << c.downX << "," << c.downY << " to " << c.upX << "," << c.upY;
    // Taken off again, so that each row starts with one registration for each type.
    for (const char* type : {"mousedown", "mouseup", "click"}) {
      Get("child")->RemoveEventListener(type, &rec);
      doc->RemoveEventListener(type, &rec);
    }
  }
}

TEST_F(RmlEventsDispatch, WheelScrollsTheNearestScrollableAncestorWithinItsRange) {
  Element* scroller = Get("scroller");
  // The steps below count on this height: 300 less the visible 100 gives a largest scroll offset
  // of 200.
  ASSERT_EQ(scroller->GetScrollHeight(), 300);
  doc->AddEventListener("mousescroll", &rec);
  tc.context.ProcessMouseMove(450, 50);  // over the content, inside the scroller
  struct Step {
    float delta;
    float scrollTop;
  };
  // Each step goes on from the offset the last one left. A delta counts lines of
  // kScrollLinePixels; 100 lines stop at the end, 200, one line back is taken from there, and
  // -1000 stops at 0.
  const Step steps[] = {{2, 2 * Context::kScrollLinePixels}, {100, 200}, {-1, 200 - Context::kScrollLinePixels}, {-1000, 0}};
  for (const Step& s : steps) {
    tc.context.ProcessMouseWheel(s.delta);
    EXPECT_EQ(scroller->GetScrollTop(), s.scrollTop) << s.delta;
  }
  // One event for each turn of the wheel, aimed at the hovered content and not at the scroller
  // that moves.
  EXPECT_EQ(rec.log.size(), 4u);
  EXPECT_EQ(rec.log.front(), "mousescroll content@body");

  // Over an element without a scrollable ancestor nothing scrolls.
  tc.context.ProcessMouseMove(15, 15);
  // The offset is 0 by now, so the delta has to be positive: a negative one would leave it at 0
  // even if the scroller did react.
  tc.context.ProcessMouseWheel(3);
  EXPECT_EQ(scroller->GetScrollTop(), 0);
}

TEST(RmlEventsState, HoverAndActiveRestyleTheElementAndItsAncestors) {
  test::TestContext tc;
  ElementDocument* doc = tc.Load(
      "body { display: block; width: 800px; height: 600px; } div { display: block; }"
      "#wrap { width: 100px; height: 100px; color: #000000; } #wrap:hover { color: #ffffff; }"
      "#btn { width: 50px; height: 50px; background-color: #ff0000; }"
      "#btn:hover { background-color: #00ff00; } #btn:active { background-color: #0000ff; }",
      "<div id='wrap'><div id='btn'/></div>");
  doc->Show();
  Element* wrap = doc->GetElementById("wrap");
  Element* btn = doc->GetElementById("btn");
  struct Step {
    const char* action;
    Colour background, colour;
  };
  const Colour red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, black{0, 0, 0, 255},
      white{255, 255, 255, 255};
  // The steps run in order, each on the state before it. At (10, 10) the button is hit and the
  // wrapper counts as hovered too, so it turns white; (80, 80) is inside the wrapper's 100px but
  // outside the button's 50, and (400, 400) hits only the body. While pressed, the button matches
  // :hover and :active with equal specificity, and the later rule makes it blue.
  const Step steps[] = {
      {"move onto the button", green, white}, {"press", blue, white},    {"release", green, white},
      {"move onto the wrapper only", red, white}, {"move away", red, black},
  };
  for (const Step& s : steps) {
    // Made a string because == on two char pointers would compare addresses.
    const std::string a = s.action;
    if (a == "move onto the button") tc.context.ProcessMouseMove(10, 10);
    if (a == "press") tc.context.ProcessMouseButtonDown(0);
    if (a == "release") tc.context.ProcessMouseButtonUp(0);
    if (a == "move onto the wrapper only") tc.context.ProcessMouseMove(80, 80);
    if (a == "move away") tc.context.ProcessMouseMove(400, 400);
    // The mouse calls only change the state; the colours follow with the restyle in Update.
    tc.context.Update();
    EXPECT_EQ(btn->GetComputedStyle().ColourOf(PropertyId::BackgroundColor), s.background) << a;
    EXPECT_EQ(wrap->GetComputedStyle().ColourOf(PropertyId::Color), s.colour) << a;
  }
}

// Rules that name a state on an ancestor ("#wrap:hover #btn") reach the descendant while the
// ancestor is in that state, and only then.
TEST(RmlEventsState, AnAncestorsStateSelectsItsDescendants) {
  test::TestContext tc;
  ElementDocument* doc = tc.Load(
      "body { display: block; width: 800px; height: 600px; } div { display: block; }"
      "#wrap { width: 100px; height: 100px; } #btn { width: 50px; height: 50px; background-color: #ff0000; }"
      "#wrap:hover #btn { background-color: #00ff00; } #wrap:hover:active > #btn { background-color: #0000ff; }",
      "<div id='wrap'><div id='btn'/></div>");
  doc->Show();
  Element* btn = doc->GetElementById("btn");
  const Colour red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
  const struct {
    const char* action;
    // While the wrapper is pressed both rules match the button, and the one with two
    // pseudo-classes is the more specific, so it turns blue. In the last step the pointer is on
    // the button itself, which puts its ancestor in :hover as well, hence green.
    Colour background;
  } steps[] = {
      {"move onto the wrapper only", green}, {"press", blue}, {"release", green}, {"move away", red},
      {"move onto the button", green},
  };
  for (const auto& s : steps) {
    const std::string a = s.action;
    if (a == "move onto the wrapper only") tc.context.ProcessMouseMove(80, 80);
    if (a == "press") tc.context.ProcessMouseButtonDown(0);
    if (a == "release") tc.context.ProcessMouseButtonUp(0);
    if (a == "move away") tc.context.ProcessMouseMove(400, 400);
    if (a == "move onto the button") tc.context.ProcessMouseMove(10, 10);
    tc.context.Update();
    EXPECT_EQ(btn->GetComputedStyle().ColourOf(PropertyId::BackgroundColor), s.background) << a;
  }
}

// Views replace texts all the time; a press, the hover and :active must survive removals
// elsewhere (and of the pressed element's own children), and only the elements that left let go.
TEST(RmlEventsState, RemovalsLetGoOnlyOfTheElementsThatLeft) {
  Recorder rec;
  test::TestContext tc;
  ElementDocument* doc = tc.Load(
      "body { display: block; width: 800px; height: 600px; } div { display: block; height: 50px; }",
      "<div id='wrap'><div id='inner'>label</div></div><div id='ticker'>0</div>");
  doc->Show();
  doc->AddEventListener("click", &rec);
  tc.context.Update();
  Element* wrap = doc->GetElementById("wrap");
  Element* inner = doc->GetElementById("inner");

  // A text elsewhere changes between press and release, and the pressed element's own text too
  // (without an update in between, while no paint order exists): the click still arrives.
  tc.context.ProcessMouseMove(10, 10);
  tc.context.ProcessMouseButtonDown(0);
  // Replaces only the text inside #ticker, which lies outside the pressed element and its
  // ancestors.
  doc->GetElementById("ticker")->SetInnerRML("1");
  inner->SetInnerRML("label 2");
  // Only the text child of inner was replaced; inner itself stayed in the tree and keeps the hover
  // and the press.
  EXPECT_EQ(tc.context.GetHoverElement(), inner);
  EXPECT_TRUE(inner->IsPseudoClassSet(kPseudoHover));
  EXPECT_TRUE(inner->IsPseudoClassSet(kPseudoActive));
  EXPECT_TRUE(wrap->IsPseudoClassSet(kPseudoHover));
  tc.context.ProcessMouseButtonUp(0);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"click inner@body"}));
  tc.context.Update();
  // A real move after the update, so that the element is found by a new hit test and not just
  // remembered.
  tc.context.ProcessMouseMove(11, 11);
  EXPECT_EQ(tc.context.GetHoverElement(), inner);

  // The pressed element itself leaves: no click, and the ancestor that stays keeps :hover.
  rec.log.clear();
  tc.context.ProcessMouseButtonDown(0);
  // This removes inner, and the pointer to it is not used from here on.
  wrap->SetInnerRML("<div id='fresh'/>");
  tc.context.Update();
  // The hover falls back to the nearest ancestor that stayed. The new element already lies under
  // the pointer at (11, 11), but neither the change nor Update tests for a hit again; that waits
  // for the next move.
  EXPECT_EQ(tc.context.GetHoverElement(), wrap);
  EXPECT_TRUE(wrap->IsPseudoClassSet(kPseudoHover));
  // Released at the point of the press, yet the element that was pressed is gone, so nothing is
  // clicked, neither the wrapper nor the newcomer.
  tc.context.ProcessMouseButtonUp(0);
  EXPECT_TRUE(rec.log.empty());
  tc.context.ProcessMouseMove(10, 10);
  EXPECT_EQ(ElementName(tc.context.GetHoverElement()), "fresh");
}

}  // namespace
}  // namespace qlm::rml
