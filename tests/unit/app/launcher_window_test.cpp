// The launcher window: the cursor table and dpi sizing, a whole RunWindow life on a real
// window (timer, close, the close the hook cancels, the move that resizes the context, on
// Windows the frames it leaves out while other windows cover it), its failure codes,
// keyboard input reaching the document, and on Linux what of a frame reaches the screen.
#include "platform/launcher_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "rml/host/run_window.h"
#include "rml/api/core.h"
#include "rml/render/gl2/render_interface_gl2.h"
#include "core/assets.h"
#include "rml/assets_file_interface.h"
#include "unit/rml/rml_test_support.h"
#include "unit/support/screen_pixels.h"
#include "unit/support/temp_folder.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <GL/gl.h>
#endif

namespace qlm {
namespace {

TEST(LauncherWindowTables, CursorNames) {
  const std::pair<const char*, MouseCursor> cases[] = {
      {"", MouseCursor::Arrow},          {"arrow", MouseCursor::Arrow},
      {"move", MouseCursor::Move},       {"pointer", MouseCursor::Pointer},
      {"resize", MouseCursor::Resize},   {"cross", MouseCursor::Cross},
      {"text", MouseCursor::Text},       {"unavailable", MouseCursor::Unavailable},
      {"rmlui-scroll-idle", MouseCursor::Move}, {"rmlui-scroll-up", MouseCursor::Move},
      {"hand", MouseCursor::Unchanged},  {"Pointer", MouseCursor::Unchanged},
      {"rmlui-scrol", MouseCursor::Unchanged},
  };
  for (const auto& [name, cursor] : cases) EXPECT_EQ(MouseCursorForName(name), cursor) << '"' << name << '"';
}

TEST(LauncherWindowTables, ClientSizeFollowsDpi) {
  struct Case {
    int length, dpi, scaled;
  };
  const Case cases[] = {{1300, 144, 1950}, {800, 144, 1200}, {1300, 96, 1300}, {1300, 120, 1625}, {801, 144, 1201}};
  for (const Case& c : cases) EXPECT_EQ(ScaleForDpi(c.length, c.dpi), c.scaled) << c.length << " at " << c.dpi;
}

TEST(LauncherWindowTables, WindowFitsTheWorkArea) {
  struct Case {
    const char* name;
    int dpi;
    ScreenRect work;
    int frame;  // added to both sides' lengths
    WindowFit fit;
  };
  const Case cases[] = {
      // 150 % on a 1920 x 1080 screen with a 40-pixel task bar: 1950 x 1200 does not fit; at
      // 125 dpi 1692 x 1041 would not either (1041 > 1040), 124 dpi gives 1679 x 1033.
      {"150 % on 1080p", 144, {0, 0, 1920, 1040}, 0, {124, {120, 3, 1679, 1033}}},
      {"fits as it is", 144, {0, 0, 2560, 1400}, 0, {144, {305, 100, 1950, 1200}}},
      {"exactly fits", 96, {0, 0, 1300, 800}, 0, {96, {0, 0, 1300, 800}}},
      // A work area that does not start at 0 (a task bar on the left, a second monitor).
      {"offset work area", 96, {-1920, 60, 1920, 1020}, 0, {96, {-1610, 170, 1300, 800}}},
      // 100 % on a 1366 x 768 laptop: below 100 % rather than cut off.
      {"small laptop", 96, {0, 0, 1366, 728}, 0, {87, {94, 1, 1178, 725}}},
      {"frame counts", 96, {0, 0, 1310, 810}, 10, {96, {0, 0, 1310, 810}}},
      {"frame pushes below", 96, {0, 0, 1310, 809}, 10, {95, {7, 4, 1296, 801}}},
      // Never below half size: the top left corner stays on the work area instead.
      {"tiny screen", 96, {100, 50, 320, 240}, 0, {48, {100, 50, 650, 400}}},
      {"no work area", 144, {0, 0, 0, 0}, 0, {144, {0, 0, 1950, 1200}}},
  };
  for (const Case& c : cases) {
    const WindowFit fit = FitWindowToWorkArea(1300, 800, c.dpi, c.work, c.frame, c.frame);
    EXPECT_EQ(fit.dpi, c.fit.dpi) << c.name;
    EXPECT_EQ(fit.window, c.fit.window) << c.name << ": " << fit.window.x << "," << fit.window.y << " "
                                        << fit.window.width << "x" << fit.window.height;
    // The shape is kept to within a pixel of rounding.
    EXPECT_NEAR(static_cast<double>(fit.window.width - c.frame) / (fit.window.height - c.frame),
                1300.0 / 800.0, 0.003)
        << c.name;
  }
  // A floor at the dpi itself (hidden windows) keeps the size whatever the work area.
  EXPECT_EQ(FitWindowToWorkArea(1300, 800, 96, {0, 0, 1366, 728}, 0, 0, 96).dpi, 96);
}

void QuietMessageBoxes() { SetErrorBoxesQuiet(true); }

bool CanOpenWindows() {
#if defined(_WIN32)
  return true;
#else
  return std::getenv("DISPLAY") != nullptr;
#endif
}

class RunWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CanOpenWindows()) GTEST_SKIP() << "no X display to open the window on";
    QuietMessageBoxes();
    std::ofstream(folder_.Path("doc.rml"))
        << "<rml><head><style>body { width: 100%; height: 100%; background-color: #204060; }</style></head>"
           "<body><div id=\"box\">text</div></body></rml>";
    description_.title = "qlm window test";
    description_.width = 1300;
    description_.height = 800;
    description_.documentPath = "doc.rml";
    description_.frameTimerMs = 50;
    description_.launcherFolderAndPak = false;
    description_.loadLauncherFonts = false;
    description_.files = &files_;
  }

  // Ends a loop that would otherwise wait for ever when the awaited message never comes.
  bool OutOfTime() const { return std::chrono::steady_clock::now() - start_ > std::chrono::seconds(20); }

  test::TempFolder folder_;
  Assets assets_{folder_.path()};
  AssetsFileInterface files_{&assets_};
  WindowDescription description_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

