// Frames of small documents rendered by qlm-rmlview --png on the real GL stack (under Xvfb
// with Mesa here), checked at chosen pixels with a tolerance.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "unit/support/png_reader.h"
#include "unit/support/temp_folder.h"

namespace qlm {
namespace {

// One pixel of the 200 by 100 frame and the colour expected there. Alpha has no field because the
// loop demands 255 at every probe.
struct Probe {
  int x, y;
  int r, g, b;
};

// One run of the viewer. The options are pasted unquoted into the shell command, so a single
// string can hold a switch and its value.
struct Shot {
  const char* name;
  const char* file;
  std::string options;
  std::vector<Probe> probes;
};

std::string Viewer() { return LauncherDirectory() + "/../tools/qlm-rmlview/qlm-rmlview"; }

// Runs the viewer as a separate process for each shot, then reads its PNG back and compares the
// probes. Without a display or the viewer's executable the test is skipped rather than failed.
TEST(RenderScreenshots, DocumentsDrawWhereAndHowTheyShould) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display for the viewer's GL window";
  const std::string viewer = Viewer();
  if (!FileExists(viewer)) GTEST_SKIP() << "qlm-rmlview is not built beside the tests: " << viewer;
  // Shots of the same document differ in their options alone, which shows what an option changes.
  // At (150, 50) the opacity document goes from 0 at 0 s through 128 at 1 s to 255 at 3 s, and in
  // zorder.rml the added class turns (50, 50) from red to blue.
  const Shot shots[] = {
      {"radius", "radius.rml", "",
       {{70, 50, 255, 0, 0}, {70, 22, 255, 0, 0}, {22, 22, 0, 0, 0}, {118, 78, 0, 0, 0},
        {166, 22, 0, 255, 0}, {166, 46, 0, 0, 0}, {142, 22, 0, 0, 0}}},
      {"fit", "fit.rml", "",
       {{20, 50, 255, 0, 0}, {55, 50, 0, 0, 255}, {20, 25, 0, 0, 0},
        {80, 50, 255, 0, 0}, {128, 50, 0, 0, 255}, {80, 22, 255, 0, 0},
        {150, 50, 255, 0, 0}, {170, 50, 0, 0, 255}, {150, 22, 255, 0, 0}}},
      {"gradient", "gradient.rml", "",
       {{1, 20, 254, 0, 1}, {198, 20, 1, 0, 254}, {100, 20, 128, 0, 127}, {100, 75, 0, 128, 0},
        {100, 45, 0, 0, 0}}},
      {"opacity at 0 s", "opacity.rml", "--time 0", {{20, 20, 128, 128, 128}, {55, 55, 160, 160, 160}, {150, 50, 0, 0, 0}}},
      {"opacity at 1 s", "opacity.rml", "--time 1", {{150, 50, 128, 128, 128}, {20, 20, 128, 128, 128}}},
      {"opacity at 3 s", "opacity.rml", "--time 3", {{150, 50, 255, 255, 255}}},
      {"transform", "transform.rml", "",
       {{75, 25, 0, 255, 0}, {25, 25, 0, 0, 0}, {133, 23, 255, 0, 0}, {128, 40, 0, 0, 0},
        {35, 57, 0, 0, 255}, {22, 62, 0, 0, 0}}},
      {"clipping", "clipping.rml", "",
       {{40, 40, 255, 0, 0}, {80, 40, 0, 0, 0}, {40, 80, 0, 0, 0},
        {130, 40, 255, 0, 0}, {102, 12, 0, 0, 0}, {165, 40, 0, 0, 0}}},
      {"inner RML", "clipping.rml", "--inner square=inner_part.rml",
       {{15, 15, 0, 255, 0}, {50, 50, 0, 0, 0}, {130, 40, 255, 0, 0}}},
      {"z-order", "zorder.rml", "", {{50, 50, 255, 0, 0}, {150, 50, 0, 0, 255}, {10, 90, 64, 64, 64}}},
      {"hover", "zorder.rml", "--hover 10,90", {{10, 90, 255, 255, 0}, {50, 50, 255, 0, 0}}},
      {"class", "zorder.rml", "--class raised=hidden", {{50, 50, 0, 0, 255}, {20, 20, 0, 0, 0}}},
  };
  test::TempFolder out("shots");
  const std::string fixtures = std::string(QLM_SOURCE_DIR) + "/tests/fixtures/render";
  // Numbers the output files, as several shots use the same document and names such as "opacity at
  // 0 s" contain spaces.
  int index = 0;
  for (const Shot& shot : shots) {
    SCOPED_TRACE(shot.name);
    const std::string png = out.Path("shot" + std::to_string(index++) + ".png");
    // Changing into the fixtures folder lets documents and inner parts be named without a path.
    // The environment variable asks Mesa for software rendering, so the result depends less on the
    // machine's graphics card.
    const std::string command = "cd '" + fixtures + "' && LIBGL_ALWAYS_SOFTWARE=1 '" + viewer + "' --png '" + png +
                                "' --size 200x100 --font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf " +
                                shot.options + " " + shot.file;
    // A non-zero exit ends the test here, before a PNG that may not exist is read.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    test::PngImage image;
    ASSERT_TRUE(test::ReadPngFile(png, image));
    // The size is settled before any probe, because the coordinates count on a 200 by 100 image.
    ASSERT_EQ(image.width, 200);
    ASSERT_EQ(image.height, 100);
    for (const Probe& p : shot.probes) {
      const std::uint8_t* px = image.At(p.x, p.y);
      const int got[3] = {px[0], px[1], px[2]}, want[3] = {p.r, p.g, p.b};
      for (int c = 0; c < 3; ++c) {
        // Colours may differ by 10 to allow for rounding and filtering, while alpha below must be
        // exact.
        EXPECT_NEAR(got[c], want[c], 10) << "channel " << c << " at " << p.x << "," << p.y;
      }
      EXPECT_EQ(px[3], 255) << "alpha at " << p.x << "," << p.y;
    }
  }
}

}  // namespace
}  // namespace qlm

#endif
