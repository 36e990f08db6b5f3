// Geometry in an element's own coordinates (origin at its border-box top left): batches of
// triangles, each with one texture, appended in drawing order. The shapes of boxes: plain and
// rounded fills, gradient fills, borders with per-side widths and colours, textured quads.
#pragma once

#include <cstdint>
#include <vector>

#include "rml/render/render_interface.h"
#include "rml/style/colour.h"

namespace qlm::rml::paint {

// Where a batch's texture comes from; resolved to a handle when the batch is drawn, so that
// an atlas page uploaded again keeps its geometry valid.
struct TextureSlot {
  enum class Kind : std::uint8_t { None, Image, AtlasPage } kind = Kind::None;
  int index = 0;  // image slot of the element's cache, or atlas page
  friend bool operator==(const TextureSlot&, const TextureSlot&) = default;
};

struct Batch {
  TextureSlot texture;
  int firstVertex = 0, vertexCount = 0;
  int firstIndex = 0, indexCount = 0;  // indices count from the batch's first vertex
};

struct Mesh {
  std::vector<Vertex> vertices;
  std::vector<int> indices;
  std::vector<Batch> batches;

  bool Empty() const { return batches.empty(); }
  void Clear() {
    vertices.clear();
    indices.clear();
    batches.clear();
  }
  // Starts a batch unless the last one has this texture already; returns the batch's first
  // vertex, which the indices added next count from. End closes the counts (and drops a batch
  // that got nothing).
  int Begin(TextureSlot texture);
  void End();
};

Vertex MakeVertex(float x, float y, Colour premultiplied, float u = 0, float v = 0);
Colour Premultiply(Colour c);
// Scales a premultiplied colour (all four channels) by an opacity in [0, 1].
Colour Fade(Colour premultiplied, float opacity);

struct Corner {
  float rx = 0, ry = 0;
};

// Radii of the corners in the order top-left, top-right, bottom-right, bottom-left.
struct Radii {
  Corner c[4];
  bool Any() const;
};

// Shrinks the radii evenly when adjacent ones overlap along a side of a w x h box.
Radii FitRadii(Radii r, float w, float h);
// The radii of the shape inside borders of the given widths (top, right, bottom, left).
Radii InnerRadii(const Radii& outer, float top, float right, float bottom, float left);

// A filled box, rounded when the radii say so. With two colours, a linear gradient from
// `from` to `to` across the width (horizontal) or the height.
enum class Shade : std::uint8_t { Flat, Horizontal, Vertical };
void AddFill(Mesh& mesh, float x, float y, float w, float h, const Radii& radii, Colour from, Colour to = {},
             Shade shade = Shade::Flat);

// The border ring of a w x h box: each side in its own colour, joined diagonally at square
// corners and split at the middle of rounded ones.
struct BorderSides {
  float width[4] = {0, 0, 0, 0};  // top, right, bottom, left
  Colour colour[4];               // premultiplied
};
void AddBorder(Mesh& mesh, float w, float h, const Radii& radii, const BorderSides& sides);

// A textured quad; (u0, v0) to (u1, v1) of the texture spread over the rectangle.
void AddQuad(Mesh& mesh, TextureSlot texture, float x, float y, float w, float h, Colour colour, float u0 = 0,
             float v0 = 0, float u1 = 1, float v1 = 1);

// The same rounded shape as AddFill with texture coordinates mapping the rectangle
// (ux, uy, uw, uh) of the box onto the whole texture.
void AddTexturedFill(Mesh& mesh, TextureSlot texture, float x, float y, float w, float h, const Radii& radii,
                     Colour colour, float ux, float uy, float uw, float uh);

}  // namespace qlm::rml::paint
