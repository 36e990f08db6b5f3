/*
 * Loads small documents and compares the draw calls they lead to, first as text and then, for
 * scrollbars and rounded boxes, vertex by vertex. The fixture's Frame gives the calls of a frame
 * as one string, so both the calls and their order are checked. The renderer also keeps its lines
 * and draws, which the later tests read for geometry that a bounding box cannot show. Clear and
 * Render are called directly where a test must draw without the Update that normally comes first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "unit/rml/paint_test_support.h"

namespace qlm::rml {
namespace {

struct ListCase {
  const char* name;
  const char* rcss;
  const char* body;
  // One line for each recorded call, in order. A draw gives its texture (0 for none), the position
  // and size of its bounds, and its colours as premultiplied RGBA in the order they occur, with
  // texture coordinates for images. Bounds are those before the transform: a box moved by
  // translate(10px, 5px) is still listed at 0,0, with the offset in the transform line above it.
  const char* expected;
};

// Small documents and the calls their first frame makes. Images: img.png is 50 x 25; any other
// source fails to load.
const ListCase kCases[] = {
    {"background", "#a { width: 100px; height: 50px; background-color: #ff0000; }", "<div id='a'/>",
     "draw tex=0 0,0 100x50 ff0000ff\n"},
    {"translucent colours are premultiplied",
     "#a { width: 10px; height: 10px; background-color: #ff000080; }", "<div id='a'/>",
     "draw tex=0 0,0 10x10 80000080\n"},
    {"border sides in their colours around the background",
     "#a { width: 20px; height: 10px; border-width: 1px 2px 3px 4px; background-color: #000000;"
     " border-top-color: #ff0000; border-right-color: #00ff00; border-bottom-color: #0000ff;"
     " border-left-color: #ffffff; }",
     "<div id='a'/>", "draw tex=0 0,0 26x14 000000ff/ff0000ff/00ff00ff/0000ffff/ffffffff\n"},
    {"horizontal gradient",
     "#a { width: 100px; height: 50px; decorator: horizontal-gradient(#ff0000 #0000ff); }", "<div id='a'/>",
     "draw tex=0 0,0 100x50 ff0000ff/0000ffff\n"},
    {"gradient towards the top starts at the bottom",
     "#a { width: 100px; height: 50px; decorator: linear-gradient(to top, #ff0000, #0000ff); }",
     "<div id='a'/>", "draw tex=0 0,0 100x50 0000ffff/ff0000ff\n"},
    {"image contained and centred", "#a { width: 100px; height: 100px; decorator: image(img.png contain); }",
     "<div id='a'/>", "load img.png -> 1\ndraw tex=1 0,25 100x50 ffffffff uv=0,0-1,1\n"},
    {"image contained at the right",
     "#a { width: 100px; height: 40px; decorator: image(img.png contain right bottom); }", "<div id='a'/>",
     "load img.png -> 1\ndraw tex=1 20,0 80x40 ffffffff uv=0,0-1,1\n"},
    {"image covering from the top left",
     "#a { width: 100px; height: 100px; decorator: image(img.png cover left top); }", "<div id='a'/>",
     "load img.png -> 1\ndraw tex=1 0,0 100x100 ffffffff uv=0,0-0.5,1\n"},
    {"image covering centred", "#a { width: 100px; height: 100px; decorator: image(img.png cover); }",
     "<div id='a'/>", "load img.png -> 1\ndraw tex=1 0,0 100x100 ffffffff uv=0.25,0-0.75,1\n"},
    {"image filling the padding box",
     "#a { width: 100px; height: 60px; border-width: 2px; decorator: image(img.png fill); }", "<div id='a'/>",
     "load img.png -> 1\ndraw tex=1 2,2 100x60 ffffffff uv=0,0-1,1\n"},
    {"img element", "#i { width: 40px; height: 20px; margin-left: 5px; }", "<img id='i' src='img.png'/>",
     "load img.png -> 1\ndraw tex=1 5,0 40x20 ffffffff uv=0,0-1,1\n"},
    {"a missing image leaves the rest",
     "#a { width: 10px; height: 10px; background-color: #00ff00; decorator: image(missing.png); }",
     "<div id='a'/>", "load missing.png failed\ndraw tex=0 0,0 10x10 00ff00ff\n"},
    {"hidden box, visible child",
     "#a { visibility: hidden; background-color: #ff0000; height: 20px; }"
     " #b { visibility: visible; width: 10px; height: 10px; background-color: #0000ff; }",
     "<div id='a'><div id='b'/></div>", "draw tex=0 0,0 10x10 0000ffff\n"},
    {"display none draws nothing",
     "#a { display: none; width: 10px; height: 10px; background-color: #ff0000; }", "<div id='a'/>", ""},
    {"opacity reaches the descendants",
     "#a { opacity: 0.5; } #b { width: 10px; height: 10px; background-color: #ff0000; }",
     "<div id='a'><div id='b'/></div>", "draw tex=0 0,0 10x10 80000080\n"},
    {"opacities multiply",
     "#a { opacity: 0.5; } #b { opacity: 0.5; width: 10px; height: 10px; background-color: #ffffff; }",
     "<div id='a'><div id='b'/></div>", "draw tex=0 0,0 10x10 40404040\n"},
    {"z-index orders positioned boxes",
     "#a { position: absolute; z-index: 2; width: 10px; height: 10px; background-color: #ff0000; }"
     " #b { position: absolute; z-index: 1; left: 5px; top: 5px; width: 10px; height: 10px; "
     "background-color: #0000ff; }",
     "<div id='a'/><div id='b'/>", "draw tex=0 5,5 10x10 0000ffff\ndraw tex=0 0,0 10x10 ff0000ff\n"},
    {"overflow clips by scissor",
     "#a { width: 50px; height: 40px; overflow: hidden; } #b { width: 100px; height: 100px; "
     "background-color: #ff0000; }",
     "<div id='a'><div id='b'/></div>",
     "scissor on\nscissor 0,0,50,40\ndraw tex=0 0,0 100x100 ff0000ff\nscissor off\n"},
    {"nested scissors intersect",
     "#a { width: 50px; height: 40px; overflow: hidden; } #b { width: 100px; height: 30px; overflow: hidden; "
     "}"
     " #c { width: 200px; height: 200px; background-color: #ff0000; }",
     "<div id='a'><div id='b'><div id='c'/></div></div>",
     "scissor on\nscissor 0,0,50,30\ndraw tex=0 0,0 200x200 ff0000ff\nscissor off\n"},
    {"each clip is set as its content draws",
     "#a, #b { width: 50px; height: 40px; overflow: hidden; } #b { margin-left: 60px; }"
     " .c { width: 100px; height: 100px; background-color: #ff0000; } #d { height: 5px; background-color: "
     "#00ff00; }",
     "<div id='a'><div class='c'/></div><div id='b'><div class='c'/></div><div id='d'/>",
     "scissor on\nscissor 0,0,50,40\ndraw tex=0 0,0 100x100 ff0000ff\nscissor 60,40,110,80\n"
     "draw tex=0 60,40 100x100 ff0000ff\nscissor off\ndraw tex=0 0,80 400x5 00ff00ff\n"},
    {"negative z-index draws over its context's background, under the flow",
     "#a { position: relative; z-index: 0; height: 30px; background-color: #ff0000; }"
     " #n { position: absolute; z-index: -1; width: 10px; height: 10px; background-color: #0000ff; }"
     " #f { height: 10px; background-color: #00ff00; }",
     "<div id='a'><div id='n'/><div id='f'/></div>",
     "draw tex=0 0,0 400x30 ff0000ff\ndraw tex=0 0,0 10x10 0000ffff\ndraw tex=0 0,0 400x10 00ff00ff\n"},
    {"rounded overflow clips by the mask",
     "#a { width: 50px; height: 50px; overflow: hidden; border-radius: 10px; }"
     " #b { width: 100px; height: 100px; background-color: #ff0000; }",
     "<div id='a'><div id='b'/></div>",
     "mask on\nmask set 0,0 50x50\ndraw tex=0 0,0 100x100 ff0000ff\nmask off\n"},
    {"clips inside a rounded clip intersect",
     "#a { width: 60px; height: 60px; overflow: hidden; border-radius: 5px; }"
     " #b { width: 40px; height: 40px; margin-left: 10px; overflow: hidden; }"
     " #c { width: 100px; height: 100px; background-color: #ff0000; }",
     "<div id='a'><div id='b'><div id='c'/></div></div>",
     "mask on\nmask set 0,0 60x60\nmask intersect 10,0 40x40\ndraw tex=0 10,0 100x100 ff0000ff\nmask off\n"},
    {"translate",
     "#a { width: 100px; height: 50px; background-color: #ff0000; transform: translate(10px, 5px); }",
     "<div id='a'/>", "transform 1 0 0 1 10 5\ndraw tex=0 0,0 100x50 ff0000ff\ntransform none\n"},
    {"rotation about the centre",
     "#a { width: 100px; height: 50px; background-color: #ff0000; transform: rotate(90deg); }",
     "<div id='a'/>", "transform 0 1 -1 0 75 -25\ndraw tex=0 0,0 100x50 ff0000ff\ntransform none\n"},
    {"scale about the top left, percentages of the box",
     "#a { width: 100px; height: 50px; background-color: #ff0000; transform: translate(10%, 0) scale(2);"
     " transform-origin: 0 0; }",
     "<div id='a'/>", "transform 2 0 0 2 10 0\ndraw tex=0 0,0 100x50 ff0000ff\ntransform none\n"},
    {"transforms compose down the tree",
     "#a { transform: translate(10px, 0); } #b { width: 10px; height: 10px; background-color: #ff0000;"
     " transform: scale(2); transform-origin: 0 0; }",
     "<div id='a'><div id='b'/></div>",
     "transform 2 0 0 2 10 0\ndraw tex=0 0,0 10x10 ff0000ff\ntransform none\n"},
    {"overflow under a transform clips by the mask",
     "#a { width: 50px; height: 50px; overflow: hidden; transform: rotate(90deg); }"
     " #b { width: 100px; height: 100px; background-color: #ff0000; }",
     "<div id='a'><div id='b'/></div>",
     "mask on\ntransform 0 1 -1 0 50 0\nmask set 0,0 50x50\ndraw tex=0 0,0 100x100 ff0000ff\nmask "
     "off\ntransform none\n"},
};

// Image cases follow from the 50 x 25 source. Contained in 100 x 100 it is scaled by 2 to 100 x
// 50, which leaves 25px above when centred. In 100 x 40 the height limits it to 1.6, giving 80 x
// 40, so at the right it starts at x 20. Covering 100 x 100 takes a scale of 4, or 200 x 100, so
// half the width shows: u runs from 0 to 0.5 at the left, or 0.25 to 0.75 when centred.
TEST(PaintList, SmallDocumentsDrawAsExpected) {
  // Clips are rectangles for the scissor as long as they are square-cornered and unrotated, and
  // nested ones are reduced to their overlap: 50 x 40 and 100 x 30 give 50 x 30. A rounded or
  // rotated clip needs the mask, and a plain clip inside a rounded one then joins the mask as
  // well. Either kind is switched off again once its content is drawn.
  for (const ListCase& c : kCases) {
    // A new fixture for each case starts texture numbers at 1 again and carries no clip or
    // transform over from the case before.
    test::PaintFixture f;
    // Registered before Load so that the size is known when the document asks for the image. A
    // source that is not in this table, such as missing.png, fails.
    f.renderer.images["img.png"] = {50, 25};
    f.Load(c.rcss, c.body);
    // The six transform numbers a b c d e f map x to ax + cy + e and y to bx + dy + f. For the
    // rotation by 90 degrees, 0 1 -1 0 75 -25 takes the centre 50,25 to -25 + 75 = 50 and 50 - 25
    // = 25, so the centre stays in place. Opacities multiply into all four channels: 0.5 * 0.5 *
    // 255 is about 64, or 40 in hexadecimal.
    EXPECT_EQ(f.Frame(), c.expected) << c.name;
    EXPECT_EQ(f.renderer.misuse, 0) << c.name;
  }
}

TEST(PaintList, HiddenDocumentsDrawNothing) {
  test::PaintFixture f;
  ElementDocument* doc =
      f.Load("#a { width: 10px; height: 10px; background-color: #ff0000; }", "<div id='a'/>");
  EXPECT_EQ(f.Frame(), "draw tex=0 0,0 10x10 ff0000ff\n");
  // Hiding must empty the frame without losing the document, as Show has to bring back the very
  // same calls.
  doc->Hide();
  EXPECT_EQ(f.Frame(), "");
  doc->Show();
  EXPECT_EQ(f.Frame(), "draw tex=0 0,0 10x10 ff0000ff\n");
}

// Render called between a change and Update: the last layout shows, but never elements that
// have left the tree.
TEST(PaintList, DrawingBeforeUpdateShowsNoRemovedElement) {
  test::PaintFixture f;
  ElementDocument* doc = f.Load("#a { height: 10px; background-color: #ff0000; } .wide { width: 20px; }",
                                "<div id='box'><div id='a'/></div>");
  const std::string first = f.Frame();
  doc->GetElementById("a")->SetClass("wide", true);  // needs layout, removes nothing
  // Render alone adds to the record, so it is cleared first to hold this drawing only.
  f.renderer.Clear();
  f.context.Render();
  EXPECT_EQ(f.renderer.Text(), first);
  // The old #a leaves the tree here and the new one has no layout yet, so the next Render has
  // nothing to draw.
  doc->GetElementById("box")->SetInnerRML("<div id='a'/>");
  f.renderer.Clear();
  f.context.Render();
  EXPECT_EQ(f.renderer.Text(), "");
  // Frame lays out the new #a. It lacks the class wide, so it fills the width as the first one
  // did.
  EXPECT_EQ(f.Frame(), first);
}

// The bar of a scrolling element draws over its content, at the scroll position.
TEST(PaintList, ScrollbarsShowWhereContentScrolls) {
  const std::string rows =
      "<div id='s'><div class='r'/><div class='r'/><div class='r'/><div class='r'/></div>";
  // The rule for #s is left open on purpose: each case adds its overflow and the closing brace. A
  // later .r rule wins over the one here, and four rows of 5px make 20px, which fits in the 50px
  // box.
  const std::string look =
      ".r { height: 30px; background-color: #00ff00; } #s { width: 100px; height: 50px;"
      " scrollbar-color: #ff0000 #0000ff; scrollbar-width: 8px; ";
  struct Case {
    const char* rcss;
    bool bar;
  };
  const Case cases[] = {
      {"overflow-y: auto; }", true},
      {"overflow-y: scroll; } .r { height: 5px; }", true},  // always shown, even with room to spare
      {"overflow-y: auto; } .r { height: 5px; }", false},   // everything fits
      {"overflow-y: hidden; }", false},
      {"overflow-y: auto; scrollbar-width: none; }", false},
  };
  for (const Case& c : cases) {
    test::PaintFixture f;
    f.Load(look + c.rcss, rows);
    const std::string frame = f.Frame();
    // The bar is 8px wide at the right edge of a 100px box, hence x 92. The track in blue comes
    // first and the bar in red after it, in one draw whose bounds are the whole track.
    const bool bar = frame.find("draw tex=0 92,0 8x50 0000ffff/ff0000ff\n") != std::string::npos;
    EXPECT_EQ(bar, c.bar) << c.rcss << "\n" << frame;
    if (bar) {
      // The last draw, over the rows, inside the clip.
      EXPECT_EQ(f.renderer.lines.end()[-2], "draw tex=0 92,0 8x50 0000ffff/ff0000ff") << frame;
    }
  }
  // The bar's length is the visible share, its place the scrolled share: 50 of 120 pixels.
  const struct { float scroll, top; } positions[] = {{0, 0}, {35, 14.58f}, {70, 29.17f}};
  // Four rows of 30px make 120px of content in a 50px box. The bar is 50 * 50 / 120 = 20.83px
  // long, and a scroll of 35 puts its top at 35 * 50 / 120 = 14.58. At 70, the furthest possible,
  // it starts at 29.17 and ends exactly at the track's end, 50.
  test::PaintFixture f;
  ElementDocument* doc = f.Load(look + "overflow-y: auto; }", rows);
  f.Frame();
  for (const auto& p : positions) {
    doc->GetElementById("s")->SetScrollTop(p.scroll);
    f.Frame();
    ASSERT_FALSE(f.renderer.draws.empty());
    // Both start beyond any real position, so the first red vertex replaces them. If none were
    // red, the checks below would fail.
    float top = 1e9f, bottom = -1e9f;
    for (const Vertex& v : f.renderer.draws.back().vertices) {
      if (v.r != 255) continue;  // the bar, not the track
      top = std::min(top, v.y);
      bottom = std::max(bottom, v.y);
    }
    EXPECT_NEAR(top, p.top, 0.01) << p.scroll;
    EXPECT_NEAR(bottom - top, 50.0f * 50 / 120, 0.01) << p.scroll;
  }
}

// A rounded box keeps away from the square corners: its rim stays on the corner ellipses.
TEST(PaintList, RoundedCornersFollowTheRadius) {
  struct Case {
    const char* rcss;
    float rx, ry;
  };
  // Two radii of 80px do not fit a 60px side, so both are scaled by 60 / 160 to 30px. Half of each
  // side gives 50 across and 30 down.
  const Case cases[] = {
      {"border-radius: 20px;", 20, 20},
      {"border-radius: 80px;", 30, 30},  // too large for the 60px side: shrunk to fit
      {"border-radius: 50%;", 50, 30},   // a percentage of each side: elliptical
  };
  for (const Case& c : cases) {
    test::PaintFixture f;
    f.Load(std::string("#a { width: 100px; height: 60px; background-color: #ffffff; ") + c.rcss + " }",
           "<div id='a'/>");
    f.Frame();
    ASSERT_EQ(f.renderer.draws.size(), 1u) << c.rcss;
    EXPECT_EQ(f.renderer.lines[0], "draw tex=0 0,0 100x60 ffffffff") << c.rcss;
    const auto& vertices = f.renderer.draws[0].vertices;
    // More than three vertices for each corner on average, where a plain rectangle would do with
    // four in all.
    EXPECT_GT(vertices.size(), 12u) << c.rcss;
    int onArcs = 0;
    for (const Vertex& v : vertices) {
      // The corner boxes of the top left and bottom right corners.
      for (const auto& [cx, cy] : {std::pair{c.rx, c.ry}, std::pair{100 - c.rx, 60 - c.ry}}) {
        // Selects the vertices that lie beyond the arc's centre on both axes, towards the corner.
        // With a 20px radius the centres are 20,20 and 80,40, so the first takes x and y below 20,
        // the second x above 80 and y above 40.
        const bool beyondX = cx < 50 ? v.x < cx : v.x > cx;
        const bool beyondY = cy < 30 ? v.y < cy : v.y > cy;
        if (!beyondX || !beyondY) continue;
        // Dividing by the radii turns the ellipse into a unit circle, so a vertex on the rim has
        // distance 1. A square corner at 0,0 with a 20px radius would give about 1.41 and fail.
        EXPECT_NEAR(std::hypot((v.x - cx) / c.rx, (v.y - cy) / c.ry), 1, 0.001)
            << c.rcss << " at " << v.x << "," << v.y;
        ++onArcs;
      }
    }
    // Makes sure the loop measured something, as it would also pass if no vertex lay in a corner.
    EXPECT_GT(onArcs, 2) << c.rcss;
  }
}

// A rounded border is a ring: its inner rim follows the radius less the border width.
TEST(PaintList, RoundedBorderRingHasTheInnerRadius) {
  test::PaintFixture f;
  // No background is set, so the single draw is the ring itself, 40 + 2 * 4 = 48px on a side.
  f.Load("#a { width: 40px; height: 40px; border: 4px #ff0000; border-radius: 12px; }", "<div id='a'/>");
  f.Frame();
  ASSERT_EQ(f.renderer.draws.size(), 1u);
  EXPECT_EQ(f.renderer.lines[0], "draw tex=0 0,0 48x48 ff0000ff");
  int inner = 0, outer = 0;
  for (const Vertex& v : f.renderer.draws[0].vertices) {
    if (v.x >= 12 || v.y >= 12) continue;  // the top left corner only
    // The corner's arcs share the centre 12,12: the outer rim has the full radius of 12 and the
    // inner one 12 - 4 = 8. A vertex at any other distance fails the test.
    const float d = std::hypot(v.x - 12, v.y - 12);
    if (std::fabs(d - 12) < 0.01f)
      ++outer;
    else if (std::fabs(d - 8) < 0.01f)
      ++inner;
    else
      ADD_FAILURE() << "off both rims at " << v.x << "," << v.y;
  }
  EXPECT_GT(inner, 1);
  // The rims need the same number of points in the corner, so that each outer point can have an
  // inner partner.
  EXPECT_EQ(inner, outer);
}

}  // namespace
}  // namespace qlm::rml
