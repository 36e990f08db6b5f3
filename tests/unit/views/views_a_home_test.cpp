/*
 * Drives the home page's views from plain state and compares the markup they produce. Tests set
 * the configuration, session and clients held by the fixture, call a build function for whole
 * blocks or an update function for single values, and read the elements back. Time is the
 * fixture's now value, which the rotation test moves by hand. Tagged elements show whether a
 * repeated call left the content in place or rebuilt it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/views/views_a_support.h"
#include "views/clients_rail.h"
#include "views/home_view.h"
#include "views/rankings_view.h"
#include "views/view_helpers.h"

namespace qlm::test {
namespace {

class HomeView : public ViewsTest {
 protected:
  // Keeps the dates of the news items independent of the machine's time zone.
  UtcZone utc;
  std::string Classes(const char* id) { return Get(id)->GetClassNames(); }
};

TEST_F(HomeView, HeroFillsTextsNewsAndServerName) {
  struct Case {
    const char* name;
    LauncherConfig config;
    std::string displayName;
    std::string eyebrow, tagline, news, srvName;
    bool newsOn, feed;
  };
  LauncherConfig defaults;
  LauncherConfig full;
  // The names cross over: config.tagline feeds the element eyebrow, and config.heroText feeds the
  // element tagline. Cleared, it gives the shorter "Season VI" instead of the default text.
  full.tagline = "";
  full.heroText = "<i>Grand</i> opening";
  full.patchNotes = "Patch 1.2 & more";
  // Ten more than the 140 bytes that a news body may show.
  const std::string longBody(150, 'x');
  // Five items, of which three appear. The second has no tag and is shown as news; the third has
  // an unknown tag, which shows its translation key, and an empty body, which gets no element.
  full.news = {{"First <b>", longBody, "update", 1700000000},
               {"Second", "body of the second", "", 0},
               {"Third", "", "weird\"tag", 86400},
               {"Fourth", "", "event", 0},
               {"Fifth", "", "event", 0}};
  LauncherConfig notesOnly;
  notesOnly.heroText = "Hero";
  notesOnly.patchNotes = "Servers restart at 6";
  LauncherConfig utf8;
  // The two-byte character occupies bytes 140 and 141, so a cut at 140 would split it. The
  // expected body ends before it, after 139 bytes.
  utf8.news = {{"T", std::string(139, 'a') + "\xC3\xA9" + "tail", "news", 0}};

  const std::vector<Case> cases = {
      {"defaults", defaults, "", "Season VI - Isveth", "A world to explore", "", "Server 1", false, false},
      {"full", full, "Quil<mora>", "Season VI", "<i>Grand</i> opening",
       "<div class=\"np\"><div class=\"np-top\"><span class=\"np-tag t-update\">Update</span><span "
       "class=\"np-date\">2023-11-14</span></div>"
       "<div class=\"np-title\">First &lt;b&gt;</div><div class=\"np-body\">" +
           std::string(140, 'x') +
           "</div></div>"
           "<div class=\"np\"><div class=\"np-top\"><span class=\"np-tag t-news\">News</span><span "
           "class=\"np-date\">1970-01-01</span></div>"
           "<div class=\"np-title\">Second</div></div>"
           "<div class=\"np\"><div class=\"np-top\"><span class=\"np-tag "
           "t-weird&quot;tag\">news.tag.weird&quot;tag</span><span class=\"np-date\">1970-01-02</span></div>"
           "<div class=\"np-title\">Third</div></div>"
           "<div class=\"nbanner\"><span class=\"nd\"></span><span>Patch 1.2 &amp; more</span></div>",
       "Quil<mora>", true, true},
      {"notes only", notesOnly, "", "Season VI - Isveth", "Hero",
       "<div class=\"nbanner\"><span class=\"nd\"></span><span>Servers restart at 6</span></div>", "Server 1",
       true, false},
      {"utf8 body cut", utf8, "", "Season VI - Isveth", "A world to explore",
       "<div class=\"np\"><div class=\"np-top\"><span class=\"np-tag t-news\">News</span><span "
       "class=\"np-date\">1970-01-01</span></div>"
       "<div class=\"np-title\">T</div><div class=\"np-body\">" +
           std::string(139, 'a') + "</div></div>",
       "Server 1", true, true},
  };
  // The element srv-name normally comes from BuildHomeCards, which this test does not call, so it
  // is added by hand for BuildHero to fill.
  Load(std::string(kLauncherBody) + "<b id=\"srv-name\">x</b>");
  // All the cases share one document, so classes have to be removed as well as set: "notes only"
  // follows "full" and must clear feed on both the box and the document.
  for (const Case& c : cases) {
    app.config = c.config;
    app.serverDisplayName = c.displayName;
    BuildHero(app);
    EXPECT_EQ(Get("eyebrow")->GetChild(0)->GetText(), c.eyebrow) << c.name;
    EXPECT_EQ(Get("tagline")->GetChild(0)->GetText(), c.tagline) << c.name;
    EXPECT_EQ(Inner("news"), Normal(c.news)) << c.name;
    EXPECT_EQ(Get("srv-name")->GetChild(0)->GetText(), c.srvName) << c.name;
    EXPECT_EQ(Get("news")->IsClassSet("on"), c.newsOn) << c.name;
    EXPECT_EQ(Get("news")->IsClassSet("feed"), c.feed) << c.name;
    EXPECT_EQ(app.document->IsClassSet("newsfeed"), c.feed) << c.name;
  }
}

TEST_F(HomeView, HeroWaitsForTheFirstConfiguration) {
  app.configApplied = false;
  app.config.heroText = "Not yet";
  BuildHero(app);
  // The text from the markup stays until a configuration has been applied.
  EXPECT_EQ(Inner("tagline"), "Tag");
}

TEST_F(HomeView, HomeCardsShowEachServerByItsState) {
  // The count is left empty here; UpdateClientsCount fills it afterwards.
  const std::string clientsCard =
      "<div class=\"card\"><div class=\"ct\"><b id=\"home-clients\"></b><i>Clients</i></div></div>";
  const std::string live = "<div class=\"live\"><div class=\"ring\"></div><div class=\"core\"></div></div>";
  struct Case {
    const char* name;
    std::vector<ServerEntry> servers;
    std::vector<std::int32_t> states;
    bool online;
    std::string cards;
  };
  // Without configured servers there is one main card, whose ids let UpdateServerLine find it;
  // otherwise there is one card per server. State 1 is up and 0 is off. A missing state or an
  // unknown one such as 7 shows dots and no class. While the launcher is not online the states are
  // ignored, so Alpha shows "Connecting…" despite its 1.
  const std::vector<Case> cases = {
      {"main card",
       {},
       {},
       true,
       clientsCard + "<div class=\"card srvcard\" id=\"srv-card\">" + live +
           "<div class=\"ct\"><b id=\"srv-name\">Server 1</b><i id=\"srv-online\"></i></div></div>"},
      {"states shorter than servers",
       {{"Alpha", "x50", "", 1}, {"Beta", "", "", 1}},
       {1},
       true,
       clientsCard + "<div class=\"card srvcard up\">" + live +
           "<div class=\"ct\"><b>Alpha</b><span class=\"stag\">x50</span><i>Online</i></div></div>" +
           "<div class=\"card srvcard\">" + live + "<div class=\"ct\"><b>Beta</b><i>...</i></div></div>"},
      {"down and unknown",
       {{"<A>", "", "", 1}, {"B", "&", "", 1}},
       {0, 7},
       true,
       clientsCard + "<div class=\"card srvcard off\">" + live +
           "<div class=\"ct\"><b>&lt;A&gt;</b><i>Offline</i></div></div>" + "<div class=\"card srvcard\">" +
           live + "<div class=\"ct\"><b>B</b><span class=\"stag\">&amp;</span><i>...</i></div></div>"},
      {"not online",
       {{"Alpha", "", "", 1}, {"Beta", "", "", 1}},
       {1, 0},
       false,
       clientsCard + "<div class=\"card srvcard\">" + live +
           "<div class=\"ct\"><b>Alpha</b><i>Connecting…</i></div></div>" + "<div class=\"card srvcard\">" +
           live + "<div class=\"ct\"><b>Beta</b><i>Connecting…</i></div></div>"},
  };
  for (const Case& c : cases) {
    app.config.servers = c.servers;
    session.serverStates = c.states;
    BuildHomeCards(app, c.online);
    EXPECT_EQ(Inner("home-cards"), Normal(c.cards)) << c.name;
  }
}

TEST_F(HomeView, HomeCardsRebuildOnlyForNewTextOrLanguage) {
  app.config.servers = {{"Alpha", "", "", 1}};
  session.serverStates = {1};
  BuildHomeCards(app, true);
  Tag("home-cards");
  BuildHomeCards(app, true);
  EXPECT_TRUE(StillTagged("home-cards")) << "an equal frame rebuilt the cards";

  ASSERT_TRUE(lang.SetCurrent("de"));
  // Servers and states are the same as before, so the language alone has to trigger the rebuild.
  BuildHomeCards(app, true);
  EXPECT_FALSE(StillTagged("home-cards"));
  EXPECT_NE(Inner("home-cards").find("Spiele"), std::string::npos);
  EXPECT_NE(Inner("home-cards").find("Verbunden"), std::string::npos);

  Tag("home-cards");
  session.serverStates = {0};
  BuildHomeCards(app, true);
  EXPECT_FALSE(StillTagged("home-cards"));
}

TEST_F(HomeView, ServerLineAndClientsCountFollowTheSession) {
  app.config.maxInstances = 0;  // shown as at least one
  // Creates srv-card, srv-online and home-clients, which the two updates below write to.
  BuildHomeCards(app, false);
  UpdateServerLine(app, false);
  UpdateClientsCount(app);
  EXPECT_EQ(Inner("srv-online"), "Connecting…");
  EXPECT_EQ(Classes("srv-card"), "card srvcard down");
  EXPECT_EQ(Inner("home-clients"), "0 / 1");

  clients.clients.resize(2);
  app.config.maxInstances = 3;
  Tag("srv-online");
  UpdateServerLine(app, false);
  EXPECT_TRUE(StillTagged("srv-online")) << "a steady line is written again";
  UpdateServerLine(app, true);
  UpdateClientsCount(app);
  EXPECT_EQ(Inner("srv-online"), "Online");
  EXPECT_EQ(Classes("srv-card"), "card srvcard up");
  EXPECT_EQ(Inner("home-clients"), "2 / 3");
}

TEST_F(HomeView, TopPlayersShowTheFirstThreeRows) {
  const std::string head =
      "<div class=\"ht-head\"><span>Top players</span><span class=\"ht-more\" page=\"rankings\">All "
      "rankings</span></div>";
  struct Case {
    std::vector<RankEntry> ranks;
    std::string rml;
  };
  // The value shown is the fourth and fifth field of a row, so Solo gives 12 / 3. Four rows yield
  // three lines, with medals 1 to 3, and no rows leave the box empty and without its on class.
  const std::vector<Case> cases = {
      {{}, ""},
      {{{"Solo", 1, 400, 12, 3, 16}},
       head + "<div class=\"ht-row m1\"><span class=\"ht-medal\">1</span><span "
              "class=\"ht-name\">Solo</span><span class=\"ht-val\">12 / 3</span></div>"},
      {{{"<A>", 1, 1, 5, 1, -1}, {"B", 2, 1, 4, 0, -1}, {"C", 3, 1, 3, 0, -1}, {"D", 4, 1, 2, 0, -1}},
       head + "<div class=\"ht-row m1\"><span class=\"ht-medal\">1</span><span "
              "class=\"ht-name\">&lt;A&gt;</span><span class=\"ht-val\">5 / 1</span></div>"
              "<div class=\"ht-row m2\"><span class=\"ht-medal\">2</span><span "
              "class=\"ht-name\">B</span><span class=\"ht-val\">4 / 0</span></div>"
              "<div class=\"ht-row m3\"><span class=\"ht-medal\">3</span><span "
              "class=\"ht-name\">C</span><span class=\"ht-val\">3 / 0</span></div>"},
  };
  for (const Case& c : cases) {
    session.ranks = c.ranks;
    BuildTopPlayers(app);
    EXPECT_EQ(Inner("home-top"), Normal(c.rml)) << c.ranks.size();
    EXPECT_EQ(Get("home-top")->IsClassSet("on"), !c.rml.empty()) << c.ranks.size();
  }
}

TEST_F(HomeView, ClassDotsFollowTheConfiguredClasses) {
  const std::string defaultDots = Inner("class-dots");
  // Valid indexes run from 1 to 7. With none left after filtering, the default dots stay, so the
  // rotation is never empty.
  app.config.classes = {0, 9};
  BuildClassDots(app);
  EXPECT_EQ(Inner("class-dots"), defaultDots);
  EXPECT_EQ(app.carouselIndex, 0);

  // 9 is skipped, while 2 and 5 stand for dw and dl, so two dots remain and the first is on.
  app.config.classes = {2, 9, 5};
  BuildClassDots(app);
  EXPECT_EQ(app.carouselCodes, (std::vector<std::string>{"dw", "dl"}));
  EXPECT_EQ(Inner("class-dots"),
            Normal("<div class=\"cdot on\" cls=\"dw\"></div><div class=\"cdot\" cls=\"dl\"></div>"));
  EXPECT_EQ(Inner("class-label"), "Dark Wizard");
  EXPECT_EQ(app.carouselIndex, 0);
  EXPECT_TRUE(Get("char-b")->IsClassSet("show"));
  EXPECT_TRUE(Get("char-b")->IsClassSet("cls-dw"));
  EXPECT_FALSE(Get("char-b")->IsClassSet("cls-dl"));
  EXPECT_FALSE(Get("char-a")->IsClassSet("show"));
  // The rotation measures its 7 seconds from this moment, so new dots give the first class its
  // full time.
  EXPECT_EQ(app.carouselSwitchedAt, now);
}

TEST_F(HomeView, ClassRotationKeepsItsPace) {
  // Each step moves the clock on, sets hosting, runs one frame of the rotation or a dot
  // click, and checks which class the backdrop then shows.
  struct Step {
    std::int64_t advance;
    bool hosting;
    const char* click;  // a dot click instead of a frame
    const char* label;
    std::int32_t index;
  };
  // The switches fall at 7000, at 74000 when hosting ends, then after the click at 75000 plus
  // 15000 = 90000, and at 97000. Being due while a client is hosted loses nothing: the change
  // comes in the first frame after hosting, even with no time added. The order is dw, dl, mg, elf,
  // dk and back to dw.
  const std::vector<Step> steps = {
      {0, false, nullptr, "Dark Wizard", 0},  // first frame: the first class, no fade
      {6999, false, nullptr, "Dark Wizard", 0},
      {1, false, nullptr, "Dark Lord", 1},  // 7000 ms after the start
      {6999, false, nullptr, "Dark Lord", 1},
      {1, true, nullptr, "Dark Lord", 1},  // due, but a client is hosted
      {60000, true, nullptr, "Dark Lord", 1},
      {0, false, nullptr, "Magic Gladiator", 2},  // resumes once hosting ends
      {1000, false, "elf", "Fairy Elf", 3},       // a dot click holds the class for 15 s
      {14999, false, nullptr, "Fairy Elf", 3},
      {1, false, nullptr, "Dark Knight", 4},
      {7000, false, nullptr, "Dark Wizard", 0},  // wraps around
      {0, false, "dw", "Dark Wizard", 0},        // clicking the shown class fades nothing
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    now += s.advance;
    clients.hosting = s.hosting;
    if (s.click) {
      ShowClass(app, s.click, true);
    } else {
      UpdateClassRotation(app);
    }
    EXPECT_EQ(Inner("class-label"), s.label) << "step " << i;
    EXPECT_EQ(app.carouselIndex, s.index) << "step " << i;
    rml::Element* dot = Get("class-dots")->GetChild(s.index);
    EXPECT_TRUE(dot->IsClassSet("on")) << "step " << i;
  }
  // Five fades happened (dl, mg, elf, dk, dw): the layers took turns, char-b first.
  const char* shown = app.carouselNextIsB ? "char-a" : "char-b";
  const char* hidden = app.carouselNextIsB ? "char-b" : "char-a";
  EXPECT_TRUE(Get(shown)->IsClassSet("show"));
  EXPECT_TRUE(Get(shown)->IsClassSet("cls-dw"));
  EXPECT_FALSE(Get(hidden)->IsClassSet("show"));
}

TEST_F(HomeView, PingShowsTheLatencyColouredByItsValue) {
  struct Case {
    bool connected;
    std::int32_t latency;
    const char* text;
    bool good, warn;
  };
  // 79 is still good and 80 is already a warning. A negative latency means there is no value,
  // whereas 0 is a real one. Without a connection the latency is ignored, as the first case shows
  // with 20.
  const std::vector<Case> cases = {
      {false, 20, "-", false, false}, {true, 79, "79 ms", true, false},   {true, 80, "80 ms", false, true},
      {true, 0, "0 ms", true, false}, {true, 450, "450 ms", false, true}, {true, -1, "-", false, false},
  };
  // The same element serves all the cases, so going from 79 to 80 must also take g away.
  for (const Case& c : cases) {
    session.connected = c.connected;
    session.latency = c.latency;
    UpdatePing(app);
    EXPECT_EQ(Inner("stat-ping"), c.text) << c.latency;
    EXPECT_EQ(Get("stat-ping")->IsClassSet("g"), c.good) << c.latency;
    EXPECT_EQ(Get("stat-ping")->IsClassSet("w"), c.warn) << c.latency;
  }
  Tag("stat-ping");
  UpdatePing(app);
  EXPECT_TRUE(StillTagged("stat-ping"));
}

TEST_F(HomeView, ViewsDoNothingBeforeTheDocumentLoads) {
  // Taken while the document can still be searched; it is read again at the end to see that
  // nothing changed.
  rml::Element* dots = Get("class-dots");
  app.document = nullptr;
  // One class, so a BuildClassDots that did run would leave a single dot and not five.
  app.config.classes = {1};
  BuildHero(app);
  BuildHomeCards(app, true);
  BuildTopPlayers(app);
  BuildClassDots(app);
  UpdateServerLine(app, true);
  UpdateClientsCount(app);
  UpdateClassRotation(app);
  UpdatePing(app);
  ShowClass(app, "dk", true);
  ShowPage(app, "rankings");
  BuildRankings(app);
  BuildClientsRail(app, 0);
  UpdateRailServerLine(app, true);
  RefreshLanguage(app);
  EXPECT_EQ(dots->GetNumChildren(), 5);
  // These are the starting values of what the views remember as shown. A view that recorded a
  // value without a document would later take it as already drawn and skip the first real write.
  EXPECT_EQ(app.shownPing, -2);
  EXPECT_EQ(app.carouselCodes.size(), 5u);
  EXPECT_EQ(app.carouselSwitchedAt, 0);
  EXPECT_EQ(app.homeCardsSignature, "-");
  EXPECT_TRUE(app.railSignature.empty());
  // Showing the rankings page must not request the ranks either while there is no document to put
  // them in.
  EXPECT_EQ(session.ranksRequests, 0);
}

}  // namespace
}  // namespace qlm::test
