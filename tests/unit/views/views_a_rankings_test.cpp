/*
 * Checks the rankings page: the class filter chips, the podium for the first three places and the
 * table for the rest. The tests set the ranks in the scripted session and the classes and filter
 * in the app state, call BuildRankings or ShowPage, and compare the elements with markup from
 * Chip, Podium and Row. A separate test without the fixture reads the sample rankings and the
 * English texts from the source tree and checks that their class numbers agree.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "unit/views/views_a_support.h"
#include "views/class_tables.h"
#include "views/rankings_view.h"

namespace qlm::test {
namespace {

class RankingsView : public ViewsTest {};

// The value is the class index that the filter compares with, and 0 stands for all classes.
std::string Chip(int value, const char* text, bool on) {
  return std::string("<div class=\"chip") + (on ? " on" : "") + "\" rank-class=\"" + std::to_string(value) +
         "\">" + text + "</div>";
}

// The last three numbers are resets, grand resets and level, whereas Row takes level, resets and
// grand resets. All are plain ints, so a mix-up compiles and shows up just as a failed comparison.
std::string Podium(int n, const char* picture, const char* name, const char* tier, const char* cls,
                   int resets, int grand, int level) {
  const std::string p = std::to_string(n);
  return "<div class=\"pod p" + p + "\"><div class=\"pod-art pic-" + picture +
         "\"></div><div class=\"pod-shade\"></div>" + "<div class=\"pod-medal\">" + p +
         "</div><div class=\"pod-txt\"><div class=\"pod-name\">" + name + "</div>" +
         "<div class=\"pod-cls t" + tier + "\">" + cls + "</div><div class=\"pod-stats\">" +
         "<div class=\"ps\"><b>" + std::to_string(resets) + "</b><i>Resets</i></div>" +
         "<div class=\"ps gr\"><b>" + std::to_string(grand) + "</b><i>Grand Resets</i></div>" +
         "<div class=\"ps\"><b>" + std::to_string(level) + "</b><i>Level</i></div></div></div></div>";
}

std::string Row(int n, const char* picture, const char* name, const char* tier, const char* cls, int level,
                int resets, int grand) {
  return "<div class=\"row-rk\"><div class=\"c-rank\"><span class=\"medal\">" + std::to_string(n) +
         "</span></div>" + "<div class=\"c-name\"><div class=\"av pic-" + picture + "\"></div><b>" + name +
         "</b></div>" + "<div class=\"c-class t" + tier + "\">" + cls + "</div><div class=\"c-lvl\">" +
         std::to_string(level) + "</div><div class=\"c-reset\">" + std::to_string(resets) +
         "</div><div class=\"c-gr\">" + std::to_string(grand) + "</div></div>";
}

TEST_F(RankingsView, ChipsFollowTheConfiguredClassesAndTheFilter) {
  struct Case {
    std::vector<std::int32_t> classes;
    // BuildRankings may write the filter back: one whose class is not configured becomes 0, so
    // that the page cannot stay filtered by a class without a chip. With classes 1, 2 and 3, a
    // filter of 4 ends as 0 and "All" is lit.
    std::int32_t filter, filterAfter;
    std::string chips;
  };
  // Chips keep a fixed order, whatever the order in the configuration: 7, 1, 2, 5 comes out as DW,
  // DK, DL, RF. Class 9 is unknown and gets no chip.
  const std::vector<Case> cases = {
      {{1, 2}, 0, 0, Chip(0, "All", true) + Chip(2, "DW", false) + Chip(1, "DK", false)},
      {{7, 1, 2, 5},
       5,
       5,
       Chip(0, "All", false) + Chip(2, "DW", false) + Chip(1, "DK", false) + Chip(5, "DL", true) +
           Chip(7, "RF", false)},
      {{1, 2, 3},
       4,
       0,
       Chip(0, "All", true) + Chip(2, "DW", false) + Chip(1, "DK", false) + Chip(3, "ELF", false)},
      {{3, 4, 6, 9},
       6,
       6,
       Chip(0, "All", false) + Chip(3, "ELF", false) + Chip(4, "MG", false) + Chip(6, "SUM", true)},
      {{}, 3, 0, Chip(0, "All", true)},
  };
  for (const Case& c : cases) {
    app.config.classes = c.classes;
    app.rankClassFilter = c.filter;
    BuildRankings(app);
    EXPECT_EQ(Inner("rank-filter"), Normal(c.chips)) << c.filter;
    EXPECT_EQ(app.rankClassFilter, c.filterAfter) << c.filter;
  }
}

TEST_F(RankingsView, PodiumAndTableShowTheFilteredRows) {
  // The fields are name, class index, level, resets, grand resets and class code. The index picks
  // the picture and the filter match, the code the class name and tier: 17 is 16 + 1, the second
  // tier of the knight, and 50 is 48 + 2, a third tier. A code of -1 falls back to the plain class
  // name with tier 0, or to "-" for the unknown class 9.
  const std::vector<RankEntry> ranks = {
      {"Alpha", 1, 400, 30, 2, 17}, {"<Beta>", 2, 390, 20, 1, 2}, {"Gamma", 4, 380, 10, 0, 50},
      {"Delta", 3, 370, 9, 0, -1},  {"Eps", 9, 360, 8, 0, -1},    {"Zeta", 1, 350, 7, 0, 16},
  };
  struct Case {
    const char* name;
    std::vector<RankEntry> ranks;
    std::int32_t filter;
    std::string podium, rows;
  };
  // The podium is written in the order 2, 1, 3, which puts the winner in the middle. Places are
  // counted after filtering, so Zeta, sixth overall, is second among the knights. The empty
  // message depends on there being no matching rows at all: two rows fill part of the podium and
  // leave the table blank without it.
  const std::vector<Case> cases = {
      {"two rows",
       {ranks[0], ranks[1]},
       0,
       Podium(2, "dw", "&lt;Beta&gt;", "3", "Grand Master", 20, 1, 390) +
           Podium(1, "dk", "Alpha", "2", "Blade Knight", 30, 2, 400),
       ""},
      {"all rows", ranks, 0,
       Podium(2, "dw", "&lt;Beta&gt;", "3", "Grand Master", 20, 1, 390) +
           Podium(1, "dk", "Alpha", "2", "Blade Knight", 30, 2, 400) +
           Podium(3, "mg", "Gamma", "3", "Duel Master", 10, 0, 380),
       Row(4, "elf", "Delta", "0", "Fairy Elf", 370, 9, 0) + Row(5, "none", "Eps", "0", "-", 360, 8, 0) +
           Row(6, "dk", "Zeta", "1", "Dark Knight", 350, 7, 0)},
      {"knights only", ranks, 1,
       Podium(2, "dk", "Zeta", "1", "Dark Knight", 7, 0, 350) +
           Podium(1, "dk", "Alpha", "2", "Blade Knight", 30, 2, 400),
       ""},
      {"no summoner", ranks, 6, "", "<div class=\"rk-empty\">No rankings yet</div>"},
      {"nothing yet", {}, 0, "", "<div class=\"rk-empty\">No rankings yet</div>"},
  };
  // All seven classes are configured so that the filters 1 and 6 below are kept; otherwise
  // building the chips would reset them to 0.
  app.config.classes = {1, 2, 3, 4, 5, 6, 7};
  for (const Case& c : cases) {
    session.ranks = c.ranks;
    app.rankClassFilter = c.filter;
    BuildRankings(app);
    EXPECT_EQ(Inner("rank-podium"), Normal(c.podium)) << c.name;
    EXPECT_EQ(Inner("rank-rows"), Normal(c.rows)) << c.name;
  }
}

TEST_F(RankingsView, MissingElementsSkipTheirPart) {
  session.ranks = {{"Alpha", 1, 400, 30, 2, 17}};
  // Without "rank-rows" nothing is touched, not even the two elements that do exist.
  Load("<div id=\"rank-filter\">keep</div><div id=\"rank-podium\">keep</div>");
  BuildRankings(app);
  EXPECT_EQ(Inner("rank-filter"), "keep");
  EXPECT_EQ(Inner("rank-podium"), "keep");

  Load("<div id=\"rank-podium\"></div><div id=\"rank-rows\"></div>");
  // The filter is checked against the configured classes while the chips are built, so with no
  // "rank-filter" element the unconfigured class 4 stays. It still applies to the rows, which
  // hides Alpha of class 1 and leaves the empty message.
  app.rankClassFilter = 4;
  app.config.classes = {1};
  BuildRankings(app);
  EXPECT_EQ(app.rankClassFilter, 4) << "without chips the filter is left alone";
  EXPECT_EQ(Inner("rank-rows"), Normal("<div class=\"rk-empty\">No rankings yet</div>"));
}

TEST_F(RankingsView, ShowPageSwitchesPagesAndAsksForRankings) {
  session.ranks = {{"Alpha", 1, 400, 30, 2, 17}};
  // Opening the page asks the session for new rankings and also draws the ones already there, so
  // the page need not wait for an answer.
  ShowPage(app, "rankings");
  EXPECT_FALSE(Get("page-home")->IsClassSet("on"));
  EXPECT_TRUE(Get("page-rankings")->IsClassSet("on"));
  EXPECT_TRUE(app.document->IsClassSet("subpage"));
  EXPECT_EQ(session.ranksRequests, 1);
  EXPECT_NE(Inner("rank-podium").find("Alpha"), std::string::npos);

  session.ranks.push_back({"Beta", 2, 300, 1, 0, 0});
  // Showing the page again while it is open must ask and redraw as well, which is how the added
  // Beta appears.
  ShowPage(app, "rankings");
  EXPECT_EQ(session.ranksRequests, 2);
  EXPECT_NE(Inner("rank-podium").find("Beta"), std::string::npos);

  ShowPage(app, "home");
  EXPECT_TRUE(Get("page-home")->IsClassSet("on"));
  EXPECT_FALSE(Get("page-rankings")->IsClassSet("on"));
  EXPECT_FALSE(app.document->IsClassSet("subpage"));
  // Going home sends no request, so the count stays at the two from the rankings page.
  EXPECT_EQ(session.ranksRequests, 2);
}

// The development service's sample rankings: each row's class index (its picture and filter)
// and its class code (the class name shown) must name the same class, the code's base class
// being the one whose English label the index has.
TEST(SampleRankings, ClassIndexAndClassCodeAgree) {
  const auto read = [](const std::string& path) {
    std::ifstream in(std::string(QLM_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    JsonValue value;
    // A lambda that returns a value cannot use the ASSERT macros, so a bad file is reported here
    // and the test goes on to the checks on the rows.
    EXPECT_TRUE(value.Parse(text.str())) << path;
    return value;
  };
  const JsonValue english = read("assets/lang/en.json");
  const JsonValue rows = read("tools/qlm-service/sample/rankings.json");
  ASSERT_TRUE(rows.IsArray());
  // An empty list would skip the loop and let the test pass without comparing anything.
  ASSERT_FALSE(rows.entries.empty());
  for (const JsonEntry& entry : rows.entries) {
    const JsonValue& row = entry.value;
    const std::string name = row.Find("n").text;
    const auto index = static_cast<std::int32_t>(row.Find("c").number);
    const auto code = static_cast<std::int32_t>(row.Find("k").number);
    ASSERT_FALSE(ClassKeyForIndex(index).empty()) << name;
    // With a negative code the rounding below would go wrong: -1 % 16 is -1 in C++, so -1 would
    // turn into 0, the code of a real class.
    ASSERT_GE(code, 0) << name;
    // The dot is part of the key: the texts are one flat object with names such as "class.dk", not
    // nested ones.
    const std::string label = english.Find("class." + std::string(ClassKeyForIndex(index))).text;
    // Taking off the remainder by 16 leads from a higher tier to its base class: 17 becomes 16,
    // whose name "Dark Knight" must equal the label for index 1.
    EXPECT_EQ(ClassNameForCode(code - code % 16), label)
        << name << ": class " << index << " shows as " << ClassNameForCode(code);
  }
}

}  // namespace
}  // namespace qlm::test
