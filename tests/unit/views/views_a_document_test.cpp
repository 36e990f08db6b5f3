/*
 * Runs the views of the home page, the rankings and the rail over the launcher's real markup, not
 * a small test body. The fixture reads markup and style sheet from the source tree, puts the style
 * sheet among the in-memory files and then loads the document. Each test fills the shared app,
 * session and client state, calls the build and update functions, and inspects the resulting
 * elements. The tests check that foreign markup stays text, that an unchanged frame alters nothing
 * and that a language switch reaches the texts.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "unit/views/views_a_support.h"
#include "views/clients_rail.h"
#include "views/home_view.h"
#include "views/rankings_view.h"
#include "views/view_helpers.h"

namespace qlm::test {
namespace {

// A file that cannot be opened gives an empty string and no error, which is why SetUp checks the
// markup before it loads it.
std::string ReadSource(const std::string& path) {
  std::ifstream in(std::string(QLM_SOURCE_DIR) + "/" + path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The views over the launcher's own document.
class LauncherDocumentViews : public ViewsTest {
 protected:
  void SetUp() override {
    ViewsTest::SetUp();
    const std::string rml = ReadSource("ui/launcher.rml");
    ASSERT_FALSE(rml.empty());
    context.files.files["ui/launcher.rcss"] = ReadSource("ui/launcher.rcss");
    app.document = context.context.LoadDocumentFromMemory(rml, "ui/launcher.rml");
    // A fatal failure in SetUp keeps the test body from running, so the tests may use the document
    // without checking it.
    ASSERT_NE(app.document, nullptr);
  }

  // One frame of every view of the home page, rankings and rail.
  void Frame(bool online) {
    // Comes first because it creates the elements that the server line and the clients count write
    // into.
    BuildHomeCards(app, online);
    UpdateServerLine(app, online);
    UpdateClientsCount(app);
    UpdateClassRotation(app);
    UpdatePing(app);
    UpdateRailServerLine(app, online);
    BuildClientsRail(app, 0);
  }
  std::vector<rml::Element*> All(const char* selector) {
    std::vector<rml::Element*> found;
    app.document->QuerySelectorAll(found, selector);
    return found;
  }
};

TEST_F(LauncherDocumentViews, MarkupFromTheServiceIsShownLiterally) {
  // Carries a tag, quotes and an entity. Inserted unescaped it would create a u element, and its
  // &amp; would shrink to &, so the text would no longer equal the original.
  const std::string evil = "<u class=\"evil\">&amp;x</u>";
  LauncherConfig& config = app.config;
  config.tagline = evil;
  config.heroText = evil;
  config.patchNotes = evil;
  config.news = {{evil, evil, evil, 0}};
  config.servers = {{evil, evil, "", 1}};
  app.serverDisplayName = evil;
  session.online = session.connected = true;
  session.latency = 30;
  session.serverStates = {1};
  // Five rows, so that the table below the podium gets some too.
  session.ranks = std::vector<RankEntry>(5, RankEntry{evil, 2, 1, 1, 1, 0});
  ClientSummary client;
  client.slot = 1;
  client.hasCharacter = true;
  client.nick = evil;
  clients.clients = {client};

  BuildHero(app);
  BuildTopPlayers(app);
  BuildRankings(app);
  Frame(true);
  EXPECT_TRUE(All(".evil").empty());
  EXPECT_TRUE(All("u").empty());
  std::size_t literal = 0;
  // Counts the text nodes whose whole text is the string, which proves that it arrived complete
  // and not merely that no element came of it.
  for (rml::Element* element : All("*")) {
    for (int i = 0; i < element->GetNumChildren(); ++i) {
      const rml::Element* child = element->GetChild(i);
      literal += child->IsText() && child->GetText() == evil;
    }
  }
  // eyebrow, tagline, news title, body, tag text key and banner, server name and tag, top
  // players, podium, table rows, card and rail row
  EXPECT_GE(literal, 14u);
  // The news tag also becomes part of a class attribute, where an unescaped quote would end the
  // value early.
  EXPECT_NE(Inner("news").find("t-&lt;u class=&quot;evil&quot;&gt;&amp;amp;x&lt;/u&gt;"), std::string::npos);
}

TEST_F(LauncherDocumentViews, ASteadyFrameLeavesTheDocumentAlone) {
  session.online = session.connected = true;
  session.latency = 45;
  clients.clients.resize(1);
  app.config.servers = {{"Alpha", "", "", 1}};
  session.serverStates = {1};
  // Two frames let the views settle; the removal count taken afterwards is the baseline for the
  // third.
  Frame(true);
  Frame(true);
  const std::uint64_t removals = app.document->RemovalCount();
  EXPECT_EQ(Inner("rail-srv"), "Online");
  // Marks the content of each element; a rebuild would lose the mark even if it produced the same
  // text.
  for (const char* id :
       {"home-cards", "party", "rail-clients", "stat-ping", "class-label", "home-clients", "rail-srv"})
    Tag(id);
  Frame(true);
  EXPECT_EQ(app.document->RemovalCount(), removals);
  for (const char* id :
       {"home-cards", "party", "rail-clients", "stat-ping", "class-label", "home-clients", "rail-srv"}) {
    EXPECT_TRUE(StillTagged(id)) << id;
  }
}

TEST_F(LauncherDocumentViews, RefreshLanguageRetranslatesAndRebuilds) {
  ClientSummary client;
  client.slot = 2;
  clients.clients = {client};
  app.config.classes = {1, 2};
  session.ranks = std::vector<RankEntry>(3, RankEntry{"Aria", 2, 1, 1, 1, 0});
  BuildTopPlayers(app);
  ASSERT_NE(Inner("home-top").find("Top players"), std::string::npos);
  BuildRankings(app);
  BuildClientsRail(app, 0);
  Tag("party");
  ASSERT_TRUE(lang.SetCurrent("de"));
  RefreshLanguage(app);
  EXPECT_NE(Inner("rank-filter").find("Alle"), std::string::npos);
  // The top box follows at once, not with the next rankings.
  EXPECT_NE(Inner("home-top").find("Top-Spieler"), std::string::npos);
  EXPECT_NE(Inner("home-top").find("Ganze Rangliste"), std::string::npos);
  std::vector<rml::Element*> railLabels = All(".rl-k span");
  ASSERT_FALSE(railLabels.empty());
  EXPECT_EQ(railLabels[0]->GetInnerRML(), "Spiele");
  EXPECT_EQ(Inner("class-label"), "Dark Wizard");
  // RefreshLanguage leaves the rail's client list alone. The next BuildClientsRail must rebuild it
  // although the clients are unchanged, so the language has to count as a change there.
  EXPECT_TRUE(StillTagged("party")) << "the rail waits for the next frame";
  BuildClientsRail(app, 0);
  EXPECT_FALSE(StillTagged("party"));
}

}  // namespace
}  // namespace qlm::test
