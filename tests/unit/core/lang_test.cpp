/*
 * Checks the store of interface texts: a list of languages, one text table per code, and the
 * default and current codes. Tests fill it from files, through a pak built in memory or a
 * temporary folder, or directly with SetLanguages and MergeStrings, then read it back with
 * Translate, TableVersion and Snapshot. List and tables are separate: an unlisted language can
 * have a table and a listed one can lack it. Further tests hold the language files of the source
 * tree to one fixed set of keys, and the last one translates on a second thread while the store
 * changes.
 */
#include "core/lang.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/assets.h"
#include "core/json.h"
#include "core/sha256.h"
#include "platform/fs.h"
#include "unit/support/temp_folder.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Every key the program looks up; each shipped language file carries exactly these.
// clang-format off
const std::vector<std::string> kKeys = {
    "nav.home", "nav.rankings", "page.rankings_sub",
    "hero.eyebrow", "hero.tagline", "news.tag.news", "news.tag.update", "news.tag.event",
    "news.tag.maintenance",
    "server.online", "server.offline", "rail.clients", "home.top", "home.all", "discord.online",
    "discord.join",
    "play", "play.resume", "play.connecting", "play.updating", "play.retry", "play.disabled",
    "play.banned", "party.add", "stat.ping", "patch.up_to_date", "patch.updating", "patch.verifying",
    "patch.installing", "patch.ready", "patch.no_space",
    "inst.starting", "inst.login", "inst.charselect", "inst.loading", "inst.lv", "inst.client",
    "inst.close", "inst.close_q", "rail.home", "game.loading", "game.loading_sub",
    "quit.title", "quit.body", "quit.cancel", "quit.ok", "kick.title", "kick.body", "kick.ok",
    "ban.title", "ban.body", "ban.reason", "ban.until", "ban.permanent", "ban.close", "cheat.title",
    "cheat.body", "guard.title", "guard.modified", "guard.repairing",
    "set.title", "set.resolution", "set.window_mode", "set.sound", "set.music", "set.language",
    "set.save",
    "boot.connecting", "boot.retrying", "boot.checking", "boot.ready", "boot.update_failed",
    "boot.offline_title", "boot.offline_body",
    "class.dk", "class.dw", "class.elf", "class.mg", "class.dl", "class.sum", "class.rf",
    "rank.name", "rank.class", "rank.level", "rank.resets", "rank.gresets", "rank.all", "rank.empty",
};
// clang-format on

