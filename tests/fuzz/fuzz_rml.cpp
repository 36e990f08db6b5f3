// Markup of any shape: parsed, built into a document, styled and laid out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rml/api/context.h"
#include "rml/font/font_provider.h"
#include "rml/log.h"
#include "rml/markup/markup_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    qlm::rml::SetLogSink([](qlm::rml::LogLevel, std::string_view) {});
    return true;
  }();
  (void)quiet;
  if (size > 65536) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The parser also runs by itself, with its result dropped, before the document is built from the
  // same text.
  qlm::rml::ParseMarkup(text);
  static qlm::rml::FixedFontProvider fonts;
  qlm::rml::Context context("fuzz", 640, 480);
  context.SetFontProvider(&fonts);
  qlm::rml::ElementDocument* document = context.LoadDocumentFromMemory(text, "fuzz.rml");
  context.Update();
  // Loading may give no document, or one without children; then there is no element to refill.
  if (document && document->GetNumChildren() > 0) {
    // The whole input goes in again as the content of an element already updated once, so
    // replacing children is tried too.
    document->GetChild(0)->SetInnerRML(text);
    context.Update();
  }
  return 0;
}
