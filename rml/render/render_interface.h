// What the engine asks of a renderer. Geometry is submitted immediately, already in window
// pixels; colours and textures are premultiplied by alpha. The launcher's GL2 renderer and
// the tests' recording renderer implement it.
#pragma once

#include <cstdint>
#include <string>

namespace qlm::rml {

struct Vertex {
  float x = 0, y = 0;
  std::uint8_t r = 0, g = 0, b = 0, a = 0;  // premultiplied
  float u = 0, v = 0;
};

// 0 means "no texture".
using TextureHandle = std::uintptr_t;

enum class ClipMaskOperation {
  Set,         // the mask becomes the geometry
  SetInverse,  // the mask becomes everything but the geometry
  Intersect,   // the mask keeps only where it and the geometry overlap
};

// Column-major 4x4, the layout OpenGL loads directly.
struct Matrix4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

class RenderInterface {
 public:
  virtual ~RenderInterface() = default;

  virtual void RenderGeometry(const Vertex* vertices, int numVertices, const int* indices, int numIndices,
                              TextureHandle texture, float translateX, float translateY) = 0;

  virtual void EnableScissorRegion(bool enable) = 0;
  // Window coordinates, right and bottom exclusive.
  virtual void SetScissorRegion(int left, int top, int right, int bottom) = 0;

  virtual void EnableClipMask(bool enable) = 0;
  virtual void RenderToClipMask(ClipMaskOperation operation, const Vertex* vertices, int numVertices,
                                const int* indices, int numIndices, float translateX, float translateY) = 0;

  // Null means identity.
  virtual void SetTransform(const Matrix4* transform) = 0;

  // Reads and decodes an image named by the document; false when it cannot.
  virtual bool LoadTexture(TextureHandle& texture, int& width, int& height, const std::string& source) = 0;
  // rgba holds width * height premultiplied pixels.
  virtual bool GenerateTexture(TextureHandle& texture, const std::uint8_t* rgba, int width, int height) = 0;
  // coverage holds width * height values c, each standing for the premultiplied white texel
  // (c, c, c, c): glyphs, which a vertex colour tints. The default spreads them out for
  // GenerateTexture; a renderer may store one byte per texel instead of four.
  virtual bool GenerateCoverageTexture(TextureHandle& texture, const std::uint8_t* coverage, int width,
                                       int height);
  virtual void ReleaseTexture(TextureHandle texture) = 0;
};

}  // namespace qlm::rml
