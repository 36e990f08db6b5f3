#include "rml/render/gl2/render_interface_gl2.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rml/render/gl2/gl_api.h"
#include "platform/gl_procs.h"
#include "rml/api/core.h"
#include "rml/log.h"

// Only PNG and JPEG reach the renderer; the decoder stays private to this file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb_image.h>
#pragma GCC diagnostic pop

#ifndef GL_RGBA8
#define GL_RGBA8 0x8058
#endif
#ifndef GL_INTENSITY8
#define GL_INTENSITY8 0x804B
#endif

namespace qlm {

// Frame buffer objects: GL 3.0, and before that the EXT extension with the same calls and
// numbers; neither is in Windows' 1.1 library, so both are looked up.
struct RenderInterface_GL2::FramebufferCalls {
  void(APIENTRY* genFramebuffers)(GLsizei, GLuint*);
  void(APIENTRY* deleteFramebuffers)(GLsizei, const GLuint*);
  void(APIENTRY* bindFramebuffer)(GLenum, GLuint);
  void(APIENTRY* framebufferTexture2D)(GLenum, GLenum, GLenum, GLuint, GLint);
  GLenum(APIENTRY* checkFramebufferStatus)(GLenum);
  void(APIENTRY* genRenderbuffers)(GLsizei, GLuint*);
  void(APIENTRY* deleteRenderbuffers)(GLsizei, const GLuint*);
  void(APIENTRY* bindRenderbuffer)(GLenum, GLuint);
  void(APIENTRY* renderbufferStorage)(GLenum, GLenum, GLsizei, GLsizei);
  void(APIENTRY* framebufferRenderbuffer)(GLenum, GLenum, GLenum, GLuint);
};

namespace {

constexpr GLenum kFramebuffer = 0x8D40, kRenderbuffer = 0x8D41, kColorAttachment0 = 0x8CE0,
                 kDepthAttachment = 0x8D00, kStencilAttachment = 0x8D20, kFramebufferComplete = 0x8CD5,
                 kDepth24Stencil8 = 0x88F0, kStencilIndex8 = 0x8D48;

// The core entry point when the context is 3.0 or later, else (or when it lacks it) the
// extension's.
template <typename F>
bool Look(F& call, const std::string& name, bool core) {
  void* p = core ? GlProcAddress(name.c_str()) : nullptr;
  if (!p) p = GlProcAddress((name + "EXT").c_str());
  call = reinterpret_cast<F>(p);
  return p != nullptr;
}

// Null when the context has no frame buffer objects.
std::unique_ptr<RenderInterface_GL2::FramebufferCalls> LookUpFramebufferCalls() {
  auto found = std::make_unique<RenderInterface_GL2::FramebufferCalls>();
  RenderInterface_GL2::FramebufferCalls& calls = *found;
  // The core names need GL 3.0; older contexts answer to the extension's only when they list it.
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  const bool core = version && version[0] >= '3' && version[0] <= '9';
  const bool ext = extensions && std::strstr(extensions, "GL_EXT_framebuffer_object") &&
                   std::strstr(extensions, "GL_EXT_packed_depth_stencil");
  if (!core && !ext) return nullptr;
  bool all = true;
  all &= Look(calls.genFramebuffers, "glGenFramebuffers", core);
  all &= Look(calls.deleteFramebuffers, "glDeleteFramebuffers", core);
  all &= Look(calls.bindFramebuffer, "glBindFramebuffer", core);
  all &= Look(calls.framebufferTexture2D, "glFramebufferTexture2D", core);
  all &= Look(calls.checkFramebufferStatus, "glCheckFramebufferStatus", core);
  all &= Look(calls.genRenderbuffers, "glGenRenderbuffers", core);
  all &= Look(calls.deleteRenderbuffers, "glDeleteRenderbuffers", core);
  all &= Look(calls.bindRenderbuffer, "glBindRenderbuffer", core);
  all &= Look(calls.renderbufferStorage, "glRenderbufferStorage", core);
  all &= Look(calls.framebufferRenderbuffer, "glFramebufferRenderbuffer", core);
  if (!all) found.reset();
  return found;
}

}  // namespace

namespace {

// The next smaller level of a premultiplied RGBA image: each texel the mean of the (up to)
// 2 x 2 it covers.
std::vector<std::uint8_t> HalveRgba(const std::uint8_t* rgba, int width, int height, int& outWidth, int& outHeight) {
  outWidth = std::max(1, width / 2);
  outHeight = std::max(1, height / 2);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(outHeight) * 4);
  for (int y = 0; y < outHeight; ++y) {
    for (int x = 0; x < outWidth; ++x) {
      const int x0 = std::min(2 * x, width - 1), x1 = std::min(2 * x + 1, width - 1);
      const int y0 = std::min(2 * y, height - 1), y1 = std::min(2 * y + 1, height - 1);
      for (int c = 0; c < 4; ++c) {
        const auto at = [&](int px, int py) { return rgba[(static_cast<std::size_t>(py) * width + px) * 4 + c]; };
        const int sum = at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1);
        out[(static_cast<std::size_t>(y) * outWidth + x) * 4 + c] = static_cast<std::uint8_t>((sum + 2) / 4);
      }
    }
  }
  return out;
}

}  // namespace

