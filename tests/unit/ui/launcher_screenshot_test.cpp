// The launcher document in its states, rendered by qlm-rmlview --png on the real GL stack (under
// Xvfb with Mesa here), checked at chosen pixels with a tolerance. The viewer runs in the pak's
// stage folder, where ui/ and assets/ (fonts included) lie as the launcher reads them.
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "unit/support/png_reader.h"
#include "unit/support/temp_folder.h"
#include "unit/ui/launcher_samples.h"

namespace qlm::ui::test {
namespace {

struct Probe {
  int x, y;
  int r, g, b;
  bool absent = false;  // the colour must not be there
};

struct Shot {
  const char* name;
  std::string options;
  std::vector<Probe> probes;
  // Also drawn frame by frame only where each changed, as the window draws it (slow: a few).
  bool byChanges = false;
};

constexpr int kTolerance = 20;
constexpr Probe Accent(int x, int y, bool absent = false) { return {x, y, 0xe0, 0x66, 0x3a, absent}; }

bool Near(const std::uint8_t* p, const Probe& probe) {
  return std::abs(p[0] - probe.r) <= kTolerance && std::abs(p[1] - probe.g) <= kTolerance &&
         std::abs(p[2] - probe.b) <= kTolerance;
}

std::string BuildDir() { return LauncherDirectory() + "/.."; }

TEST(LauncherScreenshots, StatesLookAsTheirClassesSayAndFramesByChangesMatch) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display for the viewer's GL window";
  const std::string viewer = BuildDir() + "/tools/qlm-rmlview/qlm-rmlview";
  const std::string stage = BuildDir() + "/launcher-pak/stage";
  if (!FileExists(viewer) || !FileExists(stage + "/ui/launcher.rml")) {
    GTEST_SKIP() << "qlm-rmlview and the launcher pak are not built beside the tests";
  }
  const std::string home = " --class boot=gone --time 1.5";
  const Shot shots[] = {
      {"boot screen covers Play", " --time 1.2", {Accent(480, 396), Accent(50, 735, true)}, true},
      {"boot offline", " --class boot=offline --time 1.2", {{480, 396, 0xd8, 0xa1, 0x3a}, Accent(50, 735, true)}},
      {"boot faded out", " --class boot=done --time 1.0", {Accent(50, 735)}},
      {"home", home, {Accent(50, 735), Accent(240, 47), {255, 345, 0x7d, 0x7a, 0x72}}, true},
      {"play resume", home + " --class btn-play=resume", {{50, 735, 0x7f, 0xc4, 0x8a}}},
      {"play off", home + " --class btn-play=off", {{50, 735, 0x1c, 0x1b, 0x19}}},
      {"play retry", home + " --class btn-play=retry", {{50, 735, 0xa8, 0x38, 0x2a}}},
      {"server up", home + " --class srv-card=up", {{255, 345, 0x7f, 0xc4, 0x8a}}, true},
      {"server down", home + " --class srv-card=down", {{255, 345, 0xd8, 0xa1, 0x3a}}},
      {"server off", home + " --class srv-card=off", {{255, 345, 0xd8, 0x55, 0x3a}}},
      {"kick overlay", home + " --class kick-ov=on", {{470, 320, 0x12, 0x12, 0x15}, Accent(622, 445)}},
      {"ban overlay", home + " --class ban-ov=on", {{470, 260, 0x12, 0x12, 0x15}, {615, 510, 0xa8, 0x38, 0x2a}}},
      {"boot covers the ban overlay", " --class ban-ov=on --time 1.2",
       {{615, 510, 0xa8, 0x38, 0x2a, true}, Accent(480, 396)}},
      {"quit overlay", home + " --class quit-ov=on", {{672, 415, 0xa8, 0x38, 0x2a}}},
      {"settings overlay", home + " --class settings-ov=on", {Accent(760, 535), Accent(50, 735, true)}},
      // Two client cards and the add button: the current card framed in accent, the armed close
      // button widened on red (probed right of its label, clear of the glyphs), the other close
      // button not red.
      {"clients", home + " --inner party=@party",
       {Accent(928, 752), {1200, 730, 0xa8, 0x38, 0x2a}, {1052, 728, 0xa8, 0x38, 0x2a, true}}, true},
  };
  qlm::test::TempFolder out("launcher-shots");
  const std::string party = out.Write("party.rml", kSampleParty);
  int index = 0;
  for (const Shot& shot : shots) {
    SCOPED_TRACE(shot.name);
    const std::string png = out.Path("shot" + std::to_string(index++) + ".png");
    std::string options = shot.options;
    if (const std::size_t at = options.find("@party"); at != std::string::npos) options.replace(at, 6, party);
    const std::string command = "cd '" + stage + "' && LIBGL_ALWAYS_SOFTWARE=1 '" + viewer + "' --png '" + png +
                                "' --size 1300x800" + options + " ui/launcher.rml";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    qlm::test::PngImage image;
    ASSERT_TRUE(qlm::test::ReadPngFile(png, image));
    ASSERT_EQ(image.width, 1300);
    ASSERT_EQ(image.height, 800);
    for (const Probe& p : shot.probes) {
      const std::uint8_t* px = image.At(p.x, p.y);
      EXPECT_EQ(Near(px, p), !p.absent) << "at " << p.x << "," << p.y << ": " << int(px[0]) << " " << int(px[1])
                                        << " " << int(px[2]) << (p.absent ? " should not be " : " wanted ") << p.r
                                        << " " << p.g << " " << p.b;
    }
    if (!shot.byChanges) continue;
    // Every 60 Hz frame up to the state drawn as the window draws them, only where it changed:
    // the last must be this frame, but for the rounding of region edges and the layer's format.
    const std::string changedPng = out.Path("changed" + std::to_string(index) + ".png");
    const std::string changed = "cd '" + stage + "' && LIBGL_ALWAYS_SOFTWARE=1 '" + viewer + "' --png '" +
                                changedPng + "' --changed-frames --size 1300x800" + options + " ui/launcher.rml";
    ASSERT_EQ(std::system(changed.c_str()), 0) << changed;
    qlm::test::PngImage byChanges;
    ASSERT_TRUE(qlm::test::ReadPngFile(changedPng, byChanges));
    ASSERT_EQ(byChanges.rgba.size(), image.rgba.size());
    int largest = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < image.rgba.size(); ++i) {
      const int d = std::abs(image.rgba[i] - byChanges.rgba[i]);
      if (d > 2 && largest <= 2) first = i / 4;
      largest = std::max(largest, d);
    }
    EXPECT_LE(largest, 2) << "drawn by changes, first off at " << first % 1300 << "," << first / 1300;
  }
}

}  // namespace
}  // namespace qlm::ui::test

#endif
