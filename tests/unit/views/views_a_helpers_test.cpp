/*
 * Checks the small functions the views share: escaping, placeholders, class tables, translations,
 * element updates and time formatting. The pure ones run over tables of inputs and expected
 * outputs. The others use a fixture with a loaded document and go through the same app state as
 * the views, including the case where the document is missing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/views/views_a_support.h"
#include "views/class_tables.h"
#include "views/view_helpers.h"

namespace qlm::test {
namespace {

TEST(ViewHelpers, EscapeRmlWritesMarkupCharactersAsEntities) {
  struct Case {
    std::string in, out;
  };
  // An existing entity is escaped again, so that it shows as typed; single quotes and multi-byte
  // characters pass unchanged. The last case needs the explicit length 3, because a plain literal
  // would end at the zero byte.
  const std::vector<Case> cases = {
      {"", ""},
      {"plain text", "plain text"},
      {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
      {"say \"hi\" & 'bye'", "say &quot;hi&quot; &amp; 'bye'"},
      {"&amp;", "&amp;amp;"},
      {"Zażółć · 漢字", "Zażółć · 漢字"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeRml(c.in), c.out) << c.in;
}

TEST(ViewHelpers, ReplacePlaceholderReplacesOnlyTheFirstOccurrence) {
  struct Case {
    std::string text, placeholder, value, out;
  };
  const std::vector<Case> cases = {
      {"{n} clients are running.", "{n}", "4", "4 clients are running."},
      {"Retrying in {s}s ({s})", "{s}", "12", "Retrying in 12s ({s})"},
      {"Close all clients?", "{n}", "4", "Close all clients?"},
      {"{n", "{n}", "4", "{n"},
      {"ab", "{n}", "4", "ab"},
      {"{n}", "{n}", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplacePlaceholder(c.text, c.placeholder, c.value), c.out) << c.text;
  // The overload for numbers writes plain digits without grouping and keeps the sign.
  EXPECT_EQ(ReplacePlaceholder("{n} of {n}", "{n}", std::int64_t{1234567}), "1234567 of {n}");
  EXPECT_EQ(ReplacePlaceholder("x{n}", "{n}", std::int64_t{-3}), "x-3");
}

TEST(ViewHelpers, ClassTablesNameIndexesAndCodes) {
  struct Code {
    std::int32_t code;
    std::int32_t tier;
    const char* name;
  };
  // Codes come in blocks of 16 per class, with the tier in the remainder. 17 is 16 + 1, the second
  // tier of the knight. 49 is 3 * 16 + 1 but already tier 3, since Magic Gladiator goes straight
  // to Duel Master. 111 is the last code of the seventh block; from 112 on there is no name, yet a
  // tier is still returned.
  const std::vector<Code> codes = {
      {0, 1, "Dark Wizard"},
      {1, 2, "Soul Master"},
      {2, 3, "Grand Master"},
      {3, 3, "Grand Master"},
      {16, 1, "Dark Knight"},
      {17, 2, "Blade Knight"},
      {18, 3, "Blade Master"},
      {32, 1, "Fairy Elf"},
      {33, 2, "Muse Elf"},
      {34, 3, "High Elf"},
      {48, 1, "Magic Gladiator"},
      {49, 3, "Duel Master"},
      {50, 3, "Duel Master"},
      {64, 1, "Dark Lord"},
      {65, 3, "Lord Emperor"},
      {80, 1, "Summoner"},
      {81, 2, "Bloody Summoner"},
      {82, 3, "Dimension Master"},
      {96, 1, "Rage Fighter"},
      {98, 3, "Fist Master"},
      {111, 3, "Fist Master"},
      {112, 1, "-"},
      {200, 3, "-"},
  };
  for (const Code& c : codes) {
    EXPECT_EQ(ClassTier(c.code), c.tier) << c.code;
    EXPECT_EQ(ClassNameForCode(c.code), c.name) << c.code;
  }
  EXPECT_EQ(ClassTier(-1), 1);
  EXPECT_EQ(ClassTier(-17), 1);

  // Indexes start at 1 and follow an order of their own: index 1 is dk, although code 0 is the
  // Dark Wizard. 0 serves as the answer for an unknown key, so it must not become a valid index.
  const std::vector<const char*> keys = {"dk", "dw", "elf", "mg", "dl", "sum", "rf"};
  for (std::int32_t index = 1; index <= 7; ++index) {
    EXPECT_EQ(ClassKeyForIndex(index), keys[index - 1]);
    EXPECT_EQ(ClassIndexForKey(keys[index - 1]), index);
  }
  for (const std::int32_t outside : {0, 8, -1}) EXPECT_EQ(ClassKeyForIndex(outside), "");
  EXPECT_EQ(ClassIndexForKey("bk"), 0);
}

// Texts, placeholders of the views and the element helpers over a loaded document.
class ViewHelpersDocument : public ViewsTest {};

TEST_F(ViewHelpersDocument, TranslationsFallBackToTheDefaultLanguageThenTheKey) {
  ASSERT_TRUE(lang.SetCurrent("de"));
  EXPECT_EQ(Translate(app, "server.online"), "Verbunden");
  EXPECT_EQ(Translate(app, "nav.home"), "Home");
  EXPECT_EQ(Translate(app, "nav.nowhere"), "nav.nowhere");
  EXPECT_EQ(ClassLabelForIndex(app, 2), "Dark Wizard");
  EXPECT_EQ(ClassLabelForIndex(app, 0), "-");
  EXPECT_EQ(ClassLabelForIndex(app, 8), "-");
  // 0 and 4 lie outside the three known states and share the starting text, so an unexpected
  // status still shows something.
  const std::vector<std::pair<std::int32_t, const char*>> statuses = {{1, "Logging in"},
                                                                      {2, "Selecting character"},
                                                                      {3, "Entering the world"},
                                                                      {0, "Starting…"},
                                                                      {4, "Starting…"}};
  for (const auto& [status, text] : statuses) EXPECT_EQ(InstanceStatusText(app, status), text) << status;
  EXPECT_EQ(ReplacePlaceholder(Translate(app, "quit.body"), "{n}", std::int64_t{4}),
            "4 clients are running.");
}

TEST_F(ViewHelpersDocument, SetTextShowsServerMarkupLiterally) {
  SetText(app, "class-label", "<b>Boss</b> & \"friends\"");
  rml::Element* label = Get("class-label");
  // One child that is a text node means the tags were not parsed into elements.
  ASSERT_EQ(label->GetNumChildren(), 1);
  EXPECT_TRUE(label->GetChild(0)->IsText());
  EXPECT_EQ(label->GetChild(0)->GetText(), "<b>Boss</b> & \"friends\"");
  SetText(app, "no-such-element", "x");  // skipped, nothing else changes
  EXPECT_EQ(Inner("class-label"), Normal("&lt;b&gt;Boss&lt;/b&gt; &amp; &quot;friends&quot;"));
}

TEST_F(ViewHelpersDocument, SetTextIfChangedKeepsAnEqualTextInPlace) {
  rml::Element* label = Get("class-label");
  Tag("class-label");
  // The label already reads "Dark Knight" in the loaded markup, so this call must leave the node
  // untouched.
  SetTextIfChanged(label, "Dark Knight");
  EXPECT_TRUE(StillTagged("class-label"));
  SetTextIfChanged(label, "Dark Lord");
  EXPECT_FALSE(StillTagged("class-label"));
  EXPECT_EQ(label->GetChild(0)->GetText(), "Dark Lord");
  SetTextIfChanged(label, "");
  // An empty text leaves no child at all, not an empty text node.
  EXPECT_EQ(label->GetNumChildren(), 0);
  SetTextIfChanged(nullptr, "x");
}

TEST_F(ViewHelpersDocument, SetClassIfChangedSwitchesOnlyOnADifference) {
  rml::Element* ping = Get("stat-ping");
  SetClassIfChanged(ping, "g", true);
  EXPECT_EQ(ping->GetClassNames(), "g");
  // Each call changes just the class it names, so g and w are both set until the next line removes
  // g.
  SetClassIfChanged(ping, "w", true);
  SetClassIfChanged(ping, "g", false);
  EXPECT_EQ(ping->GetClassNames(), "w");
  SetClassIfChanged(nullptr, "w", true);
}

TEST_F(ViewHelpersDocument, ApplyTranslationsFillsEveryElementWithAKey) {
  // The nested b lies in an element without a key and must still be found. An empty key counts as
  // none and keeps its text, while the unknown key in e replaces the dash with the key itself.
  Load(
      R"(<div id="a" i18n="nav.home">Start</div><div id="outer"><p id="b" i18n="rail.clients">x</p><p id="c" i18n="">keep</p><p id="d">keep</p></div><p id="e" i18n="shop.title">-</p>)");
  ASSERT_TRUE(lang.SetCurrent("de"));
  ApplyTranslations(app, app.document);
  EXPECT_EQ(Inner("a"), "Home");
  EXPECT_EQ(Inner("b"), "Spiele");
  EXPECT_EQ(Inner("c"), "keep");
  EXPECT_EQ(Inner("d"), "keep");
  EXPECT_EQ(Inner("e"), "shop.title");
}

TEST_F(ViewHelpersDocument, HelpersDoNothingWithoutADocument) {
  // Fetched before the document pointer is cleared, because lookups go through app.document and
  // find nothing afterwards.
  rml::Element* label = Get("class-label");
  app.document = nullptr;
  SetText(app, "class-label", "changed");
  ApplyTranslations(app, label);
  EXPECT_EQ(label->GetInnerRML(), "Dark Knight");
  EXPECT_EQ(FindElement(app, "class-label"), nullptr);
}

TEST(ViewHelpers, FormatLocalTimeWritesTheLocalDateAndMinute) {
  // Makes local time equal UTC while it is in scope, so the expected texts hold on any machine.
  UtcZone utc;
  struct Case {
    std::int64_t seconds;
    const char* text;
  };
  // Covers the epoch, a leap day in a century year and a time above 2147483647, which does not fit
  // 32 signed bits. Seconds are cut, not rounded: 23:59:59 gives 23:59.
  const std::vector<Case> cases = {
      {0, "1970-01-01 00:00"},
      {1700000000, "2023-11-14 22:13"},
      {951782400, "2000-02-29 00:00"},
      {4102444799, "2099-12-31 23:59"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatLocalTime(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace qlm::test