std::uint64_t FilledPixels(const rml::Vertex* vertices, const int* indices, int numIndices, const float* matrix,
                           float translateX, float translateY, const ScissorBox* clip) {
  double total = 0;
  float x[3], y[3];
  for (int i = 0; i + 2 < numIndices; i += 3) {
    for (int k = 0; k < 3; ++k) {
      const rml::Vertex& v = vertices[indices[i + k]];
      const float px = v.x + translateX, py = v.y + translateY;
      x[k] = matrix ? matrix[0] * px + matrix[4] * py + matrix[12] : px;
      y[k] = matrix ? matrix[1] * px + matrix[5] * py + matrix[13] : py;
    }
    double area = std::abs((x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0])) / 2;
    if (clip && area > 0) {
      // The share of the triangle's bounds inside the clip stands for the share of the triangle.
      const float left = std::min({x[0], x[1], x[2]}), right = std::max({x[0], x[1], x[2]});
      const float top = std::min({y[0], y[1], y[2]}), bottom = std::max({y[0], y[1], y[2]});
      const double bounds = static_cast<double>(right - left) * (bottom - top);
      const double w = std::max(0.0f, std::min(right, static_cast<float>(clip->x + clip->width)) -
                                          std::max(left, static_cast<float>(clip->x)));
      const double h = std::max(0.0f, std::min(bottom, static_cast<float>(clip->y + clip->height)) -
                                          std::max(top, static_cast<float>(clip->y)));
      area = bounds > 0 ? area * (w * h / bounds) : 0;
    }
    total += area;
  }
  return static_cast<std::uint64_t>(total + 0.5);
}

ScissorBox ScissorForRegion(int left, int top, int right, int bottom, int viewportHeight) {
  return ScissorBox{left, viewportHeight - bottom, right - left, bottom - top};
}

void PremultiplyRgba(std::uint8_t* rgba, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i, rgba += 4) {
    const unsigned alpha = rgba[3];
    for (int c = 0; c < 3; ++c) rgba[c] = static_cast<std::uint8_t>(rgba[c] * alpha / 255);
  }
}


RenderInterface_GL2::RenderInterface_GL2() = default;
RenderInterface_GL2::~RenderInterface_GL2() = default;

void RenderInterface_GL2::DeleteLayer(Layer& layer) {
  if (fbo_ && layer.framebuffer) {
    const GLuint framebuffer = layer.framebuffer;
    fbo_->deleteFramebuffers(1, &framebuffer);
  }
  if (layer.texture) {
    const GLuint texture = layer.texture;
    glDeleteTextures(1, &texture);
  }
  layer = Layer{};
}

