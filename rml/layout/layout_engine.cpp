#include "rml/layout/layout_engine.h"

#include <cmath>

#include "rml/dom/element_document.h"
#include "rml/layout/layout_pass.h"

namespace qlm::rml {

LayoutStats LayoutDocument(ElementDocument& document, float width, float height, FontProvider& fonts) {
  if (!std::isfinite(width) || width < 0) width = 0;
  if (!std::isfinite(height) || height < 0) height = 0;
  layout::Pass pass(fonts, width, height);
  pass.Run(document);
  document.CountLayout();
  document.LayoutDone();
  return pass.Stats();
}

}  // namespace qlm::rml
