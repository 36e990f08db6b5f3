/*
 * Records rendering calls as lines of text instead of drawing, so that tests can compare them.
 * Draw calls also keep their geometry in draws, and generated textures keep their bytes in pixels.
 * Both ways of making a texture take handles from next_ and enter them in live, which later draws
 * and releases are checked against. Broken rules do not stop the recording; they only raise
 * misuse.
 */
#include "unit/support/recording_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qlm::test {

// Gives at most two decimals without trailing zeros, so expected texts stay short: 1.504 becomes
// "1.5" and 100 becomes "100". The fixed ".00" form always contains a point, so the zeros of "100"
// itself are not stripped.
std::string RecordingRenderer::Number(float value) {
  float rounded = std::round(value * 100) / 100;
  if (rounded == 0) rounded = 0;  // no "-0"
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(rounded));
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// Writes the position and size of the box around the vertices. The translation moves the corner
// but not the size: (10,20) and (30,50) moved by (5,0) give "15,20 20x30".
std::string RecordingRenderer::Bounds(const rml::Vertex* v, int n, float tx, float ty) {
  if (n <= 0) return "empty";
  float x0 = v[0].x, y0 = v[0].y, x1 = v[0].x, y1 = v[0].y;
  for (int i = 1; i < n; ++i) {
    x0 = std::min(x0, v[i].x);
    y0 = std::min(y0, v[i].y);
    x1 = std::max(x1, v[i].x);
    y1 = std::max(y1, v[i].y);
  }
  return Number(x0 + tx) + "," + Number(y0 + ty) + " " + Number(x1 - x0) + "x" + Number(y1 - y0);
}

std::string RecordingRenderer::Text() const {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

std::vector<std::string> RecordingRenderer::Lines(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  }
  return out;
}

// Indices must come in threes, one triangle each, and lie within the vertices. Each index out of
// range counts separately.
void RecordingRenderer::CheckIndices(int numVertices, const int* indices, int numIndices) {
  if (numIndices % 3 != 0) ++misuse;
  for (int i = 0; i < numIndices; ++i) {
    if (indices[i] < 0 || indices[i] >= numVertices) ++misuse;
  }
}

void RecordingRenderer::RenderGeometry(const rml::Vertex* vertices, int numVertices, const int* indices,
                                       int numIndices, rml::TextureHandle texture, float translateX,
                                       float translateY) {
  CheckIndices(numVertices, indices, numIndices);
  // Handle 0 means an untextured draw; any other must have been made here and not yet released.
  if (texture && !live.count(texture)) ++misuse;
  verticesSubmitted += static_cast<std::size_t>(numVertices);
  Draw& draw = draws.emplace_back();
  draw.texture = texture;
  // The stored copy has the translation applied. The line of text below is built from the caller's
  // untouched vertices with the translation passed to Bounds, so it is not added twice.
  draw.vertices.assign(vertices, vertices + numVertices);
  for (rml::Vertex& v : draw.vertices) {
    v.x += translateX;
    v.y += translateY;
  }
  draw.indices.assign(indices, indices + numIndices);
  std::vector<std::uint32_t> colours;
  for (int i = 0; i < numVertices; ++i) {
    const rml::Vertex& v = vertices[i];
    // Red goes in the highest byte and alpha in the lowest, so the hex reads as rrggbbaa: opaque
    // red is ff0000ff.
    const std::uint32_t c = static_cast<std::uint32_t>(v.r) << 24 | static_cast<std::uint32_t>(v.g) << 16 |
                            static_cast<std::uint32_t>(v.b) << 8 | v.a;
    if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
  }
  std::string line = "draw tex=" + std::to_string(texture) + " " +
                     Bounds(vertices, numVertices, translateX, translateY) + " ";
  // Distinct colours appear in the order the vertices first use them. At most five are written, so
  // six give five and then "/...".
  for (std::size_t i = 0; i < colours.size() && i < 5; ++i) {
    char hex[12];
    std::snprintf(hex, sizeof hex, "%s%08x", i ? "/" : "", colours[i]);
    line += hex;
  }
  if (colours.size() > 5) line += "/...";
  if (texture) {
    float u0 = vertices[0].u, v0 = vertices[0].v, u1 = u0, v1 = v0;
    for (int i = 1; i < numVertices; ++i) {
      u0 = std::min(u0, vertices[i].u);
      v0 = std::min(v0, vertices[i].v);
      u1 = std::max(u1, vertices[i].u);
      v1 = std::max(v1, vertices[i].v);
    }
    line += " uv=" + Number(u0) + "," + Number(v0) + "-" + Number(u1) + "," + Number(v1);
  }
  lines.push_back(line);
}