TEST_F(RunWindowTest, OpensAtItsSizeWakesOnTheTimerAndClosesWithZero) {
  int timerTicks = 0, closesSeen = 0, framesAfterClose = 0, loaded = 0;
  int clientWidth = 0, clientHeight = 0, dpi = 0, contextWidth = 0;
  bool closeRequested = false;
  NativeWindowHandle created = 0, hooked = 0;
  description_.onWindowCreated = [&](NativeWindowHandle handle) { created = handle; };
  description_.onDocumentLoaded = [&](rml::Context&, rml::ElementDocument& document) {
    loaded += document.GetElementById("box") != nullptr;
  };
  description_.onWindowMessage = [&](NativeWindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                     std::intptr_t, std::intptr_t&) {
    hooked = window;
    if (message == window_message::kTimer && wParam == kFrameTimerId) ++timerTicks;
    if (message == window_message::kClose) ++closesSeen;
    return false;
  };
  description_.onFrame = [&](rml::Context& context) {
    LauncherWindow* window = LauncherWindow::Current();
    ASSERT_NE(window, nullptr);
    clientWidth = window->ClientWidth();
    clientHeight = window->ClientHeight();
    dpi = window->Dpi();
    contextWidth = context.GetWidth();
    if (closeRequested) ++framesAfterClose;
    if ((timerTicks >= 3 || OutOfTime()) && !closeRequested) {
      closeRequested = true;
      window->RequestClose();
    }
  };
  EXPECT_EQ(RunWindow(description_), 0);
  EXPECT_EQ(loaded, 1);
  EXPECT_GE(timerTicks, 3);
  EXPECT_EQ(closesSeen, 1);
  EXPECT_GE(framesAfterClose, 1);  // the frame after the close request is still drawn
  EXPECT_EQ(dpi, 96);
  EXPECT_EQ(clientWidth, 1300);
  EXPECT_EQ(clientHeight, 800);
  EXPECT_EQ(contextWidth, 1300);
  EXPECT_NE(created, 0u);
  EXPECT_EQ(hooked, created);
  EXPECT_EQ(LauncherWindow::Current(), nullptr);
}

