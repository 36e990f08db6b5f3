/*
 * Appends filled boxes, textured quads and borders to a Mesh as indexed triangles. Begin opens a
 * batch, or carries on the last one when the texture is the same, and End brings its counts up to
 * date; the two must enclose the vertices and indices of a shape. Indices count from the batch's
 * first vertex, not from the start of the mesh. Outline supplies the points of rounded corners to
 * both fills and borders. Colours go into the vertices as given, so callers premultiply them
 * first.
 */
#include "rml/paint/mesh.h"

#include <algorithm>
#include <cmath>

namespace qlm::rml::paint {

namespace {

constexpr float kPi = 3.14159265358979f;

struct Point {
  float x, y;
};

// Needs t between 0 and 1, which Lerp ensures; outside that range the result could leave a byte
// and wrap.
std::uint8_t Mix(std::uint8_t a, std::uint8_t b, float t) {
  return static_cast<std::uint8_t>(std::lround(static_cast<float>(a) + (static_cast<float>(b) - a) * t));
}

Colour Lerp(Colour a, Colour b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return {Mix(a.r, b.r, t), Mix(a.g, b.g, t), Mix(a.b, b.b, t), Mix(a.a, b.a, t)};
}

// Arc steps for a corner: an even count, so that a side's half of the corner is whole; zero
// for a square corner. Enough that a segment stays near a few pixels long.
int Steps(const Corner& c) {
  const float r = std::max(c.rx, c.ry);
  if (!(c.rx > 0) || !(c.ry > 0)) return 0;
  // A radius of 10 gives 2 * 3 = 6 steps of about 2.6 pixels each. Radii above 28 stay at 16
  // steps.
  return std::clamp(2 * static_cast<int>(std::ceil(r / 4)), 2, 16);
}

// The start angle of each corner's quarter, going clockwise from the left side of the
// top-left corner (y grows downwards).
constexpr float kStart[4] = {kPi, 1.5f * kPi, 0, 0.5f * kPi};

// The outer and inner contours use the same step counts and angles, so point j of one always pairs
// with point j of the other. AddBorder joins them on that basis.
struct Outline {
  float w, h;
  Radii outer, inner;
  float top = 0, right = 0, bottom = 0, left = 0;  // border widths, for the inner contour
  int steps[4];

  Outline(float width, float height, const Radii& radii)
      : w(width), h(height), outer(FitRadii(radii, width, height)) {
    // Steps come from the fitted outer radii. AddBorder replaces the inner radii later without
    // touching the counts.
    inner = outer;
    for (int i = 0; i < 4; ++i) steps[i] = Steps(outer.c[i]);
  }

  float Angle(int corner, int j) const {
    return steps[corner] == 0 ? kStart[corner]
                              : kStart[corner] + 0.5f * kPi * static_cast<float>(j) / steps[corner];
  }

  // A square inner corner has zero radii, so its samples all land on one point, such as (4, 4) at
  // the top left of a 4 pixel border. The pairing with a rounded outer corner still holds.
  Point Sample(int corner, int j, bool innerContour) const {
    const Corner& c = innerContour ? inner.c[corner] : outer.c[corner];
    const float l = innerContour ? left : 0, r = innerContour ? right : 0;
    const float t = innerContour ? top : 0, b = innerContour ? bottom : 0;
    Point centre{};
    switch (corner) {
      case 0:
        centre = {l + c.rx, t + c.ry};
        break;
      case 1:
        centre = {w - r - c.rx, t + c.ry};
        break;
      case 2:
        centre = {w - r - c.rx, h - b - c.ry};
        break;
      default:
        centre = {l + c.rx, h - b - c.ry};
        break;
    }
    const float a = Angle(corner, j);
    return {centre.x + c.rx * std::cos(a), centre.y + c.ry * std::sin(a)};
  }

