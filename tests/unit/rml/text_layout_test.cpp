// Text in inline layout: case mapping, breaking of long words and justified lines, with the
// fixed test metrics (each glyph half the font size wide: 5 px at 10 px); the kerning of
// spaces with the launcher's body face.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/assets.h"
#include "rml/assets_file_interface.h"
#include "rml/dom/box.h"
#include "rml/dom/element_document.h"
#include "rml/font/font_engine.h"
#include "unit/rml/rml_test_support.h"

namespace qlm::rml {
namespace {

constexpr const char* kBase = "body { display: block; font-size: 10px; line-height: 10px; } div { display: block; } ";

// The text of every fragment of the element's text runs, lines joined by "|".
std::string Lines(const Element& e) {
  std::string out;
  float lastY = -1;
  for (int i = 0; i < e.GetNumChildren(); ++i) {
    const Element* child = e.GetChild(i);
    if (!child->IsText()) continue;
    for (const TextFragment& f : child->GetTextFragments()) {
      if (lastY >= 0) out += f.y != lastY ? "|" : " ";
      out += f.text;
      lastY = f.y;
    }
  }
  return out;
}

TEST(RmlTextTransform, MapsTheLaunchersLanguagesWithFullUnicodeCaseMapping) {
  struct Case {
    const char* language;
    const char* transform;
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"en", "uppercase", "Rankings", "RANKINGS"},
      {"pt", "uppercase", "Início Atualização", "INÍCIO ATUALIZAÇÃO"},
      {"pl", "uppercase", "Wróć do gry", "WRÓĆ DO GRY"},
      {"pl", "uppercase", "zażółć gęślą jaźń", "ZAŻÓŁĆ GĘŚLĄ JAŹŃ"},
      {"fr", "uppercase", "Jeu désactivé, mise à jour, œuvre", "JEU DÉSACTIVÉ, MISE À JOUR, ŒUVRE"},
      {"es", "uppercase", "Configuración del año", "CONFIGURACIÓN DEL AÑO"},
      {"de", "uppercase", "Größe schließen Übersicht", "GRÖSSE SCHLIESSEN ÜBERSICHT"},
      {"el", "uppercase", "ΐ", "\u0399\u0308\u0301"},  // one character becomes three
      {"fr", "lowercase", "ÉTÉ À PARIS", "été à paris"},
      {"de", "capitalize", "ßa übel ǆungla", "Ssa Übel ǅungla"},
      {"any", "uppercase", "a\xFF" "b\xC3", "A\xFF" "B\xC3"},  // bytes that are not UTF-8 stay as they are
  };
  for (const Case& c : cases) {
    test::TestContext t;
    ElementDocument* doc = t.Load(std::string(kBase) + "#s { text-transform: " + c.transform + "; }",
                                  std::string("<div id='s'>") + c.text + "</div>");
    EXPECT_EQ(Lines(*doc->GetElementById("s")), c.shown) << c.language << " " << c.text;
  }
}

TEST(RmlTextTransform, AWordIsMeasuredAfterItGrew) {
  test::TestContext t;
  ElementDocument* doc = t.Load(std::string(kBase) + "#s { display: inline; text-transform: uppercase; }",
                                "<div><span id='s'>straße</span></div>");
  EXPECT_FLOAT_EQ(doc->GetElementById("s")->GetBox().border.width, 7 * 5);  // STRASSE
}

TEST(RmlOverflowWrap, LongWordsBreakOnlyWhenTheyCannotFitALineOfTheirOwn) {
  struct Case {
    const char* name;
    const char* rcss;
    const char* text;
    std::string lines;
  };
  const std::string b25(25, 'b');
  const std::string e12 = [] {
    std::string out;
    for (int i = 0; i < 12; ++i) out += "e\u0301";  // e and a combining acute: one character of two code points
    return out;
  }();
  const Case cases[] = {
      {"normal overflows", "", "aaa ", "aaa|" + b25},
      {"break-word moves the word to its own line first, then cuts it", "overflow-wrap: break-word;", "aaa ",
       "aaa|bbbbbbbbbb|bbbbbbbbbb|bbbbb"},
      {"anywhere breaks the same way", "overflow-wrap: anywhere;", "aaa ", "aaa|bbbbbbbbbb|bbbbbbbbbb|bbbbb"},
      {"word-break: break-word is anywhere", "word-break: break-word;", "aaa ", "aaa|bbbbbbbbbb|bbbbbbbbbb|bbbbb"},
      {"nowrap never breaks", "overflow-wrap: anywhere; white-space: nowrap;", "aaa ", "aaa " + b25},
  };
  for (const Case& c : cases) {
    test::TestContext t;
    ElementDocument* doc = t.Load(std::string(kBase) + "#w { width: 50px; " + c.rcss + " }",
                                  "<div id='w'>" + std::string(c.text) + b25 + "</div>");
    EXPECT_EQ(Lines(*doc->GetElementById("w")), c.lines) << c.name;
  }
  // Short words are left alone, and a letter keeps its accent (10 px a character here).
  test::TestContext t;
  ElementDocument* doc = t.Load(std::string(kBase) + "div { width: 50px; overflow-wrap: break-word; }",
                                "<div id='short'>ab cd ef</div><div id='marks'>" + e12 + "</div>");
  EXPECT_EQ(Lines(*doc->GetElementById("short")), "ab cd ef");
  const std::string five = e12.substr(0, 15);
  EXPECT_EQ(Lines(*doc->GetElementById("marks")), five + "|" + five + "|" + e12.substr(0, 6));
}

// Shrink-to-fit boxes: only anywhere lowers the least width a word asks for.
TEST(RmlOverflowWrap, OnlyAnywhereNarrowsTheMinContentWidth) {
  const struct {
    const char* rcss;
    float width;
  } cases[] = {{"", 125}, {"overflow-wrap: break-word;", 125}, {"overflow-wrap: anywhere;", 20}, {"word-break: break-word;", 20}};
  for (const auto& c : cases) {
    test::TestContext t;
    ElementDocument* doc = t.Load(std::string(kBase) + "#p { width: 20px; } #i { display: inline-block; " + c.rcss + " }",
                                  "<div id='p'><span id='i'>" + std::string(25, 'b') + "</span></div>");
    EXPECT_FLOAT_EQ(doc->GetElementById("i")->GetBox().border.width, c.width) << c.rcss;
  }
}

TEST(RmlTextAlign, JustifyWidensTheSpacesOfEveryLineButTheLast) {
  test::TestContext t;
  ElementDocument* doc = t.Load(std::string(kBase) + "div { width: 100px; text-align: justify; }",
                                "<div id='j'>aaa bb cc dddd eeeeee ff</div><div id='br'>aa bb<br/>cc</div>"
                                "<div id='one'>aa bb</div>");
  struct Expected {
    std::string text;
    float x, y;
  };
  auto fragments = [&](const char* id) {
    std::vector<Expected> out;
    const Element* e = doc->GetElementById(id);
    for (int i = 0; i < e->GetNumChildren(); ++i) {
      for (const TextFragment& f : e->GetChild(i)->GetTextFragments()) out.push_back({f.text, f.x, f.y});
    }
    return out;
  };
  // 70 px of text on the first line: its three spaces take 10 px more each.
  const std::vector<Expected> want = {{"aaa ", 0, 0}, {"bb ", 30, 0}, {"cc ", 55, 0}, {"dddd", 80, 0}, {"eeeeee ff", 0, 10}};
  const auto got = fragments("j");
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].text, want[i].text) << i;
    EXPECT_FLOAT_EQ(got[i].x, want[i].x) << got[i].text;
    EXPECT_FLOAT_EQ(got[i].y, want[i].y) << got[i].text;
  }
  // A line ended by a line break and a single line keep to the start.
  EXPECT_EQ(fragments("br").front().text, "aa bb");
  EXPECT_EQ(fragments("one").front().text, "aa bb");
  EXPECT_FLOAT_EQ(fragments("one").front().x, 0);
}

