// Which window regions a frame changes: every draw of the frame is keyed by what decides its
// pixels (the geometry, the textures, the opacity, the transform, the clip, the position) and
// bounded in the window; a draw that is new, gone, changed, or drawn in another order than
// against its neighbours marks its old and new bounds.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "rml/paint/painter.h"

namespace qlm::rml::paint {

namespace {

// FNV-1a over bytes, with values folded in whole.
struct Hasher {
  std::uint64_t h = 1469598103934665603ull;
  void Bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  template <typename T>
  void Add(const T& value) {
    Bytes(&value, sizeof value);
  }
  void Add(const Affine& t) {
    const float v[6] = {t.a, t.b, t.c, t.d, t.e, t.f};
    Bytes(v, sizeof v);
  }
  // What a draw's frame state and its element's place add to its key.
  void AddStateAndPlace(const FrameState& state, std::uint64_t clipKey, const Element& element) {
    Add(state.opacity);
    Add(state.transformed);
    if (state.transformed) Add(state.transform);
    Add(clipKey);
    Add(element.GetBox().border.x);
    Add(element.GetBox().border.y);
  }
  // Field by field: the struct's padding is not part of the picture.
  void AddPlaceAndColour(const Vertex& v) {
    Add(v.x);
    Add(v.y);
    const std::uint8_t rgba[4] = {v.r, v.g, v.b, v.a};
    Bytes(rgba, 4);
  }
};

void HashMesh(ElementCache& cache) {
  if (cache.hashedBuild == cache.builds) return;
  cache.hashedBuild = cache.builds;
  const Mesh& mesh = cache.mesh;
  Hasher hash;
  // Vertex by vertex: the struct's padding is not part of the picture.
  float left = 0, top = 0, right = 0, bottom = 0;
  for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
    const Vertex& v = mesh.vertices[i];
    hash.AddPlaceAndColour(v);
    hash.Add(v.u);
    hash.Add(v.v);
    left = i ? std::min(left, v.x) : v.x;
    right = i ? std::max(right, v.x) : v.x;
    top = i ? std::min(top, v.y) : v.y;
    bottom = i ? std::max(bottom, v.y) : v.y;
  }
  hash.Bytes(mesh.indices.data(), mesh.indices.size() * sizeof(int));
  for (const Batch& b : mesh.batches) {
    hash.Add(b.texture.kind);
    hash.Add(b.texture.index);
    hash.Add(b.firstVertex);
    hash.Add(b.vertexCount);
    hash.Add(b.firstIndex);
    hash.Add(b.indexCount);
  }
  cache.meshHash = hash.h;
  cache.meshLeft = left;
  cache.meshTop = top;
  cache.meshRight = right;
  cache.meshBottom = bottom;
}

// Whether two regions overlap or touch.
bool Near(const PaintRegion& a, const PaintRegion& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

PaintRegion Union(const PaintRegion& a, const PaintRegion& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

// Each region is drawn in a pass of its own; a handful covers the animations of a page.
constexpr std::size_t kMostRegions = 16;

}  // namespace

std::uint64_t Painter::ClipKey(int clip) {
  if (clip < 0) return 0;
  std::uint64_t& key = clipKeys_[static_cast<std::size_t>(clip)];
  if (key) return key;
  const ClipNode& node = clips_[static_cast<std::size_t>(clip)];
  Hasher hash;
  hash.Add(ClipKey(node.parent));
  hash.Add(node.mask);
  hash.Add(node.left);
  hash.Add(node.top);
  hash.Add(node.right);
  hash.Add(node.bottom);
  if (node.mask) {
    // The mask is the owner's padding shape at its place, under its transform.
    hash.Add(node.transformed);
    hash.Add(node.transform);
    hash.Add(node.owner->GetBox().border);
    for (const Vertex& v : node.cache->clipMesh.vertices) {
      hash.Add(v.x);
      hash.Add(v.y);
    }
  }
  key = hash.h | 1;  // never 0, which stands for "not yet made"
  return key;
}

std::uint64_t Painter::DrawKey(const Item& item) {
  ElementCache& c = *item.cache;
  HashMesh(c);
  const FrameState& state = c.state;
  Hasher hash;
  hash.Add(c.meshHash);
  hash.AddStateAndPlace(state, ClipKey(state.clip), *item.element);
  for (const Batch& b : c.mesh.batches) {
    // An image may get its texture later (or a new one) under the same geometry.
    if (b.texture.kind == TextureSlot::Kind::Image) hash.Add(c.images[static_cast<std::size_t>(b.texture.index)]->handle);
  }
  return hash.h;
}

std::uint64_t Painter::ScrollbarKey(const Scrollbar& bar) {
  const FrameState& state = bar.cache->state;
  Hasher hash;
  for (const Vertex& v : bar.cache->scrollbar.vertices) hash.AddPlaceAndColour(v);
  hash.AddStateAndPlace(state, ClipKey(state.childClip), *bar.element);
  return hash.h;
}

PaintRegion Painter::WindowBounds(float left, float top, float right, float bottom, const FrameState& state,
                                  int clip, int width, int height) const {
  if (state.transformed) {
    float xs[4] = {left, right, right, left}, ys[4] = {top, top, bottom, bottom};
    for (int k = 0; k < 4; ++k) state.transform.Apply(xs[k], ys[k]);
    left = *std::min_element(xs, xs + 4);
    right = *std::max_element(xs, xs + 4);
    top = *std::min_element(ys, ys + 4);
    bottom = *std::max_element(ys, ys + 4);
  }
  // A pixel more on each side for what rasterising and filtering round outwards.
  PaintRegion r{static_cast<int>(std::floor(left)) - 1, static_cast<int>(std::floor(top)) - 1,
                static_cast<int>(std::ceil(right)) + 1, static_cast<int>(std::ceil(bottom)) + 1};
  // A scissor clip is in window coordinates (nothing above it is transformed); a masked one
  // may not be, and its content stays within the draw's own bounds anyway.
  if (clip >= 0 && !clips_[static_cast<std::size_t>(clip)].mask) {
    const ClipNode& node = clips_[static_cast<std::size_t>(clip)];
    r = {std::max(r.left, node.left), std::max(r.top, node.top), std::min(r.right, node.right),
         std::min(r.bottom, node.bottom)};
  }
  r = {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width), std::min(r.bottom, height)};
  if (r.Empty()) return {};
  return r;
}

}  // namespace qlm::rml::paint

