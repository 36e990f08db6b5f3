/*
 * Checks how a LauncherConfig takes its values from parsed JSON: its defaults, Read, Reset, and
 * reading twice into one record. A large table pairs a JSON text with a function that inspects the
 * result, and each row starts from a fresh record. The table holds Read to a few rules: a plain
 * value of the wrong type leaves the default, numbers are cut toward zero and clamped or filtered,
 * and lists are limited in length. Given something other than an object, Read returns false and
 * leaves the record alone.
 */
#include "net/launcher_config.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/json.h"

namespace qlm {
namespace {

// A parse error is reported with the text at fault, but the caller goes on with whatever value
// holds, because a function that returns a value cannot use ASSERT.
JsonValue ParseOrFail(const std::string& text) {
  JsonValue value;
  std::string error;
  EXPECT_TRUE(value.Parse(text, &error)) << error << " in " << text;
  return value;
}

// A JSON array of count elements made by element(i).
std::string ArrayOf(int count, const std::function<std::string(int)>& element) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) {
    // A comma goes before each element but the first, so a count of 0 gives a valid empty array.
    if (i) text += ",";
    text += element(i);
  }
  return text + "]";
}

TEST(LauncherConfigTest, DefaultsAreThoseOfAnUnconfiguredLauncher) {
  // The table below leans on these values: a rejected member must come back as 3 instances,
  // Updater or this order of classes.
  const LauncherConfig config;
  EXPECT_EQ(config.tagline, "Season VI - Isveth");
  EXPECT_EQ(config.heroText, "");
  EXPECT_EQ(config.startFile, "Main.exe");
  EXPECT_EQ(config.startArg, "Updater");
  EXPECT_EQ(config.updatesBaseUrl, "");
  EXPECT_TRUE(config.autoUpdate);
  EXPECT_EQ(config.maxInstances, 3);
  EXPECT_EQ(config.discordUrl, "");
  EXPECT_EQ(config.discordGuildId, "");
  EXPECT_EQ(config.patchNotes, "");
  EXPECT_TRUE(config.news.empty());
  EXPECT_TRUE(config.languages.empty());
  EXPECT_TRUE(config.servers.empty());
  EXPECT_EQ(config.classes, (std::vector<std::int32_t>{2, 5, 4, 3, 1}));
  EXPECT_TRUE(config.trustedModules.empty());
  EXPECT_EQ(config.defaultLanguage, "en");
}

