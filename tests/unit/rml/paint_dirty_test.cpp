/*
 * Measures how much work a frame does after a change, using the running totals in PaintStats. The
 * usual pattern is to draw once so that everything is built, read the totals, make one change,
 * draw again and compare the differences. The text recorded by the renderer shows that the picture
 * really changed, or stayed the same, while the totals show what it cost. The last test asks the
 * context whether a frame is needed at all.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "unit/rml/paint_test_support.h"

namespace qlm::rml {
namespace {

// #b is positioned absolutely, so its new size or place cannot shift #a or #c and cause work
// there. Each class changes one property of #b. The 1px border makes the 50 x 20 boxes 52 x 22
// when drawn.
const char* const kSheet =
    "#a, #b, #c { width: 50px; height: 20px; background-color: #ff0000; border: 1px #ffffff; }"
    " #b { position: absolute; left: 0; top: 60px; }"
    " #b.paint { background-color: #00ff00; }"
    " #b.size { width: 70px; }"
    " #b.move { left: 30px; }"
    " #b.spin { transform: rotate(45deg); }"
    " #b.fade { opacity: 0.5; }"
    " #b.round { border-radius: 4px; }";
const char* const kBody = "<div id='a'/><div id='b'/><div id='c'>text</div>";

// After one change to #b, only what the change touches is built again.
TEST(PaintDirty, OnlyTheChangedElementIsRebuilt) {
  struct Case {
    const char* cls;
    int rebuilt;  // display lists built anew: #b's or none
    bool faded;   // #b's vertices copied with a new opacity
  };
  // A new colour, size or radius alters the vertices themselves, so the list is built again. A
  // move or rotation only changes where the same list is drawn. A fade keeps the shape and
  // recolours a copy.
  const Case cases[] = {
      {"paint", 1, false}, {"size", 1, false}, {"round", 1, false},
      {"move", 0, false},  {"spin", 0, false}, {"fade", 0, true},
  };
  for (const Case& c : cases) {
    test::PaintFixture f;
    ElementDocument* doc = f.Load(kSheet, kBody);
    // What a frame drew, vertex counts included (rounding keeps the bounds).
    auto frame = [&] {
      // Taking the count before and after leaves the vertices of this frame alone.
      const std::size_t submitted = f.renderer.verticesSubmitted;
      const std::string text = f.Frame();
      return text + std::to_string(f.renderer.verticesSubmitted - submitted);
    };
    const std::string before = frame();
    // Read after the first frame, so that its full build does not count towards the change.
    const PaintStats first = f.context.GetPaintStats();
    Element* b = doc->GetElementById("b");
    b->SetClass(c.cls, true);
    const std::string after = frame();
    const PaintStats second = f.context.GetPaintStats();
    EXPECT_NE(before, after) << c.cls;
    EXPECT_EQ(second.elementsBuilt - first.elementsBuilt, static_cast<std::uint64_t>(c.rebuilt)) << c.cls;
    // The size of #b's list is asked for after the second frame, so it is the new list that has to
    // match the vertices built.
    EXPECT_EQ(second.verticesBuilt - first.verticesBuilt, c.rebuilt ? DisplayListVertices(*b) : 0u) << c.cls;
    EXPECT_EQ(second.verticesFaded - first.verticesFaded, c.faded ? DisplayListVertices(*b) : 0u) << c.cls;
    // Without this, the two checks above could pass by comparing zero with zero.
    EXPECT_GT(DisplayListVertices(*b), 0u);
    EXPECT_EQ(f.renderer.misuse, 0) << c.cls;
  }
}

TEST(PaintDirty, AnUnchangedDocumentReplaysWithoutBuilding) {
  test::PaintFixture f;
  f.Load(kSheet, kBody);
  const std::string first = f.Frame();
  const PaintStats a = f.context.GetPaintStats();
  EXPECT_EQ(f.Frame(), first);
  const PaintStats b = f.context.GetPaintStats();
  EXPECT_EQ(b.elementsBuilt, a.elementsBuilt);
  EXPECT_EQ(b.verticesFaded, a.verticesFaded);
  // The context is new, so the total in a is the cost of the first frame. The difference is the
  // second frame's, and both must make the same number of calls.
  EXPECT_EQ(b.geometryCalls - a.geometryCalls, a.geometryCalls);  // the same calls again
}

TEST(PaintDirty, ScrollingMovesTheContentWithoutBuilding) {
  test::PaintFixture f;
  ElementDocument* doc = f.Load(
      "#s { width: 100px; height: 50px; overflow-y: auto; } .row { height: 30px; background-color: #0000ff; "
      "}",
      "<div id='s'><div class='row'/><div class='row'/><div class='row'/><div class='row'/></div>");
  const std::string top = f.Frame();
  EXPECT_NE(top.find("draw tex=0 0,30 100x30 0000ffff"), std::string::npos) << top;
  const PaintStats a = f.context.GetPaintStats();
  // Four rows of 30px in a 50px box can scroll by up to 70px, so 40 is within range. The second
  // row goes from y 30 to 30 - 40 = -10, while the scissor stays at the box.
  doc->GetElementById("s")->SetScrollTop(40);
  const std::string scrolled = f.Frame();
  EXPECT_EQ(f.context.GetPaintStats().elementsBuilt, a.elementsBuilt);
  EXPECT_NE(scrolled.find("draw tex=0 0,-10 100x30 0000ffff"), std::string::npos) << scrolled;
  EXPECT_NE(scrolled.find("scissor 0,0,100,50"), std::string::npos) << scrolled;
}

TEST(PaintDirty, AnimatedOpacityRecoloursOnlyTheAnimatedElement) {
  test::PaintFixture f;
  double now = 0;
  // The clock reads now by reference, so an assignment to now is enough to advance the animation
  // for the next frame.
  f.context.SetTimeSource([&] { return now; });
  ElementDocument* doc = f.Load(std::string(kSheet) +
                                    " @keyframes pulse { from { opacity: 1; } to { opacity: 0.2; } }"
                                    " #a { animation: pulse 1s infinite; }",
                                kBody);
  f.Frame();
  const std::size_t vertices = DisplayListVertices(*doc->GetElementById("a"));
  // The opacity differs in each of these frames, so each one must recolour. The count has to equal
  // the vertices of #a alone, which shows that #b and #c were left as they were.
  for (int frame = 1; frame <= 5; ++frame) {
    const PaintStats before = f.context.GetPaintStats();
    now = frame * 0.1;
    f.Frame();
    const PaintStats after = f.context.GetPaintStats();
    EXPECT_EQ(after.elementsBuilt, before.elementsBuilt) << frame;
    EXPECT_EQ(after.verticesFaded - before.verticesFaded, vertices) << frame;
  }
  // The faded colours follow the animation: opacity 0.6 half way through a cycle.
  now = 10.5;
  // Ten whole cycles and a half: midway between 1 and 0.2 is 0.6, and 255 * 0.6 = 153, or 99 in
  // hexadecimal. Colours are premultiplied, so the red background becomes 99000099 and the white
  // border 99999999.
  const std::string half = f.Frame();
  EXPECT_NE(half.find("draw tex=0 0,0 52x22 99000099/99999999\n"), std::string::npos) << half;
}

TEST(PaintDirty, NewContentBuildsOnlyItsOwnLists) {
  test::PaintFixture f;
  ElementDocument* doc =
      f.Load(std::string(kSheet) + " .item { height: 5px; background-color: #00ff00; }", kBody);
  f.Frame();
  const PaintStats a = f.context.GetPaintStats();
  doc->GetElementById("a")->SetInnerRML("<div class='item'/><div class='item'/>");
  f.Frame();
  const PaintStats b = f.context.GetPaintStats();
  // #a has a fixed height, so its own box stays the same and only the two items are new. They
  // start at 1,1 inside its border, the second 5px further down.
  EXPECT_EQ(b.elementsBuilt - a.elementsBuilt, 2u);
  const std::string drawn = f.renderer.Text();
  EXPECT_NE(drawn.find("draw tex=0 1,1 50x5 00ff00ff\ndraw tex=0 1,6 50x5 00ff00ff\n"), std::string::npos)
      << drawn;
}

// A frame is only worth drawing when something that shows changed since the last one: the
// window loop skips the others. Each step is applied after one drawn frame.
TEST(PaintDirty, ARenderIsNeededOnlyAfterAChangeThatShows) {
  test::PaintFixture f;
  double now = 0;
  f.context.SetTimeSource([&] { return now; });
  ElementDocument* doc = f.Load(std::string(kSheet) +
                                    " @keyframes pulse { from { opacity: 0.2; } to { opacity: 1; } }"
                                    " #c.pulse { animation: pulse 1s linear infinite; } #hid { display: none; }"
                                    " #hid .on { animation: pulse 1s linear infinite; }",
                                std::string(kBody) + "<div id='hid'><div class='on'/></div>");
  Element* b = doc->GetElementById("b");
  struct Step {
    const char* name;
    std::function<void()> change;
    bool needed;
  };
  // The steps build on one another and their order matters: setting a class again needs the step
  // that set it first, and the running animation needs the step that started it. Hiding the
  // document needs a frame too, since the old picture has to go.
  const Step steps[] = {
      {"nothing, the clock moved (the hidden animation is not drawn)", [&] { now += 0.1; }, false},
      {"a class that changes the background", [&] { b->SetClass("paint", true); }, true},
      {"setting that class again", [&] { b->SetClass("paint", true); }, false},
      {"a move", [&] { b->SetClass("move", true); }, true},
      {"an animation starts", [&] { doc->GetElementById("c")->SetClass("pulse", true); }, true},
      {"the animation runs on", [&] { now += 0.1; }, true},
      {"the animation with the clock held", [] {}, false},
      {"the document hidden", [&] { doc->Hide(); }, true},
  };
  f.Frame();
  for (const Step& step : steps) {
    step.change();
    // NeedsRender is asked after Update, which takes in the change, and before Render, which
    // settles it. The second check makes sure that no step leaves a request behind for the next
    // one.
    f.context.Update();
    EXPECT_EQ(f.context.NeedsRender(), step.needed) << step.name;
    f.context.Render();
    EXPECT_FALSE(f.context.NeedsRender()) << "after drawing: " << step.name;
  }
}

}  // namespace
}  // namespace qlm::rml
