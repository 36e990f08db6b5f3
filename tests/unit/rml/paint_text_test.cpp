#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/assets.h"
#include "rml/assets_file_interface.h"
#include "rml/font/font_engine.h"
#include "unit/rml/paint_test_support.h"

namespace qlm::rml {
namespace {

// Debian's fonts-dejavu-core, installed by scripts/setup-deps.
const std::string kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct TextFixture : test::PaintFixture {
  Assets store{"."};
  AssetsFileInterface fontFiles{&store};
  FontEngine engine;
  TextFixture() {
    EXPECT_TRUE(engine.LoadFontFace(fontFiles, kFont, false));
    context.SetFontProvider(&engine);
  }
};

TEST(PaintText, GlyphsComeFromAnUploadedAtlasInTheTextColour) {
  TextFixture f;
  ElementDocument* doc = f.Load("#t { font-family: DejaVu Sans; font-size: 20px; color: #ff000080; }",
                                "<div id='t'>Hi there</div>");
  f.Frame();
  ASSERT_GE(f.renderer.lines.size(), 2u);
  EXPECT_EQ(f.renderer.lines[0], "generate 512x512 -> 1");
  ASSERT_EQ(f.renderer.draws.size(), 1u);
  const auto& draw = f.renderer.draws[0];
  EXPECT_EQ(draw.texture, 1u);
  EXPECT_EQ(draw.vertices.size(), 4u * 7);  // one quad per glyph, none for the space
  // Premultiplied colour, glyphs inside their line.
  const Element* run = doc->GetElementById("t")->GetChild(0);
  ASSERT_EQ(run->GetTextFragments().size(), 1u);
  const TextFragment& line = run->GetTextFragments()[0];
  for (const Vertex& v : draw.vertices) {
    EXPECT_EQ(v.r, 128);
    EXPECT_EQ(v.g, 0);
    EXPECT_EQ(v.a, 128);
    EXPECT_GE(v.x, line.x - 2);
    EXPECT_LE(v.x, line.x + line.width + 2);
    EXPECT_GE(v.y, line.y - 2);
    EXPECT_LE(v.y, line.y + line.height + 2);
  }
  // Three texels across for every pixel: glyphs are oversampled horizontally only.
  for (std::size_t q = 0; q < draw.vertices.size(); q += 4) {
    const Vertex& a = draw.vertices[q];
    const Vertex& c = draw.vertices[q + 2];
    EXPECT_NEAR((c.u - a.u) * 512, 3 * (c.x - a.x), 0.01);
    EXPECT_NEAR((c.v - a.v) * 512, c.y - a.y, 0.01);
  }
  // Coverage is uploaded as premultiplied white.
  const std::vector<std::uint8_t>& pixels = f.renderer.pixels.at(1);
  int covered = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    ASSERT_TRUE(pixels[i] == pixels[i + 3] && pixels[i + 1] == pixels[i + 3] &&
                pixels[i + 2] == pixels[i + 3]);
    covered += pixels[i + 3] > 200;
  }
  EXPECT_GT(covered, 20);
  EXPECT_EQ(f.renderer.misuse, 0);

  // A new colour rebuilds the run from glyphs already in the atlas.
  doc->GetElementById("t")->SetProperty("color", "#00ff00");
  f.Frame();
  EXPECT_TRUE(f.renderer.Lines("generate").empty());
  ASSERT_EQ(f.renderer.draws.size(), 1u);
  EXPECT_EQ(f.renderer.draws[0].vertices[0].g, 255);
}

TEST(PaintText, GlyphAdvancesMatchTheMeasuredWidth) {
  TextFixture f;
  ElementDocument* doc = f.Load("#t { font-family: DejaVu Sans; font-size: 32px; letter-spacing: 3px; }",
                                "<div id='t'>WAVE</div>");
  f.Frame();
  ASSERT_EQ(f.renderer.draws.size(), 1u);
  const TextFragment& line = doc->GetElementById("t")->GetChild(0)->GetTextFragments()[0];
  const auto& v = f.renderer.draws[0].vertices;
  ASSERT_EQ(v.size(), 16u);
  // The last glyph ends where layout's measure (less the spacing after it) says, within the
  // glyph's side bearing and the atlas padding.
  float right = 0;
  for (const Vertex& vertex : v) right = std::max(right, vertex.x);
  EXPECT_NEAR(right, line.x + line.width - 3, 3);
  // Quads advance left to right.
  for (std::size_t q = 1; q < 4; ++q) EXPECT_GT(v[4 * q].x, v[4 * (q - 1)].x);
}

TEST(PaintText, FullPagesAddPagesAndEarlierTextStaysDrawable) {
  TextFixture f;
  std::string text;
  for (char c = 'A'; c <= 'Z'; ++c) text += c;
  for (char c = 'a'; c <= 'z'; ++c) text += c;
  for (char c = '0'; c <= '9'; ++c) text += c;
  f.Load("#t { font-family: DejaVu Sans; font-size: 110px; }", "<div id='t'>" + text + "</div>");
  f.Frame();
  const PaintStats stats = f.context.GetPaintStats();
  EXPECT_GE(stats.atlasPages, 2);
  EXPECT_EQ(f.renderer.Lines("generate").size(), static_cast<std::size_t>(stats.atlasPages));
  std::vector<TextureHandle> used;
  for (const auto& draw : f.renderer.draws) used.push_back(draw.texture);
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  EXPECT_EQ(used.size(), static_cast<std::size_t>(stats.atlasPages));
  EXPECT_EQ(f.renderer.misuse, 0);  // every texture drawn is alive
}

TEST(PaintText, DecorationLinesSitOnTheFragment) {
  struct Case {
    const char* decoration;
    float offset;  // from the baseline, for the fixed metrics at 10px (ascent 8, descent 2)
  };
  const Case cases[] = {{"underline", 1}, {"line-through", -2.8f}, {"overline", -8}};
  for (const Case& c : cases) {
    test::PaintFixture f;  // fixed metrics: no glyphs, lines only
    ElementDocument* doc =
        f.Load(std::string("#t { font-size: 10px; color: #00ff00; text-decoration: ") + c.decoration + "; }",
               "<div id='t'>abc</div>");
    f.Frame();
    const TextFragment& line = doc->GetElementById("t")->GetChild(0)->GetTextFragments()[0];
    const std::string at = qlm::test::RecordingRenderer::Number(line.x) + "," +
                           qlm::test::RecordingRenderer::Number(line.y + line.baseline + c.offset) + " 15x1";
    EXPECT_EQ(f.renderer.Text(), "draw tex=0 " + at + " 00ff00ff\n") << c.decoration;
  }
}

}  // namespace
}  // namespace qlm::rml
