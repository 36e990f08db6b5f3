#include "app/launcher/test_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rml/dom/element_document.h"
#include "unit/rml/rml_test_support.h"

namespace qlm {
namespace {

class Clicks final : public rml::EventListener {
 public:
  std::vector<std::string> targets;
  rml::Element* replacedOnClick = nullptr;  // its children are replaced by each click's handler
  void ProcessEvent(rml::Event& event) override {
    if (event.GetType() != "click") return;
    targets.push_back(rml::test::ElementName(event.GetTargetElement()));
    if (replacedOnClick) replacedOnClick->SetInnerRML("<div/>");
  }
};

// The launcher's callback replaces elements just before the probe's clicks run (the clients
// rail is rebuilt whenever a client changes); the clicks still reach the elements they name,
// not the one the pointer was over before, and a click whose handler replaces elements does
// not send the next one astray.
TEST(TestProbeCommands, ClicksReachTheirElementsAfterTheDocumentChanged) {
  Clicks clicks;  // outlives the document it listens to
  rml::test::TestContext tc;
  rml::ElementDocument* doc = tc.Load(
      "body { display: block; width: 800px; height: 600px; font-size: 10px; line-height: 10px; }"
      "div { display: block; position: absolute; width: 100px; height: 100px; top: 0; }"
      "#before { left: 0; } #ok { left: 200px; } #cancel { left: 400px; } #rail { left: 600px; }",
      "<div id='before'/><div id='ok'/><div id='cancel'/><div id='rail'><div/></div>");
  ASSERT_NE(doc, nullptr);
  doc->Show();
  doc->AddEventListener("click", &clicks);
  RunProbeCommands(tc.context, *doc, "click before\n");
  ASSERT_EQ(clicks.targets, std::vector<std::string>{"before"});
  tc.context.Update();

  clicks.targets.clear();
  clicks.replacedOnClick = doc->GetElementById("rail");
  clicks.replacedOnClick->SetInnerRML("<div/><div/>");
  RunProbeCommands(tc.context, *doc, "click ok\nclick-attr id=cancel\n");
  EXPECT_EQ(clicks.targets, (std::vector<std::string>{"ok", "cancel"}));
}

}  // namespace
}  // namespace qlm
