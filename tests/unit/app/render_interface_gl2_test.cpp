// The GL2 renderer: its pure formulas, and what it draws into a real (hidden) GL window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "rml/render/gl2/render_interface_gl2.h"
#include "core/crc32.h"
#include "platform/launcher_window.h"
#include "rml/api/core.h"
#include "unit/rml/rml_test_support.h"

namespace qlm {
namespace {

using rml::ClipMaskOperation;

// Each colour channel becomes channel * alpha / 255 with the fraction dropped, and alpha itself
// stays. In the last row 1 * 254 / 255 gives 0 and 128 * 254 / 255 gives 127, so rounding to
// nearest would fail here.
TEST(Gl2Formulas, PremultipliesByAlphaInIntegers) {
  struct Case {
    std::uint8_t in[4], out[4];
  };
  const Case cases[] = {
      {{255, 255, 255, 128}, {128, 128, 128, 128}},
      {{200, 100, 50, 255}, {200, 100, 50, 255}},
      {{10, 20, 30, 0}, {0, 0, 0, 0}},
      {{255, 0, 51, 51}, {51, 0, 10, 51}},
      {{254, 1, 128, 254}, {253, 0, 127, 254}},
  };
  for (const Case& c : cases) {
    // The same pixel stands twice in the buffer, so a conversion that stopped after the first
    // pixel, or stepped by the wrong number of bytes, would fail on channels 4 to 7.
    std::uint8_t px[8] = {c.in[0], c.in[1], c.in[2], c.in[3], c.in[0], c.in[1], c.in[2], c.in[3]};
    PremultiplyRgba(px, 2);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(px[i], c.out[i % 4]) << "channel " << i << " of " << int(c.in[0]);
  }
}

// Regions come with y counted from the top, while GL's scissor box starts at its lower left
// corner, so the box's y is height - bottom.
TEST(Gl2Formulas, ScissorCountsRowsFromTheBottom) {
  struct Case {
    int left, top, right, bottom, height;
    ScissorBox box;
  };
  // For the first row y = 600 - 70 = 530, with width 110 - 10 = 100 and height 70 - 20 = 50. The
  // empty region in the last row keeps a box of zero size, at y = 480.
  const Case cases[] = {
      {10, 20, 110, 70, 600, {10, 530, 100, 50}},
      {0, 0, 1300, 800, 800, {0, 0, 1300, 800}},
      {5, 790, 6, 800, 800, {5, 0, 1, 10}},
      {0, 0, 0, 0, 480, {0, 480, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScissorForRegion(c.left, c.top, c.right, c.bottom, c.height), c.box) << c.left << "," << c.top;
  }
}

// The pixels a draw fills: the triangles' window area after the translation and transform,
// bounded by the clip; the figure the launcher's measurement reports as GL work.
TEST(Gl2Formulas, CountsTheWindowAreaADrawFills) {
  const rml::Vertex quad[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // Both triangles share the diagonal from corner 0 to corner 2, so their areas add up to the
  // square without counting any part twice.
  const int indices[6] = {0, 1, 2, 0, 2, 3};
  // Elements 0 and 5 scale x and y, and 12 shifts x, the column-major layout GL uses. The 10 px
  // square then covers x 100 to 120 and y 0 to 20, which is 400 pixels.
  rml::Matrix4 twice;
  twice.m[0] = twice.m[5] = 2;
  twice.m[12] = 100;
  const ScissorBox window{0, 0, 1300, 800}, left{0, 0, 105, 800}, none{200, 200, 10, 10};
  struct Case {
    const char* name;
    const float* matrix;
    float tx, ty;
    const ScissorBox* clip;
    std::uint64_t pixels;
  };
  // A null clip means no bound. Moved by 100, the square spans x 100 to 110 and the clip ends at
  // 105, leaving 5 * 10 = 50 pixels. Moved by -5, it keeps the 5 columns right of the window's
  // left edge, again 50.
  const Case cases[] = {
      {"a 10 px square", nullptr, 0, 0, &window, 100},
      {"moved, unbounded", nullptr, 50, 50, nullptr, 100},
      {"scaled twice, moved by the matrix", twice.m, 0, 0, &window, 400},
      {"half outside the clip", nullptr, 100, 0, &left, 50},
      {"half off the window's edge", nullptr, -5, 0, &window, 50},
      {"clipped away", nullptr, 0, 0, &none, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FilledPixels(quad, indices, 6, c.matrix, c.tx, c.ty, c.clip), c.pixels) << c.name;
  }
}

// A one-pixel-per-byte PNG, stored without compression: enough for the decoder.
std::string MakePng(int width, int height, const std::vector<std::uint8_t>& rgba) {
  // PNG stores its integers with the high byte first, unlike the stored block's length further
  // down.
  auto be32 = [](std::string& s, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
  };
  // A chunk's length counts the data alone, but its CRC covers the four type letters and the data.
  // That is why the two are joined in body before the checksum is taken.
  auto chunk = [&](std::string& png, const char* type, const std::string& data) {
    be32(png, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    png += body;
    be32(png, Crc32(body.data(), body.size()));
  };
  // The decompressed stream holds a filter byte before each row, so it is height * (1 + width * 4)
  // bytes long.
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // no filter
    raw.append(reinterpret_cast<const char*>(&rgba[static_cast<std::size_t>(y * width * 4)]),
               static_cast<std::size_t>(width * 4));
  }
  // These two bytes are the zlib header. Read as a big-endian number they must divide by 31, and
  // 0x7801 = 31 * 991 does.
  std::string z = "\x78\x01";
  z += '\x01';  // final stored block
  // A stored block gives its length in 16 bits, low byte first, followed by the complement of that
  // length. The raw data must therefore stay below 65536 bytes; the 64 by 64 image needs 64 * 257
  // = 16448.
  const auto len = static_cast<std::uint16_t>(raw.size());
  z += static_cast<char>(len & 0xFF);
  z += static_cast<char>(len >> 8);
  z += static_cast<char>(~len & 0xFF);
  z += static_cast<char>((~len >> 8) & 0xFF);
  z += raw;
  // The zlib stream ends with the Adler-32 of the uncompressed bytes, filter bytes included: a is
  // one plus the sum of the bytes, b the sum of the successive values of a, both modulo 65521.
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  be32(z, b << 16 | a);
  std::string ihdr;
  be32(ihdr, static_cast<std::uint32_t>(width));
  be32(ihdr, static_cast<std::uint32_t>(height));
  // The length is passed explicitly because the literal contains zero bytes. The fields are 8 bits
  // a channel, colour type 6 (RGBA), then compression, filter and interlace methods of 0.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  return png;
}

// Channels are ints rather than bytes so that At can return -1 for a pixel outside the data it
// read.
struct Pixel {
  int r, g, b, a;
};

// Gives each test its own hidden window and renderer with a cleared frame. A test draws through
// Quad or Mask and then looks at pixels through ExpectAt, which reads the window back on first
// use.
class Gl2Drawing : public ::testing::Test {
 protected:
  static constexpr int kWidth = 64, kHeight = 48;

  // The window must come first, since it brings the GL context that the renderer's calls draw
  // into. A skip or a failed assertion here keeps the test body from running.
  void SetUp() override {
#if !defined(_WIN32)
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display to open a GL window on";
#endif
    LauncherWindowOptions options;
    options.title = "qlm renderer test";
    options.width = kWidth;
    options.height = kHeight;
    options.hidden = true;
    std::string error;
    window_ = LauncherWindow::Create(options, error);
    ASSERT_TRUE(window_) << error;
    // At computes offsets from kWidth, so a window opened at another size would make it look at
    // the wrong pixels.
    ASSERT_EQ(window_->ClientWidth(), kWidth);
    ASSERT_EQ(window_->ClientHeight(), kHeight);
    window_->BeginFrame();
    renderer_.SetViewport(kWidth, kHeight);
    renderer_.BeginFrame();
    renderer_.Clear();
  }

  // Two triangles over (x0, y0)-(x1, y1), one colour, texture coordinates 0..1.
  void Quad(float x0, float y0, float x1, float y1, Pixel c, rml::TextureHandle texture = 0, float tx = 0,
            float ty = 0, bool mask = false, ClipMaskOperation op = ClipMaskOperation::Set) {
    const auto u8 = [](int v) { return static_cast<std::uint8_t>(v); };
    // Corners run clockwise from the top left on screen. The colour goes in unchanged, so callers
    // have to pass it already premultiplied.
    const rml::Vertex v[4] = {{x0, y0, u8(c.r), u8(c.g), u8(c.b), u8(c.a), 0, 0},
                              {x1, y0, u8(c.r), u8(c.g), u8(c.b), u8(c.a), 1, 0},
                              {x1, y1, u8(c.r), u8(c.g), u8(c.b), u8(c.a), 1, 1},
                              {x0, y1, u8(c.r), u8(c.g), u8(c.b), u8(c.a), 0, 1}};
    const int indices[6] = {0, 1, 2, 0, 2, 3};
    // A mask draw passes no texture on, and op matters on this path alone.
    if (mask) {
      renderer_.RenderToClipMask(op, v, 4, indices, 6, tx, ty);
    } else {
      renderer_.RenderGeometry(v, 4, indices, 6, texture, tx, ty);
    }
  }
  void Mask(ClipMaskOperation op, float x0, float y0, float x1, float y1) {
    Quad(x0, y0, x1, y1, {255, 255, 255, 255}, 0, 0, 0, true, op);
  }
  void FullGreen() { Quad(0, 0, kWidth, kHeight, {0, 255, 0, 255}); }

  // The first call reads the whole window into frame_ and later calls reuse it. A test that draws
  // again after looking at a pixel must clear frame_ first, or it sees the old picture. Row 0 is
  // the top of the window.
  Pixel At(int x, int y) {
    if (frame_.empty()) {
      EXPECT_TRUE(window_->ReadPixels(frame_));
    }
    // Four bytes a pixel, row after row: the last pixel (63, 47) starts at (47 * 64 + 63) * 4 =
    // 12284, and its alpha is byte 12287 of 12288.
    const std::size_t i = (static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 4;
    if (i + 3 >= frame_.size()) return {-1, -1, -1, -1};
    // Plain char may be signed, in which case 0xFF would become -1 without the step through
    // unsigned char.
    const auto b = [&](std::size_t k) { return static_cast<int>(static_cast<unsigned char>(frame_[k])); };
    return {b(i), b(i + 1), b(i + 2), b(i + 3)};
  }
  void ExpectAt(int x, int y, Pixel want, int tolerance = 1) {
    const Pixel got = At(x, y);
    EXPECT_NEAR(got.r, want.r, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(got.g, want.g, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(got.b, want.b, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(got.a, want.a, tolerance) << "at " << x << "," << y;
  }

  // Members are destroyed in reverse order, so the renderer goes before the window that owns its
  // GL context. It is also constructed before SetUp opens that window, so its constructor has to
  // do without a context.
  std::unique_ptr<LauncherWindow> window_;
  RenderInterface_GL2 renderer_;
  std::string frame_;
};

constexpr Pixel kClear{0, 0, 0, 0}, kGreen{0, 255, 0, 255};

// The square lands on x 20 to 30 and y 5 to 15. The probe at (5, 5) is where it would be without
// the move, and (25, 2) lies above it, which checks the vertical part.
TEST_F(Gl2Drawing, GeometryIsMovedByItsTranslation) {
  Quad(0, 0, 10, 10, {255, 0, 0, 255}, 0, 20, 5);
  ExpectAt(25, 10, {255, 0, 0, 255});
  ExpectAt(5, 5, kClear);
  ExpectAt(25, 2, kClear);
}

// Blending adds the source as it is and keeps 1 - alpha of what lies below: blue 255 * 127 / 255 =
// 127, alpha 128 + 127 = 255. Multiplying the source by its alpha again would drop green from 64
// to about 32.
TEST_F(Gl2Drawing, BlendsPremultipliedColours) {
  Quad(0, 0, kWidth, kHeight, {0, 0, 255, 255});
  Quad(0, 0, 32, kHeight, {0, 64, 0, 128});  // half-transparent green, premultiplied
  ExpectAt(10, 10, {0, 64, 127, 255}, 2);
  ExpectAt(40, 10, {0, 0, 255, 255});
}

// If the region were counted from the bottom, the first one would fill rows 40 to 47 and the probe
// at (5, 40) would be green.
TEST_F(Gl2Drawing, ScissorKeepsTheRegionInWindowCoordinates) {
  renderer_.EnableScissorRegion(true);
  renderer_.SetScissorRegion(0, 0, kWidth, 8);  // the top rows
  FullGreen();
  renderer_.EnableScissorRegion(false);
  ExpectAt(5, 2, kGreen);
  ExpectAt(5, 40, kClear);
  // More drawing follows, so the cached picture has to be dropped before the next probe.
  frame_.clear();
  renderer_.EnableScissorRegion(true);
  // The arguments are left, top, right, bottom. Taken as a width and a height, 20 and 30 would
  // stretch the region to x 30 and y 50, and both clear probes would turn red.
  renderer_.SetScissorRegion(10, 20, 20, 30);
  Quad(0, 0, kWidth, kHeight, {255, 0, 0, 255});
  ExpectAt(15, 25, {255, 0, 0, 255});
  ExpectAt(25, 25, kClear);
  ExpectAt(15, 35, kClear);
}

TEST_F(Gl2Drawing, ClipMasksCombineAsStencilOperations) {
  struct Step {
    ClipMaskOperation op;
    float x0, x1;  // full height
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<int> inside, outside;  // x at y = 10
  };
  // In the fourth case the inverse of 0 to 32 leaves 32 to 64, and intersecting with 16 to 48
  // leaves 32 to 48: 40 is inside, while 10, 20 and 56 are outside. The last case narrows 0 to 40
  // down to 8 to 40 and then to 8 to 24.
  const Case cases[] = {
      {"set", {{ClipMaskOperation::Set, 0, 32}}, {10}, {40}},
      {"set-inverse", {{ClipMaskOperation::SetInverse, 0, 32}}, {40}, {10}},
      {"set, intersect", {{ClipMaskOperation::Set, 0, 32}, {ClipMaskOperation::Intersect, 16, 64}}, {20}, {10, 40}},
      {"set-inverse, intersect",
       {{ClipMaskOperation::SetInverse, 0, 32}, {ClipMaskOperation::Intersect, 16, 48}},
       {40},
       {10, 20, 56}},
      {"set, intersect twice",
       {{ClipMaskOperation::Set, 0, 40}, {ClipMaskOperation::Intersect, 8, 64}, {ClipMaskOperation::Intersect, 0, 24}},
       {12, 20},
       {4, 30, 50}},
  };
  // All cases share one window, so each begins with a new frame, a clear and an empty read-back.
  // The masks are drawn in order before the green that they bound.
  for (const Case& c : cases) {
    renderer_.BeginFrame();
    renderer_.Clear();
    frame_.clear();
    renderer_.EnableClipMask(true);
    for (const Step& s : c.steps) Mask(s.op, s.x0, 0, s.x1, kHeight);
    FullGreen();
    renderer_.EnableClipMask(false);
    for (int x : c.inside) ExpectAt(x, 10, kGreen);
    for (int x : c.outside) ExpectAt(x, 10, kClear);
    // The probes report only coordinates, so the first failing case stops the loop with its name.
    if (HasFailure()) FAIL() << c.name;
  }
}

// The probe lies far outside the 8 px mask, so it turns green only if the leftover mask is
// ignored.
TEST_F(Gl2Drawing, ClipMaskOffDrawsEverywhere) {
  renderer_.EnableClipMask(true);
  Mask(ClipMaskOperation::Set, 0, 0, 8, 8);
  renderer_.EnableClipMask(false);
  FullGreen();
  ExpectAt(40, 40, kGreen);
}

// Scaled by two, the 5 px square reaches to 10, which takes in (8, 8) but not (12, 12). Were the
// scale still active for the second square, it would start at 80, outside the 64 px window, and
// (42, 42) would stay clear.
TEST_F(Gl2Drawing, TransformAppliesToLaterGeometryUntilCleared) {
  rml::Matrix4 scale;
  scale.m[0] = 2;
  scale.m[5] = 2;
  renderer_.SetTransform(&scale);
  Quad(0, 0, 5, 5, {255, 0, 0, 255});
  renderer_.SetTransform(nullptr);
  Quad(40, 40, 45, 45, kGreen);
  ExpectAt(8, 8, {255, 0, 0, 255});
  ExpectAt(12, 12, kClear);
  ExpectAt(42, 42, kGreen);
  ExpectAt(47, 47, kClear);
}

TEST_F(Gl2Drawing, GeneratedTextureIsSampled) {
  const std::uint8_t texels[8] = {255, 0, 0, 255, 0, 0, 255, 255};
  rml::TextureHandle texture = 0;
  ASSERT_TRUE(renderer_.GenerateTexture(texture, texels, 2, 1));
  EXPECT_NE(texture, 0u);
  // Two texels over 32 px make each 16 px wide, with centres at x = 8 and 24.
  Quad(0, 0, 32, 16, {255, 255, 255, 255}, texture);
  // Linear filtering: near a texel's centre mostly that texel; at the left edge the repeat
  // wrap blends in the right-hand texel almost half and half.
  ExpectAt(8, 8, {255, 0, 0, 255}, 10);
  ExpectAt(24, 8, {0, 0, 255, 255}, 10);
  // The centre of pixel 0 is at 0.5 / 16 = 0.031 texels, 0.469 short of the red texel's centre.
  // Red therefore weighs 0.531 and the wrapped blue 0.469, or about 135 and 120 of 255.
  ExpectAt(0, 8, {135, 0, 120, 255}, 6);
  renderer_.ReleaseTexture(texture);
}

TEST_F(Gl2Drawing, CoverageTextureDrawsAsThePremultipliedWhiteItStandsFor) {
  const std::uint8_t coverage[4] = {255, 255, 64, 64};
  std::uint8_t rgba[16];
  // Copying a coverage byte to all four channels gives white premultiplied by that coverage, the
  // same texel written out as RGBA.
  for (int i = 0; i < 16; ++i) rgba[i] = coverage[i / 4];
  rml::TextureHandle single = 0, spread = 0;
  ASSERT_TRUE(renderer_.GenerateCoverageTexture(single, coverage, 4, 1));
  ASSERT_TRUE(renderer_.GenerateTexture(spread, rgba, 4, 1));
  const Pixel tint{200, 100, 0, 255};
  Quad(0, 0, 64, 16, tint, single);
  Quad(0, 20, 64, 36, tint, spread);
  // Each texel is 16 px wide. At x = 8 and x = 40 the texels being filtered have equal values, so
  // the results are plain products: the tint unchanged, then 200 * 64 / 255 = 50, 100 * 64 / 255 =
  // 25 and alpha 64.
  ExpectAt(8, 8, {200, 100, 0, 255});
  ExpectAt(40, 8, {50, 25, 0, 64});
  // Rows 8 and 28 are the same distance below the tops of their quads. All columns must match
  // exactly, including those where filtering mixes 255 with 64 near x = 32 and at the wrapped
  // edges.
  for (int x = 0; x < 64; ++x) {
    const Pixel a = At(x, 8), b = At(x, 28);
    ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a) << "at " << x;
  }
  renderer_.ReleaseTexture(single);
  renderer_.ReleaseTexture(spread);
}

// A 64 px image of one-texel black and white checks drawn at 7 px: from its smaller levels
// every pixel is the checks' mean grey; sampled at full size it would be scattered black and
// white (the stray dashes of a small spark).
TEST_F(Gl2Drawing, ImagesDrawnMuchSmallerShowTheirMean) {
  std::vector<std::uint8_t> checks;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const std::uint8_t v = (x + y) % 2 ? 255 : 0;
      checks.insert(checks.end(), {v, v, v, 255});
    }
  }
  rml::test::MemoryFiles files;
  files.files["checks.png"] = MakePng(64, 64, checks);
  // LoadTexture reads through the global file interface, so the one in place is remembered and put
  // back after the in-memory files have served.
  rml::FileInterface* previous = rml::GetFileInterface();
  rml::SetFileInterface(&files);
  rml::TextureHandle texture = 0;
  int w = 0, h = 0;
  ASSERT_TRUE(renderer_.LoadTexture(texture, w, h, "checks.png"));
  // One screen pixel spans about 64 / 7 = 9 texels each way. The mean of 0 and 255 is 127.5, hence
  // 128 with a small tolerance.
  Quad(8, 8, 15, 15, {255, 255, 255, 255}, texture);
  for (int y = 9; y < 14; ++y) {
    for (int x = 9; x < 14; ++x) ExpectAt(x, y, {128, 128, 128, 255}, 3);
  }
  renderer_.ReleaseTexture(texture);
  rml::SetFileInterface(previous);
}

TEST_F(Gl2Drawing, LoadedImagesArePremultipliedAndFailuresLogged) {
  rml::test::MemoryFiles files;
  files.files["half.png"] = MakePng(1, 1, {255, 255, 255, 128});
  files.files["empty.png"] = "";
  files.files["bad.png"] = "not an image at all";
  rml::FileInterface* previous = rml::GetFileInterface();
  rml::SetFileInterface(&files);
  rml::test::LogCapture log;
  rml::TextureHandle texture = 0;
  int w = 0, h = 0;
  EXPECT_TRUE(renderer_.LoadTexture(texture, w, h, "half.png"));
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);
  // White at alpha 128 is stored as 128 in all channels; without premultiplying, the colours would
  // read 255. A single texel stretched over the window leaves filtering nothing to mix.
  Quad(0, 0, kWidth, kHeight, {255, 255, 255, 255}, texture);
  ExpectAt(20, 20, {128, 128, 128, 128});
  renderer_.ReleaseTexture(texture);

  struct Failure {
    const char* path;
    std::string logText;
    bool reasonFollows;  // stb_image's reason is appended
  };
  // A missing file and an empty one give the same message, since the loader reports both as empty.
  const Failure failures[] = {
      {"missing.png", "Texture file is empty: missing.png", false},
      {"empty.png", "Texture file is empty: empty.png", false},
      {"bad.png", "Failed to decode image 'bad.png': ", true},
  };
  for (const Failure& f : failures) {
    // Dropping earlier lines lets the count below show that this one failure logs exactly one
    // line.
    log.lines.clear();
    EXPECT_FALSE(renderer_.LoadTexture(texture, w, h, f.path)) << f.path;
    ASSERT_EQ(log.lines.size(), 1u) << f.path;
    EXPECT_EQ(log.lines[0].level, rml::LogLevel::Error);
    // The decoder's wording is not ours to fix, so the test compares the prefix and then checks
    // that something follows it.
    if (f.reasonFollows) {
      EXPECT_EQ(log.lines[0].text.substr(0, f.logText.size()), f.logText);
      EXPECT_GT(log.lines[0].text.size(), f.logText.size());
    } else {
      EXPECT_EQ(log.lines[0].text, f.logText);
    }
  }
  rml::SetFileInterface(previous);
}

}  // namespace
}  // namespace qlm