TEST(LauncherConfigTest, ResetRestoresEveryField) {
  LauncherConfig config;
  // Chosen to differ from the defaults, so a field that Reset forgets shows up: 7 instances
  // against 3, an empty startArg against Updater.
  ASSERT_TRUE(config.Read(ParseOrFail(R"({"tagline":"x","heroText":"h","startFile":"a.exe","startArg":"",
      "updatesBaseUrl":"http://u/","autoUpdate":false,"maxInstances":7,"discordUrl":"d","discordGuildId":"g",
      "patchNotes":"p","news":[{"title":"t"}],"languages":[{"code":"en"}],"servers":[{"name":"s"}],
      "classes":[6],"cheatModules":["c.dll"],"trustedModules":["t.dll"],"defaultLanguage":"de"})")));
  config.Reset();
  const LauncherConfig fresh;
  EXPECT_EQ(config.tagline, fresh.tagline);
  EXPECT_EQ(config.heroText, fresh.heroText);
  EXPECT_EQ(config.startFile, fresh.startFile);
  EXPECT_EQ(config.startArg, fresh.startArg);
  EXPECT_EQ(config.updatesBaseUrl, fresh.updatesBaseUrl);
  EXPECT_EQ(config.autoUpdate, fresh.autoUpdate);
  EXPECT_EQ(config.maxInstances, fresh.maxInstances);
  EXPECT_EQ(config.discordUrl, fresh.discordUrl);
  EXPECT_EQ(config.discordGuildId, fresh.discordGuildId);
  EXPECT_EQ(config.patchNotes, fresh.patchNotes);
  EXPECT_TRUE(config.news.empty());
  EXPECT_TRUE(config.languages.empty());
  EXPECT_TRUE(config.servers.empty());
  EXPECT_EQ(config.classes, fresh.classes);
  EXPECT_EQ(config.cheatModules, fresh.cheatModules);
  EXPECT_TRUE(config.trustedModules.empty());
  EXPECT_EQ(config.defaultLanguage, fresh.defaultLanguage);
}

TEST(LauncherConfigTest, NonObjectChangesNothing) {
  // The third text holds an object inside an array; Read must not reach into it.
  for (const char* text : {"null", "[]", "[{\"tagline\":\"x\"}]", "\"tagline\"", "3", "true"}) {
    LauncherConfig config;
    config.tagline = "kept";
    // A successful Read replaces the languages even when they are absent, so this entry surviving
    // shows that Read gave up before touching the record.
    config.languages.push_back({"en", "", "", "", ""});
    EXPECT_FALSE(config.Read(ParseOrFail(text))) << text;
    EXPECT_EQ(config.tagline, "kept") << text;
    EXPECT_EQ(config.languages.size(), 1u) << text;
  }
}

// One configuration text and what reading it over the defaults must give.
struct ReadCase {
  const char* name;
  std::string json;
  std::function<void(const LauncherConfig&)> check;
};

std::vector<ReadCase> ReadCases() {
  using Classes = std::vector<std::int32_t>;
  // Captured by value in the checks below: they outlive this call, and a reference to this local
  // would dangle.
  const Classes defaults = {2, 5, 4, 3, 1};
  // maxInstances is cut toward zero and kept within 1 to 10: 2.9 gives 2, 25 gives 10, and -0.5
  // becomes 0 and then 1. A number too large for an integer, such as 1e300, must end at the limit
  // on its side. Types are not converted: the string "4" leaves 3, and a 0 for autoUpdate leaves
  // true.
  return {
      {"maxInstances zero clamps to one", R"({"maxInstances":0})",
       [](const LauncherConfig& c) { EXPECT_EQ(c.maxInstances, 1); }},
      {"maxInstances 25 clamps to ten", R"({"maxInstances":25})",
       [](const LauncherConfig& c) { EXPECT_EQ(c.maxInstances, 10); }},
      {"maxInstances fraction cut toward zero", R"({"maxInstances":2.9})",
       [](const LauncherConfig& c) { EXPECT_EQ(c.maxInstances, 2); }},
      {"maxInstances negative fraction clamps", R"({"maxInstances":-0.5})",
       [](const LauncherConfig& c) { EXPECT_EQ(c.maxInstances, 1); }},
      {"maxInstances string keeps default", R"({"maxInstances":"4"})",
       [](const LauncherConfig& c) { EXPECT_EQ(c.maxInstances, 3); }},
      {"maxInstances huge saturates then clamps", R"({"maxInstances":1e300})",
       [](const LauncherConfig& c) { EXPECT_EQ(c.maxInstances, 10); }},
      {"maxInstances huge negative saturates then clamps", R"({"maxInstances":-1e300})",
       [](const LauncherConfig& c) { EXPECT_EQ(c.maxInstances, 1); }},
      {"autoUpdate number is no boolean", R"({"autoUpdate":0})",
       [](const LauncherConfig& c) { EXPECT_TRUE(c.autoUpdate); }},
      {"autoUpdate string is no boolean", R"({"autoUpdate":"false"})",
       [](const LauncherConfig& c) { EXPECT_TRUE(c.autoUpdate); }},
      {"autoUpdate false taken", R"({"autoUpdate":false})",
       [](const LauncherConfig& c) { EXPECT_FALSE(c.autoUpdate); }},
      {"strings taken, wrong types kept",
       R"({"tagline":"Season X","heroText":5,"startFile":"Game.exe","startArg":null,"patchNotes":["a"],
           "discordUrl":"https://discord.gg/x","defaultLanguage":"de","updatesBaseUrl":"http://127.0.0.1/u/"})",
       [](const LauncherConfig& c) {
         // 5, null and an array are not strings, so heroText, startArg and patchNotes keep their
         // defaults.
         EXPECT_EQ(c.tagline, "Season X");
         EXPECT_EQ(c.heroText, "");
         EXPECT_EQ(c.startFile, "Game.exe");
         EXPECT_EQ(c.startArg, "Updater");
         EXPECT_EQ(c.patchNotes, "");
         EXPECT_EQ(c.discordUrl, "https://discord.gg/x");
         EXPECT_EQ(c.defaultLanguage, "de");
         EXPECT_EQ(c.updatesBaseUrl, "http://127.0.0.1/u/");
       }},
      {"empty string is taken", R"({"tagline":"","startArg":""})",
       [](const LauncherConfig& c) {
         // Unlike null, an empty string is a value: startArg becomes empty instead of falling back
         // to Updater.
         EXPECT_EQ(c.tagline, "");
         EXPECT_EQ(c.startArg, "");
       }},
      {"classes drop out of range, repeats and non-numbers", R"({"classes":[7,7,0,3,"x",9]})",
       [](const LauncherConfig& c) {
         // The first 7 and the 3 stay; the second 7 is a repeat, 0 and 9 lie outside 1 to 7, and
         // "x" is no number. Input order is kept.
         EXPECT_EQ(c.classes, (Classes{7, 3}));
       }},
      {"classes fractions cut toward zero", R"({"classes":[6.9,1.2,7.99]})",
       [](const LauncherConfig& c) {
         // The cut comes before the range check: 7.99 is above 7 but becomes 7 and is kept.
         EXPECT_EQ(c.classes, (Classes{6, 1, 7}));
       }},
      {"classes empty keeps default", R"({"classes":[]})",
       [defaults](const LauncherConfig& c) { EXPECT_EQ(c.classes, defaults); }},
      {"classes with nothing valid keeps default", R"({"classes":[0,8]})",
       [defaults](const LauncherConfig& c) { EXPECT_EQ(c.classes, defaults); }},
      {"classes not an array keeps default", R"({"classes":3})",
       [defaults](const LauncherConfig& c) { EXPECT_EQ(c.classes, defaults); }},
      {"news keeps the first thirty",
       "{\"news\":" + ArrayOf(40, [](int i) { return "{\"title\":\"n" + std::to_string(i) + "\"}"; }) + "}",
       [](const LauncherConfig& c) {
         ASSERT_EQ(c.news.size(), 30u);
         EXPECT_EQ(c.news.front().title, "n0");
         EXPECT_EQ(c.news.back().title, "n29");
       }},
      {"news without title dropped but counted",
       "{\"news\":" +
           ArrayOf(31,
                   [](int i) {
                     if (i == 0) return std::string("{\"body\":\"no title\"}");
                     if (i == 1) return std::string("{\"title\":\"\"}");
                     if (i == 2) return std::string("\"not an object\"");
                     return "{\"title\":\"n" + std::to_string(i) + "\"}";
                   }) +
           "}",
       [](const LauncherConfig& c) {
         // The limit counts positions, not kept items. Positions 0 to 29 are looked at and the
         // first three are dropped, which leaves 27; n30 is not used to fill up.
         ASSERT_EQ(c.news.size(), 27u);
         EXPECT_EQ(c.news.front().title, "n3");
         EXPECT_EQ(c.news.back().title, "n29");
       }},
      {"news item members and defaults",
       R"({"news":[{"title":"A","body":"B","tag":"event","date":1700000000.7},{"title":"C","body":1,"tag":null,"date":"x"}]})",
       [](const LauncherConfig& c) {
         ASSERT_EQ(c.news.size(), 2u);
         EXPECT_EQ(c.news[0].body, "B");
         EXPECT_EQ(c.news[0].tag, "event");
         EXPECT_EQ(c.news[0].date, 1700000000);
         EXPECT_EQ(c.news[1].body, "");
         EXPECT_EQ(c.news[1].tag, "");
         EXPECT_EQ(c.news[1].date, 0);
       }},
      {"news negative date cut toward zero", R"({"news":[{"title":"A","date":-5.5}]})",
       [](const LauncherConfig& c) {
         ASSERT_EQ(c.news.size(), 1u);
         // Rounding down would give -6.
         EXPECT_EQ(c.news[0].date, -5);
       }},
      {"servers keep the first sixteen",
       "{\"servers\":" +
           ArrayOf(20,
                   [](int i) {
                     return "{\"name\":\"s" + std::to_string(i) + "\",\"port\":" + std::to_string(55000 + i) +
                            "}";
                   }) +
           "}",
       [](const LauncherConfig& c) {
         ASSERT_EQ(c.servers.size(), 16u);
         EXPECT_EQ(c.servers.back().name, "s15");
         EXPECT_EQ(c.servers.back().port, 55015);
       }},
      {"server members and defaults",
       R"({"servers":[{"name":"Main","tag":"x50","host":"127.0.0.1"},{"name":""},{"tag":"t"},{"name":"B","port":"1"}]})",
       [](const LauncherConfig& c) {
         // The entry with an empty name and the one without a name are dropped. A missing port and
         // the string "1" both end as 55901.
         ASSERT_EQ(c.servers.size(), 2u);
         EXPECT_EQ(c.servers[0].tag, "x50");
         EXPECT_EQ(c.servers[0].host, "127.0.0.1");
         EXPECT_EQ(c.servers[0].port, 55901);
         EXPECT_EQ(c.servers[1].name, "B");
         EXPECT_EQ(c.servers[1].port, 55901);
       }},
      {"languages need a code",
       R"({"languages":[{"code":"en","name":"English","flag":"f","url":"u","rev":"r"},
           {"code":""},{"name":"no code"},{"code":3},"de",{"code":"fr","name":7}]})",
       [](const LauncherConfig& c) {
         // Six entries come in; an empty, absent or numeric code and the bare string "de" drop
         // four of them. A name of the wrong type costs the name but not the entry.
         ASSERT_EQ(c.languages.size(), 2u);
         EXPECT_EQ(c.languages[0].code, "en");
         EXPECT_EQ(c.languages[0].name, "English");
         EXPECT_EQ(c.languages[0].flag, "f");
         EXPECT_EQ(c.languages[0].url, "u");
         EXPECT_EQ(c.languages[0].rev, "r");
         EXPECT_EQ(c.languages[1].code, "fr");
         EXPECT_EQ(c.languages[1].name, "");
       }},
      {"languages keep the first thirty-two with a code",
       "{\"languages\":" +
           ArrayOf(5034,
                   [](int i) {
                     if (i == 1) return std::string("{\"code\":\"\"}");  // not offered: not counted
                     return "{\"code\":\"l" + std::to_string(i) + "\"}";
                   }) +
           "}",
       [](const LauncherConfig& c) {
         // Of 5034 entries, 5033 have a code. l1 takes no place, so the 32 kept are l0 and l2 to
         // l32, unlike news, where a dropped item uses up a position. The other 5001 are reported
         // as left out, so counting goes on past the limit.
         ASSERT_EQ(c.languages.size(), 32u);
         EXPECT_EQ(c.languages.front().code, "l0");
         EXPECT_EQ(c.languages[1].code, "l2");
         EXPECT_EQ(c.languages.back().code, "l32");
         EXPECT_EQ(c.languagesLeftOut, 5001u);
       }},
      {"modules keep non-empty strings of the first 128",
       "{\"trustedModules\":" +
           ArrayOf(130,
                   [](int i) {
                     if (i == 0) return std::string("\"\"");
                     if (i == 1) return std::string("5");
                     return "\"m" + std::to_string(i) + ".dll\"";
                   }) +
           ",\"cheatModules\":[\"a.dll\",null,\"b.dll\"]}",
       [](const LauncherConfig& c) {
         // As with news, the limit is on positions: 0 to 127 are looked at, and the empty string
         // and the number 5 fall out, leaving 126, m2 to m127.
         ASSERT_EQ(c.trustedModules.size(), 126u);
         EXPECT_EQ(c.trustedModules.front(), "m2.dll");
         EXPECT_EQ(c.trustedModules.back(), "m127.dll");
         EXPECT_EQ(c.cheatModules, (std::vector<std::string>{"a.dll", "b.dll"}));
       }},
      {"service-only members are ignored",
       R"({"tcpPassword":"x","ftpPassword":"y","rankPass":"z","port":1,"maxConnections":9})",
       [](const LauncherConfig& c) {
         // Unknown members neither fail Read nor disturb the record; the fields compared here
         // still have their defaults.
         const LauncherConfig fresh;
         EXPECT_EQ(c.tagline, fresh.tagline);
         EXPECT_EQ(c.maxInstances, fresh.maxInstances);
         EXPECT_EQ(c.classes, fresh.classes);
       }},
  };
}

