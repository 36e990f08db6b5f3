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
    hash.Add(v.x);
    hash.Add(v.y);
    const std::uint8_t rgba[4] = {v.r, v.g, v.b, v.a};
    hash.Bytes(rgba, 4);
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
constexpr std::size_t kMostRegions = 6;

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
  hash.Add(state.opacity);
  hash.Add(state.transformed);
  if (state.transformed) hash.Add(state.transform);
  hash.Add(ClipKey(state.clip));
  hash.Add(item.element->GetBox().border.x);
  hash.Add(item.element->GetBox().border.y);
  for (const Batch& b : c.mesh.batches) {
    // An image may get its texture later (or a new one) under the same geometry.
    if (b.texture.kind == TextureSlot::Kind::Image) hash.Add(c.images[static_cast<std::size_t>(b.texture.index)]->handle);
  }
  return hash.h;
}

std::uint64_t Painter::ScrollbarKey(const Scrollbar& bar) {
  const FrameState& state = bar.cache->state;
  Hasher hash;
  for (const Vertex& v : bar.cache->scrollbar.vertices) {
    hash.Add(v.x);
    hash.Add(v.y);
    const std::uint8_t rgba[4] = {v.r, v.g, v.b, v.a};
    hash.Bytes(rgba, 4);
  }
  hash.Add(state.opacity);
  hash.Add(state.transformed);
  if (state.transformed) hash.Add(state.transform);
  hash.Add(ClipKey(state.childClip));
  hash.Add(bar.element->GetBox().border.x);
  hash.Add(bar.element->GetBox().border.y);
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

void Painter::AddDamage(const PaintRegion& region) {
  if (region.Empty()) return;
  PaintRegion r = region;
  // Regions that touch become one while that costs little more area than the two apart.
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < damage_.size(); ++i) {
      const PaintRegion u = Union(damage_[i], r);
      if (Near(damage_[i], r) && u.Area() <= (damage_[i].Area() + r.Area()) * 5 / 4) {
        r = u;
        damage_.erase(damage_.begin() + static_cast<std::ptrdiff_t>(i));
        merged = true;
        break;
      }
    }
  }
  damage_.push_back(r);
}

void Painter::FindChanges(int width, int height) {
  damage_.clear();
  clipKeys_.assign(clips_.size(), 0);
  drawBounds_.clear();
  showing_.clear();
  showing_.reserve(items_.size() + scrollbars_.size());
  std::size_t latest = 0;  // the highest earlier order of the draws matched so far
  bool anyMatched = false;
  const auto note = [&](std::uintptr_t id, std::uint64_t key, const PaintRegion& bounds) {
    const std::size_t order = drawBounds_.size();
    drawBounds_.push_back(bounds);
    showing_[id] = Shown{key, bounds, order};
    const auto before = shown_.find(id);
    if (before == shown_.end()) {
      AddDamage(bounds);
      return;
    }
    const Shown was = before->second;
    shown_.erase(before);
    if (was.key != key || !(was.bounds == bounds)) {
      AddDamage(was.bounds);
      AddDamage(bounds);
    } else if (anyMatched && was.order < latest) {
      // Drawn before something it used to be drawn after: where they overlap, it changed.
      AddDamage(bounds);
    }
    if (!anyMatched || was.order > latest) latest = was.order;
    anyMatched = true;
  };
  for (const Item& item : items_) {
    const ElementCache& c = *item.cache;
    const Rect& at = item.element->GetBox().border;
    const float y = item.element->IsText() ? std::round(at.y) : at.y;
    HashMesh(*item.cache);
    const PaintRegion bounds = WindowBounds(c.meshLeft + at.x, c.meshTop + y, c.meshRight + at.x,
                                            c.meshBottom + y, c.state, c.state.clip, width, height);
    note(reinterpret_cast<std::uintptr_t>(item.cache), DrawKey(item), bounds);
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
    const PaintRegion bounds = WindowBounds(left + at.x, top + at.y, right + at.x, bottom + at.y,
                                            bar.cache->state, bar.cache->state.childClip, width, height);
    note(reinterpret_cast<std::uintptr_t>(bar.cache) | 1, ScrollbarKey(bar), bounds);
  }
  // What is no longer drawn leaves its place.
  for (const auto& [id, gone] : shown_) AddDamage(gone.bounds);
  shown_.swap(showing_);
  // Past a few regions, or most of the window, one pass over the union costs less.
  while (damage_.size() > kMostRegions) {
    std::size_t bestI = 0, bestJ = 1;
    long long bestGrowth = -1;
    for (std::size_t i = 0; i < damage_.size(); ++i) {
      for (std::size_t j = i + 1; j < damage_.size(); ++j) {
        const long long growth = Union(damage_[i], damage_[j]).Area() - damage_[i].Area() - damage_[j].Area();
        if (bestGrowth < 0 || growth < bestGrowth) {
          bestGrowth = growth;
          bestI = i;
          bestJ = j;
        }
      }
    }
    damage_[bestI] = Union(damage_[bestI], damage_[bestJ]);
    damage_.erase(damage_.begin() + static_cast<std::ptrdiff_t>(bestJ));
  }
  long long area = 0;
  for (const PaintRegion& r : damage_) area += r.Area();
  if (area * 10 > static_cast<long long>(width) * height * 6) damage_.assign(1, PaintRegion{0, 0, width, height});
}

}  // namespace qlm::rml::paint