TEST_F(RunWindowTest, AHandledCloseIsCancelledAndMovingResizesTheContextAtOnce) {
  int closesSeen = 0, frames = 0;
  int widthAfterMove = 0, heightAfterMove = 0;
  description_.onWindowMessage = [&](NativeWindowHandle, std::uint32_t message, std::uintptr_t, std::intptr_t,
                                     std::intptr_t&) {
    // The first close is taken by the hook, as the quit confirmation does.
    return message == window_message::kClose && ++closesSeen == 1;
  };
  description_.onFrame = [&](rml::Context& context) {
    ++frames;
    if (frames == 1) {
      MoveLauncherWindow(10, 20, 640, 480);
      widthAfterMove = context.GetWidth();
      heightAfterMove = context.GetHeight();
    }
    // Frame 1 asks to close (cancelled); the frame after that asks again (let through).
    if (frames == 1 || closesSeen == 1 || OutOfTime()) LauncherWindow::Current()->RequestClose();
  };
  EXPECT_EQ(RunWindow(description_), 0);
  EXPECT_EQ(closesSeen, 2);
  EXPECT_GE(frames, 3);
  EXPECT_EQ(widthAfterMove, 640);
  EXPECT_EQ(heightAfterMove, 480);
}

TEST_F(RunWindowTest, AMissingDocumentGivesThree) {
  description_.documentPath = "no-such-document.rml";
  bool loaded = false, framed = false;
  description_.onDocumentLoaded = [&](rml::Context&, rml::ElementDocument&) { loaded = true; };
  description_.onFrame = [&](rml::Context&) { framed = true; };
  EXPECT_EQ(RunWindow(description_), 3);
  EXPECT_FALSE(loaded);
  EXPECT_FALSE(framed);
  EXPECT_EQ(LauncherWindow::Current(), nullptr);
}

#if defined(_WIN32)

// A plain top-level window of its own class above the launcher's, painted black, for as long
// as it lives.
class CoverWindow {
 public:
  CoverWindow(const RECT& place, DWORD exStyle) {
    static const ATOM kind = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = DefWindowProcW;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
      wc.lpszClassName = L"qlm cover test";
      return RegisterClassExW(&wc);
    }();
    hwnd_ = CreateWindowExW(exStyle, L"qlm cover test", L"cover", WS_POPUP, place.left, place.top,
                            place.right - place.left, place.bottom - place.top, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    if (!hwnd_ || !kind) return;
    if (exStyle & WS_EX_LAYERED) SetLayeredWindowAttributes(hwnd_, 0, 128, LWA_ALPHA);
    // Not activated: nothing tells the launcher's window that it went under.
    SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  }
  ~CoverWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  CoverWindow(const CoverWindow&) = delete;
  CoverWindow& operator=(const CoverWindow&) = delete;
  bool Made() const { return hwnd_ && IsWindowVisible(hwnd_); }

 private:
  HWND hwnd_ = nullptr;
};

