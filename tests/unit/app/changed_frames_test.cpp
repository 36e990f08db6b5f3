// Frames drawn only where they changed (the kept layer) against the same frames drawn whole,
// read back from the real GL stack: animations, a class that shows and hides an element, a
// swap of stacking order, text, a scrolled clip and a rotated clip must come out the same.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/assets.h"
#include "platform/launcher_window.h"
#include "rml/api/context.h"
#include "rml/assets_file_interface.h"
#include "rml/font/font_engine.h"
#include "rml/render/gl2/gl_api.h"
#include "rml/render/gl2/layered_frame.h"
#include "rml/render/gl2/render_interface_gl2.h"
#include "unit/rml/rml_test_support.h"

namespace qlm {
namespace {

const std::string kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

constexpr int kWidth = 240, kHeight = 160;

const char* const kDocument = R"(<rml><head><style>
div { display: block; }
body { width: 240px; height: 160px; background-color: #101014; font-family: DejaVu Sans; font-size: 12px;
       color: #e9e4d8; }
#wash { position: absolute; left: 0; top: 0; width: 240px; height: 160px;
        decorator: horizontal-gradient(#09090bf0 #09090b00); }
#mover { position: absolute; left: 10px; top: 20px; width: 50px; height: 40px; background-color: #e0663a;
         animation: move 0.5s linear infinite; }
#fader { position: absolute; left: 150px; top: 10px; width: 40px; height: 40px; border-radius: 8px;
         background-color: #7fc48a; animation: fade 0.3s linear infinite; }
#a, #b { position: absolute; top: 100px; width: 40px; height: 30px; }
#a { left: 20px; background-color: #3050d0c0; z-index: 2; }
#b { left: 40px; background-color: #d03050c0; z-index: 1; }
#b.up { z-index: 3; }
#pop { display: none; position: absolute; left: 100px; top: 110px; width: 60px; height: 20px;
       background-color: #ffffff80; }
#pop.on { display: block; }
#cover { display: none; position: absolute; left: 0; top: 0; width: 240px; height: 160px; background-color: #202a30; }
#cover.on { display: block; }
#list { position: absolute; left: 90px; top: 60px; width: 60px; height: 40px; overflow: hidden; }
#list div { height: 16px; }
#slide { animation: slide 0.4s linear infinite; }
#mover.still { animation: none; }
#turn { position: absolute; left: 180px; top: 90px; width: 26px; height: 26px; overflow: hidden;
        border-radius: 6px; animation: spin 1s linear infinite; }
#turn div { width: 30px; height: 16px; background-color: #c9b58a; }
@keyframes move { from { transform: translate(0px, 0px); } to { transform: translate(90px, 37px); } }
@keyframes fade { from { opacity: 1; } to { opacity: 0.1; } }
@keyframes slide { from { transform: translate(0px, 0px); } to { transform: translate(0px, -30px); } }
@keyframes spin { from { transform: rotate(0deg); } to { transform: rotate(360deg); } }
</style></head><body>
<div id="wash"></div>
<div id="mover"></div><div id="fader"></div>
<div id="a"></div><div id="b"></div><div id="pop">pop</div>
<div id="list"><div id="slide">one two</div><div>three</div><div>four five</div></div>
<div id="turn"><div></div></div>
<div id="label">Frame drawn by parts</div>
<div id="cover"><div id="spin"></div></div>
</body></rml>)";

// An opaque picture over the whole window, as the video is, in one of six colourings.
void DrawPicture(RenderInterface_GL2& renderer, int picture) {
  const auto c = static_cast<unsigned char>(40 + 30 * (picture % 6));
  const rml::Vertex v[4] = {{0, 0, c, 90, 200, 255, 0, 0},
                            {kWidth, 0, 200, 90, c, 255, 0, 0},
                            {kWidth, kHeight, 90, 200, c, 255, 0, 0},
                            {0, kHeight, 40, 40, c, 255, 0, 0}};
  const int indices[6] = {0, 1, 2, 0, 2, 3};
  renderer.RenderGeometry(v, 4, indices, 6, 0, 0, 0);
}

// One context drawn into the window through one renderer, whole or by changes.
struct Scene {
  RenderInterface_GL2 renderer;
  rml::Context context{"changes", kWidth, kHeight};
  rml::ElementDocument* document = nullptr;
  double now = 0;