// Spaces take the kerning they have with the letters beside them in their own font and letter
// spacing: a text set beside others in other sizes and spacings is set as it is alone.
TEST(RmlTextKerning, ATextSetsItsSpacesAsItDoesAlone) {
  Assets store(".");
  AssetsFileInterface files(&store);
  const char* text = "Try your Way To Vary rT y. Ay";
  const std::vector<std::string> styles = {"font-size: 20px;", "font-size: 20px; letter-spacing: 2px;",
                                           "font-size: 31px;", "font-size: 20px; text-align: right;"};
  // The fragments' places and widths of each div, in a document with the given styles.
  auto layout = [&](const std::vector<std::string>& divs) {
    FontEngine fonts;
    EXPECT_TRUE(fonts.LoadFontFace(files, "/usr/share/fonts/truetype/lato/Lato-Regular.ttf", false, "QlmText"))
        << "fonts-lato is not installed";
    Context context("kerning", 2000, 600);
    context.SetFontProvider(&fonts);
    std::string body;
    for (const std::string& style : divs) body += "<div style='" + style + "'>" + text + "</div>";
    ElementDocument* doc = context.LoadDocumentFromMemory(
        "<rml><head><style>body { display: block; font-family: QlmText; } div { display: block; }</style></head><body>" +
            body + "</body></rml>",
        "kerning.rml");
    context.Update();
    std::vector<std::vector<float>> out;
    for (int i = 0; i < doc->GetNumChildren(); ++i) {
      std::vector<float>& numbers = out.emplace_back();
      const Element& div = *doc->GetChild(i);
      for (const TextFragment& f : div.GetChild(0)->GetTextFragments()) {
        numbers.insert(numbers.end(), {f.x, f.width});
      }
    }
    return out;
  };
  const std::vector<std::vector<float>> together = layout(styles);
  ASSERT_EQ(together.size(), styles.size());
  for (std::size_t i = 0; i < styles.size(); ++i) {
    const std::vector<std::vector<float>> alone = layout({styles[i]});
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(together[i], alone[0]) << styles[i];
  }
}

}  // namespace
}  // namespace qlm::rml