// Other windows over the launcher's: when together they hide all of it, frames stop while the
// callback goes on, and come back once they are gone; a see-through window, a tool window or
// one that leaves a strip uncovered stops nothing. Each pass asks for a frame, so a window
// that draws draws on every pass.
TEST_F(RunWindowTest, ACoveredWindowDrawsNothingUntilUncovered) {
  struct Piece {
    int left, top, right, bottom;  // in hundredths of the window, from its top left corner
  };
  struct Case {
    const char* name;
    DWORD exStyle;
    std::vector<Piece> pieces;
    bool hides;
  };
  const Case cases[] = {
      {"one window over it all", 0, {{-5, -5, 105, 105}}, true},
      {"two windows, each over half", 0, {{0, 0, 50, 100}, {50, 0, 100, 100}}, true},
      {"a translucent window", WS_EX_LAYERED, {{-5, -5, 105, 105}}, false},
      {"a click-through window", WS_EX_TRANSPARENT, {{-5, -5, 105, 105}}, false},
      {"a tool window", WS_EX_TOOLWINDOW, {{-5, -5, 105, 105}}, false},
      {"all but a strip", 0, {{0, 0, 97, 100}}, false},
  };
  using Clock = std::chrono::steady_clock;
  for (const Case& c : cases) {
    enum class Phase { Warm, Covered, Uncovered, Done } phase = Phase::Warm;
    long passes = 0, drawn = 0;
    long passesAtStart = 0, drawnAtStart = 0, passesCovered = 0, drawnCovered = 0, drawnAtUncover = 0;
    bool madeAll = true, resumed = false;
    // Each case has its own bound against a hang (the fixture's is for one window's life).
    const Clock::time_point caseStart = Clock::now();
    Clock::time_point since = caseStart;
    std::vector<std::unique_ptr<CoverWindow>> covers;
    description_.frameWanted = [] { return true; };
    description_.onFramePresented = [&](rml::Context&) { ++drawn; };
    description_.onFrame = [&](rml::Context&) {
      ++passes;
      LauncherWindow* window = LauncherWindow::Current();
      const auto waited = Clock::now() - since;
      switch (phase) {
        case Phase::Warm:
          if (drawn >= 3) {
            RECT box;
            GetWindowRect(reinterpret_cast<HWND>(window->NativeHandle()), &box);
            const int w = box.right - box.left, h = box.bottom - box.top;
            for (const Piece& p : c.pieces) {
              const RECT place{box.left + w * p.left / 100, box.top + h * p.top / 100, box.left + w * p.right / 100,
                               box.top + h * p.bottom / 100};
              covers.push_back(std::make_unique<CoverWindow>(place, c.exStyle));
              madeAll = madeAll && covers.back()->Made();
            }
            phase = Phase::Covered;
            since = Clock::now();
          }
          break;
        case Phase::Covered:
          // A look at the windows above comes at least every quarter second; what is counted
          // starts well after that.
          if (waited < std::chrono::milliseconds(500)) break;
          if (passesAtStart == 0) {
            passesAtStart = passes;
            drawnAtStart = drawn;
          } else if (passes - passesAtStart >= 15 && waited >= std::chrono::milliseconds(1200)) {
            passesCovered = passes - passesAtStart;
            drawnCovered = drawn - drawnAtStart;
            covers.clear();
            drawnAtUncover = drawn;
            phase = Phase::Uncovered;
            since = Clock::now();
          }
          break;
        case Phase::Uncovered:
          if (drawn > drawnAtUncover + 3) {
            resumed = true;
            phase = Phase::Done;
          } else if (waited > std::chrono::seconds(5)) {
            phase = Phase::Done;
          }
          break;
        case Phase::Done:
          break;
      }
      if (phase == Phase::Done || Clock::now() - caseStart > std::chrono::seconds(20)) window->RequestClose();
    };
    EXPECT_EQ(RunWindow(description_), 0) << c.name;
    ASSERT_TRUE(madeAll) << c.name << ": no cover window";
    ASSERT_EQ(phase, Phase::Done) << c.name << ": out of time";
    EXPECT_GE(passesCovered, 15) << c.name << ": the callback stopped";
    if (c.hides) {
      EXPECT_EQ(drawnCovered, 0) << c.name << ": frames drawn while covered";
    } else {
      // Every pass draws; a few may be lost to a slow swap.
      EXPECT_GE(drawnCovered, passesCovered / 2) << c.name << ": drawing stopped";
    }
    EXPECT_TRUE(resumed) << c.name << ": drawing did not resume";
  }
}

#endif

TEST(LauncherWindowClipboard, TextRoundTripsAsUtf8) {
  if (!CanOpenWindows()) GTEST_SKIP() << "no X display to open the window on";
  LauncherWindowOptions options;
  options.title = "qlm clipboard test";
  options.width = 32;
  options.height = 32;
  options.hidden = true;
  std::string error;
  auto window = LauncherWindow::Create(options, error);
  ASSERT_TRUE(window) << error;
  for (const std::string text : {"plain", "h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9F\x98\x80", "two\nlines"}) {
    window->SetClipboardText(text);
    EXPECT_EQ(window->GetClipboardText(), text);
  }
}

// Records the keyboard events that reach the document.
struct KeyRecorder : rml::EventListener {
  std::vector<std::string> seen;
  void ProcessEvent(rml::Event& event) override {
    seen.push_back(event.GetType() + " " + std::to_string(event.keyIdentifier) + " " +
                   std::to_string(event.keyModifiers) + " " + event.text + " " +
                   event.GetTargetElement()->GetTagName());
  }
};

