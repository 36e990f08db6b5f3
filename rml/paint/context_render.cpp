// The drawing half of the context: hands the visible documents to the painter.
#include "rml/api/context.h"
#include "rml/api/core.h"
#include "rml/paint/painter.h"

namespace qlm::rml {

// Gathers the context's documents into paintDocuments_ and hands them to a painter created on
// first use, either in one go through Render or in steps: CollectChanges, then RenderRegion and
// RenderMoving, then FinishRender. The steps share that list: FinishRender reports PaintDone to
// the documents CollectChanges gathered, so the collecting call has to come first.
void Context::Render() {
  RenderInterface* renderer = renderer_ ? renderer_ : GetRenderInterface();
  if (!renderer) return;
  if (!painter_) painter_.reset(new paint::Painter);
  paintDocuments_.clear();
  for (const auto& document : documents_) paintDocuments_.push_back(document.get());
  painter_->Render(*renderer, Fonts(), paintDocuments_, width_, height_);
  for (ElementDocument* document : paintDocuments_) document->PaintDone();
  renderWanted_ = false;
}

// With no renderer the result refers to a static empty value, so the returned reference stays
// valid. Neither path clears renderWanted_; FinishRender does that.
const PaintChanges& Context::CollectChanges(bool all) {
  static const PaintChanges none;
  RenderInterface* renderer = renderer_ ? renderer_ : GetRenderInterface();
  if (!renderer) return none;
  if (!painter_) painter_.reset(new paint::Painter);
  paintDocuments_.clear();
  for (const auto& document : documents_) paintDocuments_.push_back(document.get());
  return painter_->Collect(*renderer, Fonts(), paintDocuments_, width_, height_, all);
}

void Context::RenderRegion(const PaintRegion& region, int layer) {
  if (painter_) painter_->DrawRegion(region, layer);
}

void Context::RenderMoving() {
  if (painter_) painter_->DrawMoving();
}

void Context::FinishRender() {
  if (!painter_) return;
  painter_->Finish();
  for (ElementDocument* document : paintDocuments_) document->PaintDone();
  renderWanted_ = false;
}

PaintStats Context::GetPaintStats() const {
  return painter_ ? painter_->Stats() : PaintStats{};
}

}  // namespace qlm::rml