  void Perimeter(std::vector<Point>& out) const {
    for (int corner = 0; corner < 4; ++corner) {
      // A square corner has zero steps and still gives its one point. One corner of 6 steps and
      // three square ones make 7 + 3 = 10 points.
      for (int j = 0; j <= steps[corner]; ++j) out.push_back(Sample(corner, j, false));
    }
  }
};

}  // namespace

// Only the last batch is considered, so shapes keep their order: textures A, B, A make three
// batches.
int Mesh::Begin(TextureSlot texture) {
  if (batches.empty() || !(batches.back().texture == texture)) {
    Batch b;
    b.texture = texture;
    b.firstVertex = static_cast<int>(vertices.size());
    b.firstIndex = static_cast<int>(indices.size());
    batches.push_back(b);
  }
  return batches.back().firstVertex;
}

void Mesh::End() {
  Batch& b = batches.back();
  // Counted from the batch's start and not added up, which suits a new batch and a continued one
  // alike.
  b.vertexCount = static_cast<int>(vertices.size()) - b.firstVertex;
  b.indexCount = static_cast<int>(indices.size()) - b.firstIndex;
  if (b.vertexCount == 0) batches.pop_back();
}

Vertex MakeVertex(float x, float y, Colour c, float u, float v) {
  Vertex out;
  out.x = x;
  out.y = y;
  out.r = c.r;
  out.g = c.g;
  out.b = c.b;
  out.a = c.a;
  out.u = u;
  out.v = v;
  return out;
}

Colour Premultiply(Colour c) {
  auto scale = [&](std::uint8_t channel) {
    // Adding 127 rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100.
    return static_cast<std::uint8_t>((static_cast<unsigned>(channel) * c.a + 127) / 255);
  };
  return {scale(c.r), scale(c.g), scale(c.b), c.a};
}

Colour Fade(Colour c, float opacity) {
  if (opacity >= 1) return c;
  const float o = std::max(0.0f, opacity);
  auto scale = [&](std::uint8_t channel) { return static_cast<std::uint8_t>(std::lround(channel * o)); };
  // Alpha is scaled with the other channels because the colour is already premultiplied.
  return {scale(c.r), scale(c.g), scale(c.b), scale(c.a)};
}

bool Radii::Any() const {
  for (const Corner& k : c) {
    if (k.rx > 0 && k.ry > 0) return true;
  }
  return false;
}

Radii FitRadii(Radii r, float w, float h) {
  // One factor for all corners keeps their proportions. Radii of 80 and 40 along a side of 100
  // give 100 / 120, so they shrink to about 66.7 and 33.3 and just meet. The factor starts at 1,
  // so radii never grow.
  float f = 1;
  auto limit = [&](float a, float b, float side) {
    if (a + b > side && a + b > 0) f = std::min(f, std::max(0.0f, side) / (a + b));
  };
  limit(r.c[0].rx, r.c[1].rx, w);
  limit(r.c[1].ry, r.c[2].ry, h);
  limit(r.c[2].rx, r.c[3].rx, w);
  limit(r.c[3].ry, r.c[0].ry, h);
  for (Corner& c : r.c) {
    c.rx = std::max(0.0f, c.rx * f);
    c.ry = std::max(0.0f, c.ry * f);
  }
  return r;
}

Radii InnerRadii(const Radii& o, float top, float right, float bottom, float left) {
  Radii r;
  const float horizontal[4] = {left, right, right, left}, vertical[4] = {top, top, bottom, bottom};
  for (int i = 0; i < 4; ++i) {
    // The inner curve keeps the outer one's centre: radius 10 behind a border of 4 leaves 6, and a
    // border of 10 or more leaves a square corner.
    r.c[i].rx = std::max(0.0f, o.c[i].rx - horizontal[i]);
    r.c[i].ry = std::max(0.0f, o.c[i].ry - vertical[i]);
    // A corner rounded on one axis only is square.
    if (r.c[i].rx <= 0 || r.c[i].ry <= 0) r.c[i] = {};
  }
  return r;
}

namespace {

// Fills the box as a quad, or as a fan around its centre when rounded; colourAt gives each
// vertex its colour and texture coordinates.
template <typename Paint>
void AddShape(Mesh& mesh, TextureSlot texture, float x, float y, float w, float h, const Radii& radii,
              Paint paint) {
  if (!(w > 0) || !(h > 0)) return;
  const int base = mesh.Begin(texture);
  const Radii fitted = FitRadii(radii, w, h);
  if (!fitted.Any()) {
    // The batch may already hold vertices of earlier shapes, so indices start from this shape's
    // offset within it.
    const int first = static_cast<int>(mesh.vertices.size()) - base;
    for (const Point p : {Point{x, y}, Point{x + w, y}, Point{x + w, y + h}, Point{x, y + h}}) {
      mesh.vertices.push_back(paint(p.x, p.y));
    }
    for (int i : {0, 1, 2, 0, 2, 3}) mesh.indices.push_back(first + i);
    mesh.End();
    return;
  }
  Outline outline(w, h, fitted);
  std::vector<Point> ring;
  outline.Perimeter(ring);
  const int centre = static_cast<int>(mesh.vertices.size()) - base;
  mesh.vertices.push_back(paint(x + w / 2, y + h / 2));
  for (const Point& p : ring) mesh.vertices.push_back(paint(x + p.x, y + p.y));
  const int n = static_cast<int>(ring.size());
  for (int i = 0; i < n; ++i) {
    mesh.indices.push_back(centre);
    mesh.indices.push_back(centre + 1 + i);
    // The modulo joins the last point back to the first; without it the fan would lack one wedge.
    // A fan from the centre covers the shape because a rounded box is convex.
    mesh.indices.push_back(centre + 1 + (i + 1) % n);
  }
  mesh.End();
}

}  // namespace

void AddFill(Mesh& mesh, float x, float y, float w, float h, const Radii& radii, Colour from, Colour to,
             Shade shade) {
  if (shade == Shade::Flat && from.a == 0) return;
  // A gradient is skipped only when both ends are transparent, as one visible end still shows.
  if (shade != Shade::Flat && from.a == 0 && to.a == 0) return;
  AddShape(mesh, {}, x, y, w, h, radii, [&](float px, float py) {
    Colour c = from;
    // Colour is worked out per vertex and blended across the triangles when drawn. AddShape has
    // already rejected a zero width or height, so the division holds.
    if (shade == Shade::Horizontal) c = Lerp(from, to, (px - x) / w);
    if (shade == Shade::Vertical) c = Lerp(from, to, (py - y) / h);
    return MakeVertex(px, py, c);
  });
}

void AddTexturedFill(Mesh& mesh, TextureSlot texture, float x, float y, float w, float h, const Radii& radii,
                     Colour colour, float ux, float uy, float uw, float uh) {
  if (colour.a == 0 || !(uw > 0) || !(uh > 0)) return;
  // Texture coordinates are the vertex's place within the picture's rectangle, which may be larger
  // than the box: with ux = -50 and uw = 200, a vertex at 0 gets u = 0.25.
  AddShape(mesh, texture, x, y, w, h, radii,
           [&](float px, float py) { return MakeVertex(px, py, colour, (px - ux) / uw, (py - uy) / uh); });
}

void AddQuad(Mesh& mesh, TextureSlot texture, float x, float y, float w, float h, Colour colour, float u0,
             float v0, float u1, float v1) {
  if (!(w > 0) || !(h > 0) || colour.a == 0) return;
  const int base = mesh.Begin(texture);
  const int first = static_cast<int>(mesh.vertices.size()) - base;
  mesh.vertices.push_back(MakeVertex(x, y, colour, u0, v0));
  mesh.vertices.push_back(MakeVertex(x + w, y, colour, u1, v0));
  mesh.vertices.push_back(MakeVertex(x + w, y + h, colour, u1, v1));
  mesh.vertices.push_back(MakeVertex(x, y + h, colour, u0, v1));
  for (int i : {0, 1, 2, 0, 2, 3}) mesh.indices.push_back(first + i);
  mesh.End();
}

void AddBorder(Mesh& mesh, float w, float h, const Radii& radii, const BorderSides& sides) {
  if (!(w > 0) || !(h > 0)) return;
  Outline outline(w, h, radii);
  outline.top = sides.width[0];
  outline.right = sides.width[1];
  outline.bottom = sides.width[2];
  outline.left = sides.width[3];
  // Taken from the outer radii after fitting, so both contours agree on the shrunken corners.
  outline.inner = InnerRadii(outline.outer, outline.top, outline.right, outline.bottom, outline.left);
  for (int side = 0; side < 4; ++side) {
    if (!(sides.width[side] > 0) || sides.colour[side].a == 0) continue;
    // Corners run clockwise from the top left, so the top side joins 0 to 1 and the left side
    // wraps from 3 to 0.
    const int from = side, to = (side + 1) % 4;  // the corners at the side's two ends
    const int base = mesh.Begin({});
    const int first = static_cast<int>(mesh.vertices.size()) - base;
    int pairs = 0;
    auto add = [&](int corner, int j) {
      const Point o = outline.Sample(corner, j, false), i = outline.Sample(corner, j, true);
      mesh.vertices.push_back(MakeVertex(o.x, o.y, sides.colour[side]));
      mesh.vertices.push_back(MakeVertex(i.x, i.y, sides.colour[side]));
      ++pairs;
    };
    // Each side takes the nearer half of the corners at its ends, so neighbouring colours meet
    // mid-corner; the even step count makes both halves stop at the same point. Two corners of 6
    // steps give 4 + 4 = 8 pairs and 7 quads, two square ones 2 pairs and 1 quad.
    for (int j = outline.steps[from] / 2; j <= outline.steps[from]; ++j) add(from, j);
    for (int j = 0; j <= outline.steps[to] / 2; ++j) add(to, j);
    for (int p = 0; p + 1 < pairs; ++p) {
      // Vertices alternate outer and inner, so a pair and the next one make a quad: the first is
      // triangles 0, 1, 2 and 2, 1, 3.
      const int o0 = first + 2 * p, i0 = o0 + 1, o1 = o0 + 2, i1 = o0 + 3;
      for (int k : {o0, i0, o1, o1, i0, i1}) mesh.indices.push_back(k);
    }
    mesh.End();
  }
}

}  // namespace qlm::rml::paint
