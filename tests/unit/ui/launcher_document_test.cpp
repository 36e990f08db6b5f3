/*
 * Loads the launcher's document through LauncherDocument and checks its structure, styles, hit
 * testing and motion, with the tests standing in for the views that would normally drive it. A
 * test sets classes or fills elements, calls Update, and only then reads boxes, computed styles or
 * the hovered element, since those follow from the last style and layout pass. Time is doc.now,
 * written by the test before Update, so fades and loops are sampled at exact moments. The
 * table-driven tests that change state build a new document for each row, so one row's classes
 * can't leak into the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "unit/ui/launcher_document_support.h"

namespace qlm::ui::test {
namespace {

// Ends each entry with a newline, so a failed load prints the whole log as readable lines in the
// assertion message.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Text nodes are skipped because whitespace between tags would otherwise add entries. An element
// without an id still adds an empty string, so an unnamed layer breaks the comparison with the
// expected order.
std::vector<std::string> ChildIds(rml::Element* parent) {
  std::vector<std::string> ids;
  for (int i = 0; i < parent->GetNumChildren(); ++i) {
    rml::Element* child = parent->GetChild(i);
    if (!child->IsText()) ids.push_back(child->GetId());
  }
  return ids;
}

TEST(LauncherDocument, LoadsWithoutWarningsInItsLayerOrder) {
  LauncherDocument doc;
  ASSERT_NE(doc.document, nullptr) << Joined(doc.log);
  EXPECT_EQ(doc.fontsLoaded, 4) << Joined(doc.log);
  EXPECT_EQ(doc.warnings, 0) << Joined(doc.log);
  EXPECT_EQ(doc.document->GetTitle(), "Quilmora Launcher");
  // The whole vector is compared, so a layer that is added, removed or moved among the body's
  // children fails here and this list has to change with it.
  const std::vector<std::string> order = {
      "glow",     "char-a",      "char-b", "sparks",    "leftwash", "bottomwash",  "wbtns",
      "ribbon",   "page-home",   "page-rankings", "hud", "rail",   "game-loader", "kick-ov",
      "ban-ov",   "quit-ov",     "settings-ov",   "boot"};
  EXPECT_EQ(ChildIds(doc.document), order);
  // Layers that must stay above everything drawn before them.
  const std::vector<std::pair<std::string, float>> layers = {
      {"wbtns", 50}, {"settings-ov", 100}, {"quit-ov", 120}, {"kick-ov", 150}, {"ban-ov", 150}, {"boot", 200}};
  // The values are compared exactly, not just by rank. The hit tests below depend on the same
  // ordering, for example boot at 200 over ban-ov at 150.
  for (const auto& [id, z] : layers) {
    const rml::PropertyValue value = doc.Get(id)->GetComputedStyle().Get(rml::PropertyId::ZIndex);
    EXPECT_EQ(value.length.value, z) << id;
  }
}

// Every element a view finds by id, with the classes and attributes it starts with.
struct Expected {
  const char* id;
  const char* classes;  // space-separated, all must be set
  // Rows may stop after the first two fields: attribute then stays empty, which turns off the
  // attribute check.
  const char* attribute = "";
  const char* value = "";
};
// An empty class string asks only that the element exists. A full row such as btn-play asks for
// the class "play" and for an i18n attribute equal to "play".
const Expected kViewElements[] = {
    {"btn-min", "wbtn"}, {"btn-close", "wbtn x"}, {"ribbon", ""}, {"wm", "wm logo-sm"}, {"langsel", "langsel"},
    {"page-home", "page on"}, {"title", ""}, {"eyebrow", "", "i18n", "hero.eyebrow"},
    {"tagline", "tagline", "i18n", "hero.tagline"}, {"home-cards", "cards"}, {"home-clients", ""},
    {"srv-card", "card srvcard"}, {"srv-name", ""}, {"srv-online", ""}, {"news", ""}, {"home-side", ""},
    {"discord", ""}, {"home-top", ""}, {"classname", ""}, {"class-label", "cn"}, {"class-dots", "cdots"},
    {"char-a", "char show cls-dw"}, {"char-b", "char cls-dl"}, {"glow", ""}, {"sparks", ""}, {"leftwash", ""},
    {"bottomwash", ""}, {"page-rankings", "page"}, {"rank-filter", "rk-filter"}, {"rank-podium", "rk-podium"},
    {"rank-rows", ""}, {"hud", ""}, {"btn-play", "play", "i18n", "play"}, {"btn-settings", "setbtn"},
    {"patch-label", "lbl", "i18n", "patch.up_to_date"}, {"patch-pct", "pct"}, {"patch-fill", "fill"},
    {"stat-ping", "g"}, {"party", "party"}, {"btn-addclient", "addpf"}, {"rail", ""},
    {"btn-rail-home", "rl-home"}, {"rail-count", ""}, {"rail-clients", ""}, {"btn-rail-add", "rl-add"},
    {"rail-srv", ""}, {"game-loader", ""}, {"kick-ov", ""}, {"kick-title", ""}, {"kick-body", ""},
    {"btn-kick-ok", "qc-btn primary", "i18n", "kick.ok"}, {"ban-ov", ""}, {"ban-reason", ""}, {"ban-until", ""},
    {"ban-hwid", ""}, {"quit-ov", ""}, {"quit-card", ""}, {"quit-body", ""},
    {"btn-quit-cancel", "qc-btn", "i18n", "quit.cancel"}, {"btn-quit-ok", "qc-btn danger", "i18n", "quit.ok"},
    {"settings-ov", ""}, {"settings-card", ""}, {"btn-set-close", "sc-x"}, {"set-res", "sc-val"},
    {"res-dn", "sc-step"}, {"res-up", "sc-step"}, {"set-window", "sc-toggle"}, {"set-sound", "sc-toggle"},
    {"set-music", "sc-toggle"}, {"set-lang", "sc-val"}, {"btn-set-save", "sc-save", "i18n", "set.save"},
    {"boot", "", "drag", "1"}, {"boot-fill", "bt-fill"}, {"boot-status", "bt-status"}, {"boot-ver", "bt-ver"},
};

TEST(LauncherDocument, HoldsEveryElementTheViewsFill) {
  LauncherDocument doc;
  ASSERT_NE(doc.document, nullptr);
  for (const Expected& e : kViewElements) {
    rml::Element* element = doc.Get(e.id);
    // A fatal assertion, because the lines below dereference the element.
    ASSERT_NE(element, nullptr) << e.id;
    std::string classes = e.classes;
    // Splits the class list at single spaces. For "wbtn x" the first pass takes 0 to 4 and checks
    // "wbtn"; the second starts at 5, finds no further space, takes the end as 6 and checks "x";
    // start becomes 7 and the loop ends. An empty list never enters the loop. Classes the element
    // has beyond the list are not reported.
    for (std::size_t start = 0; start < classes.size();) {
      std::size_t end = classes.find(' ', start);
      if (end == std::string::npos) end = classes.size();
      EXPECT_TRUE(element->IsClassSet(classes.substr(start, end - start))) << e.id << " ." << classes;
      start = end + 1;
    }
    if (*e.attribute) {
      EXPECT_EQ(element->GetAttribute(e.attribute), e.value) << e.id;
    }
  }
}

// Selectors the click handler and window controls walk, with how many elements answer.
TEST(LauncherDocument, CarriesTheAttributesTheHandlersRead) {
  LauncherDocument doc;
  ASSERT_NE(doc.document, nullptr);
  // The counts are exact, so adding or removing one matching element, such as another [wnd]
  // control, means updating its number here.
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"#ribbon .nav a", 2}, {"[page]", 2}, {"[wnd]", 6}, {"[drag]", 3}, {".cdot[cls]", 5}, {".hs", 8},
      {".em", 10},           {".sc-row", 5}, {".ban-row", 3}, {"#rank-rows .rk-empty", 1}};
  for (const auto& [selector, count] : cases) {
    std::vector<rml::Element*> found;
    doc.document->QuerySelectorAll(found, selector);
    EXPECT_EQ(found.size(), count) << selector;
  }
  std::vector<rml::Element*> dots;
  doc.document->QuerySelectorAll(dots, ".cdot");
  std::vector<std::string> keys;
  for (rml::Element* d : dots) keys.push_back(d->GetAttribute("cls"));
  // Compares the keys as a sequence, so swapping two dots fails even though the set of five stays
  // the same.
  EXPECT_EQ(keys, (std::vector<std::string>{"dw", "dl", "mg", "elf", "dk"}));
}

TEST(LauncherDocument, ShowsTheEnglishTextOfEveryKeyBeforeTranslation) {
  LauncherDocument doc;
  ASSERT_NE(doc.document, nullptr);
  const Texts english = ReadLanguage(doc.Store(), "en");
  ASSERT_FALSE(english.empty());
  int keyed = 0;
  ForEachElement(doc.document, [&](rml::Element* e) {
    const std::string key = e->GetAttribute("i18n");
    // Leaves the lambda for this element only; the walk goes on with the next one.
    if (key.empty()) return;
    ++keyed;
    const auto found = english.find(key);
    // Inside a lambda a fatal assertion returns from the lambda, not from the test. It protects
    // the dereference of found on the next line, and later elements are still visited.
    ASSERT_NE(found, english.end()) << key;
    // GetInnerRML returns markup, so the plain language text is escaped before the two are
    // compared.
    EXPECT_EQ(e->GetInnerRML(), Escape(found->second)) << key;
  });
  // A lower bound that keeps the walk from passing when it finds few or no keyed elements.
  EXPECT_GE(keyed, 40);
  // Every shipped language carries every key the document uses.
  for (const std::string& code : ShippedLanguageCodes(doc.Store())) {
    const Texts texts = ReadLanguage(doc.Store(), code);
    // This assertion stands in the test body, so an empty language ends the test instead of
    // reporting every key as lacking.
    ASSERT_FALSE(texts.empty()) << code;
    ForEachElement(doc.document, [&](rml::Element* e) {
      const std::string key = e->GetAttribute("i18n");
      if (!key.empty()) {
        EXPECT_EQ(texts.count(key), 1u) << code << " lacks " << key;
      }
    });
  }
}

TEST(LauncherDocument, DecorativeLayersNeverTakeTheMouse) {
  LauncherDocument doc;
  ASSERT_NE(doc.document, nullptr);
  // Computed values are read for every match, so a single element that overrides its group's rule
  // is caught. Clicks on controls beneath these layers depend on this.
  for (const char* selector : {"#glow", ".char", "#sparks", ".hs", "#leftwash", "#bottomwash", ".playglow",
                               ".bt-glow", ".bt-embers", ".em", "#game-loader"}) {
    std::vector<rml::Element*> found;
    doc.document->QuerySelectorAll(found, selector);
    // Without this a selector that matches nothing would pass, as the loop below would have no
    // elements to check.
    ASSERT_FALSE(found.empty()) << selector;
    for (rml::Element* e : found) {
      EXPECT_EQ(e->GetComputedStyle().Get(rml::PropertyId::PointerEvents).keyword, rml::Keyword::None) << selector;
    }
  }
}

// Only x and y of the result carry meaning; the size is zero. A border box at x 100 with width 40
// gives x 120. The box comes from the last layout, so callers run Update after changing classes
// and before asking for a centre.
rml::Rect Centre(rml::Element* e) {
  const rml::Rect& r = e->GetBox().border;
  return {r.x + r.width / 2, r.y + r.height / 2, 0, 0};
}

struct HitCase {
  const char* name;
  // Density ratio handed to LauncherDocument; 1.5 lays the document out for 150 %, which moves the
  // point that is hit.
  float dp;
  std::vector<std::pair<std::string, std::string>> classes;  // id (or "body") and class
  const char* aim;                                           // the element whose centre is hit
  const char* expected;                                      // the element that must answer
};

TEST(LauncherDocument, ClicksReachPlayAndSettingsThroughTheBackdrop) {
  // Rows without "gone" on boot keep it in its starting state over the whole window, so it answers
  // even when another element is aimed at. The covering rows follow the z-index values checked
  // above: boot at 200 beats ban-ov at 150, and kick-ov at 150 beats settings-ov at 100.
  const std::vector<HitCase> cases = {
      {"play", 1, {{"boot", "gone"}}, "btn-play", "btn-play"},
      {"settings", 1, {{"boot", "gone"}}, "btn-settings", "btn-settings"},
      {"play at 150 %", 1.5f, {{"boot", "gone"}}, "btn-play", "btn-play"},
      {"settings at 150 %", 1.5f, {{"boot", "gone"}}, "btn-settings", "btn-settings"},
      {"play over the video", 1, {{"boot", "gone"}, {"body", "video"}}, "btn-play", "btn-play"},
      {"retry face", 1, {{"boot", "gone"}, {"btn-play", "retry"}}, "btn-play", "btn-play"},
      {"boot covers play", 1, {}, "btn-play", "boot"},
      {"boot covers the ban overlay", 1, {{"ban-ov", "on"}}, "ban-ov", "boot"},
      {"settings overlay covers play", 1, {{"boot", "gone"}, {"settings-ov", "on"}}, "btn-play", "settings-ov"},
      {"kick above settings", 1, {{"boot", "gone"}, {"settings-ov", "on"}, {"kick-ov", "on"}}, "btn-set-save",
       "kick-ov"},
  };
  for (const HitCase& c : cases) {
    LauncherDocument doc(c.dp);
    ASSERT_NE(doc.document, nullptr);
    for (const auto& [id, name] : c.classes) {
      // The name "body" stands for the document element itself, so its class is set directly and
      // not through a lookup by id.
      if (id == "body") doc.document->SetClass(name, true);
      else doc.SetClass(id, name);
    }
    // The classes must reach the layout before Centre reads the box and before the mouse move is
    // tested against it.
    doc.Update();
    const rml::Rect at = Centre(doc.Get(c.aim));
    // The casts drop the fraction, so the point can lie up to one pixel left of and above the true
    // centre.
    doc.Context().ProcessMouseMove(static_cast<int>(at.x), static_cast<int>(at.y));
    rml::Element* hover = doc.Context().GetHoverElement();
    ASSERT_NE(hover, nullptr) << c.name;
    // The answer is the expected element or something inside it.
    rml::Element* walk = hover;
    while (walk && walk->GetId() != c.expected) walk = walk->GetParentNode();
    // The climb ends at null when no ancestor has the expected id. The message names the innermost
    // element hit, which shows what was in the way.
    EXPECT_NE(walk, nullptr) << c.name << ": hit " << hover->GetTagName() << "#" << hover->GetId() << "."
                             << hover->GetClassNames();
  }
}

// The class column of a ranking row is grey for the first tier, gold and accent for the others,
// on the podium and in the rows alike.
TEST(LauncherDocument, TierColoursShowInTheRankingRows) {
  LauncherDocument doc;
  ASSERT_NE(doc.document, nullptr);
  std::string rows;
  for (const char* tier : {"t1", "t2", "t3"}) {
    // The tier also goes into the id, giving row-t1, row-t2 and row-t3 for the lookup in the table
    // below.
    rows += std::string("<div class=\"row-rk\"><div class=\"c-class ") + tier + "\" id=\"row-" + tier + "\">Knight</div></div>";
  }
  // The markup goes into the document's own containers so that style rules depending on an
  // ancestor apply as well.
  doc.Fill("rank-rows", rows);
  doc.Fill("rank-podium", std::string("<div class=\"pod-cls t2\" id=\"pod-t2\">Knight</div><div class=\"pod-cls t3\" id=\"pod-t3\">Knight</div>"));
  doc.Update();
  // Alpha is part of the colour, so a translucent version of the right shade fails too. Tier t2
  // must give e6d3a3 both in a row and on the podium.
  const struct {
    const char* id;
    rml::Colour colour;
  } cases[] = {
      {"row-t1", {0x9a, 0x96, 0x8c, 255}}, {"row-t2", {0xe6, 0xd3, 0xa3, 255}}, {"row-t3", {0xe0, 0x66, 0x3a, 255}},
      {"pod-t2", {0xe6, 0xd3, 0xa3, 255}}, {"pod-t3", {0xe0, 0x66, 0x3a, 255}},
  };
  for (const auto& c : cases) {
    rml::Element* e = doc.Get(c.id);
    ASSERT_NE(e, nullptr) << c.id;
    EXPECT_EQ(e->GetComputedStyle().ColourOf(rml::PropertyId::Color), c.colour) << c.id;
  }
}

TEST(LauncherDocument, RankRowsScrollUnderTheWheel) {
  LauncherDocument doc;
  ASSERT_NE(doc.document, nullptr);
  std::string rows;
  // n runs from 4 to 39, which makes 36 rows, enough to overflow the list.
  for (int n = 4; n < 40; ++n) {
    rows += "<div class=\"row-rk\"><div class=\"c-rank\"><span class=\"medal\">" + std::to_string(n) +
            "</span></div><div class=\"c-name\"><div class=\"av pic-dk\"></div><b>Player" + std::to_string(n) +
            "</b></div><div class=\"c-class t2\">Blade Knight</div><div class=\"c-lvl\">400</div>"
            "<div class=\"c-reset\">12</div><div class=\"c-gr\">1</div></div>";
  }
  doc.Fill("rank-rows", rows);
  // Switches pages through classes: "on" moves from one page to the other, and "subpage" on the
  // body goes with it.
  doc.SetClass("page-home", "on", false);
  doc.SetClass("page-rankings", "on");
  doc.document->SetClass("subpage", true);
  // While boot is up it covers the window and would take the pointer instead of the list.
  doc.SetClass("boot", "gone");
  doc.Update();
  rml::Element* list = doc.Get("rank-rows");
  const rml::Rect box = list->GetBox().border;
  // These two assertions are preconditions. A collapsed list or one without hidden content
  // couldn't scroll, and the final check would then say nothing about the wheel.
  ASSERT_GT(box.height, 100.0f);
  ASSERT_GT(list->GetScrollHeight(), box.height + 200);
  // The list ends above the bottom bar.
  EXPECT_LE(box.y + box.height, doc.Get("hud")->GetBox().border.y + 0.5f);
  const rml::Rect at = Centre(list);
  // The wheel call carries no position, so the pointer has to be over the list first for the
  // scroll to reach it.
  doc.Context().ProcessMouseMove(static_cast<int>(at.x), static_cast<int>(at.y));
  doc.Context().ProcessMouseWheel(3);
  doc.Update();
  EXPECT_GT(list->GetScrollTop(), 0.0f);
}

}  // namespace
}  // namespace qlm::ui::test

namespace qlm::ui::test {
namespace {

// Returns the bare number without its unit, so two results can be compared only when both are in
// the same unit. Opacity is read through the same field.
float Number(rml::Element* e, rml::PropertyId id) { return e->GetComputedStyle().Get(id).length.value; }

// A state change at 1 s, then the value at two later times: under way, then settled.
struct Transition {
  const char* id;
  // An empty cls marks the row that changes the width property instead of a class; on, from and to
  // are not used for it.
  const char* cls;
  bool on;
  rml::PropertyId property;
  // Seconds after the change, not clock times: the boot row's 0.2 and 0.5 are sampled at 1.2 s and
  // 1.5 s.
  double midway, settled;
  float from, to;
};

TEST(LauncherDocument, StateChangesFadeAndSlideAtTheirPace) {
  const Transition cases[] = {
      {"boot", "done", true, rml::PropertyId::Opacity, 0.2, 0.5, 1, 0},
      {"char-b", "show", true, rml::PropertyId::Opacity, 0.6, 1.3, 0, 1},
      {"char-a", "show", false, rml::PropertyId::Opacity, 0.6, 1.3, 1, 0},
      {"patch-fill", "", true, rml::PropertyId::Width, 0.15, 0.4, 0, 0},
  };
  for (const Transition& c : cases) {
    LauncherDocument doc;
    ASSERT_NE(doc.document, nullptr);
    // Brings the document to 1 s in its starting state, so the change that follows begins from a
    // settled value.
    doc.now = 1;
    doc.Update();
    rml::Element* e = doc.Get(c.id);
    if (*c.cls) {
      e->SetClass(c.cls, c.on);
    } else {
      // The progress bars are driven by their width property.
      ASSERT_TRUE(e->SetProperty("width", "40%"));
    }
    // The clock hasn't moved, so this pass takes in the change and starts the transition at
    // exactly 1 s. The value read next must still be the old one.
    doc.Update();
    const float start = Number(e, c.property);
    doc.now = 1 + c.midway;
    doc.Update();
    const float mid = Number(e, c.property);
    doc.now = 1 + c.settled;
    doc.Update();
    const float end = Number(e, c.property);
    // Class-driven rows know their exact end values. The width row only has to shrink, as its
    // numbers depend on how the value is computed.
    if (*c.cls) {
      EXPECT_FLOAT_EQ(start, c.from) << c.id;
      EXPECT_FLOAT_EQ(end, c.to) << c.id;
    } else {
      EXPECT_GT(start, end) << c.id;  // 100 % of the track down to 40 %
    }
    // Both comparisons are strict. A change that jumps leaves mid equal to end, and one that
    // hasn't begun leaves it equal to start; either fails.
    EXPECT_TRUE(mid > std::min(start, end) && mid < std::max(start, end)) << c.id << ": " << mid;
  }
}

TEST(LauncherDocument, AmbientAnimationsLoopWithTheirPeriods) {
  struct Loop {
    const char* selector;
    rml::PropertyId property;
    double period;
  };
  const Loop loops[] = {{"#glow", rml::PropertyId::Opacity, 4}, {".playglow", rml::PropertyId::Opacity, 2.6},
                        {".bt-glow", rml::PropertyId::Opacity, 3.2}};
  LauncherDocument doc;
  ASSERT_NE(doc.document, nullptr);
  // A delay of 0 means the context wants its next update at once, as it must while animations are
  // running.
  EXPECT_EQ(doc.Context().GetNextUpdateDelay(), 0);
  for (const Loop& l : loops) {
    rml::Element* e = doc.document->QuerySelector(l.selector);
    ASSERT_NE(e, nullptr) << l.selector;
    // Whole cycles after the start (the first style at 0 s), then half a cycle on, then a cycle.
    const double base = 3 * l.period;
    doc.now = base;
    doc.Update();
    const float a = Number(e, l.property);
    doc.now = base + l.period / 2;
    doc.Update();
    const float half = Number(e, l.property);
    doc.now = base + l.period;
    doc.Update();
    const float whole = Number(e, l.property);
    // Neither check is enough alone: a constant opacity would pass the first, and the second
    // rejects it by asking for a difference of more than 0.2 at the half cycle.
    EXPECT_NEAR(a, whole, 0.02f) << l.selector;
    EXPECT_GT(std::abs(a - half), 0.2f) << l.selector;
  }
}

}  // namespace
}  // namespace qlm::ui::test

namespace qlm::ui::test {
namespace {

// An element can be left out of both lists, in which case the row makes no claim about it.
struct Visibility {
  const char* name;
  std::vector<std::pair<std::string, std::string>> classes;  // id (or "body") and class
  std::vector<std::string> shown, hidden;                     // selectors
};

TEST(LauncherDocument, StateClassesShowAndHideTheirParts) {
  // A leading "-" removes a class, as in "-on" for page-home. Some rows check that one class
  // overrides another: under hosting, settings-ov stays hidden although it is "on", and
  // game-loader with "on" stays hidden until the body is hosting.
  const std::vector<Visibility> cases = {
      {"start", {}, {"#page-home", "#hud", "#ribbon", "#wbtns", "#boot", "#char-a", "#sparks"},
       {"#page-rankings", "#rail", "#game-loader", "#kick-ov", "#ban-ov", "#quit-ov", "#settings-ov", "#news",
        "#discord", "#home-top", ".bt-off"}},
      {"rankings", {{"page-home", "-on"}, {"page-rankings", "on"}, {"body", "subpage"}}, {"#page-rankings", "#glow"},
       {"#page-home", "#char-a", "#char-b", "#sparks"}},
      {"hosting", {{"body", "hosting"}, {"game-loader", "on"}, {"settings-ov", "on"}},
       {"#rail", "#game-loader", "#btn-rail-add", "#rail-clients"},
       {"#ribbon", "#wbtns", "#char-a", "#char-b", "#leftwash", "#bottomwash", "#glow", "#sparks", "#page-home",
        "#hud", "#settings-ov"}},
      {"hosting, no free slot", {{"body", "hosting"}, {"btn-rail-add", "off"}}, {"#rail"},
       {"#btn-rail-add", "#game-loader"}},
      {"loader only while hosting", {{"game-loader", "on"}}, {"#hud"}, {"#game-loader", "#rail"}},
      {"boot offline", {{"boot", "offline"}}, {".bt-off", "#boot"}, {}},
      {"boot gone", {{"boot", "gone"}}, {"#hud"}, {"#boot"}},
      {"overlays", {{"kick-ov", "on"}, {"ban-ov", "on"}, {"quit-ov", "on"}, {"settings-ov", "on"}},
       {"#kick-ov", "#ban-ov", "#quit-ov", "#settings-ov"}, {}},
      {"home boxes", {{"news", "on"}, {"discord", "on"}, {"home-top", "on"}}, {"#news", "#discord", "#home-top"}, {}},
  };
  for (const Visibility& c : cases) {
    LauncherDocument doc;
    ASSERT_NE(doc.document, nullptr);
    for (const auto& [id, name] : c.classes) {
      // "-on" gives off as true and cls as "on", so SetClass receives false and removes it.
      const bool off = name[0] == '-';
      const std::string cls = off ? name.substr(1) : name;
      if (id == "body") doc.document->SetClass(cls, !off);
      else doc.SetClass(id, cls, !off);
    }
    doc.Update();
    for (const std::string& s : c.shown) {
      rml::Element* e = doc.document->QuerySelector(s);
      ASSERT_NE(e, nullptr) << s;
      // Shown means having a box with some width. Opacity isn't considered, so a fully faded
      // element still counts as shown here.
      EXPECT_TRUE(e->GetBox().generated && e->GetBox().border.width > 0) << c.name << ": " << s << " hidden";
    }
    for (const std::string& s : c.hidden) {
      // The element must exist even when hidden, so a misspelt selector can't pass as a hidden
      // part.
      rml::Element* e = doc.document->QuerySelector(s);
      ASSERT_NE(e, nullptr) << s;
      // Hidden means no box at all, which is stricter than being transparent or moved out of view.
      EXPECT_FALSE(e->GetBox().generated) << c.name << ": " << s << " shown";
    }
  }
}

TEST(LauncherDocument, HostingLeavesOnlyTheRailAndTheLoaderToClick) {
  // The window size is given explicitly because the rail and body sizes below are compared with
  // exact numbers.
  LauncherDocument doc(1, 1272, 768);
  ASSERT_NE(doc.document, nullptr);
  doc.SetClass("boot", "gone");
  doc.Update();
  // Controls of the normal layout to the right of where the rail appears.
  std::vector<rml::Rect> former;
  // The centres are taken before hosting is set; afterwards the bars holding some of these
  // controls have no box to measure.
  for (const char* id : {"btn-settings", "srv-card", "btn-min", "class-dots"}) former.push_back(Centre(doc.Get(id)));
  doc.document->SetClass("hosting", true);
  doc.SetClass("game-loader", "on");
  doc.Update();
  const rml::Rect rail = doc.Get("rail")->GetBox().border;
  EXPECT_FLOAT_EQ(rail.width, 248);
  EXPECT_FLOAT_EQ(rail.height, 768);
  EXPECT_FLOAT_EQ(doc.document->GetBox().border.width, 1272);
  // Where they were, only the body answers (the loader lets the mouse through); the rail's
  // home button still takes its click.
  for (const rml::Rect& at : former) {
    // Confirms that the point lies outside the 248 wide rail, which would rightly answer there.
    ASSERT_GT(at.x, rail.width);
    doc.Context().ProcessMouseMove(static_cast<int>(at.x), static_cast<int>(at.y));
    rml::Element* hover = doc.Context().GetHoverElement();
    // The message is evaluated only on failure, and the condition can fail only when hover is not
    // null, so the dereferences in it are valid.
    EXPECT_TRUE(hover == nullptr || hover == doc.document) << at.x << "," << at.y << ": " << hover->GetTagName()
                                                           << "#" << hover->GetId();
  }
  const rml::Rect home = Centre(doc.Get("btn-rail-home"));
  doc.Context().ProcessMouseMove(static_cast<int>(home.x), static_cast<int>(home.y));
  // The pointer may land on something inside the button, so the walk climbs until it meets the
  // button's id or runs out of parents.
  rml::Element* walk = doc.Context().GetHoverElement();
  while (walk && walk->GetId() != "btn-rail-home") walk = walk->GetParentNode();
  EXPECT_NE(walk, nullptr);
}

}  // namespace
}  // namespace qlm::ui::test