void RenderInterface_GL2::MakeLayerStencil() {
  if (layerStencil_) {
    const GLuint stencil = layerStencil_;
    fbo_->deleteRenderbuffers(1, &stencil);
  }
  // Clip masks need only a stencil: one byte a pixel where the driver takes a stencil alone,
  // else the four of the depth it is packed with.
  GLuint stencil = 0;
  fbo_->genRenderbuffers(1, &stencil);
  layerStencil_ = stencil;
  fbo_->bindRenderbuffer(kRenderbuffer, stencil);
  fbo_->renderbufferStorage(kRenderbuffer, stencilAlone_ ? kStencilIndex8 : kDepth24Stencil8, viewportWidth_,
                            viewportHeight_);
  fbo_->bindRenderbuffer(kRenderbuffer, 0);
  stencilWidth_ = viewportWidth_;
  stencilHeight_ = viewportHeight_;
}

bool RenderInterface_GL2::AttachLayerStencil() {
  fbo_->framebufferRenderbuffer(kFramebuffer, kDepthAttachment, kRenderbuffer, stencilAlone_ ? 0 : layerStencil_);
  fbo_->framebufferRenderbuffer(kFramebuffer, kStencilAttachment, kRenderbuffer, layerStencil_);
  return fbo_->checkFramebufferStatus(kFramebuffer) == kFramebufferComplete && glGetError() == GL_NO_ERROR;
}

bool RenderInterface_GL2::MakeLayer(int index) {
  // Errors left by earlier calls must not pass for this one's (bounded: a lost context repeats).
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  Layer& layer = layers_[index];
  DeleteLayer(layer);
  if (stencilWidth_ != viewportWidth_ || stencilHeight_ != viewportHeight_) MakeLayerStencil();
  GLuint texture = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  if (!texture) return false;
  layer.texture = texture;
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, viewportWidth_, viewportHeight_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // Drawn back one texel to one pixel.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  fbo_->genFramebuffers(1, &framebuffer);
  layer.framebuffer = framebuffer;
  fbo_->bindFramebuffer(kFramebuffer, framebuffer);
  fbo_->framebufferTexture2D(kFramebuffer, kColorAttachment0, GL_TEXTURE_2D, texture, 0);
  bool complete = AttachLayerStencil();
  if (!complete && stencilAlone_) {
    // Many drivers take a stencil only packed with a depth; asked once, and kept from then on.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    stencilAlone_ = false;
    MakeLayerStencil();
    complete = AttachLayerStencil();
  }
  fbo_->bindFramebuffer(kFramebuffer, 0);
  if (!complete) return false;
  layer.width = viewportWidth_;
  layer.height = viewportHeight_;
  return true;
}

bool RenderInterface_GL2::BeginLayer(int index) {
  if (!fboLooked_) {
    fboLooked_ = true;
    fbo_ = LookUpFramebufferCalls();
  }
  if (!fbo_ || index < 0 || index >= kLayers || viewportWidth_ <= 0 || viewportHeight_ <= 0) return false;
  Layer& layer = layers_[index];
  layerLost_ = false;
  if (!layer.framebuffer || layer.width != viewportWidth_ || layer.height != viewportHeight_) {
    if (!MakeLayer(index)) {
      // A driver that cannot make one now will not later: the window is drawn directly.
      ReleaseLayers();
      fbo_ = nullptr;
      return false;
    }
    layerLost_ = true;
  }
  fbo_->bindFramebuffer(kFramebuffer, layer.framebuffer);
  glViewport(0, 0, viewportWidth_, viewportHeight_);
  return true;
}

void RenderInterface_GL2::ConfineToRegion(int left, int top, int right, int bottom) {
  regionOn_ = true;
  region_ = ScissorBox{left, top, right - left, bottom - top};
  scissorOn_ = false;
  ApplyScissor();
}

