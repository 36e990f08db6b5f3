// What end-to-end tests (and the demo) read of a running launcher; nothing happens unless the
// environment names the files: QLM_TEST_PROBE receives the process id, the wall-clock time of
// the first drawn frame (milliseconds since 1970), the frames run and drawn, the pixels the
// renderer filled, and the document's
// elements with ids a few times a second, and clicks can be asked for beside it; QLM_SCREENSHOT receives one PNG of the window
// after QLM_SCREENSHOT_AFTER_MS (default 5000).
#pragma once

#include <string>

namespace qlm {

namespace rml {
class Context;
class ElementDocument;
}

// One line per element with an id: "id<TAB>classes<TAB>text".
std::string DescribeDocument(const rml::ElementDocument& document);

// The clicks of a commands file's text ("click ID" or "click-attr NAME=VALUE" lines): a press
// and release at the centre of the element, through the same hit test and dispatch a mouse
// click takes, on the document as laid out after the callback's changes.
void RunProbeCommands(rml::Context& context, rml::ElementDocument& document, const std::string& commands);

// Per frame, after the callback: the clicks asked for in QLM_TEST_PROBE + ".commands" ("click
// ID" or "click-attr NAME=VALUE" lines, taken once), then the document description into QLM_TEST_PROBE.
void TestProbeFrame(rml::Context& context, rml::ElementDocument* document);
// After each presented frame: the screenshot into QLM_SCREENSHOT once it is due.
void TestProbePresented();  // before the frame is presented, while it can be read back
// True while the screenshot is due: a frame must be drawn for it though nothing changed.
bool TestProbeWantsFrame();

}  // namespace qlm
