// A context that paints into a recording renderer, with fixed font metrics and in-memory files.
#pragma once

#include <string>

#include "rml/api/context.h"
#include "unit/rml/rml_test_support.h"
#include "unit/support/recording_renderer.h"

namespace qlm::rml::test {

struct PaintFixture {
  qlm::test::RecordingRenderer renderer;  // outlives the context, which releases into it
  FixedFontProvider fonts;
  MemoryFiles files;
  Context context;

  explicit PaintFixture(int width = 400, int height = 300) : context("paint", width, height) {
    context.SetFontProvider(&fonts);
    context.SetFileInterface(&files);
    context.SetRenderInterface(&renderer);
  }
  ElementDocument* Load(const std::string& rcss, const std::string& body) {
    ElementDocument* doc =
        context.LoadDocumentFromMemory("<rml><head><style>div, img { display: block; } " + rcss +
                                           "</style></head><body>" + body + "</body></rml>",
                                       "test.rml");
    doc->Show();
    return doc;
  }
  // One Update and Render; the calls it made.
  std::string Frame() {
    renderer.Clear();
    context.Update();
    context.Render();
    return renderer.Text();
  }
};

}  // namespace qlm::rml::test