void PutU16(std::string& out, std::uint16_t v) {
  // Low byte first, so 0x0102 is written as 02 01.
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void PutU32(std::string& out, std::uint32_t v) {
  // Writes four bytes, lowest first, at shifts 0, 8, 16 and 24.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// An asset pak: magic, count, directory {name length, name, size, offset}, then the data.
std::string BuildPak(const Files& files) {
  // The data starts after the 7-byte magic, the 4-byte count and the whole directory, so the
  // directory size has to be known before the first offset is written.
  std::size_t offset = 7 + 4;
  // Each directory entry takes 2 bytes of name length, the name, 4 of size and 4 of offset. One
  // file named "a.b" puts its data at 11 + 2 + 3 + 8 = 24.
  for (const auto& [name, data] : files) offset += 2 + name.size() + 4 + 4;
  std::string pak = "REZOZ01";
  PutU32(pak, static_cast<std::uint32_t>(files.size()));
  for (const auto& [name, data] : files) {
    PutU16(pak, static_cast<std::uint16_t>(name.size()));
    pak += name;
    PutU32(pak, static_cast<std::uint32_t>(data.size()));
    PutU32(pak, static_cast<std::uint32_t>(offset));
    // Offsets count from the start of the pak, so each file moves the next one by its own size.
    offset += data.size();
  }
  // The data must follow in the order of the directory, or the offsets written above would point
  // at the wrong file.
  for (const auto& file : files) pak += file.second;
  return pak;
}

// Loads a Lang from a pak holding these files; the loose root is a folder that does not
// exist, so only the pak is seen.
bool LoadFromPak(qlm::Lang& lang, const Files& files, const std::string& folder = "assets/lang") {
  const qlm::test::TempFolder empty("lang");
  qlm::Assets assets(empty.path());
  // A rejected pak is reported as a failure of its own. Tests that expect loading to fail would
  // otherwise pass without the language loader having run.
  if (!assets.LoadFromMemory(BuildPak(files))) {
    ADD_FAILURE() << "test pak rejected";
    return false;
  }
  // The assets are destroyed on return, and the callers read lang afterwards, so the load has to
  // take its own copy of the texts.
  return lang.LoadFromAssets(assets, folder);
}

std::vector<std::string> Codes(const std::vector<qlm::LanguageEntry>& languages) {
  std::vector<std::string> codes;
  for (const auto& entry : languages) codes.push_back(entry.code);
  return codes;
}

std::vector<std::string> TableCodes(const qlm::Lang::State& state) {
  std::vector<std::string> codes;
  for (const auto& table : state.tables) codes.push_back(table.code);
  return codes;
}

// The result points into the given state and is valid only as long as that snapshot lives and is
// not replaced. It is null when no table has the code.
const qlm::TextTable* TableOf(const qlm::Lang::State& state, const std::string& code) {
  for (const auto& table : state.tables) {
    if (table.code == code) return &table;
  }
  return nullptr;
}

bool SameState(const qlm::Lang::State& a, const qlm::Lang::State& b) {
  if (a.currentCode != b.currentCode || a.defaultCode != b.defaultCode) return false;
  // The sizes are compared first so that the loops below can use one index for both sides. Order
  // counts: the same languages in another order are a different state.
  if (a.languages.size() != b.languages.size() || a.tables.size() != b.tables.size()) return false;
  for (std::size_t i = 0; i < a.languages.size(); ++i) {
    const auto& x = a.languages[i];
    const auto& y = b.languages[i];
    if (x.code != y.code || x.name != y.name || x.flag != y.flag) return false;
  }
  for (std::size_t i = 0; i < a.tables.size(); ++i) {
    const auto& x = a.tables[i];
    const auto& y = b.tables[i];
    if (x.code != y.code || x.version != y.version || x.entries != y.entries) return false;
  }
  return true;
}

// Name and flag follow from the code, so "de" gives "Name de" and "lang/flags/de.png".
qlm::LanguageEntry Entry(const std::string& code) {
  return {code, "Name " + code, "lang/flags/" + code + ".png"};
}

std::vector<qlm::LanguageEntry> EntriesFor(const std::vector<std::string>& codes) {
  std::vector<qlm::LanguageEntry> list;
  for (const auto& code : codes) list.push_back(Entry(code));
  return list;
}

// ---------------------------------------------------------------------------------------

TEST(LangVersion, IsTheHashPrefixOfTheCompactDumpNotOfTheRawText) {
  // The same members as the compact text, in the same order, but with extra spaces and a line
  // break.
  const std::string spaced = "{ \"b\" : \"x\",\n  \"a\" : 1 }";
  const std::string compact = "{\"b\":\"x\",\"a\":1}";
  // The prefix of SHA-256 over the compact text above, worked out outside this program.
  EXPECT_EQ(qlm::LanguageVersion(spaced), "3dc6ec680b7b6147");
  // Sixteen hex digits stand for the first 8 bytes of the digest.
  EXPECT_EQ(qlm::LanguageVersion(spaced), qlm::Sha256::HashHex(compact).substr(0, 16));
  EXPECT_NE(qlm::LanguageVersion(spaced), qlm::Sha256::HashHex(spaced).substr(0, 16));

  // UTF-8 passes through the dump unchanged; nested values are dumped too.
  const std::string utf8 = "{\"t\": \"Caf\xC3\xA9 \xE2\x80\xA6\", \"n\": [1, 2.5, null]}";
  EXPECT_EQ(qlm::LanguageVersion(utf8), "e2093882ccea1da7");

  // Member order is part of the version.
  EXPECT_NE(qlm::LanguageVersion("{\"a\":1,\"b\":\"x\"}"), qlm::LanguageVersion(compact));
}

TEST(LangVersion, IsEmptyForAnythingButAnObject) {
  // Broken JSON, trailing data and valid JSON that is not an object share one result, the empty
  // version.
  for (const char* text : {"", "[]", "[{\"a\":\"b\"}]", "\"text\"", "42", "null", "{", "{\"a\":}", "{} x"}) {
    EXPECT_EQ(qlm::LanguageVersion(text), "") << text;
  }
  // An empty object still counts as an object and gets a real version.
  EXPECT_EQ(qlm::LanguageVersion("{}"), qlm::Sha256::HashHex("{}").substr(0, 16));
}

TEST(LangState, StartsWithoutLanguagesAndShowsKeys) {
  // With no list loaded the default code is already "en", but SetCurrent refuses it because it is
  // not listed.
  qlm::Lang lang;
  EXPECT_EQ(lang.CurrentCode(), "");
  EXPECT_EQ(lang.DefaultCode(), "en");
  EXPECT_TRUE(lang.Languages().empty());
  EXPECT_EQ(lang.Translate("nav.home"), "nav.home");
  EXPECT_FALSE(lang.SetCurrent("en"));
  EXPECT_EQ(lang.TableVersion("en"), "");
  EXPECT_FALSE(lang.FindLanguage("en").has_value());
}

TEST(LangLoad, ReadsTheListAndOneTablePerLoadableFile) {
  const std::string enText = "{\"nav.home\": \"Home\", \"play\": \"Play\", \"only.en\": \"English only\"}";
  // Just two members are texts. The number, object, array, flag and null must not reach the table.
  const std::string deText =
      "{\"nav.home\": \"Start\", \"count\": 3, \"nested\": {\"a\": \"b\"}, \"list\": [\"x\"],"
      " \"flag\": true, \"none\": null, \"play\": \"Spielen\"}";
  // The list mixes usable and damaged entries. The one without a code is dropped. "xx" has no file
  // in this folder, "yy" has a number as its name and a broken file, and "ar" has a flag that is
  // not a text and a file holding an array. These three stay listed with empty fields where the
  // type was wrong, but get no table.
  const Files files = {
      {"data/texts/languages.json",
       "{\"default\": \"de\", \"languages\": ["
       "{\"code\": \"en\", \"name\": \"English\", \"flag\": \"lang/flags/en.png\"},"
       "{\"name\": \"No code\", \"flag\": \"lang/flags/zz.png\"},"
       "{\"code\": \"de\", \"name\": \"Deutsch\"},"
       "{\"code\": \"xx\", \"name\": \"No file\", \"flag\": \"lang/flags/xx.png\"},"
       "{\"code\": \"yy\", \"name\": 7, \"flag\": \"lang/flags/yy.png\"},"
       "{\"code\": \"ar\", \"name\": \"Array file\", \"flag\": false}"
       "]}"},
      {"data/texts/en.json", enText},
      {"data/texts/de.json", deText},
      {"data/texts/yy.json", "{\"nav.home\": broken"},
      {"data/texts/ar.json", "[\"nav.home\", \"x\"]"},
      // Files of the right name in another folder are not read.
      {"assets/lang/xx.json", "{\"nav.home\": \"wrong folder\"}"},
  };
  qlm::Lang lang;
  ASSERT_TRUE(LoadFromPak(lang, files, "data/texts"));

  const auto languages = lang.Languages();
  ASSERT_EQ(Codes(languages), (std::vector<std::string>{"en", "de", "xx", "yy", "ar"}));
  EXPECT_EQ(languages[0].name, "English");
  EXPECT_EQ(languages[0].flag, "lang/flags/en.png");
  EXPECT_EQ(languages[1].name, "Deutsch");
  EXPECT_EQ(languages[1].flag, "");
  EXPECT_EQ(languages[3].name, "");
  EXPECT_EQ(languages[3].flag, "lang/flags/yy.png");
  EXPECT_EQ(languages[4].flag, "");
  EXPECT_EQ(lang.DefaultCode(), "de");
  EXPECT_EQ(lang.CurrentCode(), "de");

  // Listed languages whose file is missing or broken have no table.
  const auto state = lang.Snapshot();
  EXPECT_EQ(TableCodes(state), (std::vector<std::string>{"en", "de"}));
  const auto* de = TableOf(state, "de");
  ASSERT_NE(de, nullptr);
  EXPECT_EQ(de->entries, (Entries{{"nav.home", "Start"}, {"play", "Spielen"}}));
  // The version covers the whole text of the file, including members that the table leaves out, so
  // changing "count" would give a new version for the same texts.
  EXPECT_EQ(lang.TableVersion("de"), qlm::LanguageVersion(deText));
  EXPECT_EQ(lang.TableVersion("en"), qlm::LanguageVersion(enText));
  EXPECT_EQ(lang.TableVersion("de").size(), 16u);
  for (const char* code : {"xx", "yy", "ar", "zz"}) EXPECT_EQ(lang.TableVersion(code), "") << code;

  EXPECT_EQ(lang.Translate("nav.home"), "Start");
  // Current and default are the same language, so there is nothing further to fall back to.
  EXPECT_EQ(lang.Translate("only.en"), "only.en");
  // The key is in the file, but its value is a number, so it is treated as missing and the key
  // itself comes back.
  EXPECT_EQ(lang.Translate("count"), "count");
  // A listed language without a table reads the default language's texts.
  ASSERT_TRUE(lang.SetCurrent("xx"));
  EXPECT_EQ(lang.Translate("play"), "Spielen");
}

TEST(LangLoad, ReadsLooseFilesAndDropsAByteOrderMark) {
  const qlm::test::TempFolder folder("lang");
  const Files files = {
      {"assets/lang/languages.json",
       "\xEF\xBB\xBF{\"languages\": [{\"code\": \"pl\", \"name\": \"Polski\", \"flag\": "
       "\"lang/flags/pl.png\"}]}"},
      {"assets/lang/pl.json", "\xEF\xBB\xBF{\"nav.home\": \"Start\", \"set.language\": \"J\xC4\x99zyk\"}"},
  };
  // No pak is loaded here, so Assets has only the files below its root folder to read.
  for (const auto& [name, data] : files) folder.Write(name, data);
  qlm::Assets assets(folder.path());
  qlm::Lang lang;
  ASSERT_TRUE(lang.LoadFromAssets(assets, "assets/lang"));
  EXPECT_EQ(Codes(lang.Languages()), (std::vector<std::string>{"pl"}));
  // "en" is not listed, so the first language becomes the default.
  EXPECT_EQ(lang.DefaultCode(), "pl");
  EXPECT_EQ(lang.CurrentCode(), "pl");
  EXPECT_EQ(lang.Translate("set.language"), "J\xC4\x99zyk");
  // The mark takes three bytes, so substr(3) gives the bare JSON text from which the version must
  // come.
  EXPECT_EQ(lang.TableVersion("pl"), qlm::LanguageVersion(files[1].second.substr(3)));
}

TEST(LangLoad, DefaultAndCurrentCodesAfterLoading) {
  // "pl" comes first, so a result of "en" shows that the default was kept and not just taken from
  // the top of the list.
  const std::string plEn = "{\"languages\": [{\"code\": \"pl\"}, {\"code\": \"en\"}]}";
  struct Case {
    const char* name;
    std::string index;
    const char* currentBefore;  // chosen before the load (default "en"); "" for none
    const char* expectDefault;
    const char* expectCurrent;
  };
  const Case cases[] = {
      {"no default keeps en when listed", plEn, "", "en", "en"},
      {"default not a string is ignored",
       "{\"default\": 5, \"languages\": [{\"code\": \"pl\"}, {\"code\": \"en\"}]}", "", "en", "en"},
      {"unlisted default becomes the first",
       "{\"default\": \"fr\", \"languages\": [{\"code\": \"pl\"}, {\"code\": \"de\"}]}", "", "pl", "pl"},
      {"listed current survives a reload", plEn, "pl", "en", "pl"},
      {"unlisted current moves to the default", plEn, "fr", "en", "en"},
  };
  for (const auto& c : cases) {
    qlm::Lang lang;
    if (*c.currentBefore != '\0') {
      // SetCurrent takes only listed codes, so the wanted code is put in a list first. The load
      // then replaces that list: a current "fr" is missing from pl and en and moves to the default
      // "en".
      lang.SetLanguages(EntriesFor({c.currentBefore, "en"}), "en");
      ASSERT_TRUE(lang.SetCurrent(c.currentBefore)) << c.name;
    }
    // The pak holds the list and no text files. Loading still succeeds, because a missing table is
    // not an error.
    ASSERT_TRUE(LoadFromPak(lang, {{"assets/lang/languages.json", c.index}})) << c.name;
    EXPECT_EQ(lang.DefaultCode(), c.expectDefault) << c.name;
    EXPECT_EQ(lang.CurrentCode(), c.expectCurrent) << c.name;
  }
}

TEST(LangLoad, AFailedLoadLeavesNoLanguagesAndNoTables) {
  const std::string en = "{\"nav.home\": \"Home\"}";
  const Files good = {{"assets/lang/languages.json", "{\"languages\": [{\"code\": \"en\"}]}"},
                      {"assets/lang/en.json", en}};
  struct Case {
    const char* name;
    Files files;
  };
  // Each set includes a valid en.json, so an empty store afterwards shows that no table is kept
  // without a usable list. The last row has four bad entries: no code, a number as code, an empty
  // code and an element that is not an object.
  const Case cases[] = {
      {"no list file", {{"assets/lang/en.json", en}}},
      {"broken list",
       {{"assets/lang/languages.json", "{\"languages\": [{\"code\": \"en\"}"}, {"assets/lang/en.json", en}}},
      {"list not an array",
       {{"assets/lang/languages.json", "{\"languages\": {\"code\": \"en\"}}"}, {"assets/lang/en.json", en}}},
      {"no languages member",
       {{"assets/lang/languages.json", "{\"default\": \"en\"}"}, {"assets/lang/en.json", en}}},
      {"root is an array",
       {{"assets/lang/languages.json", "[{\"code\": \"en\"}]"}, {"assets/lang/en.json", en}}},
      {"empty list", {{"assets/lang/languages.json", "{\"languages\": []}"}, {"assets/lang/en.json", en}}},
      {"no usable code",
       {{"assets/lang/languages.json",
         "{\"languages\": [{\"name\": \"English\"}, {\"code\": 5}, {\"code\": \"\"}, 3]}"},
        {"assets/lang/en.json", en}}},
  };
  for (const auto& c : cases) {
    qlm::Lang lang;
    // A good load comes first, because only a filled store can show that the failed load clears
    // it.
    ASSERT_TRUE(LoadFromPak(lang, good)) << c.name;
    ASSERT_EQ(lang.Translate("nav.home"), "Home") << c.name;
    EXPECT_FALSE(LoadFromPak(lang, c.files)) << c.name;
    EXPECT_TRUE(lang.Languages().empty()) << c.name;
    EXPECT_TRUE(lang.Snapshot().tables.empty()) << c.name;
    EXPECT_EQ(lang.TableVersion("en"), "") << c.name;
    EXPECT_EQ(lang.Translate("nav.home"), "nav.home") << c.name;
    EXPECT_FALSE(lang.SetCurrent("en")) << c.name;
  }
}

TEST(LangTranslate, FallsBackFromCurrentToDefaultToTheKey) {
  qlm::Lang lang;
  ASSERT_TRUE(lang.MergeStrings("en", "{\"nav.home\": \"Home\", \"play\": \"Play\", \"dup\": \"first\"}"));
  // Tables are merged before the list is set, as merging does not require the code to be listed.
  ASSERT_TRUE(lang.MergeStrings("de", "{\"nav.home\": \"Start\", \"empty\": \"\"}"));
  ASSERT_TRUE(lang.MergeStrings("fr", "{\"play\": \"Jouer\"}"));  // not listed: never consulted
  lang.SetLanguages(EntriesFor({"en", "de", "pl"}), "en");

  struct Case {
    const char* current;
    const char* key;
    const char* expect;
  };
  // Follow "play" with "de" current: the German table lacks it, so the English "Play" is used,
  // although an unlisted French table has it too. An empty German text is returned as it is and
  // does not fall back.
  const Case cases[] = {
      {"de", "nav.home", "Start"},   // current table
      {"de", "play", "Play"},        // default table
      {"de", "empty", ""},           // an empty text is a text
      {"de", "nothing", "nothing"},  // neither: the key
      {"pl", "nav.home", "Home"},    // no table for the current language
      {"pl", "nothing", "nothing"},
      {"en", "nav.home", "Home"},
      {"en", "empty", "empty"},  // the default does not fall back to other languages
      {"en", "", ""},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(lang.SetCurrent(c.current)) << c.current;
    EXPECT_EQ(lang.Translate(c.key), c.expect) << c.current << " " << c.key;
  }
}

TEST(LangSetCurrent, AcceptsOnlyListedCodes) {
  qlm::Lang lang;
  lang.SetLanguages(EntriesFor({"en", "de"}), "en");
  struct Case {
    const char* code;
    bool accepted;
    const char* currentAfter;
  };
  // The rows run in order on one Lang, so each expected code depends on the rows before it. After
  // "de" is accepted, the refused codes leave it in place. Codes must match in full and in case,
  // so "d" and "DE" fail.
  const Case cases[] = {
      {"de", true, "de"}, {"fr", false, "de"}, {"", false, "de"},  {"DE", false, "de"},
      {"d", false, "de"}, {"en", true, "en"},  {"en", true, "en"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lang.SetCurrent(c.code), c.accepted) << c.code;
    EXPECT_EQ(lang.CurrentCode(), c.currentAfter) << c.code;
  }
}

TEST(LangSetLanguages, KeepsAListedCurrentAndMovesAnUnlistedOne) {
  struct Case {
    const char* name;
    const char* currentBefore;
    std::vector<std::string> list;
    const char* defaultArg;
    const char* expectDefault;
    const char* expectCurrent;
  };
  // The default is settled first and the current code afterwards. In the "fr" row the default
  // becomes "de", the first entry, and the unlisted "pl" then moves there. In the row with an
  // empty default, "en" is still listed and stays current.
  const Case cases[] = {
      {"listed current stays", "en", {"en", "de"}, "de", "de", "en"},
      {"unlisted current moves to the default", "pl", {"en", "de"}, "de", "de", "de"},
      {"unknown default gives the first entry", "pl", {"de", "en"}, "fr", "de", "de"},
      {"empty default gives the first entry", "en", {"de", "en"}, "", "de", "en"},
      {"empty list changes nothing", "pl", {}, "de", "en", "pl"},
  };
  const std::string plText = "{\"nav.home\": \"Start\"}";
  for (const auto& c : cases) {
    qlm::Lang lang;
    // This table must survive each change of the list, even when "pl" is no longer listed.
    ASSERT_TRUE(lang.MergeStrings("pl", plText));
    lang.SetLanguages(EntriesFor({"en", "de", "pl"}), "en");
    ASSERT_TRUE(lang.SetCurrent(c.currentBefore)) << c.name;

    lang.SetLanguages(EntriesFor(c.list), c.defaultArg);
    // An empty list is ignored, so that row expects the three starting languages.
    const auto expectCodes = c.list.empty() ? std::vector<std::string>{"en", "de", "pl"} : c.list;
    EXPECT_EQ(Codes(lang.Languages()), expectCodes) << c.name;
    EXPECT_EQ(lang.DefaultCode(), c.expectDefault) << c.name;
    EXPECT_EQ(lang.CurrentCode(), c.expectCurrent) << c.name;
    // The list never touches the tables.
    EXPECT_EQ(lang.TableVersion("pl"), qlm::LanguageVersion(plText)) << c.name;
  }
}

TEST(LangSetLanguages, TakesNamesAndFlagsAndFindsTheFirstEntryOfACode) {
  qlm::Lang lang;
  // "en" is given twice with different names, to show which entry a lookup returns.
  lang.SetLanguages(
      {{"en", "English", "lang/flags/en.png"}, {"de", "Deutsch", ""}, {"en", "Second", "x.png"}}, "de");
  EXPECT_EQ(lang.CurrentCode(), "de");  // empty before: the default becomes current
  const auto en = lang.FindLanguage("en");
  ASSERT_TRUE(en.has_value());
  EXPECT_EQ(en->name, "English");
  EXPECT_EQ(en->flag, "lang/flags/en.png");
  const auto de = lang.FindLanguage("de");
  ASSERT_TRUE(de.has_value());
  EXPECT_EQ(de->flag, "");
  EXPECT_FALSE(lang.FindLanguage("fr").has_value());
  EXPECT_FALSE(lang.FindLanguage("").has_value());
}

TEST(LangMergeStrings, ReplacesATableInPlaceOrAppendsOne) {
  qlm::Lang lang;
  lang.SetLanguages(EntriesFor({"en", "de"}), "en");
  ASSERT_TRUE(lang.MergeStrings("en", "{\"a\": \"A\", \"b\": \"B\"}"));
  ASSERT_TRUE(lang.MergeStrings("de", "{\"a\": \"dA\"}"));
  ASSERT_TRUE(lang.MergeStrings("fr", "{\"a\": \"fA\"}"));

  // Two texts stand among five members of other kinds, and "b" comes before "a", so the test also
  // sees that the table follows the order of the update.
  const std::string update =
      "{\"b\": \"dB\", \"n\": 1, \"o\": {\"a\": \"x\"}, \"a\": \"dA2\", \"arr\": [\"x\"], \"t\": true, "
      "\"z\": null}";
  // "de" keeps its place between "en" and "fr", so replacing a table does not reorder the others.
  ASSERT_TRUE(lang.MergeStrings("de", update));
  auto state = lang.Snapshot();
  EXPECT_EQ(TableCodes(state), (std::vector<std::string>{"en", "de", "fr"}));
  EXPECT_EQ(TableOf(state, "de")->entries, (Entries{{"b", "dB"}, {"a", "dA2"}}));
  EXPECT_EQ(lang.TableVersion("de"), qlm::LanguageVersion(update));
  // The old German texts are gone, not merged key by key.
  ASSERT_TRUE(lang.SetCurrent("de"));
  EXPECT_EQ(lang.Translate("a"), "dA2");
  ASSERT_TRUE(lang.MergeStrings("de", "{\"c\": \"dC\"}"));
  // The third update has only "c", so "a" is gone from the German table and the lookup falls back
  // to the English "A".
  EXPECT_EQ(lang.Translate("a"), "A");
  EXPECT_EQ(lang.Translate("c"), "dC");

  // An empty object is a valid, empty table.
  ASSERT_TRUE(lang.MergeStrings("pl", "{}"));
  // A snapshot is a copy and does not follow later changes, so it has to be taken again to see
  // "pl".
  state = lang.Snapshot();
  EXPECT_EQ(TableCodes(state), (std::vector<std::string>{"en", "de", "fr", "pl"}));
  EXPECT_TRUE(TableOf(state, "pl")->entries.empty());
  EXPECT_EQ(lang.TableVersion("pl"), qlm::LanguageVersion("{}"));
  // Merging never changes the list or the codes.
  EXPECT_EQ(Codes(lang.Languages()), (std::vector<std::string>{"en", "de"}));
  EXPECT_EQ(lang.CurrentCode(), "de");
}

TEST(LangMergeStrings, RejectsAnEmptyCodeAndTextsThatAreNotObjects) {
  qlm::Lang lang;
  lang.SetLanguages(EntriesFor({"en", "de"}), "en");
  ASSERT_TRUE(lang.MergeStrings("de", "{\"a\": \"dA\"}"));
  // The whole state is kept for comparison, so a refused merge that changed the list, a code or a
  // version would show as well.
  const auto before = lang.Snapshot();
  // The "de" rows would replace an existing table if accepted, and the "fr" row would add a new
  // one.
  const std::pair<const char*, const char*> cases[] = {
      {"", "{\"a\": \"x\"}"}, {"de", ""},          {"de", "[]"},    {"de", "\"text\""},
      {"de", "{\"a\":"},      {"de", "{\"a\": 1"}, {"de", "{} {}"}, {"fr", "null"},
  };
  for (const auto& [code, text] : cases) {
    EXPECT_FALSE(lang.MergeStrings(code, text)) << code << " " << text;
    EXPECT_TRUE(SameState(lang.Snapshot(), before)) << code << " " << text;
  }
}

TEST(LangSnapshot, RestoreBringsBackListTablesAndCodes) {
  qlm::Lang lang;
  ASSERT_TRUE(LoadFromPak(
      lang, {{"assets/lang/languages.json", "{\"languages\": [{\"code\": \"en\"}, {\"code\": \"de\"}]}"},
             {"assets/lang/en.json", "{\"k\": \"en\"}"},
             {"assets/lang/de.json", "{\"k\": \"de\"}"}}));
  const auto shipped = lang.Snapshot();

  ASSERT_TRUE(lang.MergeStrings("en", "{\"k\": \"server\"}"));
  ASSERT_TRUE(lang.MergeStrings("it", "{\"k\": \"it\"}"));
  // "en" is not in the new list, so the current code moves to "it" as well. Now tables, list and
  // both codes differ from the snapshot.
  lang.SetLanguages(EntriesFor({"it"}), "it");
  ASSERT_EQ(lang.Translate("k"), "it");

  lang.Restore(shipped);
  EXPECT_TRUE(SameState(lang.Snapshot(), shipped));
  EXPECT_EQ(lang.CurrentCode(), "en");
  EXPECT_EQ(lang.Translate("k"), "en");
  EXPECT_EQ(Codes(lang.Languages()), (std::vector<std::string>{"en", "de"}));
  // The table added after the snapshot is gone: Restore replaces the state and does not merge into
  // it.
  EXPECT_EQ(lang.TableVersion("it"), "");
}

// ---------------------------------------------------------------------------------------
// The language files that ship with the launcher.

std::vector<std::string> Placeholders(const std::string& text) {
  // Collects each span from an opening to a closing brace, so "{n} of {s}" gives "{n}" and "{s}".
  // Repeats are kept, so the number of uses counts too. An opening brace without a closing one
  // adds nothing.
  std::vector<std::string> found;
  for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
    const std::size_t close = text.find('}', open);
    if (close != std::string::npos) found.push_back(text.substr(open, close - open + 1));
  }
  // Sorted because a translation may need its placeholders in another order than English.
  std::sort(found.begin(), found.end());
  return found;
}

// Decodes the bytes strictly. The lead byte tells how many continuation bytes follow, these are
// folded into one code point, and its range is checked at the end.
bool IsUtf8(const std::string& bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t extra = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // The last byte of the sequence is at i + extra and must lie inside the text. E2 80 at the
    // very end needs index 2 of 2 bytes and is refused.
    if (i + extra >= bytes.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto cc = static_cast<unsigned char>(bytes[i + k]);
      // Continuation bytes have the top bits 10; a new lead byte here means that the sequence was
      // cut short.
      if ((cc & 0xC0) != 0x80) return false;
      // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The smallest code point that needs each number of extra bytes. C0 AF decodes to 0x2F, which
    // is below 0x80, so the overlong form is refused. Index 0 is a filler, since single bytes
    // never get this far.
    const std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

class LangShipped : public ::testing::Test {
 protected:
  // Gives the path on disk for tests that read raw bytes. Assets instead takes the source
  // directory as its root and the folder relative to it.
  static std::string Folder() { return std::string(QLM_SOURCE_DIR) + "/assets/lang"; }
};

TEST_F(LangShipped, AllSixLanguagesLoadWithTheirNamesAndFlags) {
  qlm::Assets assets(QLM_SOURCE_DIR);
  qlm::Lang lang;
  ASSERT_TRUE(lang.LoadFromAssets(assets, "assets/lang"));
  // The order is checked as well as the content. The accented names are compared byte by byte, so
  // this source has to be compiled as UTF-8.
  const std::vector<qlm::LanguageEntry> expected = {
      {"en", "English", "lang/flags/en.png"},   {"de", "Deutsch", "lang/flags/de.png"},
      {"pl", "Polski", "lang/flags/pl.png"},    {"es", "Español", "lang/flags/es.png"},
      {"pt", "Português", "lang/flags/pt.png"}, {"fr", "Français", "lang/flags/fr.png"},
  };
  const auto languages = lang.Languages();
  ASSERT_EQ(languages.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(languages[i].code, expected[i].code);
    EXPECT_EQ(languages[i].name, expected[i].name);
    EXPECT_EQ(languages[i].flag, expected[i].flag);
  }
  EXPECT_EQ(lang.DefaultCode(), "en");
  EXPECT_EQ(lang.CurrentCode(), "en");
  EXPECT_EQ(TableCodes(lang.Snapshot()), (std::vector<std::string>{"en", "de", "pl", "es", "pt", "fr"}));
}

TEST_F(LangShipped, EveryFileCarriesExactlyTheKeysWithTheSamePlaceholders) {
  // Checks the key list itself for duplicates first, because a repeated key would make the
  // comparison below misleading.
  ASSERT_EQ(std::set<std::string>(kKeys.begin(), kKeys.end()).size(), kKeys.size());
  qlm::Assets assets(QLM_SOURCE_DIR);
  qlm::Lang lang;
  ASSERT_TRUE(lang.LoadFromAssets(assets, "assets/lang"));
  const auto state = lang.Snapshot();
  const auto* en = TableOf(state, "en");
  ASSERT_NE(en, nullptr);

  for (const char* code : {"en", "de", "pl", "es", "pt", "fr"}) {
    const std::string path = Folder() + "/" + code + ".json";
    std::string raw;
    // The raw file is read as well, because the loader drops a byte order mark and members that
    // are not texts, and the table alone could not show either.
    ASSERT_TRUE(qlm::ReadWholeFile(path, raw)) << path;
    // With start position 0, rfind can match only at the very beginning and returns 0 if the mark
    // is there.
    EXPECT_NE(raw.rfind("\xEF\xBB\xBF", 0), 0u) << code << ": starts with a byte order mark";
    EXPECT_TRUE(IsUtf8(raw)) << code;
    // Every member is a text: nothing in the file is silently dropped.
    qlm::JsonValue root;
    ASSERT_TRUE(root.Parse(raw)) << code;
    for (const auto& member : root.entries) EXPECT_TRUE(member.value.IsString()) << code << " " << member.key;

    const auto* table = TableOf(state, code);
    ASSERT_NE(table, nullptr) << code;
    EXPECT_EQ(table->version, qlm::LanguageVersion(raw)) << code;
    std::vector<std::string> keys;
    for (const auto& [key, text] : table->entries) {
      keys.push_back(key);
      EXPECT_FALSE(text.empty()) << code << " " << key;
    }
    // Vectors compare in order, so each file must list its keys in the order of kKeys. A new text
    // has to be added to kKeys and to the six files at the same place.
    EXPECT_EQ(keys, kKeys) << code;

    // Pairs the texts by position, which works because both follow the order of kKeys. The check
    // above does not stop the test when it fails, so the loop is limited by both sizes.
    for (std::size_t i = 0; i < table->entries.size() && i < en->entries.size(); ++i) {
      EXPECT_EQ(Placeholders(table->entries[i].second), Placeholders(en->entries[i].second))
          << code << " " << table->entries[i].first;
    }
  }
}

TEST_F(LangShipped, EnglishCarriesTheFixedWordings) {
  qlm::Assets assets(QLM_SOURCE_DIR);
  qlm::Lang lang;
  ASSERT_TRUE(lang.LoadFromAssets(assets, "assets/lang"));
  const std::pair<const char*, const char*> cases[] = {
      {"quit.body", "{n} game client(s) are running and will be closed too."},
      {"boot.connecting", "Connecting to Quilmora\xE2\x80\xA6"},
      {"boot.retrying", "Can't reach the server \xE2\x80\x94 retrying ({s}s)"},
      {"patch.up_to_date", "Up to date \xC2\xB7 game is current"},
      {"hero.eyebrow", "Season VI \xC2\xB7 Isveth"},
      {"guard.modified",
       "Game files were changed. They are being repaired \xE2\x80\x94 press Play again when it is done."},
      {"inst.lv", "lv"},
      {"rank.gresets", "Grand Resets"},
      {"class.dk", "Dark Knight"},
      {"class.dw", "Dark Wizard"},
      {"class.elf", "Fairy Elf"},
      {"class.mg", "Magic Gladiator"},
      {"class.dl", "Dark Lord"},
      {"class.sum", "Summoner"},
      {"class.rf", "Rage Fighter"},
  };
  for (const auto& [key, text] : cases) EXPECT_EQ(lang.Translate(key), text) << key;
  // Another language reads its own texts once chosen.
  ASSERT_TRUE(lang.SetCurrent("de"));
  // The wording itself is left open; it only has to differ from the English one, which shows that
  // no fallback took place.
  EXPECT_NE(lang.Translate("nav.home"), "Home");
}

TEST_F(LangShipped, TheListIsPrettyPrintedWithoutAByteOrderMark) {
  std::string raw;
  ASSERT_TRUE(qlm::ReadWholeFile(Folder() + "/languages.json", raw));
  qlm::JsonValue root;
  ASSERT_TRUE(root.Parse(raw));
  // The file must match the pretty dump byte for byte: two spaces per level, newline endings, a
  // final newline and characters written directly rather than as escapes. An edit by hand has to
  // keep that form.
  EXPECT_EQ(root.Dump(true), raw);
}

// ---------------------------------------------------------------------------------------

// A worker translates while the UI side switches languages and replaces tables: every text
// it reads must be one that some complete state held.
TEST(LangConcurrency, TranslateNeverSeesAHalfChangedState) {
  // The texts are longer than typical strings keep inside themselves, so replacing a table frees
  // and allocates memory. A reader without proper locking would be more likely to show a damaged
  // text.
  const std::string enText = "English text of the key, long enough to span several words";
  const std::string deA = "Deutscher Text, erste Fassung, lang genug fuer mehrere Woerter";
  const std::string deB = "Deutscher Text, zweite Fassung, die ebenfalls lang genug ist";
  const std::string deAJson = "{\"k\": \"" + deA + "\", \"only.de\": \"nur deutsch\"}";
  // The members are in the opposite order to the first version, so "k" changes its position in the
  // table with each swap, and the two versions differ.
  const std::string deBJson = "{\"only.de\": \"nur deutsch\", \"k\": \"" + deB + "\"}";
  const std::set<std::string> validK = {enText, deA, deB};
  const std::set<std::string> validVersions = {qlm::LanguageVersion(deAJson), qlm::LanguageVersion(deBJson)};

  qlm::Lang lang;
  ASSERT_TRUE(lang.MergeStrings("en", "{\"k\": \"" + enText + "\"}"));
  ASSERT_TRUE(lang.MergeStrings("de", deAJson));
  lang.SetLanguages(EntriesFor({"en", "de"}), "en");

  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::vector<std::string> bad;  // written by the worker only, read after join
  std::thread worker([&] {
    // Each call is judged alone. The state may change between two calls, so the worker must not
    // expect the code, text and version of one pass to belong together.
    while (!stop.load()) {
      const std::string k = lang.Translate("k");
      if (validK.count(k) == 0) bad.push_back("k: " + k);
      const std::string onlyDe = lang.Translate("only.de");
      // With "de" as current or default the German text is found; with "en" as both, the key comes
      // back. Both answers are right.
      if (onlyDe != "nur deutsch" && onlyDe != "only.de") bad.push_back("only.de: " + onlyDe);
      const std::string code = lang.CurrentCode();
      if (code != "en" && code != "de") bad.push_back("code: " + code);
      // The German table is replaced but never removed, so an empty version would be an error too.
      const std::string version = lang.TableVersion("de");
      if (validVersions.count(version) == 0) bad.push_back("version: " + version);
      if (lang.Languages().size() != 2) bad.push_back("languages");
      // Counts whole passes through the checks and not single calls.
      reads.fetch_add(1);
    }
  });

  // Runs until both sides have done a fair amount of work, however the threads are scheduled.
  constexpr int kMinChanges = 2000;
  constexpr long kMinReads = 2000;
  // Goes on until both limits are met. A fast writer keeps changing the store until the worker has
  // made its passes, so the reads do overlap with changes.
  for (int i = 0; i < kMinChanges || reads.load() < kMinReads; ++i) {
    lang.SetCurrent(i % 2 == 0 ? "de" : "en");
    lang.MergeStrings("de", i % 3 == 0 ? deBJson : deAJson);
    // Each seventh step sets the list again and switches the default: "de" at 0, "en" at 7, "de"
    // at 14. Both codes stay listed, so the current one is kept.
    if (i % 7 == 0) lang.SetLanguages(EntriesFor({"en", "de"}), i % 2 == 0 ? "de" : "en");
  }
  stop.store(true);
  // The join has to come before bad is read, because the vector has no lock of its own.
  worker.join();

  EXPECT_GE(reads.load(), kMinReads);
  // The message looks at the first entry only when there is one, since front on an empty vector is
  // undefined.
  EXPECT_TRUE(bad.empty()) << bad.size() << " bad reads, first: " << (bad.empty() ? "" : bad.front());
}

}  // namespace
