/*
 * Checks how the launcher takes over the languages the service offers, draws their flags and keeps
 * their texts current. AdoptServerLanguages reads the offer from app.config, settles the list, the
 * default and the shown language in lang, rebuilds the selector and asks the session for texts
 * whose announced version is new. ApplyLanguageReplies merges what comes back, and a flag click
 * switches and stores the language. The fixture first sets up the shipped state, which adoption
 * falls back to when nothing is offered.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/assets.h"
#include "platform/fs.h"
#include "platform/settings_store.h"
#include "rml/log.h"
#include "unit/views/views_b_support.h"
#include "views/language_views.h"

namespace qlm::test {
namespace {

// Without a flag argument the entry has no flag path, and adoption then derives one from the code.
LanguageInfo Offered(const char* code, const char* name, const char* rev, const char* flag = "") {
  LanguageInfo info;
  info.code = code;
  info.name = name;
  info.rev = rev;
  info.flag = flag;
  return info;
}

class LanguageViewsTest : public OverlayViewsTest {
 protected:
  void SetUp() override {
    OverlayViewsTest::SetUp();
    // The shipped state: three languages, English texts, a flag picture for English only.
    lang.SetLanguages({{"en", "English", "lang/flags/en.png"},
                       {"de", "Deutsch", "lang/flags/de.png"},
                       {"pl", "Polski", "lang/flags/pl.png"}},
                      "en");
    // Taken after the list is set, since this copy is what adoption falls back to.
    app.shippedLanguages = lang.Snapshot();
    const std::string png = folder.Path("assets/lang/flags/en.png");
    // Three bytes that are no real picture are enough here: the selector then uses the image form
    // for en.
    ASSERT_TRUE(WriteFileAtomic(png, "png", 3));
    assets = std::make_unique<Assets>(folder.path());
    app.assets = assets.get();
  }
  // Only fills the configuration; lang and the selector stay as they are until the test adopts the
  // offer or builds the selector.
  void Offer(std::vector<LanguageInfo> languages, const char* defaultLanguage) {
    app.config.languages = std::move(languages);
    app.config.defaultLanguage = defaultLanguage;
  }
  static std::string Normal(const std::string& rml) {
    rml::Element scratch("div");
    scratch.SetInnerRML(rml);
    return scratch.GetInnerRML();
  }
  std::string Codes() {
    std::string codes;
    for (const LanguageEntry& entry : lang.Languages()) codes += entry.code + ",";
    return codes;
  }

  std::unique_ptr<Assets> assets;
};

TEST_F(LanguageViewsTest, SelectorShowsFlagsWherePicturesExistAndChipsElsewhere) {
  // The flags come from this list of three; the offer of two below only meets the condition that
  // there is a choice.
  lang.SetLanguages(
      {{"en", "English", "lang/flags/en.png"}, {"de", "Deutsch", "lang/flags/de.png"}, {"x\"y", "Z<z>", ""}},
      "en");
  Offer({Offered("en", "English", ""), Offered("de", "Deutsch", "")}, "en");
  BuildLanguageSelector(app);
  // de names a flag path but has no file there, so it gets a text chip with its code, as does the
  // entry without a path.
  EXPECT_EQ(Inner("langsel"),
            Normal("<div class=\"flag on\" lang-code=\"en\" style=\"decorator: image( "
                   "../assets/lang/flags/en.png );\" "
                   "title=\"English\"></div>"
                   "<div class=\"flag txt\" lang-code=\"de\" title=\"Deutsch\">de</div>"
                   "<div class=\"flag txt\" lang-code=\"x&quot;y\" title=\"Z&lt;z&gt;\">x&quot;y</div>"));
  rml::Element* chip = Get("langsel")->GetChild(2);
  EXPECT_EQ(chip->GetAttribute("lang-code"), "x\"y");
  EXPECT_EQ(chip->GetAttribute("title"), "Z<z>");
}

TEST_F(LanguageViewsTest, SelectorNeedsAnAppliedConfigurationWithAChoice) {
  struct Case {
    bool applied;
    std::size_t offered;
    std::size_t flags;
  };
  // Three flags appear whether two or three languages are offered, because they are drawn from
  // lang. One offered language is no choice, and a configuration not yet applied shows no flags at
  // all.
  const std::vector<Case> cases = {{true, 2, 3}, {true, 3, 3}, {true, 1, 0}, {true, 0, 0}, {false, 2, 0}};
  const std::vector<LanguageInfo> all = {Offered("en", "English", ""), Offered("de", "Deutsch", ""),
                                         Offered("pl", "Polski", "")};
  for (const Case& c : cases) {
    app.configApplied = c.applied;
    Offer(std::vector<LanguageInfo>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.offered)), "en");
    BuildLanguageSelector(app);
    EXPECT_EQ(static_cast<std::size_t>(Get("langsel")->GetNumChildren()), c.flags) << c.applied << c.offered;
  }
}

TEST_F(LanguageViewsTest, AdoptionTakesTheServiceListOrHoldsToTheShippedDefault) {
  struct Case {
    std::vector<LanguageInfo> offered;
    const char* defaultLanguage;
    const char* saved;
    const char* codes;
    const char* current;
    const char* defaultCode;
    int flags;
  };
  // Row by row: a saved language that is offered is kept; saved pl is not offered, so the service
  // default de is shown; with a default that is not offered either, the first entry, de, becomes
  // both default and current; a single language is adopted but gets no flags; an empty offer
  // leaves the shipped default en alone.
  const std::vector<Case> cases = {
      {{Offered("en", "English", ""), Offered("de", "Deutsch", "")}, "de", "en", "en,de,", "en", "de", 2},
      {{Offered("en", "English", ""), Offered("de", "Deutsch", "")}, "de", "pl", "en,de,", "de", "de", 2},
      {{Offered("de", "Deutsch", ""), Offered("fr", "Français", "")}, "it", "en", "de,fr,", "de", "de", 2},
      {{Offered("de", "Deutsch", "")}, "de", "en", "de,", "de", "de", 0},
      {{}, "de", "pl", "en,", "en", "en", 0},
  };
  for (const Case& c : cases) {
    app.shippedLanguages.currentCode = "en";
    // Each row starts from the shipped list with pl shown, which no row expects afterwards, so
    // adoption has to choose the language itself.
    lang.Restore(app.shippedLanguages);
    lang.SetCurrent("pl");
    app.settings.language = c.saved;
    Offer(c.offered, c.defaultLanguage);
    AdoptServerLanguages(app);
    EXPECT_EQ(Codes(), c.codes) << c.codes << " saved " << c.saved;
    EXPECT_EQ(lang.CurrentCode(), c.current) << c.codes << " saved " << c.saved;
    EXPECT_EQ(lang.DefaultCode(), c.defaultCode) << c.codes;
    EXPECT_EQ(Get("langsel")->GetNumChildren(), c.flags) << c.codes;
  }
  // An offered language without a flag is given the pack's flag of its code.
  Offer({Offered("en", "English", ""), Offered("xx", "Xish", "", "")}, "en");
  AdoptServerLanguages(app);
  ASSERT_TRUE(lang.FindLanguage("xx"));
  EXPECT_EQ(lang.FindLanguage("xx")->flag, "lang/flags/xx.png");
  EXPECT_EQ(Get("langsel")->GetChild(1)->GetAttribute("class"), "flag txt") << "no picture in the pack";
}

TEST_F(LanguageViewsTest, LanguagesLeftOutOfALongListAreLoggedOnce) {
  std::vector<std::string> warnings;
  const rml::LogSink previous = rml::SetLogSink([&](rml::LogLevel level, std::string_view message) {
    if (level == rml::LogLevel::Warning) warnings.emplace_back(message);
  });
  Offer({Offered("en", "English", ""), Offered("de", "Deutsch", "")}, "en");
  AdoptServerLanguages(app);
  EXPECT_TRUE(warnings.empty());
  // With the 2 languages kept this makes the 5034 of the message.
  app.config.languagesLeftOut = 5032;
  AdoptServerLanguages(app);
  // Put back before the ASSERT, which may leave the test early: the sink refers to the local
  // warnings and must not outlive them.
  rml::SetLogSink(previous);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Languages: the service offers 5034; only the first 2 are kept.");
  EXPECT_EQ(Get("langsel")->GetNumChildren(), 2);
}

TEST_F(LanguageViewsTest, TextsAreAskedForOncePerAnnouncedVersion) {
  const std::string shipped = lang.TableVersion("en");
  ASSERT_FALSE(shipped.empty());
  struct Step {
    std::vector<LanguageInfo> offered;
    const char* requests;  // the requests sent so far
  };
  // Requests add up over the steps. The shipped version of en needs none, bbbb differs and sends
  // one, the same bbbb again sends none although no reply was merged, and cccc sends the next.
  const std::vector<Step> steps = {
      {{Offered("en", "English", shipped.c_str()), Offered("de", "Deutsch", "")}, ""},
      {{Offered("en", "English", shipped.c_str()), Offered("de", "Deutsch", "aaaa")},
       ""},  // de is neither shown nor default
      {{Offered("en", "English", "bbbb"), Offered("de", "Deutsch", "aaaa")}, "en,"},
      {{Offered("en", "English", "bbbb"), Offered("de", "Deutsch", "aaaa")}, "en,"},
      {{Offered("en", "English", "cccc"), Offered("de", "Deutsch", "aaaa")}, "en,en,"},
  };
  app.settings.language = "en";
  for (const Step& step : steps) {
    Offer(step.offered, "en");
    AdoptServerLanguages(app);
    std::string sent;
    for (const std::string& code : session.languageRequests) sent += code + ",";
    EXPECT_EQ(sent, step.requests);
  }
  // A flag click asks for the language it switches to.
  EXPECT_TRUE(HandleFlagClick(app, "de"));
  // Version aaaa of de was announced but not asked for while en was shown, so the click asks now;
  // switching back and forth afterwards sends nothing more.
  ASSERT_EQ(session.languageRequests.size(), 3u);
  EXPECT_EQ(session.languageRequests.back(), "de");
  EXPECT_TRUE(HandleFlagClick(app, "en"));
  EXPECT_TRUE(HandleFlagClick(app, "de"));
  EXPECT_EQ(session.languageRequests.size(), 3u);
}

TEST_F(LanguageViewsTest, RepliesAreMergedAndRefreshTheShownLanguage) {
  Offer({Offered("en", "English", ""), Offered("de", "Deutsch", ""), Offered("pl", "Polski", "")}, "en");
  AdoptServerLanguages(app);
  lang.SetCurrent("de");
  Get("btn-play")->SetInnerRML("stale");
  // pl is listed but not shown, fr is not JSON and es is empty, so none of them may touch the play
  // button.
  session.replies = {{"pl", R"({"play": "Graj"})"}, {"fr", "not json"}, {"es", ""}};
  ApplyLanguageReplies(app);
  EXPECT_EQ(lang.Translate("play"), "Play");
  EXPECT_FALSE(lang.TableVersion("pl").empty());
  EXPECT_TRUE(lang.TableVersion("fr").empty());
  EXPECT_EQ(Inner("btn-play"), "stale") << "texts of a language not shown refresh nothing";
  session.replies = {{"de", R"({"play": "<Spielen>", "count": 3})"}};
  ApplyLanguageReplies(app);
  EXPECT_EQ(Inner("btn-play"), "&lt;Spielen&gt;");
  EXPECT_EQ(lang.Translate("count"), "count") << "only string members are texts";
}

TEST_F(LanguageViewsTest, AFlagClickStoresTheChoiceWithTheOverlayValues) {
  Offer({Offered("en", "English", ""), Offered("de", "Deutsch", "")}, "en");
  AdoptServerLanguages(app);
  app.settings.music = true;  // changed in the overlay, not saved yet
  // A code outside the list is refused and changes neither the record nor the shown language.
  EXPECT_FALSE(HandleFlagClick(app, "xx"));
  EXPECT_EQ(app.settings.language, "en");
  EXPECT_EQ(lang.CurrentCode(), "en");
  EXPECT_TRUE(HandleFlagClick(app, "de"));
  EXPECT_EQ(lang.CurrentCode(), "de");
  EXPECT_EQ(app.settings.language, "de");
  EXPECT_TRUE(Get("langsel")->GetChild(1)->IsClassSet("on"));
  EXPECT_FALSE(Get("langsel")->GetChild(0)->IsClassSet("on"));
  // A second record, read from the same store, shows what was really written: the click saves the
  // whole record, so the unsaved music switch goes with it.
  LauncherSettings stored;
  stored.storeLocation = StoreLocation();
  stored.legacyFolder = folder.path();
  stored.Load();
  EXPECT_EQ(stored.language, "de");
  EXPECT_TRUE(stored.music);
}

}  // namespace
}  // namespace qlm::test