TEST(ContextKeys, KeysAndTextReachTheFrontVisibleDocument) {
  KeyRecorder backKeys, frontKeys;  // outlive the documents they listen to
  rml::test::TestContext t;
  rml::ElementDocument* back = t.Load("", "<p>back</p>");
  rml::ElementDocument* front = t.Load("", "<p>front</p>");
  for (const char* type : {"keydown", "keyup", "textinput"}) {
    back->AddEventListener(type, &backKeys);
    front->AddEventListener(type, &frontKeys);
  }
  EXPECT_FALSE(t.context.ProcessKeyDown('R', 0));  // nothing shown yet
  back->Show();
  front->Show();
  EXPECT_TRUE(t.context.ProcessKeyDown(keys::kF1 + 4, key_modifiers::kCtrl | key_modifiers::kShift));
  EXPECT_TRUE(t.context.ProcessKeyUp('A', key_modifiers::kAlt));
  EXPECT_TRUE(t.context.ProcessTextInput("\xC3\xA9t\xC3\xA9"));
  EXPECT_FALSE(t.context.ProcessTextInput(""));
  front->Hide();
  EXPECT_TRUE(t.context.ProcessKeyDown(keys::kEscape, 0));
  const std::vector<std::string> wantFront = {"keydown 116 3  body", "keyup 65 4  body",
                                              "textinput 0 0 \xC3\xA9t\xC3\xA9 body"};
  EXPECT_EQ(frontKeys.seen, wantFront);
  EXPECT_EQ(backKeys.seen, std::vector<std::string>{"keydown 27 0  body"});
}