namespace qlm::rml {

using paint::Near;
using paint::Union;
using paint::kMostRegions;

void MergeRegion(std::vector<PaintRegion>& regions, PaintRegion r) {
  if (r.Empty()) return;
  // Regions that touch become one while that costs little more area than the two apart.
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < regions.size(); ++i) {
      const PaintRegion u = Union(regions[i], r);
      if (Near(regions[i], r) && u.Area() <= (regions[i].Area() + r.Area()) * 5 / 4) {
        r = u;
        regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(i));
        merged = true;
        break;
      }
    }
  }
  regions.push_back(r);
}

void SettleRegions(std::vector<PaintRegion>& regions, int width, int height) {
  // Past a few regions, or most of the window, one pass over the union costs less.
  while (regions.size() > kMostRegions) {
    std::size_t bestI = 0, bestJ = 1;
    long long bestGrowth = -1;
    for (std::size_t i = 0; i < regions.size(); ++i) {
      for (std::size_t j = i + 1; j < regions.size(); ++j) {
        const long long growth = Union(regions[i], regions[j]).Area() - regions[i].Area() - regions[j].Area();
        if (bestGrowth < 0 || growth < bestGrowth) {
          bestGrowth = growth;
          bestI = i;
          bestJ = j;
        }
      }
    }
    regions[bestI] = Union(regions[bestI], regions[bestJ]);
    regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(bestJ));
  }
  long long area = 0;
  for (const PaintRegion& r : regions) area += r.Area();
  if (area * 10 > static_cast<long long>(width) * height * 6) regions.assign(1, PaintRegion{0, 0, width, height});
}

}  // namespace qlm::rml

