/*
 * Runs the font engine on real DejaVu files and checks face selection, metrics, kerning, fallback,
 * sharing of file bytes and line wrapping. Load adds a face, Resolve turns family, weight, style
 * and size into a handle, and the handle then goes to FaceForCodePoint, TextWidth or Metrics.
 * Faces are numbered in the order they are loaded, so the order of the Load calls fixes the
 * indices a test expects. The fixture is built anew for each test, so no face carries over.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/assets.h"
#include "rml/api/context.h"
#include "rml/assets_file_interface.h"
#include "rml/font/font_engine.h"
#include "unit/rml/rml_test_support.h"

namespace qlm::rml {
namespace {

// Debian's fonts-dejavu-core, installed by scripts/setup-deps.
const std::string kFontDir = "/usr/share/fonts/truetype/dejavu/";

class RmlFont : public ::testing::Test {
 protected:
  // The file interface holds a pointer to store, so store must be declared before it and be
  // destroyed after it.
  Assets store{"."};
  AssetsFileInterface files{&store};
  FontEngine engine;

  // ASSERT_TRUE needs a function returning void. On failure it leaves only this helper; the test
  // is marked as failed but its body runs on.
  void Load(const std::string& name, bool fallback = false, std::string_view alias = {}) {
    ASSERT_TRUE(engine.LoadFontFace(files, kFontDir + name, fallback, alias)) << name;
  }
};

TEST_F(RmlFont, TakesFamilyWeightAndStyleFromTheFace) {
  Load("DejaVuSans.ttf", true);
  Load("DejaVuSans-Bold.ttf");
  Load("DejaVuSans-Oblique.ttf");
  ASSERT_EQ(engine.FaceCount(), 3u);
  EXPECT_EQ(engine.GetFaceInfo(0).family, "DejaVu Sans");
  EXPECT_EQ(engine.GetFaceInfo(0).weight, 400);
  EXPECT_FALSE(engine.GetFaceInfo(0).italic);
  EXPECT_TRUE(engine.GetFaceInfo(0).fallback);
  EXPECT_EQ(engine.GetFaceInfo(1).weight, 700);
  EXPECT_TRUE(engine.GetFaceInfo(2).italic);
  // The style asks by family, weight and style; the nearest face answers.
  const FontHandle regular = engine.Resolve("'DejaVu Sans', sans-serif", 400, false, 16);
  const FontHandle bold = engine.Resolve("DejaVu Sans", 700, false, 16);
  // No face has weight 600. Bold at 700 is 100 away and regular at 400 is 200 away, so bold
  // answers. The lower-case name shows that families match without regard to case.
  const FontHandle semibold = engine.Resolve("dejavu sans", 600, false, 16);
  EXPECT_NE(regular, bold);
  EXPECT_EQ(engine.Resolve("'DejaVu Sans', sans-serif", 400, false, 16), regular);  // cached
  EXPECT_EQ(engine.FaceForCodePoint(regular, 'a'), 0u);
  EXPECT_EQ(engine.FaceForCodePoint(bold, 'a'), 1u);
  EXPECT_EQ(engine.FaceForCodePoint(semibold, 'a'), 1u);
  EXPECT_EQ(engine.FaceForCodePoint(engine.Resolve("DejaVu Sans", 400, true, 16), 'a'), 2u);
  EXPECT_GT(engine.TextWidth(bold, "Quilmora", 0), engine.TextWidth(regular, "Quilmora", 0));
}

TEST_F(RmlFont, MetricsScaleWithTheSize) {
  Load("DejaVuSans.ttf");
  const FontMetrics m16 = engine.Metrics(engine.Resolve("DejaVu Sans", 400, false, 16));
  const FontMetrics m32 = engine.Metrics(engine.Resolve("DejaVu Sans", 400, false, 32));
  // Bounds instead of exact values: at 16px the ascent must be a plausible part of the size,
  // whatever the precise figure in the font file.
  EXPECT_GT(m16.ascent, 10);
  EXPECT_LT(m16.ascent, 16);
  EXPECT_GT(m16.descent, 2);
  EXPECT_NEAR(m32.ascent, 2 * m16.ascent, 0.01);
  const FontHandle f16 = engine.Resolve("DejaVu Sans", 400, false, 16);
  const FontHandle f32 = engine.Resolve("DejaVu Sans", 400, false, 32);
  EXPECT_NEAR(engine.TextWidth(f32, "Play", 0), 2 * engine.TextWidth(f16, "Play", 0), 0.01);
  // Letter spacing is added after every character, the last included: 4 * 1.5 = 6.
  EXPECT_NEAR(engine.TextWidth(f16, "Play", 1.5f), engine.TextWidth(f16, "Play", 0) + 6, 0.01);
}

TEST_F(RmlFont, AppliesKerning) {
  Load("DejaVuSans.ttf");
  const FontHandle f = engine.Resolve("DejaVu Sans", 400, false, 40);
  // Letters measured alone carry no kerning. The pair must be narrower by more than half a pixel,
  // so that rounding cannot pass for kerning.
  EXPECT_LT(engine.TextWidth(f, "AV", 0), engine.TextWidth(f, "A", 0) + engine.TextWidth(f, "V", 0) - 0.5f);
}

TEST_F(RmlFont, KerningDoesNotDependOnWhichPairsWereMeasuredBefore) {
  // Pairs and their reverses, which kern differently; a second engine meets them in the
  // opposite order.
  const std::vector<std::string> texts = {"AV", "VA", "To", "oT", "Yo", "oY", "LT", "TL", "r.", ".r", "AVAToY"};
  Load("DejaVuSans.ttf");
  FontEngine reversed;
  ASSERT_TRUE(reversed.LoadFontFace(files, kFontDir + "DejaVuSans.ttf", false));
  const FontHandle f = engine.Resolve("DejaVu Sans", 400, false, 40);
  const FontHandle g = reversed.Resolve("DejaVu Sans", 400, false, 40);
  std::vector<float> forward, backward(texts.size());
  for (const std::string& text : texts) forward.push_back(engine.TextWidth(f, text, 0));
  // The test sits in the condition because i is unsigned: it runs from 10 down to 0 and stops
  // before i could wrap.
  for (std::size_t i = texts.size(); i-- > 0;) backward[i] = reversed.TextWidth(g, texts[i], 0);
  // The comparison is exact on purpose: both engines do the same sums, so any difference would
  // come from the order of measuring.
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(forward[i], backward[i]) << texts[i];
  // Some pairs kern otherwise than their reverses, so a mixed-up pair would show.
  bool reversesDiffer = false;
  // Steps over neighbours, each text at an even index with its reverse after it. The bound i + 1 <
  // size leaves out the last text, which has no partner.
  for (std::size_t i = 0; i + 1 < texts.size(); i += 2) reversesDiffer |= forward[i] != forward[i + 1];
  EXPECT_TRUE(reversesDiffer);
}

TEST_F(RmlFont, AnAliasServesUnderTheStyleSheetsName) {
  Load("DejaVuSerif.ttf", false, "Marcellus");
  Load("DejaVuSans.ttf", true, "LatoLatin");
  // The face is found by its alias, although the family named in the file is another.
  EXPECT_EQ(engine.FaceForCodePoint(engine.Resolve("Marcellus", 400, false, 20), 'M'), 0u);
  EXPECT_EQ(engine.FaceForCodePoint(engine.Resolve("LatoLatin", 400, false, 20), 'M'), 1u);
  // An unknown family falls back to the first regular face rather than to no text.
  EXPECT_EQ(engine.FaceForCodePoint(engine.Resolve("Nope", 400, false, 20), 'M'), 0u);
}

TEST_F(RmlFont, FallbackFacesCoverMissingCodePoints) {
  Load("DejaVuMathTeXGyre.ttf");   // no Cyrillic
  Load("DejaVuSans.ttf", true);    // has it
  Load("DejaVuSerif.ttf", false);  // has it too, but is no fallback
  const FontHandle math = engine.Resolve("DejaVu Math TeX Gyre", 400, false, 20);
  EXPECT_EQ(engine.FaceForCodePoint(math, 'A'), 0u);
  // Face 2 has the letter as well, but only faces loaded as fallback may fill a gap.
  EXPECT_EQ(engine.FaceForCodePoint(math, 0x416), 1u);
  const FontHandle sans = engine.Resolve("DejaVu Sans", 400, false, 20);
  // "\xD0\x96" is U+0416 in UTF-8. Equal widths show that measuring uses the advance of the
  // fallback face and not a missing-glyph box.
  EXPECT_NEAR(engine.TextWidth(math, "\xD0\x96", 0), engine.TextWidth(sans, "\xD0\x96", 0), 0.01);
}

// Serves one file in place only, as the launcher's embedded pak does; it cannot be opened.
class InPlaceFile final : public FileInterface {
 public:
  std::string path, bytes;
  // Counts attempts to open the file, so the test can show that mapping alone was enough.
  int opened = 0;
  FileHandle Open(const std::string&) override {
    ++opened;
    return 0;
  }
  void Close(FileHandle) override {}
  std::size_t Read(void*, std::size_t, FileHandle) override { return 0; }
  bool Seek(FileHandle, long, int) override { return false; }
  std::size_t Tell(FileHandle) override { return 0; }
  bool MapFile(const std::string& p, std::string_view& out) override {
    if (p != path) return false;
    // The view points into bytes, so bytes must stay unchanged while a face uses it.
    out = bytes;
    return true;
  }
};

TEST_F(RmlFont, FilesInMemoryForGoodAreUsedInPlaceAndTheSameFileIsHeldOnce) {
  InPlaceFile mapped;
  mapped.path = "assets/fonts/Sans.ttf";
  ASSERT_TRUE(files.LoadFile(kFontDir + "DejaVuSans.ttf", mapped.bytes));
  ASSERT_TRUE(engine.LoadFontFace(mapped, mapped.path, true));
  // Comparing addresses, not contents, is what shows that nothing was copied.
  EXPECT_EQ(engine.GetFaceFile(0).data(), mapped.bytes.data());
  EXPECT_EQ(mapped.opened, 0);

  // The same font again from the disk shares those bytes; another font keeps its own.
  Load("DejaVuSans.ttf");
  Load("DejaVuSerif.ttf");
  ASSERT_EQ(engine.FaceCount(), 3u);
  // The disk copy has another path but the same contents, and so ends up on the address of the
  // mapped bytes.
  EXPECT_EQ(engine.GetFaceFile(1).data(), mapped.bytes.data());
  EXPECT_NE(engine.GetFaceFile(2).data(), mapped.bytes.data());
  EXPECT_NE(engine.GetFaceFile(2).size(), mapped.bytes.size());
  // Index 3 is one past the last face and gives an empty view.
  EXPECT_TRUE(engine.GetFaceFile(3).empty());

  // Both copies measure alike, and like the serif face they are not.
  const FontHandle sans = engine.Resolve("DejaVu Sans", 400, false, 20);
  const float width = engine.TextWidth(sans, "Quilmora", 0);
  EXPECT_GT(width, 0);
  EXPECT_NE(width, engine.TextWidth(engine.Resolve("DejaVu Serif", 400, false, 20), "Quilmora", 0));
  FontEngine copied;
  // A copy is moved into the second engine, so mapped.bytes stays intact for the first.
  std::string bytes = mapped.bytes;
  ASSERT_TRUE(copied.LoadFontFaceFromMemory(std::move(bytes), false, {}, "copy"));
  EXPECT_FLOAT_EQ(copied.TextWidth(copied.Resolve("DejaVu Sans", 400, false, 20), "Quilmora", 0), width);
}

TEST_F(RmlFont, RejectsWhatIsNoFont) {
  test::LogCapture log;
  EXPECT_FALSE(engine.LoadFontFace(files, kFontDir + "missing.ttf", false));
  EXPECT_FALSE(engine.LoadFontFaceFromMemory("not a font at all, just words", false, {}, "words"));
  // The length is given because the text starts with a zero byte; without it the string would be
  // empty.
  EXPECT_FALSE(engine.LoadFontFaceFromMemory(std::string("\0\1\0\0\0\xff", 6), false, {}, "short"));
  EXPECT_EQ(engine.FaceCount(), 0u);
  // One warning for each rejected load.
  EXPECT_EQ(log.Count(LogLevel::Warning), 3);
  // With no face the fixed metrics keep layout going.
  const FontHandle f = engine.Resolve("Any", 400, false, 10);
  // The fixed metrics count half the font size per character: 4 * 10 * 0.5 = 20.
  EXPECT_FLOAT_EQ(engine.TextWidth(f, "abcd", 0), 20);
}

TEST_F(RmlFont, LayoutWrapsTextWithTheFontsAdvances) {
  Load("DejaVuSans.ttf", false, "LatoLatin");
  Context context("fonts", 800, 600);
  // The provider must be set before the layout below, so that the context measures with the same
  // engine as this test.
  context.SetFontProvider(&engine);
  const FontHandle f = engine.Resolve("LatoLatin", 400, false, 20);
  // The box width lies halfway between the widths of two words and of three, so the break falls
  // after "launcher" without depending on exact advances.
  const float first = engine.TextWidth(f, "Quilmora launcher", 0);
  const float all = engine.TextWidth(f, "Quilmora launcher ready", 0);
  const int width = static_cast<int>((first + all) / 2);  // room for two words, not three
  ElementDocument* doc = context.LoadDocumentFromMemory(
      "<rml><head><style>body { display: block; font-family: LatoLatin; font-size: 20px; } #w { display: block; width: " +
          std::to_string(width) + "px; }</style></head><body><div id='w'>Quilmora launcher ready</div></body></rml>",
      "t.rml");
  context.Update();
  const Element* text = doc->GetElementById("w")->GetChild(0);
  ASSERT_EQ(text->GetTextFragments().size(), 2u);
  EXPECT_EQ(text->GetTextFragments()[0].text, "Quilmora launcher");
  // The blank at the break counts for neither line, so the first fragment is as wide as its two
  // words.
  EXPECT_NEAR(text->GetTextFragments()[0].width, first, 0.01);
  EXPECT_EQ(text->GetTextFragments()[1].text, "ready");
  const FontMetrics m = engine.Metrics(f);
  EXPECT_NEAR(text->GetTextFragments()[1].y, 20 * 1.2f, 0.01);  // line-height normal is 1.2
  EXPECT_GT(m.ascent, 0);
}

}  // namespace
}  // namespace qlm::rml