std::uint64_t RenderInterface_GL2::ConfinedArea(int width, int height) const {
  int left = 0, top = 0, right = width, bottom = height;
  if (regionOn_) {
    left = std::max(left, region_.x);
    top = std::max(top, region_.y);
    right = std::min(right, region_.x + region_.width);
    bottom = std::min(bottom, region_.y + region_.height);
  }
  return static_cast<std::uint64_t>(std::max(0, right - left)) * static_cast<std::uint64_t>(std::max(0, bottom - top));
}

void RenderInterface_GL2::BeginRegion(int left, int top, int right, int bottom) {
  ConfineToRegion(left, top, right, bottom);
  pixelsFilled_ += ConfinedArea(viewportWidth_, viewportHeight_);
  glClearStencil(0);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void RenderInterface_GL2::EndRegion() {
  regionOn_ = false;
  scissorOn_ = false;
  ApplyScissor();
}

void RenderInterface_GL2::EndLayer() {
  if (fbo_) fbo_->bindFramebuffer(kFramebuffer, 0);
}

void RenderInterface_GL2::CompositeLayer(int index, bool over) {
  if (index < 0 || index >= kLayers || !layers_[index].texture) return;
  pixelsFilled_ += ConfinedArea(viewportWidth_, viewportHeight_);
  scissorOn_ = false;
  ApplyScissor();
  glDisable(GL_STENCIL_TEST);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  transformed_ = false;
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, layers_[index].texture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  if (!over) glDisable(GL_BLEND);
  const float w = static_cast<float>(viewportWidth_), h = static_cast<float>(viewportHeight_);
  // The layer's first row is the window's bottom one.
  glBegin(GL_QUADS);
  glTexCoord2f(0, 1);
  glVertex2f(0, 0);
  glTexCoord2f(1, 1);
  glVertex2f(w, 0);
  glTexCoord2f(1, 0);
  glVertex2f(w, h);
  glTexCoord2f(0, 0);
  glVertex2f(0, h);
  glEnd();
  glEnable(GL_BLEND);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
}

void RenderInterface_GL2::ReleaseLayers() {
  for (Layer& layer : layers_) DeleteLayer(layer);
  if (fbo_ && layerStencil_) {
    const GLuint stencil = layerStencil_;
    fbo_->deleteRenderbuffers(1, &stencil);
  }
  layerStencil_ = 0;
  stencilWidth_ = stencilHeight_ = 0;
}

ScissorBox RenderInterface_GL2::EffectiveClip() const {
  ScissorBox clip{0, 0, viewportWidth_, viewportHeight_};
  const auto within = [&clip](const ScissorBox& b) {
    const int left = std::max(clip.x, b.x), top = std::max(clip.y, b.y);
    const int right = std::min(clip.x + clip.width, b.x + b.width);
    const int bottom = std::min(clip.y + clip.height, b.y + b.height);
    clip = ScissorBox{left, top, std::max(0, right - left), std::max(0, bottom - top)};
  };
  if (scissorOn_) within(scissor_);
  if (regionOn_) within(region_);
  return clip;
}

void RenderInterface_GL2::ApplyScissor() {
  if (!scissorOn_ && !regionOn_) {
    glDisable(GL_SCISSOR_TEST);
    return;
  }
  const ScissorBox clip = EffectiveClip();
  const ScissorBox box = ScissorForRegion(clip.x, clip.y, clip.x + clip.width, clip.y + clip.height, viewportHeight_);
  glScissor(box.x, box.y, box.width, box.height);
  glEnable(GL_SCISSOR_TEST);
}

void RenderInterface_GL2::SetViewport(int width, int height) {
  viewportWidth_ = width;
  viewportHeight_ = height;
}

void RenderInterface_GL2::BeginFrame() {
  glViewport(0, 0, viewportWidth_, viewportHeight_);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  // The stencil test runs only while a clip mask is made or used: the software renderer
  // otherwise reads and writes the stencil of every pixel for nothing.
  glDisable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 1, GLuint(-1));
  glStencilMask(GLuint(-1));
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, viewportWidth_, viewportHeight_, 0, -10000, 10000);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  stencilReference_ = 0;
  clipMaskEnabled_ = false;
  scissorOn_ = false;
  transformed_ = false;
}

