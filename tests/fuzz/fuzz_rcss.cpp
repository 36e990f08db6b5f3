// Style sheets of any shape: parsed, then applied to a small document that is styled and laid
// out, so hostile values reach the cascade and layout too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rml/api/context.h"
#include "rml/font/font_provider.h"
#include "rml/log.h"
#include "rml/style/style_sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A static initialiser runs once per process, so the sink that discards log messages is
  // installed on the first input only.
  static const bool quiet = [] {
    qlm::rml::SetLogSink([](qlm::rml::LogLevel, std::string_view) {});
    return true;
  }();
  (void)quiet;
  if (size > 65536) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qlm::rml::StyleSheet sheet = qlm::rml::ParseStyleSheet(text, "fuzz.rcss");
  // Static, so the provider outlives each context that is handed its address; the context itself
  // is new for every input.
  static qlm::rml::FixedFontProvider fonts;
  qlm::rml::Context context("fuzz", 640, 480);
  context.SetFontProvider(&fonts);
  qlm::rml::ElementDocument* document = context.LoadDocumentFromMemory(
      "<body class='video'><div id='a' class='pf wait' drag='1'><span>Some text here</span> and "
      "<b>more</b><div class='c'><p>x</p><img/></div></div><div id='b'>tail text</div></body>",
      "fuzz.rml");
  document->SetStyleSheet(std::move(sheet));
  context.Update();
  // The first colon within 200 bytes splits a property name from its value: "a{b:c}" sets "a{b" to
  // "c}". Without a colon this step is skipped.
  const std::string_view head = text.substr(0, 200);
  const std::size_t colon = head.find(':');
  if (colon != std::string_view::npos) {
    document->GetElementById("a")->SetProperty(head.substr(0, colon), head.substr(colon + 1));
  }
  // The same bytes also go in as inline style, on a tree the first Update has already processed.
  document->GetElementById("b")->SetAttribute("style", text.substr(0, 200));
  context.Update();
  return 0;
}