#if !defined(_WIN32)
// Frames shown by copying the parts that changed: only those parts reach the screen, and the
// back buffer, never swapped, keeps the whole frame for the next one to build on.
TEST(WhatTheScreenShows, OnlyThePartsAFrameNamesAndTheBackBufferKeepsTheRest) {
  if (!CanOpenWindows()) GTEST_SKIP() << "no X display to open the window on";
  LauncherWindowOptions options;
  options.title = "qlm present test";
  options.width = 200;
  options.height = 120;
  std::string error;
  std::unique_ptr<LauncherWindow> window = LauncherWindow::Create(options, error);
  ASSERT_TRUE(window) << error;
  const std::uintptr_t handle = window->NativeHandle();
  const auto fill = [](float r, float g, float b) {
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  };
  const auto shows = [&](int x, int y, int r, int g, int b) {
    std::uint8_t rgb[3] = {};
    return test::ScreenPixel(handle, x, y, rgb) && rgb[0] == r && rgb[1] == g && rgb[2] == b;
  };
  // Until the server has it: the first map may clear the window after a frame was shown.
  const auto waitFor = [&](auto&& shown, auto&& again) {
    for (int i = 0; i < 100; ++i) {
      if (shown()) return true;
      again();
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return false;
  };
  const std::vector<LauncherWindow::Rect> whole{{0, 0, 200, 120}};
  window->BeginFrame();
  EXPECT_EQ(window->BackBufferAge(), 0) << "nothing was shown yet";
  fill(1, 0, 0);
  window->PresentFrame(whole);
  ASSERT_TRUE(waitFor([&] { return shows(150, 100, 255, 0, 0); }, [&] { window->PresentFrame(whole); }));
  window->BeginFrame();
  ASSERT_EQ(window->BackBufferAge(), 1) << "frames are shown by swapping here";

  // All of the back buffer changes, but the frame names one part.
  fill(0, 0, 1);
  glEnable(GL_SCISSOR_TEST);
  glScissor(20, 120 - 50, 60, 30);  // rows from the bottom: window rows 20 to 50
  fill(0, 1, 0);
  glDisable(GL_SCISSOR_TEST);
  window->PresentFrame({{20, 20, 80, 50}});
  EXPECT_TRUE(waitFor([&] { return shows(30, 30, 0, 255, 0); }, [] {}));
  EXPECT_TRUE(shows(150, 100, 255, 0, 0)) << "a part the frame did not name was shown";
  EXPECT_TRUE(shows(85, 30, 255, 0, 0)) << "the part shown spilled over its right edge";
  std::string rgba;
  window->BeginFrame();
  ASSERT_TRUE(window->ReadPixels(rgba));
  const std::size_t at = (100 * 200 + 150) * 4;
  EXPECT_EQ(static_cast<unsigned char>(rgba[at + 2]), 255) << "the back buffer lost what was drawn";
  EXPECT_EQ(window->BackBufferAge(), 1);

  // A swapped frame leaves a back buffer of unknown content.
  window->PresentFrame();
  window->BeginFrame();
  EXPECT_EQ(window->BackBufferAge(), 0);
}
// The whole frame loop on a real window: the picture under the document changes while an
// animation runs over it, then the animation stops; the screen shows each settled place as a
// whole frame would draw it: the new picture everywhere, nothing of the mover's old places.
TEST_F(RunWindowTest, WhatTheScreenShowsAfterMotionStopsIsTheWholeFrame) {
  std::ofstream(folder_.Path("doc.rml"))
      << "<rml><head><style>body { width: 100%; height: 100%; background-color: #20406080; }"
         "#mover { position: absolute; left: 20px; top: 20px; width: 70px; height: 70px;"
         " background-color: #e0663a; animation: move 0.5s linear infinite; }"
         "#mover.still { animation: none; }"
         "@keyframes move { from { transform: translate(0px, 0px); } to { transform: translate(200px, 100px); } }"
         "</style></head><body><div id=\"mover\"></div></body></rml>";
  description_.width = 300;
  description_.height = 200;
  int drawn = 0;
  bool red = false;
  description_.takeUnder = [&](rml::Context&) {
    ++drawn;
    return std::exchange(red, drawn > 10) != red;
  };
  description_.onBeforeRender = [&](rml::Context&) {
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glColor4ub(red ? 200 : 40, red ? 40 : 200, 40, 255);
    glVertex2f(0, 0);
    glVertex2f(300, 0);
    glVertex2f(300, 200);
    glVertex2f(0, 200);
    glEnd();
    // Drawn outside the renderer, so it is told (else the layer would take the picture's place).
    auto* renderer = dynamic_cast<RenderInterface_GL2*>(rml::GetRenderInterface());
    if (renderer) renderer->AddPixelsFilled(renderer->ConfinedArea(300, 200));
  };
  // Frames go on after the motion stopped, as a video's would.
  description_.frameWanted = [&] { return drawn < 40; };
  std::chrono::steady_clock::time_point settled{};
  std::vector<std::pair<std::string, bool>> checks;
  description_.onFrame = [&](rml::Context& context) {
    LauncherWindow* window = LauncherWindow::Current();
    if (!checks.empty()) return;
    if (drawn == 20) context.GetDocument(0)->GetElementById("mover")->SetClass("still", true);
    if (drawn < 40 && !OutOfTime()) return;
    if (settled == std::chrono::steady_clock::time_point{}) settled = std::chrono::steady_clock::now();
    // The screen is read from another connection: give the window's last copies time to land.
    if (std::chrono::steady_clock::now() - settled < std::chrono::milliseconds(300)) return;
    const auto near = [&](int x, int y, int r, int g, int b) {
      std::uint8_t rgb[3] = {};
      const bool read = test::ScreenPixel(window->NativeHandle(), x, y, rgb);
      const bool ok = read && std::abs(rgb[0] - r) <= 3 && std::abs(rgb[1] - g) <= 3 && std::abs(rgb[2] - b) <= 3;
      checks.emplace_back("at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(rgb[0]) +
                              " " + std::to_string(rgb[1]) + " " + std::to_string(rgb[2]),
                          ok);
    };
    near(50, 50, 224, 102, 58);  // the mover, back at its place
    // Its path, and a corner it never reached: the document's half-transparent background
    // over the new red picture.
    for (const auto& [x, y] : {std::pair{120, 95}, {160, 100}, {250, 150}, {290, 10}}) near(x, y, 116, 52, 68);
    window->RequestClose();
  };
  EXPECT_EQ(RunWindow(description_), 0);
  ASSERT_FALSE(checks.empty()) << "the loop never settled";
  for (const auto& [what, ok] : checks) EXPECT_TRUE(ok) << what;
}
#endif

}  // namespace
}  // namespace qlm
