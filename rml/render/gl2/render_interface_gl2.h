// The document engine's renderer: fixed-function OpenGL with client-side vertex arrays, one
// source for the WGL and SDL2 contexts. Colours and textures are premultiplied, so blending is
// (ONE, ONE_MINUS_SRC_ALPHA); clip masks live in the stencil buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "rml/render/render_interface.h"

namespace qlm {

// glScissor's arguments for a region in window coordinates (y down) of a viewport this tall.
struct ScissorBox {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScissorBox&) const = default;
};
ScissorBox ScissorForRegion(int left, int top, int right, int bottom, int viewportHeight);

// Multiplies red, green and blue of each RGBA pixel by alpha / 255 in integer arithmetic.
void PremultiplyRgba(std::uint8_t* rgba, std::size_t pixels);

class RenderInterface_GL2 final : public rml::RenderInterface {
 public:
  RenderInterface_GL2();
  // Leaves GL objects alone (the context may be gone): ReleaseLayers first, while it is current.
  ~RenderInterface_GL2() override;

  void SetViewport(int width, int height);
  // Viewport, projection and the drawing state every frame starts from.
  void BeginFrame();
  // Transparent black, stencil 0.
  void Clear();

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
  // An intensity texture: one byte per texel here and in the driver, sampled as (c, c, c, c).
  bool GenerateCoverageTexture(rml::TextureHandle& texture, const std::uint8_t* coverage, int width,
                               int height) override;
  void ReleaseTexture(rml::TextureHandle texture) override;

  // Kept layers of the document: frame buffer objects of the viewport's size that the document
  // is drawn into, region by region where it changed, and composited over what the window
  // holds (the video). Layer 0 takes the document, or what lies below its moving run; layer 1
  // what lies above that run. BeginLayer makes the layer (or makes it again for a new size)
  // and draws into it; false when the driver has no frame buffer objects or cannot make one,
  // and then never again: the caller draws straight into the window. LayerLost tells that the
  // layer just begun lost its picture (it is new) and must be drawn whole.
  static constexpr int kLayers = 2;
  bool BeginLayer(int layer);
  bool LayerLost() const { return layerLost_; }
  // Confines every later draw and clear to the region (window coordinates, right and bottom
  // exclusive) and clears it; EndRegion lifts that.
  void BeginRegion(int left, int top, int right, int bottom);
  // The same confinement without the clear, for the window's own picture.
  void ConfineToRegion(int left, int top, int right, int bottom);
  void EndRegion();
  // How much of a rectangle at the window's origin the confinement leaves (all without one).
  std::uint64_t ConfinedArea(int width, int height) const;
  // Back to the window.
  void EndLayer();
  // The layer over the window's picture (premultiplied "over"), or in its place when nothing
  // was drawn there (the same pixels as over transparent black, without reading the window);
  // within the region the drawing is confined to, if any.
  void CompositeLayer(int layer, bool over);
  // Before the GL context goes.
  void ReleaseLayers();

  // The frame buffer entry points, looked up once per context.
  struct FramebufferCalls;

  // Pixels written since the renderer was made (clears, and the window area each draw
  // covers after transform and scissor): the GL work, whatever the driver.
  std::uint64_t PixelsFilled() const { return pixelsFilled_; }
  // Pixels written outside the renderer into the same frame (the video).
  void AddPixelsFilled(std::uint64_t pixels) { pixelsFilled_ += pixels; }

 private:
  void Draw(const rml::Vertex* vertices, const int* indices, int numIndices, rml::TextureHandle texture,
            float translateX, float translateY);
  bool MakeTexture(rml::TextureHandle& texture, int internalFormat, unsigned format, const std::uint8_t* texels,
                   int width, int height, bool mipmaps = false);
  // The scissor in force: the document's, within the layer's region when one is set.
  ScissorBox EffectiveClip() const;
  void ApplyScissor();
  bool MakeLayer(int layer);
  // (Re)makes the layers' stencil for the viewport's size, and attaches it to the bound layer
  // (true when that layer is complete).
  void MakeLayerStencil();
  bool AttachLayerStencil();

  std::unique_ptr<FramebufferCalls> fbo_;
  bool fboLooked_ = false;
  struct Layer {
    unsigned framebuffer = 0, texture = 0;
    int width = 0, height = 0;
  };
  // Deletes a layer's GL objects (the context must be current) and leaves it empty.
  void DeleteLayer(Layer& layer);
  Layer layers_[kLayers];
  // One stencil for all layers: masks never outlive the draw they clip.
  unsigned layerStencil_ = 0;
  int stencilWidth_ = 0, stencilHeight_ = 0;
  bool stencilAlone_ = true;  // until the driver refuses a stencil without a depth
  bool layerLost_ = false;
  bool regionOn_ = false;
  ScissorBox region_;  // window coordinates, y down

  int viewportWidth_ = 0, viewportHeight_ = 0;
  int stencilReference_ = 0;
  bool clipMaskEnabled_ = false;
  bool scissorOn_ = false;
  ScissorBox scissor_;  // window coordinates, y down
  bool transformed_ = false;
  rml::Matrix4 transform_;
  std::uint64_t pixelsFilled_ = 0;
};

// The window area the triangles cover (matrix: column-major 4x4, or null), as far as it lies
// in clip (window coordinates, y down; null: unbounded).
std::uint64_t FilledPixels(const rml::Vertex* vertices, const int* indices, int numIndices, const float* matrix,
                           float translateX, float translateY, const ScissorBox* clip);

}  // namespace qlm
