/*
 * Runs key and pointer input through a real context holding one small document, then checks which
 * element has the focus and which events come out. The fixture loads and shows the document before
 * each test body. Tests drive the context with key, text and mouse calls and read back element
 * names, computed colours or the event log. Style changes are checked after a context update,
 * because computed values are refreshed there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rml/dom/element_document.h"
#include "unit/rml/rml_test_support.h"

namespace qlm::rml {
namespace {

// The recorder prints key codes in decimal, so kReturn (0x0D) shows up as 13 in an expected log,
// kSpace as 32, kEscape as 27 and kTab as 9.
constexpr int kTab = 0x09, kReturn = 0x0D, kSpace = 0x20, kEscape = 0x1B, kShift = 2;

using test::ElementName;

// Turns an event into one line: type, target name, then the key code if it is not zero and the
// text if it is not empty, as in "keydown two 13". The target is named, not the element the
// listener sits on, so one recorder on the document shows where an event was aimed.
class Recorder final : public EventListener {
 public:
  std::vector<std::string> log;
  bool preventDefault = false;
  void ProcessEvent(Event& event) override {
    std::string line = event.GetType() + " " + ElementName(event.GetTargetElement());
    if (event.keyIdentifier) line += " " + std::to_string(event.keyIdentifier);
    if (!event.text.empty()) line += " '" + event.text + "'";
    log.push_back(line);
    if (preventDefault) event.PreventDefault();
  }
};

constexpr const char* kRcss =
    "body { display: block; width: 800px; height: 600px; } div, a, button { display: block; height: 20px; }"
    "button { background-color: #ff0000; } button:focus { background-color: #00ff00; }"
    "#gone { display: none; } #unseen { visibility: hidden; } .styled { tab-index: auto; }";

// Document order: plain (not focusable), one, late (tabindex 2), two, gone (display: none),
// unseen (hidden), link (a with href), skipped (tabindex -1), early (tabindex 1), off (disabled),
// styled (tab-index: auto from the style sheet).
constexpr const char* kBody =
    "<div id='plain'>text</div><button id='one'>1</button><div id='late' tabindex='2'/>"
    "<button id='two'>2</button><button id='gone'/><button id='unseen'/><a id='link' href='x'>l</a>"
    "<div id='skipped' tabindex='-1'/><div id='early' tabindex='1'/><button id='off' disabled=''/>"
    "<div id='styled' class='styled'/>";

struct KeysFixture : ::testing::Test {
  // Declared before tc, so it is destroyed after it: the context goes away while the listener
  // registered with its document still exists.
  Recorder rec;
  test::TestContext tc;
  ElementDocument* doc = nullptr;
  void SetUp() override {
    doc = tc.Load(kRcss, kBody);
    // A fatal failure in SetUp keeps the test body from running, so tests use doc without checking
    // it.
    ASSERT_NE(doc, nullptr);
    doc->Show();
    tc.context.Update();
  }
  Element* Get(const char* id) { return doc->GetElementById(id); }
  std::string Focused() { return ElementName(tc.context.GetFocusElement()); }
};

using RmlKeys = KeysFixture;

TEST_F(RmlKeys, TabWalksTheFocusableShownElementsInTabIndexOrderAndWraps) {
  std::vector<std::string> forward, backward;
  // Six elements take part, so eight presses run two past the end and prove the wrap. Positive tab
  // indexes come first in rising order (early 1, late 2), then the rest in document order.
  for (int i = 0; i < 8; ++i) {
    tc.context.ProcessKeyDown(kTab, 0);
    forward.push_back(Focused());
  }
  EXPECT_EQ(forward, (std::vector<std::string>{"early", "late", "one", "two", "link", "styled", "early", "late"}));
  for (int i = 0; i < 3; ++i) {
    tc.context.ProcessKeyDown(kTab, kShift);
    backward.push_back(Focused());
  }
  EXPECT_EQ(backward, (std::vector<std::string>{"early", "styled", "link"}));
  // Within a subtree only: the launcher keeps Tab inside an open overlay.
  doc->GetElementById("plain")->SetInnerRML("<button id='inside'/>");
  tc.context.Update();
  // The focus is on link, outside the subtree, so this call has to enter it. The next one finds a
  // single candidate, wraps onto it and still reports success.
  EXPECT_TRUE(tc.context.MoveFocus(false, Get("plain")));
  EXPECT_EQ(Focused(), "inside");
  EXPECT_TRUE(tc.context.MoveFocus(false, Get("plain")));
  EXPECT_EQ(Focused(), "inside");
}

TEST_F(RmlKeys, FocusMatchesItsSelectorAndMovesWithThePointer) {
  const Colour red{255, 0, 0, 255}, green{0, 255, 0, 255};
  Element* one = Get("one");
  Element* two = Get("two");
  // Steps build on each other: a row starts with the focus the previous row left. The right press
  // follows a press that cleared the focus, so it shows that this button does not give focus.
  const struct {
    const char* action;
    const char* focused;
    Colour one, two;
  } steps[] = {
      {"focus one", "one", green, red},
      {"press on two", "two", red, green},
      {"press on the plain text", "(none)", red, red},
      {"right press on one", "(none)", red, red},
      {"focus the hidden one", "(none)", red, red},
      {"focus skipped", "skipped", red, red},
  };
  for (const auto& s : steps) {
    const std::string a = s.action;
    if (a == "focus one") {
      EXPECT_TRUE(tc.context.Focus(one));
    }
    if (a == "press on two" || a == "press on the plain text" || a == "right press on one") {
      Element* at = a == "press on two" ? two : a == "right press on one" ? one : Get("plain");
      const Box& box = at->GetBox();
      // The button calls carry no position, so the pointer is moved first, to 2px inside the
      // element's border box.
      tc.context.ProcessMouseMove(static_cast<int>(box.border.x + 2), static_cast<int>(box.border.y + 2));
      const int button = a == "right press on one" ? 1 : 0;
      tc.context.ProcessMouseButtonDown(button);
      tc.context.ProcessMouseButtonUp(button);
    }
    if (a == "focus the hidden one") {
      tc.context.Focus(nullptr);
      EXPECT_FALSE(tc.context.Focus(Get("gone")));
      EXPECT_FALSE(tc.context.Focus(Get("unseen")));
      EXPECT_FALSE(tc.context.Focus(Get("off")));
    }
    if (a == "focus skipped") {
      // A tabindex of -1 keeps an element out of the Tab order but not from being focused
      // directly.
      EXPECT_TRUE(tc.context.Focus(Get("skipped")));
    }
    tc.context.Update();
    EXPECT_EQ(Focused(), s.focused) << a;
    EXPECT_EQ(one->GetComputedStyle().ColourOf(PropertyId::BackgroundColor), s.one) << a;
    EXPECT_EQ(two->GetComputedStyle().ColourOf(PropertyId::BackgroundColor), s.two) << a;
  }
}

TEST_F(RmlKeys, KeysGoToTheFocusedElementAndEnterOrSpaceClicksIt) {
  for (const char* type : {"keydown", "keyup", "textinput", "click", "focus", "blur"}) doc->AddEventListener(type, &rec);
  // Nothing focused: the document hears the keys, and Enter clicks nothing.
  tc.context.ProcessKeyDown(kReturn, 0);
  tc.context.ProcessTextInput("é");
  tc.context.Focus(Get("two"));
  tc.context.ProcessKeyDown(kReturn, 0);
  tc.context.ProcessKeyUp(kReturn, 0);
  tc.context.ProcessKeyDown(kSpace, 0);
  tc.context.ProcessTextInput("ß");
  tc.context.ProcessKeyDown(kEscape, 0);
  // The keydown is logged before blur and focus because moving the focus is its default action.
  // From two, Tab passes over gone and unseen to reach link.
  tc.context.ProcessKeyDown(kTab, 0);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"keydown body 13", "textinput body 'é'", "focus two",
                                               "keydown two 13", "click two", "keyup two 13", "keydown two 32",
                                               "click two", "textinput two 'ß'", "keydown two 27",
                                               "keydown two 9", "blur two", "focus link"}));

  // A listener that prevents the default keeps the focus where it is and clicks nothing.
  rec.log.clear();
  rec.preventDefault = true;
  tc.context.ProcessKeyDown(kTab, 0);
  tc.context.ProcessKeyDown(kReturn, 0);
  EXPECT_EQ(Focused(), "link");
  EXPECT_EQ(rec.log, (std::vector<std::string>{"keydown link 9", "keydown link 13"}));
}

TEST_F(RmlKeys, TheFocusGoesOnlyWithItsElement) {
  tc.context.Focus(Get("one"));
  Get("plain")->SetInnerRML("changed");  // elsewhere
  Get("one")->SetInnerRML("1!");           // its own children
  EXPECT_EQ(Focused(), "one");
  doc->RemoveAllChildren();
  doc->SetInnerRML("<button id='fresh'/>");
  EXPECT_EQ(Focused(), "(none)");
  tc.context.Update();
  // The focus was cleared by the removal itself, before any update. Tab then starts with nothing
  // focused and picks the new button.
  tc.context.ProcessKeyDown(kTab, 0);
  EXPECT_EQ(Focused(), "fresh");
}

}  // namespace
}  // namespace qlm::rml
