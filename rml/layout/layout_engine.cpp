/*
 * Runs layout passes over a document: a full layout first starts a new generation, an update keeps
 * the current one, and both then go through RunPass.
 */
#include "rml/layout/layout_engine.h"

#include <cmath>

#include "rml/dom/element_document.h"
#include "rml/layout/layout_pass.h"

namespace qlm::rml {

namespace {

LayoutStats RunPass(ElementDocument& document, float width, float height, FontProvider& fonts) {
  // NaN compares false with 0, so only the isfinite test catches it: NaN, infinity and -5 all
  // become 0.
  if (!std::isfinite(width) || width < 0) width = 0;
  if (!std::isfinite(height) || height < 0) height = 0;
  // Cleared first: a change made while the pass runs asks for the next one.
  document.LayoutDone();
  layout::Pass pass(fonts, width, height);
  pass.Run(document);
  document.CountLayout();
  return pass.Stats();
}

}  // namespace

void UpdatePaintOrder(ElementDocument& document) {
  // Clearing keeps the vector's capacity, so refilling it rarely allocates.
  document.PaintOrder().clear();
  layout::BuildPaintOrder(document, document.PaintOrder());
  document.PaintOrderBuilt();
}

LayoutStats LayoutDocument(ElementDocument& document, float width, float height, FontProvider& fonts) {
  // Must precede the pass: memos of another generation are emptied by LayoutMemo::Adopt, so no old
  // placement is reused.
  document.NewLayoutGeneration();
  document.MarkPaintOrderDirty();
  return RunPass(document, width, height, fonts);
}

LayoutStats UpdateLayout(ElementDocument& document, float width, float height, FontProvider& fonts) {
  if (document.NeedsFullLayout()) return LayoutDocument(document, width, height, fonts);
  return RunPass(document, width, height, fonts);
}

}  // namespace qlm::rml
