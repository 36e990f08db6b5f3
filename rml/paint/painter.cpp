/*
 * Turns the laid-out documents into calls on a RenderInterface. Gather walks the paint order,
 * takes opacity, transform and clip down from parent to child, has stale display lists rebuilt and
 * leaves a flat list of items and scrollbars. Render then draws that list in one go, while Collect
 * has FindChanges sort it into parts for DrawRegion and DrawMoving to draw piecemeal. The lists
 * hold bare pointers to elements and caches, so the tree must stay as it is from gathering until
 * the last draw. Clip and transform last set are remembered to save renderer calls, and Restore
 * undoes them after a pass.
 */
#include "rml/paint/painter.h"

#include <algorithm>
#include <cmath>

namespace qlm::rml::paint {

namespace {

using P = PropertyId;

// One axis that is not visible is enough, and then both are cut, since PushClip takes the whole
// padding box.
bool Clips(const ComputedStyle& s) {
  return !s.Get(P::OverflowX).Is(Keyword::Visible) || !s.Get(P::OverflowY).Is(Keyword::Visible);
}

}  // namespace

// Defined here because paint_api.h knows Painter by a forward declaration, and delete needs the
// complete type.
void PainterDeleter::operator()(Painter* painter) const {
  delete painter;
}

// Both members are handed the renderer bound last, so it has to outlive the painter.
Painter::~Painter() {
  textures_.ReleaseAll(renderer_);
  atlas_.Reset(renderer_);
}

void Painter::Bind(RenderInterface& renderer, FontProvider& fonts) {
  if (&renderer == renderer_ && &fonts == fonts_) return;
  // Textures belong to the renderer and glyphs to the fonts: new ones mean building anew.
  textures_.ReleaseAll(renderer_);
  // The two releases come before renderer_ is overwritten, since the textures belong to the
  // earlier renderer.
  atlas_.Reset(renderer_);
  renderer_ = &renderer;
  fonts_ = &fonts;
  ++epoch_;
  inputs_.renderer = &renderer;
  inputs_.textures = &textures_;
  inputs_.atlas = &atlas_;
  inputs_.fonts = &fonts;
  // Null when the provider is not a FontEngine.
  inputs_.engine = dynamic_cast<FontEngine*>(&fonts);
}

ElementCache& Painter::CacheOf(Element& element) {
  if (!element.GetPaintCache()) element.SetPaintCache(std::make_unique<ElementCache>());
  // Only the painter puts a cache there.
  return *static_cast<ElementCache*>(element.GetPaintCache());
}

// StateOf calls this for a clipping element and Collect for each element that shows, so it can be
// reached twice in a frame. The base URL is set anew for each build because the documents share
// one inputs_.
void Painter::EnsureBuilt(Element& element, ElementCache& cache, const ElementDocument& document) {
  if (!NeedsBuild(element, cache, epoch_)) return;
  inputs_.baseUrl = &document.GetSourceURL();
  BuildDisplayList(element, cache, inputs_);
  cache.epoch = epoch_;
  ++stats_.elementsBuilt;
  stats_.verticesBuilt += cache.mesh.vertices.size();
}

// Recurses to the root and keeps the result in the cache under the frame number, so siblings share
// their parent's work. The parent is resolved first, which also puts its clip node before those of
// its descendants.
const FrameState& Painter::StateOf(Element& element, const ElementDocument& document) {
  ElementCache& cache = CacheOf(element);
  if (cache.frame == frame_) return cache.state;
  FrameState parent;
  if (Element* up = element.GetParentNode()) parent = StateOf(*up, document);
  FrameState state;
  const ComputedStyle& s = element.GetComputedStyle();
  // Not combined with the parent's: an element whose own style is visible is drawn even inside a
  // hidden one.
  state.visible = !s.Get(P::Visibility).Is(Keyword::Hidden);
  state.transformed = parent.transformed;
  state.transform = parent.transform;
  // The element itself is drawn under the clip it inherits; its own clip, if it makes one, goes to
  // childClip and holds for its children and its scrollbar.
  state.clip = parent.childClip;
  state.childClip = state.clip;
  if (element.IsText()) {
    // A text run shows with its parent's style, whose opacity the parent already carries.
    state.opacity = parent.opacity;
  } else {
    // Opacities multiply down the tree: 0.5 inside 0.5 gives 0.25. The clamp keeps the product
    // within 0 to 1, the range Fade expects.
    state.opacity = parent.opacity * std::clamp(s.NumberOf(P::Opacity, 1), 0.0f, 1.0f);
    const Rect& border = element.GetBox().border;
    // The transform depends on the style and the border box, so it is worked out again when either
    // differs.
    if (cache.transformVersion != element.StyleVersion() || !(cache.transformBox == border)) {
      cache.transformVersion = element.StyleVersion();
      cache.transformBox = border;
      cache.ownTransform = ElementTransform(s, border);
      cache.hasOwnTransform = !cache.ownTransform.IsIdentity();
    }
    if (cache.hasOwnTransform) {
      state.transform = parent.transformed ? parent.transform * cache.ownTransform : cache.ownTransform;
      state.transformed = true;
    }
    // Under opacity 0 nothing of the content can show, so it needs no clip either.
    if (state.opacity > 0 && Clips(s) && element.GetBox().generated) {
      EnsureBuilt(element, cache, document);
      // Pushed once the transform above is settled, because the node takes a copy of it.
      state.childClip = PushClip(element, cache, state);
    }
  }
  cache.frame = frame_;
  cache.state = state;
  return cache.state;
}

// Adds a clip node and returns its index. A plain, untransformed box becomes a scissor rectangle;
// other shapes need the clip mask.
int Painter::PushClip(Element& owner, ElementCache& cache, const FrameState& state) {
  BuildClipMesh(owner, cache);
  ClipNode node{};
  node.owner = &owner;
  node.cache = &cache;
  node.parent = state.clip;
  node.transformed = state.transformed;
  node.transform = state.transform;
  // A plain rectangle has four vertices; more of them mean rounded corners.
  const bool rounded = cache.clipMesh.vertices.size() > 4;
  // Below a masked clip the node is a mask too, since a scissor rectangle could not keep the
  // ancestor's rounded or transformed outline. A scissor node therefore has nothing but scissor
  // nodes above it, and intersecting the rectangles covers the whole chain.
  node.mask = state.transformed || rounded ||
              (node.parent >= 0 && clips_[static_cast<std::size_t>(node.parent)].mask);
  const Rect r = owner.GetBox().PaddingBox();
  // Rounded outwards so that partly covered pixels stay in: x 10.4 with width 20.3 gives 10 to 31.
  node.left = static_cast<int>(std::floor(r.x));
  node.top = static_cast<int>(std::floor(r.y));
  node.right = static_cast<int>(std::ceil(r.x + std::max(0.0f, r.width)));
  node.bottom = static_cast<int>(std::ceil(r.y + std::max(0.0f, r.height)));
  if (node.parent >= 0) {
    const ClipNode& up = clips_[static_cast<std::size_t>(node.parent)];
    node.left = std::max(node.left, up.left);
    node.top = std::max(node.top, up.top);
    node.right = std::min(node.right, up.right);
    node.bottom = std::min(node.bottom, up.bottom);
  }
  // Clips that do not meet end up empty instead of inverted: 150 to 200 inside 0 to 100 gives left
  // 150 and right 100, and right is raised to 150.
  node.right = std::max(node.right, node.left);
  node.bottom = std::max(node.bottom, node.top);
  clips_.push_back(node);
  return static_cast<int>(clips_.size()) - 1;
}

void Painter::ApplyTransform(bool transformed, const Affine& transform) {
  if (transformed == transformed_ && (!transformed || transform == transform_)) return;
  transformed_ = transformed;
  transform_ = transform;
  if (transformed) {
    const Matrix4 m = transform.ToMatrix();
    // The matrix lives on this stack frame, so the renderer has to copy what it wants to keep.
    renderer_->SetTransform(&m);
  } else {
    renderer_->SetTransform(nullptr);
  }
}

// Switches the renderer between no clip, scissor and mask, with at most one of the two on. The
// index compared is that of the current frame's clips_, which is why Gather resets clip_.
void Painter::ApplyClip(int index) {
  if (index == clip_) return;
  clip_ = index;
  if (index < 0 || clips_[static_cast<std::size_t>(index)].mask) {
    if (scissorOn_) renderer_->EnableScissorRegion(false);
    scissorOn_ = false;
  }
  if (index < 0 || !clips_[static_cast<std::size_t>(index)].mask) {
    if (maskOn_) renderer_->EnableClipMask(false);
    maskOn_ = false;
  }
  if (index < 0) return;
  const ClipNode& node = clips_[static_cast<std::size_t>(index)];
  if (!node.mask) {
    if (!scissorOn_) renderer_->EnableScissorRegion(true);
    scissorOn_ = true;
    renderer_->SetScissorRegion(node.left, node.top, node.right, node.bottom);
    return;
  }
  if (!maskOn_) renderer_->EnableClipMask(true);
  maskOn_ = true;
  // The mask is made anew from the outermost clip inwards, each shape under its own transform.
  chain_.clear();
  for (int i = index; i >= 0; i = clips_[static_cast<std::size_t>(i)].parent) chain_.push_back(i);
  // The chain was gathered from the inside out, so it is walked from its end. With three nested
  // clips, the outermost is written with Set and the other two are intersected with it.
  for (std::size_t k = chain_.size(); k-- > 0;) {
    const ClipNode& c = clips_[static_cast<std::size_t>(chain_[k])];
    ApplyTransform(c.transformed, c.transform);
    const Mesh& m = c.cache->clipMesh;
    const Rect& at = c.owner->GetBox().border;
    renderer_->RenderToClipMask(
        k + 1 == chain_.size() ? ClipMaskOperation::Set : ClipMaskOperation::Intersect, m.vertices.data(),
        static_cast<int>(m.vertices.size()), m.indices.data(), static_cast<int>(m.indices.size()), at.x,
        at.y);
  }
}

void Painter::Draw(const Item& item) {
  ElementCache& c = *item.cache;
  const FrameState& state = c.state;
  // The clip goes first: making a mask changes the transform, and the next call then sets the one
  // this draw needs.
  ApplyClip(state.clip);
  ApplyTransform(state.transformed, state.transform);
  const Vertex* vertices = c.mesh.vertices.data();
  if (state.opacity < 1) {
    // The faded copy is reused while both the build and the opacity stay the same, so a steady
    // half-transparent element costs no copying.
    if (c.fadedBuild != c.builds || c.fadedOpacity != state.opacity) {
      c.faded = c.mesh.vertices;
      for (Vertex& v : c.faded) {
        const Colour faded = Fade(Colour{v.r, v.g, v.b, v.a}, state.opacity);
        v.r = faded.r;
        v.g = faded.g;
        v.b = faded.b;
        v.a = faded.a;
      }
      c.fadedBuild = c.builds;
      c.fadedOpacity = state.opacity;
      stats_.verticesFaded += c.faded.size();
    }
    vertices = c.faded.data();
  }
  const Rect& at = item.element->GetBox().border;
  // Text keeps its baselines on whole pixels wherever it moves to.
  const float y = item.element->IsText() ? std::round(at.y) : at.y;
  for (const Batch& b : c.mesh.batches) {
    TextureHandle texture = 0;
    if (b.texture.kind == TextureSlot::Kind::Image) {
      texture = c.images[static_cast<std::size_t>(b.texture.index)]->handle;
      // Skipped, because handle 0 is what untextured batches pass and the quad would come out as
      // plain colour.
      if (!texture) continue;
    } else if (b.texture.kind == TextureSlot::Kind::AtlasPage) {
      texture = atlas_.PageTexture(b.texture.index);
      if (!texture) continue;
    }
    // Indices count from the batch's first vertex, so the vertex pointer is moved along with the
    // index pointer.
    renderer_->RenderGeometry(vertices + b.firstVertex, b.vertexCount, c.mesh.indices.data() + b.firstIndex,
                              b.indexCount, texture, at.x, y);
    ++stats_.geometryCalls;
  }
}

// Drawn under childClip, so the bar stays inside the box its element clips to. Fading works on
// scratch_, which is refilled for each bar, and not on the cache's faded copy.
void Painter::DrawScrollbar(const Scrollbar& bar) {
  const FrameState& state = bar.cache->state;
  ApplyClip(state.childClip);
  ApplyTransform(state.transformed, state.transform);
  const Mesh& mesh = bar.cache->scrollbar;
  scratch_ = mesh.vertices;
  if (state.opacity < 1) {
    for (Vertex& v : scratch_) {
      const Colour faded = Fade(Colour{v.r, v.g, v.b, v.a}, state.opacity);
      v.r = faded.r;
      v.g = faded.g;
      v.b = faded.b;
      v.a = faded.a;
    }
  }
  const Rect& at = bar.element->GetBox().border;
  for (const Batch& b : mesh.batches) {
    renderer_->RenderGeometry(scratch_.data() + b.firstVertex, b.vertexCount,
                              mesh.indices.data() + b.firstIndex, b.indexCount, 0, at.x, at.y);
    ++stats_.geometryCalls;
  }
}

void Painter::Collect(Element& element, const ElementDocument& document) {
  ElementCache& cache = CacheOf(element);
  const FrameState& state = StateOf(element, document);
  // Descendants inherit the zero, so those in the paint order come through here and drop their own
  // images. A cache without images keeps its geometry for when it shows again.
  if (state.opacity <= 0) {
    // Faded out (a character render that is not the current one): its pictures need not
    // stay decoded. It builds again, loading them anew, on the first frame it shows.
    if (!cache.images.empty()) Forget(cache);
    return;
  }
  EnsureBuilt(element, cache, document);
  if (!state.visible) return;
  if (!cache.mesh.Empty()) {
    items_.push_back({&element, &cache});
    // The scrollbars of the scrolling elements around this one go after it.
    if (!scrollbars_.empty()) {
      // Moves the bars of all scrolling ancestors behind this item, so they end up over the last
      // content painted: a scroller listed as item 3 with descendants 4 and 7 has `after` go from
      // 3 to 4 to 7. The frame check matters because a slot from an earlier frame would index
      // another list.
      for (Element* up = element.GetParentNode(); up; up = up->GetParentNode()) {
        const auto* around = static_cast<const ElementCache*>(up->GetPaintCache());
        if (around && around->scrollbarFrame == frame_) {
          scrollbars_[static_cast<std::size_t>(around->scrollbarSlot)].after =
              static_cast<int>(items_.size()) - 1;
        }
      }
    }
  }
  if (!element.IsText() && BuildScrollbar(element, cache)) {
    cache.scrollbarFrame = frame_;
    cache.scrollbarSlot = static_cast<int>(scrollbars_.size());
    // This is the element's own item or, when its mesh is empty, the last one listed before it; -1
    // means before all items.
    scrollbars_.push_back({&element, &cache, static_cast<int>(items_.size()) - 1});
  }
}

// Assigning a fresh Mesh and shrinking the faded copy aim to give the memory back, which clear
// alone would not.
void Painter::Forget(ElementCache& cache) {
  cache.images.clear();
  cache.mesh = Mesh{};
  cache.faded.clear();
  cache.faded.shrink_to_fit();
  cache.built = false;
}

// Gather sets clip_ to -1 without telling the renderer, which holds because a pass ends here with
// scissor and mask switched off.
void Painter::Restore() {
  ApplyClip(-1);
  ApplyTransform(false, Affine{});
}

// Leans towards false: a cover that is missed costs some drawing, while one wrongly accepted would
// drop items that show.
bool Painter::CoversWindow(const Item& item, int width, int height) const {
  const ElementCache& c = *item.cache;
  const FrameState& state = c.state;
  if (width <= 0 || height <= 0 || state.opacity < 1 || state.transformed || item.element->IsText()) return false;
  if (state.clip >= 0) {
    const ClipNode& node = clips_[static_cast<std::size_t>(state.clip)];
    if (node.mask || node.left > 0 || node.top > 0 || node.right < width || node.bottom < height) return false;
  }
  // The background comes first: one untextured quad, opaque, its corners on two columns and
  // two rows (a plain rectangle), around the whole window.
  if (c.mesh.batches.empty()) return false;
  const Batch& b = c.mesh.batches.front();
  if (b.texture.kind != TextureSlot::Kind::None || b.vertexCount != 4 || b.indexCount != 6) return false;
  const Vertex* v = c.mesh.vertices.data() + b.firstVertex;
  const Rect& at = item.element->GetBox().border;
  float left = v[0].x, right = v[0].x, top = v[0].y, bottom = v[0].y;
  for (int i = 0; i < 4; ++i) {
    if (v[i].a != 255) return false;
    left = std::min(left, v[i].x);
    right = std::max(right, v[i].x);
    top = std::min(top, v[i].y);
    bottom = std::max(bottom, v[i].y);
  }
  for (int i = 0; i < 4; ++i) {
    // Exact comparison works here, since the four limits were picked from these same values.
    if ((v[i].x != left && v[i].x != right) || (v[i].y != top && v[i].y != bottom)) return false;
  }
  // In an 800 by 600 window a box at the origin must be at least 800 wide; 799.5 fails, as its
  // last column would blend.
  return left + at.x <= 0 && top + at.y <= 0 && right + at.x >= static_cast<float>(width) &&
         bottom + at.y >= static_cast<float>(height);
}

bool Painter::LeaveOutCovered(int width, int height) {
  std::size_t cover = items_.size();
  // Searched from the top down, so that the uppermost cover is found and the most is left out.
  for (std::size_t i = items_.size(); i-- > 0;) {
    if (CoversWindow(items_[i], width, height)) {
      cover = i;
      break;
    }
  }
  if (cover == items_.size()) return false;
  if (cover == 0) return true;
  // Unblended, the cover's pixels are its own whatever was under them.
  items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(cover));
  // With the cover at item 5, a bar after item 4 lies under it and goes, while bars after 5 and 7
  // are renumbered to 0 and 2.
  std::erase_if(scrollbars_, [&](const Scrollbar& bar) { return bar.after < static_cast<int>(cover); });
  for (Scrollbar& bar : scrollbars_) bar.after -= static_cast<int>(cover);
  return true;
}