TEST(LauncherConfigTest, ReadOverDefaults) {
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    LauncherConfig config;
    // Read also succeeds when the object holds no usable member, as with classes [0,8].
    ASSERT_TRUE(config.Read(ParseOrFail(c.json)));
    c.check(config);
  }
}

// Lists other than the languages stay as they were when their member is absent or no array;
// the languages are replaced every time.
TEST(LauncherConfigTest, ReadOverAnEarlierConfiguration) {
  LauncherConfig config;
  ASSERT_TRUE(config.Read(ParseOrFail(R"({"news":[{"title":"old"}],"servers":[{"name":"s"}],
      "languages":[{"code":"en"}],"cheatModules":["c.dll"],"trustedModules":["t.dll"],"classes":[6]})")));
  // An object, a string and null are no arrays, and classes and trustedModules are absent; both
  // kinds leave the earlier list.
  ASSERT_TRUE(config.Read(ParseOrFail(R"({"news":{},"servers":"x","cheatModules":null})")));
  EXPECT_EQ(config.news.size(), 1u);
  EXPECT_EQ(config.servers.size(), 1u);
  EXPECT_EQ(config.cheatModules.size(), 1u);
  EXPECT_EQ(config.trustedModules.size(), 1u);
  EXPECT_EQ(config.classes, (std::vector<std::int32_t>{6}));
  EXPECT_TRUE(config.languages.empty());

  // An empty array is a real value here and clears the list; classes differ, as an empty array
  // there leaves the default in the table above.
  ASSERT_TRUE(config.Read(ParseOrFail(R"({"news":[],"servers":[],"trustedModules":[]})")));
  EXPECT_TRUE(config.news.empty());
  EXPECT_TRUE(config.servers.empty());
  EXPECT_TRUE(config.trustedModules.empty());
}

// The session publishes a fresh record for each configuration: what a new configuration omits
// takes its default again, so an omitted Discord address hides the card.
TEST(LauncherConfigTest, ResetThenReadDropsWhatANewConfigurationOmits) {
  LauncherConfig config;
  ASSERT_TRUE(config.Read(
      ParseOrFail(R"({"discordUrl":"https://discord.gg/q","discordGuildId":"123","maxInstances":5})")));
  // Without this step Read would work on the earlier record, where, as the test above shows for
  // lists, an omitted member can keep its old value.
  config.Reset();
  ASSERT_TRUE(config.Read(ParseOrFail(R"({"tagline":"again"})")));
  EXPECT_EQ(config.discordUrl, "");
  EXPECT_EQ(config.discordGuildId, "");
  EXPECT_EQ(config.maxInstances, 3);
  EXPECT_EQ(config.tagline, "again");
}

}  // namespace
}  // namespace qlm