  Scene(rml::FontProvider& fonts, rml::test::MemoryFiles& files) {
    context.SetFontProvider(&fonts);
    context.SetFileInterface(&files);
    context.SetRenderInterface(&renderer);
    context.SetTimeSource([this] { return now; });
    document = context.LoadDocumentFromMemory(kDocument, "changes.rml");
    if (document) document->Show();
  }
  // A half-transparent document, to lie over a picture as over the video.
  void OverAPicture() {
    document->SetProperty("background-color", "#10101480");
    context.Update();
  }
  void Begin() {
    renderer.SetViewport(kWidth, kHeight);
    renderer.BeginFrame();
  }
  // The document at a 60 Hz frame: shown, moved up the stacking order, hidden again, and the
  // order put back; the large mover (drawn apart from the kept layers while it moves) rests
  // for a while; an opaque cover over the whole window hides what lies under the document.
  void Step(int frame) {
    now = frame / 60.0;
    if (frame == 10) document->GetElementById("pop")->SetClass("on", true);
    if (frame == 18) document->GetElementById("b")->SetClass("up", true);
    if (frame == 22) document->GetElementById("mover")->SetClass("still", true);
    if (frame == 26) document->GetElementById("pop")->SetClass("on", false);
    if (frame == 30) document->GetElementById("mover")->SetClass("still", false);
    if (frame == 34) document->GetElementById("b")->SetClass("up", false);
    if (frame == 35 || frame == 41) document->GetElementById("cover")->SetClass("on", frame == 35);
    context.Update();
  }
};

class ChangedFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display to open a GL window on";
    LauncherWindowOptions options;
    options.title = "qlm changed frames test";
    options.width = kWidth;
    options.height = kHeight;
    options.hidden = true;
    std::string error;
    window_ = LauncherWindow::Create(options, error);
    ASSERT_TRUE(window_) << error;
    ASSERT_TRUE(engine_.LoadFontFace(fontFiles_, kFont, false));
  }

  // The frame as it is in the window, top row first.
  std::string Read() {
    std::string rgba;
    EXPECT_TRUE(window_->ReadPixels(rgba));
    return rgba;
  }

  // The largest difference of one channel, and where the first pixel over `tolerance` lies.
  static int Compare(const std::string& a, const std::string& b, int tolerance, std::string& where) {
    int largest = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      const int d = std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]));
      if (d > tolerance && largest <= tolerance) {
        where = std::to_string(i / 4 % kWidth) + "," + std::to_string(i / 4 / kWidth);
      }
      largest = std::max(largest, d);
    }
    return a.size() == b.size() ? largest : 256;
  }

  std::unique_ptr<LauncherWindow> window_;
  Assets store_{"."};
  AssetsFileInterface fontFiles_{&store_};
  rml::FontEngine engine_;
  rml::test::MemoryFiles files_;
};

// The software rasteriser blends into the layer (RGBA) and the window (BGRA) with code made per
// format, and rounds a partly covered pixel at a region's edge its own way: a level or two.
constexpr int kRounding = 2;

TEST_F(ChangedFrames, DrawTheSamePixelsAsWholeFrames) {
  Scene whole(engine_, files_), parts(engine_, files_);
  ASSERT_TRUE(whole.document && parts.document);
  std::uint64_t wholeFilled = 0, partsFilled = 0;
  for (int frame = 0; frame < 44; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    for (Scene* s : {&whole, &parts}) s->Step(frame);
    window_->BeginFrame();
    const std::uint64_t w0 = whole.renderer.PixelsFilled();
    whole.Begin();
    whole.renderer.Clear();
    whole.context.Render();
    wholeFilled += whole.renderer.PixelsFilled() - w0;
    const std::string want = Read();

    window_->BeginFrame();
    const std::uint64_t p0 = parts.renderer.PixelsFilled();
    parts.Begin();
    ASSERT_TRUE(DrawChangedFrame(parts.context, parts.renderer, nullptr)) << "no frame buffer objects";
    partsFilled += parts.renderer.PixelsFilled() - p0;
    std::string where;
    EXPECT_LE(Compare(Read(), want, kRounding, where), kRounding) << "first at " << where;
  }
  // The point of it: most of each frame was kept, not drawn again (composite included).
  EXPECT_LT(partsFilled, wholeFilled * 3 / 4);
  parts.renderer.ReleaseLayers();
}

