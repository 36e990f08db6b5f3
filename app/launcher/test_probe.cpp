#include "app/launcher/test_probe.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rml/host/frame_png.h"
#include "rml/render/gl2/render_interface_gl2.h"
#include "platform/fs.h"
#include "platform/launcher_window.h"
#include "platform/process.h"
#include "rml/api/context.h"
#include "rml/api/core.h"
#include "rml/dom/element_document.h"

namespace qlm {

namespace {

using Clock = std::chrono::steady_clock;

// Wall-clock milliseconds of the first drawn frame, so that a test can measure the start.
std::int64_t firstFrameAtMs = 0;
// Frames the callback ran and frames drawn: a minimised window runs the one without the other.
std::uint64_t framesRun = 0, framesDrawn = 0;

void AppendText(const rml::Element& element, std::string& out) {
  if (element.IsText()) {
    out += element.GetText();
    return;
  }
  for (int i = 0; i < element.GetNumChildren(); ++i) AppendText(*element.GetChild(i), out);
}

void Describe(const rml::Element& element, std::string& out) {
  if (!element.IsText() && !element.GetId().empty()) {
    std::string text;
    AppendText(element, text);
    for (char& c : text) {
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    out += element.GetId();
    out += '\t';
    out += element.GetClassNames();
    out += '\t';
    out += text.substr(0, 200);
    out += '\n';
  }
  for (int i = 0; i < element.GetNumChildren(); ++i) Describe(*element.GetChild(i), out);
}

// The pixels the renderer filled so far (the GL work of all frames drawn).
std::uint64_t PixelsFilled() {
  const auto* renderer = dynamic_cast<const RenderInterface_GL2*>(rml::GetRenderInterface());
  return renderer ? renderer->PixelsFilled() : 0;
}

}  // namespace

std::string DescribeDocument(const rml::ElementDocument& document) {
  std::string out = "body\t" + document.GetClassNames() + "\t\n";
  Describe(document, out);
  return out;
}

namespace {

rml::Element* FindByAttribute(rml::Element& element, const std::string& name, const std::string& value) {
  const std::string* found = element.FindAttribute(name);
  if (found && *found == value) return &element;
  for (int i = 0; i < element.GetNumChildren(); ++i) {
    if (rml::Element* hit = FindByAttribute(*element.GetChild(i), name, value)) return hit;
  }
  return nullptr;
}

void RunCommands(rml::Context& context, rml::ElementDocument& document, const std::string& path) {
  std::string commands;
  if (!ReadWholeFile(path, commands)) return;
  RemoveFile(path);
  RunProbeCommands(context, document, commands);
}

}  // namespace

void RunProbeCommands(rml::Context& context, rml::ElementDocument& document, const std::string& commands) {
  std::size_t start = 0;
  while (start < commands.size()) {
    std::size_t end = commands.find('\n', start);
    if (end == std::string::npos) end = commands.size();
    const std::string line = commands.substr(start, end - start);
    start = end + 1;
    rml::Element* element = nullptr;
    if (line.starts_with("click ")) {
      element = document.GetElementById(line.substr(6));
    } else if (line.starts_with("click-attr ")) {
      const std::string what = line.substr(11);
      const std::size_t equals = what.find('=');
      if (equals != std::string::npos) element = FindByAttribute(document, what.substr(0, equals), what.substr(equals + 1));
    }
    if (!element) continue;
    // The launcher's callback, which runs just before, or the click before this one may have
    // replaced elements (the clients rail, texts): until the next layout nothing can be hit,
    // and the press would go to whatever the pointer was over last. A player's click comes
    // after a layout; so does this one.
    context.Update();
    const rml::Rect box = element->GetBox().border;
    context.ProcessMouseMove(static_cast<int>(box.x + box.width / 2), static_cast<int>(box.y + box.height / 2));
    context.ProcessMouseButtonDown(0);
    context.ProcessMouseButtonUp(0);
  }
}

void TestProbeFrame(rml::Context& context, rml::ElementDocument* document) {
  static const char* probe = std::getenv("QLM_TEST_PROBE");
  static Clock::time_point lastLook, lastWrite;
  ++framesRun;
  if (probe && *probe && document) RunCommands(context, *document, std::string(probe) + ".commands");
  // What the last write showed, but for the count of callbacks.
  static std::string lastShown;
  static std::uint64_t lastDrawn = 0;
  const Clock::time_point now = Clock::now();
  if (probe && *probe && document && now - lastLook > std::chrono::milliseconds(200)) {
    lastLook = now;
    std::string shown = "pixels\t" + std::to_string(PixelsFilled()) + "\t\n" + DescribeDocument(*document);
    // A launcher nobody sees changes nothing but its count of callbacks: that is written once
    // a second, so that the probe's own writes are not most of what a hidden launcher costs.
    if (framesDrawn == lastDrawn && shown == lastShown && now - lastWrite < std::chrono::seconds(1)) return;
    lastWrite = now;
    lastDrawn = framesDrawn;
    const std::string text = "pid\t" + std::to_string(CurrentProcessId()) + "\t\nfirstframe\t" +
                             std::to_string(firstFrameAtMs) + "\t\nframes\t" + std::to_string(framesRun) + " " +
                             std::to_string(framesDrawn) + "\t\n" + shown;
    lastShown = std::move(shown);
    // Written without a flush to the disk: it is read while the launcher runs, never after a
    // crash of the system.
    WriteFileAtomic(probe, text.data(), text.size(), /*durable=*/false);
  }
}

namespace {

struct Screenshot {
  const char* path = std::getenv("QLM_SCREENSHOT");
  bool taken = false;
  Clock::time_point start = Clock::now();
  bool Due() const {
    if (!path || !*path || taken) return false;
    const char* after = std::getenv("QLM_SCREENSHOT_AFTER_MS");
    const long waitMs = after ? std::atol(after) : 5000;
    return Clock::now() - start >= std::chrono::milliseconds(waitMs);
  }
};

Screenshot& PendingScreenshot() {
  static Screenshot shot;
  return shot;
}

}  // namespace

bool TestProbeWantsFrame() { return PendingScreenshot().Due(); }

void TestProbePresented() {
  ++framesDrawn;
  if (firstFrameAtMs == 0) {
    firstFrameAtMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  }
  Screenshot& pending = PendingScreenshot();
  if (!pending.Due()) return;
  const char* shot = pending.path;
  bool& taken = pending.taken;
  LauncherWindow* window = LauncherWindow::Current();
  if (!window) return;
  taken = true;
  std::string rgba;
  if (window->ReadPixels(rgba)) WritePremultipliedPng(shot, std::move(rgba), window->ClientWidth(), window->ClientHeight());
}

}  // namespace qlm