void Painter::Gather(RenderInterface& renderer, FontProvider& fonts,
                     const std::vector<ElementDocument*>& documents, int width, int height) {
  Bind(renderer, fonts);
  ++frame_;
  ++stats_.frames;
  items_.clear();
  scrollbars_.clear();
  clips_.clear();
  // Indices from the last frame mean nothing in the emptied clips_.
  clip_ = -1;
  for (ElementDocument* document : documents) {
    if (!document->IsVisible()) continue;
    // Drawn between a change and the Update that lays it out, a document shows its last
    // layout, unless elements left the tree since: its paint order may still name them.
    ElementCache& own = CacheOf(*document);
    if (!document->NeedsLayout()) {
      // Noted while the layout is current, so a different count later tells of a removal since
      // then.
      own.removalsSeen = document->RemovalCount();
    } else if (document->RemovalCount() != own.removalsSeen) {
      continue;
    }
    for (Element* element : document->PaintOrder()) {
      if (element->GetBox().generated) Collect(*element, *document);
    }
  }
  covered_ = LeaveOutCovered(width, height);
  // Glyphs met while building are uploaded before anything draws with them.
  atlas_.Upload(renderer);
  // Sorted after collecting, because scrollbarSlot refers to the order in which bars were added.
  // DrawPart and Render step through the bars once and rely on this order; bars after the same
  // item keep the order they were collected in.
  std::stable_sort(scrollbars_.begin(), scrollbars_.end(),
                   [](const Scrollbar& a, const Scrollbar& b) { return a.after < b.after; });
}

