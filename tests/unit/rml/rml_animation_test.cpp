/*
 * Checks tweens, value blending, transitions and keyframe animations against numbers worked out by
 * hand. The first two tests call the parsing and blending functions directly; the others load a
 * small document, move a clock they control and read the computed style, the layout box, the paint
 * order or the delay until the next update. A changed class or property takes effect at the next
 * Update, and a transition counts its time from there, so many tests update once at the moment of
 * the change before moving the clock on. Rows of a table mostly build on the state the row before
 * left behind.
 */
#include <gtest/gtest.h>

#include <string>

#include "rml/animation/animation_system.h"
#include "rml/animation/tween.h"
#include "rml/dom/element_document.h"
#include "rml/style/complex_values.h"
#include "unit/rml/rml_test_support.h"

namespace qlm::rml {
namespace {

using P = PropertyId;

TEST(RmlAnimationTween, ValuesAtGivenTimes) {
  struct Case {
    const char* name;
    float t, expected;
  };
  // The values follow from the curves: quadratic-out at 0.5 is 1 - 0.5^2 = 0.75, and cubic-in-out
  // at 0.25 is half of 0.5^3 = 0.0625, mirrored to 0.9375 at 0.75. bounce-in is 1 minus bounce-out
  // of the remaining time, 1 - 0.765625. back-in drops below 0 and elastic-out rises above 1, so a
  // tween's result must not be taken to stay within 0 to 1.
  const Case cases[] = {
      {"linear", 0.5f, 0.5f},
      {"quadratic-in", 0.5f, 0.25f},
      {"quadratic-out", 0.5f, 0.75f},
      {"cubic-in-out", 0.25f, 0.0625f},
      {"cubic-in-out", 0.75f, 0.9375f},
      {"quartic-out", 0.5f, 0.9375f},
      {"quintic-in", 0.5f, 0.03125f},
      {"sine-in", 0.5f, 0.2928932f},
      {"exponential-in", 0.5f, 0.03125f},
      {"circular-in", 0.5f, 0.1339746f},
      {"back-in", 0.5f, -0.0876975f},
      {"bounce-out", 0.5f, 0.765625f},
      {"bounce-in", 0.5f, 0.234375f},
      {"elastic-out", 0.15f, 1.3535534f},
      {"ease", 0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    const std::optional<Tween> tween = ParseTween(c.name);
    ASSERT_TRUE(tween) << c.name;
    EXPECT_NEAR((*tween)(c.t), c.expected, 1e-4) << c.name << " at " << c.t;
  }
  for (const char* family : {"quadratic", "cubic", "quartic", "quintic", "sine", "exponential", "circular", "back",
                             "elastic", "bounce"}) {
    for (const char* direction : {"-in", "-out", "-in-out"}) {
      const std::string name = std::string(family) + direction;
      const std::optional<Tween> tween = ParseTween(name);
      ASSERT_TRUE(tween) << name;
      // The tolerance is wider here because the plain exponential curve, 2^(10(t - 1)), gives
      // about 0.00098 at 0 and not exactly 0.
      EXPECT_NEAR((*tween)(0), 0, 1e-3) << name;
      EXPECT_NEAR((*tween)(1), 1, 1e-3) << name;
    }
  }
  // A family needs a direction and both parts must be known; the empty name is refused as well.
  for (const char* bad : {"", "cubic", "cubic-sideways", "wobble-in"}) EXPECT_FALSE(ParseTween(bad)) << bad;
}

TEST(RmlAnimationInterpolate, BlendsLengthsColoursAndTransforms) {
  // A quarter of the way from 10 to 30 is 10 + 20 * 0.25 = 15.
  EXPECT_EQ(Interpolate(PropertyValue::FromLength(10, Unit::Px), PropertyValue::FromLength(30, Unit::Px), 0.25f),
            PropertyValue::FromLength(15, Unit::Px));
  // Alpha blends like the other channels: half-way from 255 to 55 is 155.
  EXPECT_EQ(Interpolate(PropertyValue::FromColour({0, 0, 0, 255}), PropertyValue::FromColour({200, 100, 50, 55}), 0.5f),
            PropertyValue::FromColour({100, 50, 25, 155}));
  // none stands for the identity of each function on the other side, so scale starts from 1 and
  // not from 0: half-way to scale(3, 2) is scale(2, 1.5), while translate and rotate are simply
  // halved.
  EXPECT_EQ(TransformText(Interpolate(PropertyValue::FromKeyword(Keyword::None),
                                      PropertyValue::FromTransform(*ParseTransform("translate(10px, 20px) rotate(90deg) scale(3, 2)")),
                                      0.5f)
                              .Ops()),
            "translate(5px, 10px) rotate(45deg) scale(2, 1.5)");
  // Values that do not blend hold until the end.
  const PropertyValue autoWidth = PropertyValue::FromKeyword(Keyword::Auto), px = PropertyValue::FromLength(5, Unit::Px);
  EXPECT_EQ(Interpolate(autoWidth, px, 0.9f), autoWidth);
  EXPECT_EQ(Interpolate(autoWidth, px, 1), px);
}

// A context whose clock the test sets.
struct Clocked {
  // Declared before the context, whose time source reads it.
  double now = 0;
  test::TestContext tc;
  Clocked() {
    // The lambda keeps the address of this object, so a Clocked must stay where it was built and
    // not be copied or moved.
    tc.context.SetTimeSource([this] { return now; });
  }
  // Sets the clock first, so that the one Update that follows sees the new time.
  void At(double t) {
    now = t;
    tc.context.Update();
  }
};

constexpr const char* kBase = "body { display: block; } div { display: block; height: 10px; }";

TEST(RmlAnimationTransition, StartedBySetClassRunsToTheNewValue) {
  Clocked c;
  ElementDocument* doc = c.tc.Load(std::string(kBase) +
                                       "#box { width: 100px; opacity: 1; background-color: #000000;"
                                       "  transition: width 1s linear, opacity 1s quadratic-in 0.5s, background-color 2s linear; }"
                                       "#box.wide { width: 300px; opacity: 0; background-color: #ff0000; }",
                                   "<div id='box'/>");
  Element* box = doc->GetElementById("box");
  // The delay has three forms: below 0 nothing is pending, 0 asks for an update at once, and a
  // positive value is the number of seconds that may pass first.
  EXPECT_LT(c.tc.context.GetNextUpdateDelay(), 0) << "nothing to do";
  box->SetClass("wide", true);
  EXPECT_EQ(c.tc.context.GetNextUpdateDelay(), 0) << "a restyle waits";
  struct Row {
    double t;
    float width, opacity;
    std::uint8_t red;
  };
  // At 0.75 the width is 100 + 200 * 0.75 = 250. Opacity began only at 0.5, so it is a quarter
  // through; quadratic-in makes that 0.0625, leaving 0.9375. Red is 255 * 0.375 = 95.6, rounded to
  // 96. Each property ends at its own time: width at 1, opacity at 1.5, the colour at 2.
  const Row rows[] = {
      {0, 100, 1, 0},       {0.5, 200, 1, 64},     {0.75, 250, 0.9375f, 96},
      {1.0, 300, 0.75f, 128}, {1.5, 300, 0, 191}, {2.5, 300, 0, 255},
  };
  for (const Row& r : rows) {
    c.At(r.t);
    const ComputedStyle& s = box->GetComputedStyle();
    EXPECT_FLOAT_EQ(s.Get(P::Width).length.value, r.width) << r.t;
    EXPECT_FLOAT_EQ(box->GetBox().border.width, r.width) << "layout follows, at " << r.t;
    EXPECT_NEAR(s.NumberOf(P::Opacity), r.opacity, 1e-5) << r.t;
    EXPECT_EQ(s.ColourOf(P::BackgroundColor).r, r.red) << r.t;
  }
  EXPECT_LT(c.tc.context.GetNextUpdateDelay(), 0) << "all ended";

  // Reversing half-way starts from the value shown.
  box->SetClass("wide", false);
  // The way back starts here, from 300 towards 100.
  c.At(3.0);
  box->SetClass("wide", true);
  // At 3.5 the way back has reached 200, and the new transition to 300 takes over from that value,
  // not from the 300 of the last update.
  c.At(3.5);
  EXPECT_FLOAT_EQ(box->GetComputedStyle().Get(P::Width).length.value, 200);
  box->SetClass("wide", false);
  // This update starts the third transition, from 200 to 100, at 3.5. It takes the full second
  // although it has only half the distance to go, hence 150 at 4.0 and 100 at 4.5.
  c.At(3.5);
  c.At(4.0);
  EXPECT_FLOAT_EQ(box->GetComputedStyle().Get(P::Width).length.value, 150);
  c.At(4.5);
  EXPECT_FLOAT_EQ(box->GetComputedStyle().Get(P::Width).length.value, 100);
}

TEST(RmlAnimationTransition, AnUnrelatedRestyleLeavesARunningTransitionAlone) {
  Clocked c;
  ElementDocument* doc = c.tc.Load(std::string(kBase) +
                                       "#box { width: 100px; color: #ffffff; transition: width 1s linear; }"
                                       "#box.wide { width: 300px; } #box.tint { color: #000000; }",
                                   "<div id='box'/>");
  Element* box = doc->GetElementById("box");
  box->SetClass("wide", true);
  c.At(0);
  c.At(0.5);
  box->SetClass("tint", true);
  c.At(0.75);
  // Still on its first course, 100 + 200 * 0.75 = 250. The colour is not in the transition list,
  // so it changes at once.
  EXPECT_FLOAT_EQ(box->GetComputedStyle().Get(P::Width).length.value, 250);
  EXPECT_EQ(box->GetComputedStyle().ColourOf(P::Color), (Colour{0, 0, 0, 255}));
}

TEST(RmlAnimationKeyframes, AlternateWithAFiniteCountThenTheCascadeValue) {
  Clocked c;
  ElementDocument* doc = c.tc.Load(std::string(kBase) +
                                       "@keyframes grow { from { width: 100px; } to { width: 200px; } }"
                                       "@keyframes fade { 0% { opacity: 0; } 50% { opacity: 1; } 100% { opacity: 0.5; } }"
                                       "#k { width: 50px; animation: grow 1s linear 2 alternate; }"
                                       "#f { opacity: 0.2; animation: fade 1s linear 0.5s infinite; }",
                                   "<div id='k'/><div id='f'/>");
  Element* k = doc->GetElementById("k");
  Element* f = doc->GetElementById("f");
  struct Row {
    double t;
    float width, opacity;
  };
  // The width climbs in the first second and returns in the second (175 at 1.25, 125 at 1.75),
  // then falls back to the cascade's 50 at 2.0. The opacity shows the cascade's 0.2 until its
  // delay of 0.5 is over; at 0.75 it is a quarter through the cycle, half-way from 0 to the middle
  // keyframe, so 0.5. At 3.25 it is three quarters through its third cycle, half-way from 1 to
  // 0.5, so 0.75.
  const Row rows[] = {
      {0, 100, 0.2f},     {0.25, 125, 0.2f},  {0.75, 175, 0.5f},  {1.25, 175, 0.75f},
      {1.75, 125, 0.5f},  {2.0, 50, 1},       {3.0, 50, 1},       {3.25, 50, 0.75f},
  };
  for (const Row& r : rows) {
    c.At(r.t);
    EXPECT_FLOAT_EQ(k->GetComputedStyle().Get(P::Width).length.value, r.width) << r.t;
    EXPECT_FLOAT_EQ(k->GetBox().border.width, r.width) << r.t;
    EXPECT_NEAR(f->GetComputedStyle().NumberOf(P::Opacity), r.opacity, 1e-5) << r.t;
  }
}

// A document unloaded while it animates takes its animations with it, also when nothing was
// ever removed from it (no removal count to notice), and another document animates on.
TEST(RmlAnimationKeyframes, AnUnloadedDocumentTakesItsAnimationsWithIt) {
  Clocked c;
  const std::string rcss = std::string(kBase) + "@keyframes grow { from { width: 100px; } to { width: 200px; } }"
                                                "#k { animation: grow 1s linear infinite; }";
  ElementDocument* doc = c.tc.Load(rcss, "<div id='k'/>");
  c.At(0.25);
  ASSERT_EQ(c.tc.context.GetNextUpdateDelay(), 0) << "animating";
  c.tc.context.UnloadDocument(doc);
  c.At(0.5);
  EXPECT_LT(c.tc.context.GetNextUpdateDelay(), 0) << "nothing left to animate";
  ElementDocument* again = c.tc.Load(rcss, "<div id='k'/>");  // styled, and so started, at 0.5
  c.At(0.75);
  // A quarter of a second after its own start, so 125; time counted from the first document's
  // start would give 175.
  EXPECT_FLOAT_EQ(again->GetElementById("k")->GetComputedStyle().Get(P::Width).length.value, 125);
}

TEST(RmlAnimationKeyframes, AnimatedColourReachesInheritingChildren) {
  Clocked c;
  ElementDocument* doc = c.tc.Load(std::string(kBase) +
                                       "@keyframes glow { from { color: #000000; } to { color: #c80000; } }"
                                       "#p { animation: glow 2s linear infinite; }",
                                   "<div id='p'><div id='c'/></div>");
  c.At(0.5);
  // Only the parent is animated. At 0.5 of 2 seconds it is a quarter of the way to c8, which is
  // 200, so the child inherits red 50.
  EXPECT_EQ(doc->GetElementById("c")->GetComputedStyle().ColourOf(P::Color), (Colour{50, 0, 0, 255}));
}

TEST(RmlAnimationUpdateDelay, ReportsEachState) {
  Clocked c;
  ElementDocument* doc = c.tc.Load(std::string(kBase) +
                                       "#d { opacity: 1; transition: opacity 1s linear 2s; } #d.off { opacity: 0; }",
                                   "<div id='d'/>");
  Element* d = doc->GetElementById("d");
  struct Row {
    const char* state;
    double t;
    bool change;
    double delay;  // below 0: no update needed
  };
  // The rows run in order on one element. The class is set at 0, so the delay of 2 has 1.5 left at
  // 0.5; the transition runs from 2 to 3, asking for an update at once, and is over by 3.5.
  const Row rows[] = {
      {"idle", 0, false, -1},          {"delayed start", 0, true, 2}, {"later in the delay", 0.5, false, 1.5},
      {"running", 2.5, false, 0},      {"ended", 3.5, false, -1},
  };
  for (const Row& r : rows) {
    if (r.change) d->SetClass("off", true);
    c.At(r.t);
    const double delay = c.tc.context.GetNextUpdateDelay();
    if (r.delay < 0) {
      EXPECT_LT(delay, 0) << r.state;
    } else {
      EXPECT_NEAR(delay, r.delay, 1e-9) << r.state;
    }
  }
  EXPECT_FLOAT_EQ(d->GetComputedStyle().NumberOf(P::Opacity), 0);
}

// An element whose animated opacity drops below 1, or that gains a transform, starts a stacking
// context and paints after its in-flow siblings; when the value goes back, so does the order.
TEST(RmlAnimationStacking, AnimatedValuesThatMakeOrEndAContextReorderThePaint) {
  struct Case {
    const char* name;
    const char* rcss;
    bool classOn;  // the class is set at 0 (else removed)
    double t;
    bool context;  // #a paints after #b
  };
  const char* fade = "#a { opacity: 1; transition: opacity 1s linear; } #a.on { opacity: 0.5; }";
  const char* turn = "#a { transition: transform 1s linear 0.5s; } #a.on { transform: rotate(20deg); }";
  const char* clear = "#a { opacity: 1; transition: opacity 1s linear; } #a.on { opacity: 0.5; }";
  // A transition that has just begun still shows its old value: opacity is 1 at 0, and the
  // transform is absent until its delay of 0.5 is over, so neither makes a context yet. On the way
  // back opacity is 0.75 at 0.5, which still makes one, and 1 again by 1.5.
  const Case cases[] = {
      {"fading", fade, true, 0, false},        {"fading", fade, true, 0.5, true},
      {"turning", turn, true, 0.25, false},    {"turning", turn, true, 0.75, true},
      {"back to opaque", clear, false, 0.5, true}, {"back to opaque", clear, false, 1.5, false},
  };
  for (const Case& c : cases) {
    Clocked clock;
    ElementDocument* doc = clock.tc.Load(std::string(kBase) + c.rcss,
                                         std::string("<div id='a' class='") + (c.classOn ? "" : "on") +
                                             "'><div id='inner'/></div><div id='b'/>");
    // Settles the style with the class in its starting state; without it there would be no earlier
    // value to move from.
    clock.At(0);
    doc->GetElementById("a")->SetClass("on", c.classOn);
    // Starts the transition at 0, so that c.t is the time since the change.
    clock.At(0);
    if (c.t > 0) clock.At(c.t);
    std::string order;
    // Elements without an id are left out; inner has one, to show that the subtree moves together
    // with #a.
    for (const Element* e : doc->PaintOrder()) {
      if (!e->GetId().empty()) order += (order.empty() ? "" : " ") + e->GetId();
    }
    EXPECT_EQ(order, c.context ? "b a inner" : "a inner b") << c.name << " at " << c.t;
  }
}

// Animations inside display: none ask for no frames, and a restyle that shows them puts them at
// the value of the moment in the same update, as if they had run all along; a clock that has
// not moved changes nothing, while a restyle at that same moment still takes effect.
TEST(RmlAnimationKeyframes, HiddenAnimationsWaitAndShowAtTheirCurrentValue) {
  Clocked c;
  ElementDocument* doc = c.tc.Load(std::string(kBase) +
                                       "@keyframes grow { from { width: 0px; } to { width: 100px; } }"
                                       "#wrap.off { display: none; } #bar { animation: grow 1s linear infinite; }"
                                       "#bar.slow { animation: grow 2s linear infinite; }",
                                   "<div id='wrap' class='off'><div id='bar'/></div>");
  Element* wrap = doc->GetElementById("wrap");
  Element* bar = doc->GetElementById("bar");
  // Two updates at different times, so that a hidden animation had the chance to ask for the next
  // frame.
  c.At(0);
  c.At(0.1);
  EXPECT_LT(c.tc.context.GetNextUpdateDelay(), 0) << "a hidden animation asked for frames";
  c.now = 0.25;
  wrap->SetProperty("display", "block");  // restyles the wrapper alone, not the bar
  c.tc.context.Update();
  EXPECT_FLOAT_EQ(bar->GetComputedStyle().Get(P::Width).length.value, 25);
  EXPECT_FLOAT_EQ(bar->GetBox().border.width, 25) << "laid out at the value it shows";
  EXPECT_EQ(c.tc.context.GetNextUpdateDelay(), 0);
  c.At(0.5);
  EXPECT_FLOAT_EQ(bar->GetComputedStyle().Get(P::Width).length.value, 50);
  c.At(0.5);
  EXPECT_FLOAT_EQ(bar->GetComputedStyle().Get(P::Width).length.value, 50) << "the clock held still";
  // Restarted at 0.5 with twice the duration: still 0 at that same moment, then a quarter.
  bar->SetClass("slow", true);
  c.At(0.5);
  EXPECT_FLOAT_EQ(bar->GetComputedStyle().Get(P::Width).length.value, 0);
  // Half a second into the new 2 seconds is a quarter, 25; counted from the first start at 0 it
  // would be 50.
  c.At(1);
  EXPECT_FLOAT_EQ(bar->GetComputedStyle().Get(P::Width).length.value, 25);
}

}  // namespace
}  // namespace qlm::rml