namespace qlm::rml::paint {

void Painter::AddDamage(Part part, const PaintRegion& region) {
  if (part == kBelow) MergeRegion(changes_.below, region);
  if (part == kAbove) MergeRegion(changes_.above, region);
  // The moving run is drawn whole every frame: nothing of it is kept.
}

void Painter::FindChanges(int width, int height) {
  const bool movingBefore = changes_.moving;
  changes_.below.clear();
  changes_.above.clear();
  clipKeys_.assign(clips_.size(), 0);
  const std::size_t count = items_.size() + scrollbars_.size();
  drawBounds_.clear();
  drawBounds_.reserve(count);
  std::vector<std::uintptr_t> ids;
  std::vector<std::uint64_t> keys;
  ids.reserve(count);
  keys.reserve(count);
  for (const Item& item : items_) {
    const ElementCache& c = *item.cache;
    const Rect& at = item.element->GetBox().border;
    const float y = item.element->IsText() ? std::round(at.y) : at.y;
    HashMesh(*item.cache);
    drawBounds_.push_back(WindowBounds(c.meshLeft + at.x, c.meshTop + y, c.meshRight + at.x, c.meshBottom + y,
                                       c.state, c.state.clip, width, height));
    ids.push_back(reinterpret_cast<std::uintptr_t>(item.cache));
    keys.push_back(DrawKey(item));
  }
  for (const Scrollbar& bar : scrollbars_) {
    const Rect& at = bar.element->GetBox().border;
    float left = 0, top = 0, right = 0, bottom = 0;
    const auto& vertices = bar.cache->scrollbar.vertices;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
      left = i ? std::min(left, vertices[i].x) : vertices[i].x;
      right = i ? std::max(right, vertices[i].x) : vertices[i].x;
      top = i ? std::min(top, vertices[i].y) : vertices[i].y;
      bottom = i ? std::max(bottom, vertices[i].y) : vertices[i].y;
    }
    drawBounds_.push_back(WindowBounds(left + at.x, top + at.y, right + at.x, bottom + at.y, bar.cache->state,
                                       bar.cache->state.childClip, width, height));
    ids.push_back(reinterpret_cast<std::uintptr_t>(bar.cache) | 1);  // apart from its element's own draw
    keys.push_back(ScrollbarKey(bar));
  }
  // How long each draw has been changing, and from it the moving run: the span of the paint
  // order from the first to the last large draw that changed in this frame and the one before.
  std::vector<int> streaks(count, 0);
  const long long large = static_cast<long long>(width) * height / 20;
  std::size_t first = count, last = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto before = shown_.find(ids[i]);
    if (before == shown_.end()) continue;
    const bool changed = before->second.key != keys[i] || !(before->second.bounds == drawBounds_[i]);
    streaks[i] = changed ? before->second.streak + 1 : 0;
    if (i < items_.size() && streaks[i] >= 2 && drawBounds_[i].Area() >= large) {
      first = std::min(first, i);
      last = std::max(last, i);
    }
  }
  changes_.moving = first < count;
  if (changes_.moving) {
    // A run that spans most of the document (a full-window fade far from the character) would
    // draw more every frame than redrawing the changed regions does.
    long long runArea = 0;
    for (std::size_t i = first; i <= last; ++i) runArea += drawBounds_[i].Area();
    changes_.moving = runArea <= static_cast<long long>(width) * height * 3 / 2;
  }
  const auto partOfItem = [&](long long i) {
    if (!changes_.moving || i < static_cast<long long>(first)) return kBelow;
    return i <= static_cast<long long>(last) ? kMoving : kAbove;
  };
  drawParts_.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    // A scrollbar goes with the item it is drawn after.
    drawParts_[i] = i < items_.size() ? partOfItem(static_cast<long long>(i))
                                      : partOfItem(scrollbars_[i - items_.size()].after);
  }
  // Scrollbars are drawn among the items, each right after the item it follows (-1: first).
  const auto orderOf = [&](std::size_t i) -> std::size_t {
    if (i < items_.size()) return 2 * i + 2;
    return static_cast<std::size_t>(2 * static_cast<long long>(scrollbars_[i - items_.size()].after) + 3);
  };
  showing_.clear();
  showing_.reserve(count);
  std::size_t latest = 0;  // the highest earlier order of the draws matched so far
  bool anyMatched = false;
  std::vector<std::size_t> byOrder(count);
  for (std::size_t i = 0; i < count; ++i) byOrder[i] = i;
  std::stable_sort(byOrder.begin(), byOrder.end(), [&](std::size_t a, std::size_t b) { return orderOf(a) < orderOf(b); });
  for (std::size_t i : byOrder) {
    const PaintRegion& bounds = drawBounds_[i];
    const Part part = drawParts_[i];
    const std::size_t order = orderOf(i);
    showing_[ids[i]] = Shown{keys[i], bounds, order, streaks[i], part};
    const auto before = shown_.find(ids[i]);
    if (before == shown_.end()) {
      AddDamage(part, bounds);
      continue;
    }
    const Shown was = before->second;
    shown_.erase(before);
    if (was.key != keys[i] || !(was.bounds == bounds) || was.part != part) {
      AddDamage(was.part, was.bounds);
      AddDamage(part, bounds);
    } else if (anyMatched && was.order < latest) {
      // Drawn before something it used to be drawn after: where they overlap, it changed.
      AddDamage(part, bounds);
    }
    if (!anyMatched || was.order > latest) latest = was.order;
    anyMatched = true;
  }
  // What is no longer drawn leaves its place.
  for (const auto& [id, gone] : shown_) AddDamage(gone.part, gone.bounds);
  shown_.swap(showing_);
  // The layer above was not kept up while there was no moving run.
  if (changes_.moving && !movingBefore) changes_.above.assign(1, PaintRegion{0, 0, width, height});
  SettleRegions(changes_.below, width, height);
  SettleRegions(changes_.above, width, height);
  // The window changes where a layer does, and wherever the moving run is or was.
  std::vector<PaintRegion> moved;
  for (std::size_t i = 0; i < count; ++i) {
    if (drawParts_[i] == kMoving) MergeRegion(moved, drawBounds_[i]);
  }
  changes_.window.clear();
  for (const auto* list : {&changes_.below, &changes_.above, &moved, &movedBefore_}) {
    for (const PaintRegion& r : *list) MergeRegion(changes_.window, r);
  }
  SettleRegions(changes_.window, width, height);
  movedBefore_.swap(moved);
}

}  // namespace qlm::rml::paint