// Edges are exclusive: a draw spanning 0 to 10 does not meet a region from 10 to 20. The bounds
// come from FindChanges, so a Collect must have gone before.
bool Painter::Meets(std::size_t draw, const PaintRegion& region) const {
  const PaintRegion& b = drawBounds_[draw];
  return b.left < region.right && region.left < b.right && b.top < region.bottom && region.top < b.bottom;
}

// Merges items and sorted bars in one pass. The region selects draws but does not cut them, so one
// that reaches past it is drawn there too. A null region takes the whole part.
void Painter::DrawPart(Part part, const PaintRegion* region) {
  // Scrollbars are numbered after the items, in the order they are drawn.
  const std::size_t bars = items_.size();
  const auto wanted = [&](std::size_t draw) {
    return drawParts_[draw] == part && (!region || Meets(draw, *region));
  };
  std::size_t bar = 0;
  for (; bar < scrollbars_.size() && scrollbars_[bar].after < 0; ++bar) {
    if (wanted(bars + bar)) DrawScrollbar(scrollbars_[bar]);
  }
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (wanted(i)) Draw(items_[i]);
    // The bar counter moves on for unwanted bars as well; otherwise it would stall and the later
    // ones would be lost.
    for (; bar < scrollbars_.size() && scrollbars_[bar].after == static_cast<int>(i); ++bar) {
      if (wanted(bars + bar)) DrawScrollbar(scrollbars_[bar]);
    }
  }
  Restore();
}