void RenderInterface_GL2::Clear() {
  pixelsFilled_ += static_cast<std::uint64_t>(viewportWidth_) * static_cast<std::uint64_t>(viewportHeight_);
  glClearStencil(0);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void RenderInterface_GL2::Draw(const rml::Vertex* vertices, const int* indices, int numIndices,
                               rml::TextureHandle texture, float translateX, float translateY) {
  glPushMatrix();
  glTranslatef(translateX, translateY, 0);
  glVertexPointer(2, GL_FLOAT, sizeof(rml::Vertex), &vertices[0].x);
  glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(rml::Vertex), &vertices[0].r);
  if (texture) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(rml::Vertex), &vertices[0].u);
  } else {
    glDisable(GL_TEXTURE_2D);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  // Opaque colour needs no blending (with premultiplied alpha 255 the result is the source
  // exactly), and unblended fill skips reading the frame back.
  bool opaque = !texture;
  for (int i = 0; opaque && i < numIndices; ++i) opaque = vertices[indices[i]].a == 255;
  if (opaque) glDisable(GL_BLEND);
  glDrawElements(GL_TRIANGLES, numIndices, GL_UNSIGNED_INT, indices);
  if (opaque) glEnable(GL_BLEND);
  if (texture) {
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisable(GL_TEXTURE_2D);
  }
  glPopMatrix();
}

void RenderInterface_GL2::RenderGeometry(const rml::Vertex* vertices, int numVertices, const int* indices,
                                         int numIndices, rml::TextureHandle texture, float translateX,
                                         float translateY) {
  if (numVertices <= 0 || numIndices <= 0) return;
  // Viewport, scissor and region all bound the fill.
  const ScissorBox clip = EffectiveClip();
  pixelsFilled_ += FilledPixels(vertices, indices, numIndices, transformed_ ? transform_.m : nullptr, translateX,
                                translateY, &clip);
  Draw(vertices, indices, numIndices, texture, translateX, translateY);
}

void RenderInterface_GL2::EnableScissorRegion(bool enable) {
  scissorOn_ = enable;
  ApplyScissor();
}

void RenderInterface_GL2::SetScissorRegion(int left, int top, int right, int bottom) {
  scissor_ = ScissorBox{left, top, right - left, bottom - top};  // window coordinates, y down
  ApplyScissor();
}

void RenderInterface_GL2::EnableClipMask(bool enable) {
  clipMaskEnabled_ = enable;
  if (enable) {
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_EQUAL, stencilReference_, GLuint(-1));
  } else {
    glDisable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, GLuint(-1));
  }
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void RenderInterface_GL2::RenderToClipMask(rml::ClipMaskOperation operation, const rml::Vertex* vertices,
                                           int numVertices, const int* indices, int numIndices, float translateX,
                                           float translateY) {
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glEnable(GL_STENCIL_TEST);  // stencil operations write only with the test on
  switch (operation) {
    case rml::ClipMaskOperation::Set:
      glClearStencil(0);
      glClear(GL_STENCIL_BUFFER_BIT);
      glStencilFunc(GL_ALWAYS, 1, GLuint(-1));
      glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
      stencilReference_ = 1;
      break;
    case rml::ClipMaskOperation::SetInverse:
      // Outside the geometry is 1 and inside 0, so that the mask is always "equal to the
      // reference" and a later intersect can count up from it.
      glClearStencil(1);
      glClear(GL_STENCIL_BUFFER_BIT);
      glClearStencil(0);
      glStencilFunc(GL_ALWAYS, 0, GLuint(-1));
      glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
      stencilReference_ = 1;
      break;
    case rml::ClipMaskOperation::Intersect:
      // Only what is inside the mask now counts up to the new reference.
      glStencilFunc(GL_EQUAL, stencilReference_, GLuint(-1));
      glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
      stencilReference_ += 1;
      break;
  }
  if (numVertices > 0 && numIndices > 0) Draw(vertices, indices, numIndices, 0, translateX, translateY);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glStencilFunc(GL_EQUAL, stencilReference_, GLuint(-1));
  clipMaskEnabled_ = true;
}

