// A render interface for tests that writes every call as one line of text: draws as the
// bounding box of their vertices (translation included), their distinct colours and texture;
// scissor, clip mask and transform changes; texture loads, uploads and releases. It also
// notices misuse a real renderer would not survive: indices out of range and textures drawn
// after release.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "rml/render/render_interface.h"

namespace qlm::test {

class RecordingRenderer final : public rml::RenderInterface {
 public:
  std::vector<std::string> lines;
  // Sources that load, with their pixel sizes; any other source fails.
  std::map<std::string, std::pair<int, int>> images;
  std::set<rml::TextureHandle> live;
  // Pixels of generated textures, by handle.
  std::map<rml::TextureHandle, std::vector<std::uint8_t>> pixels;
  // The geometry of each draw since Clear, moved by its translation.
  struct Draw {
    rml::TextureHandle texture;
    std::vector<rml::Vertex> vertices;
    std::vector<int> indices;
  };
  std::vector<Draw> draws;
  std::size_t verticesSubmitted = 0;
  int misuse = 0;

  void Clear() {
    lines.clear();
    draws.clear();
  }
  std::string Text() const;
  // The lines that start with prefix.
  std::vector<std::string> Lines(const std::string& prefix) const;

  void RenderGeometry(const rml::Vertex* vertices, int numVertices, const int* indices, int numIndices,
                      rml::TextureHandle texture, float translateX, float translateY) override;
  void EnableScissorRegion(bool enable) override;
  void SetScissorRegion(int left, int top, int right, int bottom) override;
  void EnableClipMask(bool enable) override;
  void RenderToClipMask(rml::ClipMaskOperation operation, const rml::Vertex* vertices, int numVertices,
                        const int* indices, int numIndices, float translateX, float translateY) override;
  void SetTransform(const rml::Matrix4* transform) override;
  bool LoadTexture(rml::TextureHandle& texture, int& width, int& height, const std::string& source) override;
  bool GenerateTexture(rml::TextureHandle& texture, const std::uint8_t* rgba, int width, int height) override;
  void ReleaseTexture(rml::TextureHandle texture) override;

  // "x,y wxh" of the vertices moved by the translation, two decimals at most.
  static std::string Bounds(const rml::Vertex* vertices, int numVertices, float translateX, float translateY);
  static std::string Number(float value);

 private:
  void CheckIndices(int numVertices, const int* indices, int numIndices);
  rml::TextureHandle next_ = 1;
};

}  // namespace qlm::test
