// Images named by documents, loaded once per source through the renderer and shared by every
// element that shows them; released once no element uses them any more.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

#include "rml/render/render_interface.h"

namespace qlm::rml::paint {

struct ImageTexture {
  std::string source;
  TextureHandle handle = 0;  // 0 when the image could not be loaded
  int width = 0, height = 0;
};

class TextureCache {
 public:
  // The shared texture of a source, loaded now when no one holds it.
  std::shared_ptr<ImageTexture> Acquire(const std::string& source, RenderInterface& renderer);
  // Releases the textures that only the cache still holds.
  void Sweep(RenderInterface& renderer);
  // Releases everything; holders keep an entry with no handle.
  void ReleaseAll(RenderInterface* renderer);
  std::size_t Size() const { return entries_.size(); }
  int Loads() const { return loads_; }

 private:
  std::unordered_map<std::string, std::shared_ptr<ImageTexture>> entries_;
  int loads_ = 0;
};

}  // namespace qlm::rml::paint