void RenderInterface_GL2::SetTransform(const rml::Matrix4* transform) {
  glMatrixMode(GL_MODELVIEW);
  transformed_ = transform != nullptr;
  if (transform) transform_ = *transform;
  if (transform) {
    glLoadMatrixf(transform->m);
  } else {
    glLoadIdentity();
  }
}

bool RenderInterface_GL2::LoadTexture(rml::TextureHandle& texture, int& width, int& height,
                                      const std::string& source) {
  std::string bytes;
  rml::FileInterface* files = rml::GetFileInterface();
  if (!files || !files->LoadFile(source, bytes) || bytes.empty()) {
    rml::Log(rml::LogLevel::Error, "Texture file is empty: " + source);
    return false;
  }
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                          static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!pixels) {
    const char* reason = stbi_failure_reason();
    rml::Log(rml::LogLevel::Error,
             "Failed to decode image '" + source + "': " + std::string(reason ? reason : "unknown"));
    return false;
  }
  PremultiplyRgba(pixels, static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  // Sprites and icons are often drawn much smaller than they are (a 64 px spark at 7 px):
  // without the smaller levels such a draw samples a few scattered texels and shows as stray
  // dashes. The levels are made here (any GL has level uploads; a software driver's own
  // generation compiles a shader first, which held the first frame back by 300 ms). Large
  // pictures are drawn near their size.
  constexpr int kMipmappedSide = 256;
  const bool mipmaps = w <= kMipmappedSide && h <= kMipmappedSide;
  const bool made = MakeTexture(texture, GL_RGBA8, GL_RGBA, pixels, w, h, mipmaps);
  stbi_image_free(pixels);
  if (!made) return false;
  width = w;
  height = h;
  return true;
}

bool RenderInterface_GL2::GenerateTexture(rml::TextureHandle& texture, const std::uint8_t* rgba, int width,
                                          int height) {
  return MakeTexture(texture, GL_RGBA8, GL_RGBA, rgba, width, height);
}

bool RenderInterface_GL2::GenerateCoverageTexture(rml::TextureHandle& texture, const std::uint8_t* coverage,
                                                  int width, int height) {
  // Luminance L becomes (L, L, L, 1) on the way in and the intensity texel keeps L, which
  // samples as (L, L, L, L): the premultiplied white the glyphs stand for.
  return MakeTexture(texture, GL_INTENSITY8, GL_LUMINANCE, coverage, width, height);
}

bool RenderInterface_GL2::MakeTexture(rml::TextureHandle& texture, int internalFormat, unsigned format,
                                      const std::uint8_t* texels, int width, int height, bool mipmaps) {
  GLuint name = 0;
  glGenTextures(1, &name);
  if (name == 0) {
    rml::Log(rml::LogLevel::Error, "Failed to generate texture.");
    return false;
  }
  glBindTexture(GL_TEXTURE_2D, name);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, static_cast<GLenum>(format),
               GL_UNSIGNED_BYTE, texels);
  // Every level down to 1 x 1, each from the one above (RGBA only).
  std::vector<std::uint8_t> level;
  for (int w = width, h = height, n = 1; mipmaps && (w > 1 || h > 1); ++n) {
    int nw = 0, nh = 0;
    level = HalveRgba(level.empty() ? texels : level.data(), w, h, nw, nh);
    w = nw;
    h = nh;
    glTexImage2D(GL_TEXTURE_2D, n, internalFormat, w, h, 0, static_cast<GLenum>(format), GL_UNSIGNED_BYTE,
                 level.data());
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  texture = static_cast<rml::TextureHandle>(name);
  return true;
}

void RenderInterface_GL2::ReleaseTexture(rml::TextureHandle texture) {
  const GLuint name = static_cast<GLuint>(texture);
  if (name) glDeleteTextures(1, &name);
}

}  // namespace qlm