void Painter::DrawRegion(const PaintRegion& region, int layer) {
  DrawPart(layer == 0 ? kBelow : kAbove, &region);
}

void Painter::DrawMoving() {
  DrawPart(kMoving, nullptr);
}

// Draws without FindChanges, so the parts and bounds are not brought up to date; DrawRegion needs
// a new Collect after this.
void Painter::Render(RenderInterface& renderer, FontProvider& fonts,
                     const std::vector<ElementDocument*>& documents, int width, int height) {
  Gather(renderer, fonts, documents, width, height);
  std::size_t bar = 0;
  for (; bar < scrollbars_.size() && scrollbars_[bar].after < 0; ++bar) DrawScrollbar(scrollbars_[bar]);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    Draw(items_[i]);
    for (; bar < scrollbars_.size() && scrollbars_[bar].after == static_cast<int>(i); ++bar) {
      DrawScrollbar(scrollbars_[bar]);
    }
  }
  Restore();
  Finish();
}

const PaintChanges& Painter::Collect(RenderInterface& renderer, FontProvider& fonts,
                                     const std::vector<ElementDocument*>& documents, int width, int height,
                                     bool all) {
  Gather(renderer, fonts, documents, width, height);
  FindChanges(width, height);
  changes_.opaque = covered_;
  // FindChanges has run all the same, so the next frame has this one to compare with even when
  // everything is redrawn.
  if (all || width != viewWidth_ || height != viewHeight_) {
    changes_.below.assign(1, PaintRegion{0, 0, width, height});
    if (changes_.moving) changes_.above = changes_.below;
    changes_.window = changes_.below;
  }
  viewWidth_ = width;
  viewHeight_ = height;
  return changes_;
}

// Render calls this itself; after Collect it is left to the caller, once the drawing is done. A
// renderer must have been bound.
void Painter::Finish() {
  textures_.Sweep(*renderer_);
}

// The counters kept here are copied, and the texture and atlas figures are read from their owners
// at the time of the call.
PaintStats Painter::Stats() const {
  PaintStats s = stats_;
  s.textureLoads = static_cast<std::uint64_t>(textures_.Loads());
  s.atlasUploads = static_cast<std::uint64_t>(atlas_.TextureUploads());
  s.texturesHeld = textures_.Size();
  s.glyphsCached = atlas_.GlyphCount();
  s.atlasPages = atlas_.PageCount();
  return s;
}

}  // namespace qlm::rml::paint

namespace qlm::rml {

// An element whose list was dropped by Forget counts 0 as well, until it is built again.
std::size_t DisplayListVertices(const Element& element) {
  const auto* cache = dynamic_cast<const paint::ElementCache*>(element.GetPaintCache());
  return cache ? cache->mesh.vertices.size() : 0;
}

}  // namespace qlm::rml
