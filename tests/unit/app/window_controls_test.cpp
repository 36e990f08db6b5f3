/*
 * Feeds hand-made mouse events to the window controls and counts which of three callbacks they
 * trigger: close, minimise or drag. The events go straight to ProcessEvent, without the context's
 * own dispatch or a real window. A small document supplies the drag areas, buttons and marked
 * elements whose ids and attributes decide the result.
 */
#include "rml/host/window_controls.h"

#include <gtest/gtest.h>

#include <string>

#include "rml/api/context.h"
#include "rml/dom/element_document.h"

namespace qlm {
namespace {

// The ribbon and rail-top are the drag areas. Inside them lie plain parts such as wm and gap, and
// parts marked by page, lang-code, wnd, client or a btn- id; plain lies outside both.
constexpr const char* kDocument =
    "<rml><body>"
    "<div id='ribbon'><div id='wm'>logo</div><div class='nav'><a id='nav-home' page='home'>Home</a></div>"
    "<div id='langsel'><div id='flag' lang-code='de'><span id='flag-text'>DE</span></div></div>"
    "<div id='gap'/></div>"
    "<div id='wbtns'><div id='btn-min'>-</div><div id='btn-close'><span id='close-text'>x</span></div></div>"
    "<div id='rail-top' drag=''><span id='rail-text'>Quilmora</span>"
    "<div id='rail-close' wnd='close'/><div id='rail-min' wnd='min'/><div id='btn-rail-home'/>"
    "<div id='card' client='1'/></div>"
    "<div id='page'><div id='plain'/></div>"
    "</body></rml>";

struct Counts {
  int close = 0, minimise = 0, drag = 0;
};

class WindowControlsTest : public ::testing::Test {
 protected:
  // The callbacks capture this and touch counts_, which is declared before controls_ and so
  // outlives it.
  WindowControlsTest()
      : controls_({[this] { ++counts_.close; }, [this] { ++counts_.minimise; }, [this] { ++counts_.drag; }}) {
    document_ = context_.LoadDocumentFromMemory(kDocument);
  }

  // Counts start from zero on each call, so the result describes this one event and not those sent
  // before.
  Counts Send(const std::string& type, const std::string& id) {
    counts_ = {};
    rml::Element* target = document_->GetElementById(id);
    EXPECT_NE(target, nullptr) << id;
    rml::Event event(type, target);
    controls_.ProcessEvent(event);
    return counts_;
  }

  rml::Context context_{"main", 800, 600};
  rml::ElementDocument* document_ = nullptr;
  Counts counts_;
  WindowControls controls_;
};

TEST_F(WindowControlsTest, MouseDownDragsOnlyFromUnmarkedPartsOfDragAreas) {
  // An id alone does not stop a drag, as wm shows. A mark on an ancestor does: flag-text has none
  // itself but sits inside flag.
  const struct {
    const char* id;
    bool drags;
  } cases[] = {
      {"ribbon", true},        {"gap", true},         {"wm", true},          {"rail-top", true},
      {"rail-text", true},     {"nav-home", false},   {"flag", false},       {"flag-text", false},
      {"btn-min", false},      {"close-text", false}, {"btn-rail-home", false}, {"rail-close", false},
      {"card", false},         {"plain", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Send("mousedown", c.id).drag, c.drags ? 1 : 0) << c.id;
    // The static test must agree with what the event did, so both are checked on the same element.
    EXPECT_EQ(WindowControls::StartsDrag(document_->GetElementById(c.id)), c.drags) << c.id;
  }
}

TEST_F(WindowControlsTest, ClicksCloseAndMinimiseThroughIdsAndMarkers) {
  // close-text acts through its parent btn-close, and rail-close through its wnd attribute, so
  // both ways of naming a button are covered.
  const struct {
    const char* id;
    int close, minimise;
  } cases[] = {
      {"btn-close", 1, 0}, {"close-text", 1, 0}, {"rail-close", 1, 0}, {"btn-min", 0, 1},
      {"rail-min", 0, 1},  {"ribbon", 0, 0},     {"rail-text", 0, 0},
  };
  for (const auto& c : cases) {
    const Counts counts = Send("click", c.id);
    EXPECT_EQ(counts.close, c.close) << c.id;
    EXPECT_EQ(counts.minimise, c.minimise) << c.id;
    EXPECT_EQ(counts.drag, 0) << c.id;
  }
  // A press on a window button neither drags nor acts: only its click does.
  const Counts press = Send("mousedown", "btn-close");
  EXPECT_EQ(press.close + press.minimise + press.drag, 0);
}

}  // namespace
}  // namespace qlm
