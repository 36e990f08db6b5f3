// Text in inline layout: case mapping, breaking of long words and justified lines, with the
// fixed test metrics (each glyph half the font size wide: 5 px at 10 px).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rml/dom/element_document.h"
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

}  // namespace
}  // namespace qlm::rml
