/*
 * Keeps one reference-counted entry per source string, so the count alone decides when Sweep may
 * release a texture.
 */
#include "rml/paint/texture_cache.h"

namespace qlm::rml::paint {

std::shared_ptr<ImageTexture> TextureCache::Acquire(const std::string& source, RenderInterface& renderer) {
  // A new source inserts a null pointer here; the reference lets the assignment below fill the
  // map's own slot.
  std::shared_ptr<ImageTexture>& entry = entries_[source];
  if (entry) return entry;
  entry = std::make_shared<ImageTexture>();
  entry->source = source;
  ++loads_;
  TextureHandle handle = 0;
  int width = 0, height = 0;
  // A failed load is kept too (without a handle): it is not tried again while in use.
  if (renderer.LoadTexture(handle, width, height, source) && handle) {
    entry->handle = handle;
    entry->width = width;
    entry->height = height;
  }
  return entry;
}

void TextureCache::Sweep(RenderInterface& renderer) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    // The map itself accounts for one, so a count of 2 means one outside holder.
    if (it->second.use_count() > 1) {
      ++it;
      continue;
    }
    if (it->second->handle) renderer.ReleaseTexture(it->second->handle);
    it = entries_.erase(it);
  }
}

void TextureCache::ReleaseAll(RenderInterface* renderer) {
  for (auto& [source, entry] : entries_) {
    // Without a renderer, handles are only forgotten, with no release call.
    if (entry->handle && renderer) renderer->ReleaseTexture(entry->handle);
    entry->handle = 0;
  }
  entries_.clear();
}

}  // namespace qlm::rml::paint
