/*
 * Checks when a context loads, shares and releases the pictures its elements show, by reading the
 * log and the live handles of a recording renderer. Each test changes the document, runs a frame
 * and compares the load, draw and release lines with what the elements need. Frame() clears the
 * log before it updates and renders, so the lines read afterwards belong to the latest frame
 * alone. The last two tests load a real font as well, so that glyph pages go through the same
 * renderer as the images.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/assets.h"
#include "rml/assets_file_interface.h"
#include "rml/font/font_engine.h"
#include "unit/rml/paint_test_support.h"

namespace qlm::rml {
namespace {

// Both rules have the same specificity, so on an element with both classes the later .alt wins and
// b.png takes the place of a.png.
const char* const kSheet =
    ".pic { width: 20px; height: 20px; decorator: image(a.png); } .alt { decorator: image(b.png cover); }";

TEST(PaintTexture, OneLoadPerSourceSharedByEveryElement) {
  test::PaintFixture f;
  f.renderer.images = {{"a.png", {8, 8}}, {"b.png", {8, 8}}};
  f.Load(kSheet, "<div class='pic'/><div class='pic'/><img src='a.png' style='width: 4px; height: 4px'/>");
  f.Frame();
  EXPECT_EQ(f.renderer.Lines("load").size(), 1u) << f.renderer.Text();
  // Two decorators and one img draw with the same handle: sharing goes by source, not by the kind
  // of element.
  EXPECT_EQ(f.renderer.Lines("draw tex=1").size(), 3u) << f.renderer.Text();
  for (int i = 0; i < 3; ++i) f.Frame();
  EXPECT_TRUE(f.renderer.Lines("load").empty());
  EXPECT_EQ(f.context.GetPaintStats().texturesHeld, 1u);
}

TEST(PaintTexture, ReleasedWhenNoElementUsesItAnyMore) {
  test::PaintFixture f;
  f.renderer.images = {{"a.png", {8, 8}}, {"b.png", {8, 8}}};
  ElementDocument* doc = f.Load(kSheet, "<div id='box'><div id='p' class='pic'/><div class='pic'/></div>");
  f.Frame();
  // A new image on one element: the old one stays, used by the other.
  doc->GetElementById("p")->SetClass("alt", true);
  f.Frame();
  EXPECT_EQ(f.renderer.Lines("load b.png -> 2").size(), 1u) << f.renderer.Text();
  EXPECT_TRUE(f.renderer.Lines("release").empty());
  // Emptying the box removes the last user of each picture, so a.png and b.png are both released
  // in the next frame.
  doc->GetElementById("box")->SetInnerRML("");
  f.Frame();
  EXPECT_EQ(f.renderer.Lines("release").size(), 2u) << f.renderer.Text();
  EXPECT_TRUE(f.renderer.live.empty());
  EXPECT_EQ(f.context.GetPaintStats().texturesHeld, 0u);
  EXPECT_EQ(f.renderer.misuse, 0);
}

TEST(PaintTexture, AFadedOutElementHoldsNoPictureUntilItShowsAgain) {
  test::PaintFixture f;
  f.renderer.images = {{"a.png", {8, 8}}, {"b.png", {8, 8}}};
  ElementDocument* doc = f.Load(std::string(kSheet) + " .gone { opacity: 0; }",
                                "<div id='p' class='pic gone'/><div id='q' class='pic alt'/>");
  // The faded element still takes its 20px in layout, which is why the second picture is drawn at
  // y = 20.
  EXPECT_EQ(f.Frame(), "load b.png -> 1\ndraw tex=1 0,20 20x20 ffffffff uv=0,0-1,1\n");
  EXPECT_EQ(f.context.GetPaintStats().texturesHeld, 1u);

  Element* p = doc->GetElementById("p");
  p->SetClass("gone", false);
  EXPECT_EQ(f.Frame(),
            "load a.png -> 2\ndraw tex=2 0,0 20x20 ffffffff uv=0,0-1,1\n"
            "draw tex=1 0,20 20x20 ffffffff uv=0,0-1,1\n");

  // Fading out lets go of a picture no one else shows; a shared one stays for the other.
  p->SetClass("gone", true);
  // The release is logged after the draws of the frame.
  EXPECT_EQ(f.Frame(), "draw tex=1 0,20 20x20 ffffffff uv=0,0-1,1\nrelease 2\n");
  // The hidden element now names b.png too, but that does not count as a use: once the other one
  // fades out below, handle 1 is released.
  p->SetClass("alt", true);
  EXPECT_EQ(f.Frame(), "draw tex=1 0,20 20x20 ffffffff uv=0,0-1,1\n");
  doc->GetElementById("q")->SetClass("gone", true);
  EXPECT_EQ(f.Frame(), "release 1\n");
  EXPECT_EQ(f.context.GetPaintStats().texturesHeld, 0u);
  p->SetClass("gone", false);
  // The renderer numbers uploads onwards and does not hand out old handles again, so b.png comes
  // back as 3.
  EXPECT_EQ(f.Frame(), "load b.png -> 3\ndraw tex=3 0,0 20x20 ffffffff uv=0,0-1,1\n");
  EXPECT_EQ(f.renderer.misuse, 0);
}

TEST(PaintTexture, AFailedImageIsNotTriedEveryFrame) {
  test::PaintFixture f;
  f.Load(".pic { width: 20px; height: 20px; background-color: #ffffff; decorator: image(gone.png); }",
         "<div class='pic'/>");
  // The renderer was given no gone.png, so the load fails; the background is still painted,
  // without a texture.
  EXPECT_EQ(f.Frame(), "load gone.png failed\ndraw tex=0 0,0 20x20 ffffffff\n");
  EXPECT_EQ(f.Frame(), "draw tex=0 0,0 20x20 ffffffff\n");
}

// Images and glyph pages go back to the renderer with the context, and to the old renderer
// when another takes its place.
TEST(PaintTexture, EverythingIsReleasedAtTheEnd) {
  Assets store{"."};
  AssetsFileInterface fontFiles{&store};
  FontEngine engine;
  ASSERT_TRUE(engine.LoadFontFace(fontFiles, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false));
  // Declared before the context, as the engine is, so both renderers still exist when it releases
  // into them.
  qlm::test::RecordingRenderer first, second;
  first.images = second.images = {{"a.png", {8, 8}}};
  auto context = std::make_unique<Context>("paint", 200, 100);
  context->SetFontProvider(&engine);
  context->SetRenderInterface(&first);
  ElementDocument* doc = context->LoadDocumentFromMemory(
      std::string("<rml><head><style>div { display: block; } ") + kSheet +
          " body { font-family: DejaVu Sans; }</style></head><body><div class='pic'/>Words</body></rml>",
      "test.rml");
  doc->Show();
  context->Update();
  context->Render();
  EXPECT_EQ(first.live.size(), 2u);  // the image and a glyph page
  // No Update follows: Render alone has to upload the image and the glyph page again for the new
  // renderer.
  context->SetRenderInterface(&second);
  context->Render();
  EXPECT_TRUE(first.live.empty());
  EXPECT_EQ(second.live.size(), 2u);
  EXPECT_EQ(second.Lines("draw").size(), 2u) << second.Text();
  context.reset();
  EXPECT_TRUE(second.live.empty());
  EXPECT_EQ(first.misuse + second.misuse, 0);
}

// Content replaced every frame: the caches settle and stay the same size.
TEST(PaintTexture, ChurnDoesNotGrowTheCaches) {
  Assets store{"."};
  AssetsFileInterface fontFiles{&store};
  FontEngine engine;
  ASSERT_TRUE(engine.LoadFontFace(fontFiles, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false));
  // Declared after the engine, so the context goes first and does not outlive its font provider.
  test::PaintFixture f;
  f.context.SetFontProvider(&engine);
  f.renderer.images = {{"a.png", {8, 8}}, {"b.png", {8, 8}}, {"c.png", {8, 8}}};
  ElementDocument* doc =
      f.Load(".i { width: 10px; height: 10px; } #list { font-family: DejaVu Sans; }", "<div id='list'/>");
  const char* const sources[] = {"a.png", "b.png", "c.png"};
  std::size_t held = 0, live = 0, glyphs = 0;
  for (int frame = 0; frame < 2000; ++frame) {
    std::string rml;
    for (int i = 0; i < 3; ++i) {
      rml += "<div class='i' style='decorator: image(" + std::string(sources[(frame + i) % 3]) + ")'/>";
      rml += "<p>row " + std::to_string((frame + i) % 10) + "</p>";
    }
    // Every tenth frame shows nothing at all, so that images go out of use.
    doc->GetElementById("list")->SetInnerRML(frame % 10 == 9 ? "" : rml);
    f.renderer.Clear();
    f.context.Update();
    f.context.Render();
    // Frame 98 shows rows (98 % 10 is 8), and by then all ten digits have appeared, so the glyph
    // count has settled.
    if (frame == 98) {
      held = f.context.GetPaintStats().texturesHeld;
      live = f.renderer.live.size();
      glyphs = f.context.GetPaintStats().glyphsCached;
      EXPECT_EQ(held, 3u);
    }
    // Also a frame with rows, so it compares like with like.
    if (frame == 1998) {
      EXPECT_EQ(f.context.GetPaintStats().texturesHeld, held);
      EXPECT_EQ(f.renderer.live.size(), live);
    }
  }
  // The last frame, 1999, is an empty one, so no image is in use here.
  const PaintStats stats = f.context.GetPaintStats();
  EXPECT_EQ(stats.texturesHeld, 0u);
  EXPECT_EQ(f.renderer.live.size(), 1u);  // the glyph page
  EXPECT_EQ(stats.glyphsCached, glyphs);
  EXPECT_EQ(stats.atlasPages, 1);
  // The loop has 200 empty frames; three images coming back after each make about 600 loads, well
  // over this bound.
  EXPECT_GT(stats.textureLoads, 300u);  // images went out of use and were loaded again
  EXPECT_EQ(f.renderer.misuse, 0);
}

}  // namespace
}  // namespace qlm::rml
