// What an opaque cover over the whole window hides is not drawn: the boot screen over the home
// page, where every pixel under it would be painted over unblended anyway.
#include <gtest/gtest.h>

#include <string>

#include "unit/rml/paint_test_support.h"

namespace qlm::rml {
namespace {

// The draws with this colour (premultiplied red, green, blue) in their first vertex.
int DrawsOf(const test::PaintFixture& f, int r, int g, int b) {
  int n = 0;
  for (const auto& d : f.renderer.draws) n += !d.vertices.empty() && d.vertices[0].r == r && d.vertices[0].g == g && d.vertices[0].b == b;
  return n;
}

TEST(PaintCover, WhatAnOpaqueWindowCoverHidesIsNotDrawn) {
  struct Case {
    const char* name;
    const char* cover;  // the style of #cover, over the 400 x 300 window
    bool hides;
  };
  const Case cases[] = {
      {"opaque over all", "left: 0; top: 0; width: 400px; height: 300px; background-color: #09090b;", true},
      {"larger than the window", "left: -10px; top: -10px; width: 500px; height: 400px; background-color: #000;",
       true},
      {"a pixel short", "left: 0; top: 0; width: 399px; height: 300px; background-color: #09090b;", false},
      {"translucent colour", "left: 0; top: 0; width: 400px; height: 300px; background-color: #09090bf0;", false},
      {"faded", "left: 0; top: 0; width: 400px; height: 300px; background-color: #09090b; opacity: 0.9;", false},
      {"rounded", "left: 0; top: 0; width: 400px; height: 300px; background-color: #09090b; border-radius: 8px;",
       false},
      {"turned", "left: 0; top: 0; width: 400px; height: 300px; background-color: #09090b; transform: rotate(1deg);",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::PaintFixture f;
    f.Load(std::string("#under { position: absolute; left: 10px; top: 10px; width: 50px; height: 50px; "
                       "background-color: #ff0000; } #cover { position: absolute; ") +
               c.cover + " } #over { position: absolute; left: 20px; top: 20px; width: 30px; height: 30px; "
                         "background-color: #00ff00; }",
           "<div id='under'></div><div id='cover'></div><div id='over'></div>");
    f.Frame();
    EXPECT_EQ(DrawsOf(f, 255, 0, 0), c.hides ? 0 : 1);
    EXPECT_EQ(DrawsOf(f, 0, 255, 0), 1);  // what lies over the cover is always drawn
  }
}

}  // namespace
}  // namespace qlm::rml
