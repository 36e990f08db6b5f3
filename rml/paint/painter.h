// A context's painter: walks the visible documents in paint order, keeps every element's
// display list up to date (rebuilding only what changed), and replays the lists through the
// render interface with each element's translation, opacity, transform and clip. It owns the
// textures the lists use and gives them back when they go out of use.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "rml/dom/element_document.h"
#include "rml/font/font_provider.h"
#include "rml/paint/affine.h"
#include "rml/paint/element_cache.h"
#include "rml/paint/element_geometry.h"
#include "rml/paint/glyph_atlas.h"
#include "rml/paint/paint_api.h"
#include "rml/paint/texture_cache.h"

namespace qlm::rml::paint {

class Painter {
 public:
  Painter() = default;
  ~Painter();
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  // width x height: the window, for leaving out what an opaque cover over all of it hides
  // (0: nothing is left out).
  void Render(RenderInterface& renderer, FontProvider& fonts, const std::vector<ElementDocument*>& documents,
              int width = 0, int height = 0);
  PaintStats Stats() const;

  // Drawing only what changed, into layers that keep the last picture: Collect gathers what
  // the documents show now and where each layer differs from what the previous Collect
  // gathered (everything when `all`); DrawRegion draws what of a layer (0 below, 1 above)
  // meets a region, the renderer confining it there; DrawMoving draws the moving run whole;
  // Finish ends the frame.
  const PaintChanges& Collect(RenderInterface& renderer, FontProvider& fonts,
                              const std::vector<ElementDocument*>& documents, int width, int height, bool all);
  void DrawRegion(const PaintRegion& region, int layer);
  void DrawMoving();
  void Finish();

 private:
  // A region the content of a clipping element is confined to, chained to the clip around it.
  struct ClipNode {
    Element* owner;
    ElementCache* cache;
    int parent;
    bool transformed;
    Affine transform;
    bool mask;  // drawn into the stencil mask (a transform or rounded corners in the chain)
    int left, top, right, bottom;  // the scissor region when no mask is needed
  };
  struct Item {
    Element* element;
    ElementCache* cache;
  };
  // A scrollbar, drawn after the last item inside its element.
  struct Scrollbar {
    Element* element;
    ElementCache* cache;
    int after;  // index of that item; -1 before all
  };

  void Bind(RenderInterface& renderer, FontProvider& fonts);
  ElementCache& CacheOf(Element& element);
  void EnsureBuilt(Element& element, ElementCache& cache, const ElementDocument& document);
  const FrameState& StateOf(Element& element, const ElementDocument& document);
  int PushClip(Element& owner, ElementCache& cache, const FrameState& state);
  void ApplyClip(int node);
  void ApplyTransform(bool transformed, const Affine& transform);
  void Draw(const Item& item);
  void DrawScrollbar(const Scrollbar& bar);
  void Collect(Element& element, const ElementDocument& document);
  // Drops an element's display list and its hold on images; the next build starts afresh.
  void Forget(ElementCache& cache);
  void Restore();
  void Gather(RenderInterface& renderer, FontProvider& fonts, const std::vector<ElementDocument*>& documents,
              int width, int height);
  // Whether the item paints every pixel of the window opaquely (a plain opaque rectangle over
  // it, untransformed and unclipped), so that nothing drawn before it shows.
  bool CoversWindow(const Item& item, int width, int height) const;
  // Leaves out the draws an opaque cover over the whole window hides; true when there is one.
  bool LeaveOutCovered(int width, int height);
  bool covered_ = false;  // the last Gather found such a cover
  // Both in draw order: items first, then scrollbars, each with its window bounds.
  void FindChanges(int width, int height);
  std::uint64_t DrawKey(const Item& item);
  std::uint64_t ScrollbarKey(const Scrollbar& bar);
  std::uint64_t ClipKey(int clip);
  PaintRegion WindowBounds(float left, float top, float right, float bottom, const FrameState& state, int clip,
                           int width, int height) const;
  // Which part of the frame a draw belongs to.
  enum Part : std::uint8_t { kBelow, kAbove, kMoving };
  void AddDamage(Part part, const PaintRegion& region);
  bool Meets(std::size_t draw, const PaintRegion& region) const;
  // The draws of one part, items and scrollbars in order; null region: wherever they are.
  void DrawPart(Part part, const PaintRegion* region);

  // What each draw of the last Collect showed, by its cache (a scrollbar's with the low bit set).
  struct Shown {
    std::uint64_t key;
    PaintRegion bounds;
    std::size_t order;
    int streak;  // frames in a row it changed
    Part part;
  };
  std::unordered_map<std::uintptr_t, Shown> shown_, showing_;
  // This frame's, items then scrollbars.
  std::vector<PaintRegion> drawBounds_;
  std::vector<Part> drawParts_;
  std::vector<std::uint64_t> clipKeys_;
  PaintChanges changes_;
  // Where the last frame's moving run lay in the window.
  std::vector<PaintRegion> movedBefore_;
  int viewWidth_ = 0, viewHeight_ = 0;

  RenderInterface* renderer_ = nullptr;
  FontProvider* fonts_ = nullptr;
  std::uint64_t epoch_ = 1;
  std::uint64_t frame_ = 0;
  TextureCache textures_;
  GlyphAtlas atlas_;
  BuildInputs inputs_;
  std::vector<Item> items_;
  std::vector<Scrollbar> scrollbars_;
  std::vector<Vertex> scratch_;
  std::vector<ClipNode> clips_;
  std::vector<int> chain_;

  // What the renderer was last told this frame.
  int clip_ = -1;
  bool scissorOn_ = false, maskOn_ = false;
  bool transformed_ = false;
  Affine transform_;

  PaintStats stats_;
};

}  // namespace qlm::rml::paint