void RecordingRenderer::EnableScissorRegion(bool enable) {
  lines.push_back(enable ? "scissor on" : "scissor off");
}

void RecordingRenderer::SetScissorRegion(int left, int top, int right, int bottom) {
  lines.push_back("scissor " + std::to_string(left) + "," + std::to_string(top) + "," +
                  std::to_string(right) + "," + std::to_string(bottom));
}

void RecordingRenderer::EnableClipMask(bool enable) {
  lines.push_back(enable ? "mask on" : "mask off");
}

void RecordingRenderer::RenderToClipMask(rml::ClipMaskOperation operation, const rml::Vertex* vertices,
                                         int numVertices, const int* indices, int numIndices,
                                         float translateX, float translateY) {
  // Mask geometry is checked like drawn geometry, but it enters neither draws nor
  // verticesSubmitted.
  CheckIndices(numVertices, indices, numIndices);
  const char* name = operation == rml::ClipMaskOperation::Set          ? "set"
                     : operation == rml::ClipMaskOperation::SetInverse ? "set-inverse"
                                                                       : "intersect";
  lines.push_back(std::string("mask ") + name + " " + Bounds(vertices, numVertices, translateX, translateY));
}

void RecordingRenderer::SetTransform(const rml::Matrix4* transform) {
  if (!transform) {
    lines.push_back("transform none");
    return;
  }
  // Only these six elements are written; a difference in the others does not show in the line.
  const float* m = transform->m;
  lines.push_back("transform " + Number(m[0]) + " " + Number(m[1]) + " " + Number(m[4]) + " " + Number(m[5]) +
                  " " + Number(m[12]) + " " + Number(m[13]));
}

bool RecordingRenderer::LoadTexture(rml::TextureHandle& texture, int& width, int& height,
                                    const std::string& source) {
  // images maps a source to its width and height, and a test must fill it in beforehand for a load
  // to succeed. A failed load uses up no handle, so later numbers do not shift.
  const auto found = images.find(source);
  if (found == images.end()) {
    lines.push_back("load " + source + " failed");
    return false;
  }
  texture = next_++;
  width = found->second.first;
  height = found->second.second;
  live.insert(texture);
  lines.push_back("load " + source + " -> " + std::to_string(texture));
  return true;
}

bool RecordingRenderer::GenerateTexture(rml::TextureHandle& texture, const std::uint8_t* rgba, int width,
                                        int height) {
  texture = next_++;
  live.insert(texture);
  // Copies four bytes a pixel, 16 for a 2x2 texture, so the caller's buffer is not needed
  // afterwards. LoadTexture has no bytes to keep and adds nothing to pixels.
  pixels[texture].assign(rgba, rgba + static_cast<std::size_t>(width) * height * 4);
  lines.push_back("generate " + std::to_string(width) + "x" + std::to_string(height) + " -> " +
                  std::to_string(texture));
  return true;
}

void RecordingRenderer::ReleaseTexture(rml::TextureHandle texture) {
  // erase returns 0 for a handle that was never made or is already released, which counts as
  // misuse. The release is still written to lines, so the order of calls stays visible.
  if (!live.erase(texture)) ++misuse;
  pixels.erase(texture);
  lines.push_back("release " + std::to_string(texture));
}

}  // namespace qlm::test