TEST_F(ChangedFrames, LayerGoesOverWhatLiesUnderIt) {
  Scene whole(engine_, files_), parts(engine_, files_);
  ASSERT_TRUE(whole.document && parts.document);
  for (Scene* s : {&whole, &parts}) s->OverAPicture();
  for (int frame = 0; frame < 6; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    for (Scene* s : {&whole, &parts}) {
      s->now = frame / 60.0;
      s->context.Update();
    }
    window_->BeginFrame();
    whole.Begin();
    whole.renderer.Clear();
    DrawPicture(whole.renderer, 0);
    whole.context.Render();
    const std::string want = Read();
    window_->BeginFrame();
    parts.Begin();
    ASSERT_TRUE(DrawChangedFrame(parts.context, parts.renderer, [&] { DrawPicture(parts.renderer, 0); }));
    std::string where;
    // Blending into the layer first and then over the picture rounds each step apart.
    EXPECT_LE(Compare(Read(), want, 2, where), 2) << "first at " << where;
  }
  parts.renderer.ReleaseLayers();
}

// A window that keeps its picture (its back buffer holds the last frame) is composed again only
// where the frame changed: where the document's draws changed, where its moving run is and was,
// and everywhere when the picture under the document is new.
TEST_F(ChangedFrames, AKeptWindowIsComposedOnlyWhereTheFrameChanged) {
  Scene whole(engine_, files_), parts(engine_, files_);
  ASSERT_TRUE(whole.document && parts.document);
  for (Scene* s : {&whole, &parts}) s->OverAPicture();
  // The picture under the document changes every fourth frame, as a video does.
  // What the window kept from the last frame goes back before each kept frame is drawn (one
  // window serves both sides of the comparison).
  const auto restore = [](const std::string& rgba) {
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRasterPos2f(-1, 1);
    glPixelZoom(1, -1);
    glDrawPixels(kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glPixelZoom(1, 1);
    glEnable(GL_BLEND);
  };
  KeptWindow kept;
  std::string shown;
  std::uint64_t keptFilled = 0, layeredFilled = 0;
  for (int frame = 0; frame < 44; ++frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    for (Scene* s : {&whole, &parts}) s->Step(frame);
    const int picture = frame / 4;
    window_->BeginFrame();
    whole.Begin();
    whole.renderer.Clear();
    DrawPicture(whole.renderer, picture);
    whole.context.Render();
    const std::string want = Read();

    window_->BeginFrame();
    if (frame > 0) restore(shown);
    parts.Begin();
    kept.age = frame == 0 ? 0 : 1;
    kept.underChanged = frame % 4 == 0;
    const std::uint64_t p0 = parts.renderer.PixelsFilled();
    int underDrawn = 0;
    ASSERT_TRUE(DrawChangedFrame(parts.context, parts.renderer, [&] {
      ++underDrawn;
      DrawPicture(parts.renderer, picture);
    }, &kept));
    const std::uint64_t filled = parts.renderer.PixelsFilled() - p0;
    if (frame > 35 && frame < 41) {
      EXPECT_EQ(underDrawn, 0) << "drawn under the cover";
      if (kept.underChanged) {
        EXPECT_EQ(filled, 0u) << "a new picture under the cover changed the window";
      }
    } else {
      (kept.underChanged ? layeredFilled : keptFilled) += filled;
    }
    shown = Read();
    std::string where;
    EXPECT_LE(Compare(shown, want, kRounding, where), kRounding) << "first at " << where;
  }
  // Frames with the same picture under the document cost far less than those with a new one.
  EXPECT_LT(keptFilled / 30, layeredFilled / 9 / 2);
  parts.renderer.ReleaseLayers();
}

}  // namespace
}  // namespace qlm
