// The launcher's keys on the shipped document: Esc closes the topmost overlay, Enter presses
// Play on the home page, and Tab walks a visible focus over the controls the player can reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "state/app_state.h"
#include "platform/launcher_window.h"
#include "unit/ui/launcher_document_support.h"
#include "unit/ui/launcher_samples.h"
#include "views/launcher_keys.h"

namespace qlm::ui::test {
namespace {

class Clicks final : public rml::EventListener {
 public:
  std::vector<std::string> ids;
  void ProcessEvent(rml::Event& event) override { ids.push_back(event.GetTargetElement()->GetId()); }
};

class LauncherKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(doc.document, nullptr);
    app.document = doc.document;
    doc.document->AddEventListener("click", &clicks);
    doc.SetClass("boot", "gone");
    doc.Fill("home-top", kSampleTop);
    doc.SetClass("home-top", "on");
    doc.Fill("langsel", kSampleFlags);
    doc.Update();
  }
  // As the window's frame loop does: the launcher first, the document when it declines.
  bool Press(int key, int modifiers = 0) {
    const bool taken = HandleLauncherKey(app, doc.Context(), key, modifiers);
    if (!taken) doc.Context().ProcessKeyDown(key, modifiers);
    Settle();
    return taken;
  }
  // Updates, then again once every transition has ended.
  void Settle() {
    doc.Update();
    doc.now += 1;
    doc.Update();
  }
  std::string Focused() {
    rml::Element* e = doc.Context().GetFocusElement();
    if (!e) return "(none)";
    return e->GetId().empty() ? e->GetTagName() + "." + e->GetClassNames() : e->GetId();
  }

  Clicks clicks;  // before the document: it outlives the listener registration
  LauncherDocument doc;
  AppState app;
};

TEST_F(LauncherKeysTest, EscapeClosesTheTopmostOverlayOnly) {
  struct Case {
    std::vector<const char*> open;
    bool taken;
    std::vector<const char*> stillOpen;
  };
  const Case cases[] = {
      {{}, false, {}},
      {{"settings-ov"}, true, {}},
      {{"settings-ov", "quit-ov"}, true, {"settings-ov"}},
      {{"quit-ov", "kick-ov"}, true, {"quit-ov"}},
      {{"ban-ov"}, true, {"ban-ov"}},  // a ban has no way back to the launcher
  };
  for (const Case& c : cases) {
    for (const char* id : {"settings-ov", "quit-ov", "kick-ov", "ban-ov"}) doc.SetClass(id, "on", false);
    for (const char* id : c.open) doc.SetClass(id, "on");
    doc.Update();
    EXPECT_EQ(Press(keys::kEscape), c.taken) << c.open.size();
    std::vector<const char*> open;
    for (const char* id : {"settings-ov", "quit-ov", "kick-ov", "ban-ov"}) {
      if (doc.Get(id)->IsClassSet("on")) open.push_back(id);
    }
    EXPECT_EQ(open.size(), c.stillOpen.size());
    for (std::size_t i = 0; i < open.size() && i < c.stillOpen.size(); ++i) EXPECT_STREQ(open[i], c.stillOpen[i]);
  }
  EXPECT_TRUE(clicks.ids.empty());
}

TEST_F(LauncherKeysTest, EnterPressesPlayOnlyWhenThePlayerCouldClickIt) {
  struct Case {
    const char* state;
    std::vector<std::string> clicked;
  };
  const Case cases[] = {
      {"home", {"btn-play"}},
      {"play off", {}},
      {"quit question open", {}},
      {"rankings page", {}},
      {"boot screen", {}},
      {"focus on Rankings", {""}},  // Enter clicks the focused control instead (a link without id)
  };
  for (const Case& c : cases) {
    const std::string state = c.state;
    doc.SetClass("btn-play", "off", state == "play off");
    doc.SetClass("quit-ov", "on", state == "quit question open");
    doc.SetClass("page-home", "on", state != "rankings page");
    doc.SetClass("page-rankings", "on", state == "rankings page");
    doc.SetClass("boot", "gone", state != "boot screen");
    doc.Update();
    doc.Context().Focus(state == "focus on Rankings" ? doc.document->QuerySelector(".nav a[page=rankings]") : nullptr);
    clicks.ids.clear();
    Press(keys::kReturn);
    EXPECT_EQ(clicks.ids, c.clicked) << state;
  }
}

TEST_F(LauncherKeysTest, TabShowsAVisibleFocusOnEachControlAndStaysInsideAnOpenOverlay) {
  // Every stop of a full round on the home page looks different when focused.
  std::vector<std::string> stops;
  for (int i = 0; i < 40; ++i) {
    rml::Element* before = doc.Context().GetFocusElement();
    Press(keys::kTab);
    rml::Element* focused = doc.Context().GetFocusElement();
    ASSERT_NE(focused, nullptr);
    ASSERT_NE(focused, before);
    if (!stops.empty() && Focused() == stops.front()) break;
    stops.push_back(Focused());
    const rml::ComputedStyle& on = focused->GetComputedStyle();
    const rml::Colour border = on.ColourOf(rml::PropertyId::BorderTopColor), bottom = on.ColourOf(rml::PropertyId::BorderBottomColor),
                      colour = on.ColourOf(rml::PropertyId::Color), back = on.ColourOf(rml::PropertyId::BackgroundColor);
    focused->SetPseudoClass(rml::kPseudoFocus, false);
    Settle();
    const rml::ComputedStyle& off = focused->GetComputedStyle();
    EXPECT_TRUE(border != off.ColourOf(rml::PropertyId::BorderTopColor) || bottom != off.ColourOf(rml::PropertyId::BorderBottomColor) ||
                colour != off.ColourOf(rml::PropertyId::Color) || back != off.ColourOf(rml::PropertyId::BackgroundColor))
        << stops.back() << " shows no focus";
    focused->SetPseudoClass(rml::kPseudoFocus, true);
    Settle();
  }
  const std::vector<std::string> expectedStart = {"a.on", "a.", "div.flag on"};
  ASSERT_GE(stops.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(stops.begin(), stops.begin() + 3), expectedStart);
  for (const char* id : {"btn-play", "btn-settings", "btn-addclient"}) {
    EXPECT_NE(std::find(stops.begin(), stops.end(), id), stops.end()) << id;
  }
  // Enter on the focused settings button opens the overlay; Tab then stays inside it, and Esc
  // closes it and lets go of the focus that was in it.
  while (Focused() != "btn-settings") Press(keys::kTab);
  Press(keys::kReturn);
  ASSERT_EQ(clicks.ids.back(), "btn-settings");
  doc.SetClass("settings-ov", "on");  // what the launcher's click handler does
  doc.Update();
  rml::Element* overlay = doc.Get("settings-ov");
  for (int i = 0; i < 12; ++i) {
    Press(keys::kTab, i % 3 == 2 ? key_modifiers::kShift : 0);
    rml::Element* focused = doc.Context().GetFocusElement();
    ASSERT_NE(focused, nullptr);
    bool inside = false;
    for (rml::Element* e = focused; e; e = e->GetParentNode()) inside |= e == overlay;
    EXPECT_TRUE(inside) << Focused() << " is outside the settings";
  }
  Press(keys::kEscape);
  EXPECT_FALSE(doc.Get("settings-ov")->IsClassSet("on"));
  EXPECT_EQ(Focused(), "(none)");
}

}  // namespace
}  // namespace qlm::ui::test
