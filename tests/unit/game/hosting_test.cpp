// Window hosting against a scripted desktop: real development clients (for the processes the
// manager tracks) whose windows, like the launcher's own, are fakes the test arranges.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/game_client_manager.h"
#include "platform/process.h"
#include "unit/game/game_test_support.h"

namespace qlm {
namespace {

using test::DevClientOptions;
using test::DevClientPath;
using test::FakeWindows;
using test::TestClock;

// Handle of the launcher's fake window. Desk::Start hands out 0x100 plus the slot, so client
// handles cannot collide with it.
constexpr WindowHandle kLauncher = 0x1;

// A manager wired to a fake desktop with a launcher window on it. Only the windows are fake: Start
// launches a real process, because the manager tracks clients by process, and then adds a fake
// window carrying that process's id. The hooks capture `this`, so a Desk has to stay where it was
// constructed.
struct Desk {
  TestClock clock;
  // Not owned: the manager takes the desktop over in the constructor, so this is valid only as
  // long as `manager` lives.
  FakeWindows* windows = nullptr;
  std::unique_ptr<GameClientManager> manager;
  // Read through the hook whenever the manager asks, so it has to hold the wanted mode before a
  // client is started.
  bool windowMode = true;
  std::vector<ScreenRect> launcherMoves;  // what the launcher was asked to become

  // Builds the desktop first, then the manager on top of it. The hooks go in before Attach, so the
  // manager has them from the moment it learns of the launcher window.
  explicit Desk(ScreenRect launcher = {400, 200, 1000, 700}) {
    auto desktop = std::make_unique<FakeWindows>();
    // Taken before the std::move below, which leaves `desktop` empty.
    windows = desktop.get();
    FakeWindows::Window own;
    own.processId = CurrentProcessId();
    own.x = launcher.x;
    own.y = launcher.y;
    own.width = launcher.width;
    own.height = launcher.height;
    windows->Add(kLauncher, own);
    manager = std::make_unique<GameClientManager>(clock.Function(), std::move(desktop));
    GameClientHooks hooks;
    hooks.windowModeSetting = [this] { return windowMode; };
    // Does what a launcher's own move would do: the request is logged for counting and also
    // applied to the fake window, so later placements start from the new rectangle.
    hooks.moveLauncherWindow = [this](std::int32_t x, std::int32_t y, std::int32_t width,
                                      std::int32_t height) {
      launcherMoves.push_back({x, y, width, height});
      windows->Change(kLauncher, [&](FakeWindows::Window& w) {
        w.x = x;
        w.y = y;
        w.width = width;
        w.height = height;
      });
    };
    manager->SetHooks(std::move(hooks));
    EXPECT_TRUE(manager->Attach(kLauncher));
  }

  // Starts a client without a record and gives its process a captioned window of the given
  // client size, found on the next tick.
  WindowHandle Start(std::int32_t width, std::int32_t height, bool windowed = true) {
    windowMode = windowed;
    DevClientOptions options("--record-version 0");
    EXPECT_TRUE(manager->StartClient(DevClientPath(), "Updater", LauncherDirectory()));
    // A client just started is the current one, so this is its slot.
    const std::int32_t slot = manager->CurrentSlot();
    std::uint32_t pid = 0;
    for (const auto& client : manager->ListClients())
      if (client.slot == slot) pid = client.processId;
    // Slot 0 gets 0x100 and slot 1 gets 0x101, so tests with two clients have distinct windows.
    const WindowHandle handle = 0x100 + static_cast<WindowHandle>(slot);
    FakeWindows::Window window;
    window.processId = pid;
    window.width = width;
    window.height = height;
    // An arbitrary start position that differs from the places the tests expect, so a match there
    // shows that the manager moved the window.
    window.x = 30;
    window.y = 40;
    windows->Add(handle, window);
    return handle;
  }

  void Ticks(int count) {
    for (int i = 0; i < count; ++i) manager->Tick();
  }

  // Also false for a slot that is not in the list, so a false result does not prove that the
  // client still runs.
  bool Shown(std::int32_t slot) {
    for (const auto& client : manager->ListClients())
      if (client.slot == slot) return client.shown;
    return false;
  }
};

// The launcher becomes 248 wider than the client (the rail) and at least 600 high, is centred on
// its old rectangle and then pushed inside the work area. For 800 x 500 on a launcher at 400, 200,
// 1000 x 700: the size is 1048 x 600, the old centre 900, 550, so the corner is 900 - 524 = 376
// and 550 - 300 = 250. The client goes to 376 + 248 = 624 and, centred in height, 250 + 50 = 300.
TEST(WindowHosting, LauncherIsFittedAndTheClientPlacedBesideTheRail) {
  struct Row {
    const char* name;
    ScreenRect launcher;
    ScreenRect workArea;
    bool workAreaKnown;
    std::int32_t clientWidth, clientHeight;
    ScreenRect fitted;  // the launcher afterwards
    ScreenRect client;  // the client's window afterwards
  };
  const ScreenRect wide{0, 0, 1920, 1080};
  // The pushed rows, worked through: 1280 wide needs 1528, more than the area has, so the right
  // edges are aligned (1280 - 1528 = -248) and the client itself still fits at 0. Past the bottom,
  // the centre 500, 950 would give -136, 566; that becomes 0 and 1040 - 768 = 272. In the last row
  // the centre 2000, 250 would give 1364, -134, which becomes 1920, 0.
  const Row rows[] = {
      {"1024 x 768, centred on the old launcher",
       {400, 200, 1000, 700},
       wide,
       true,
       1024,
       768,
       {264, 166, 1272, 768},
       {512, 166, 1024, 768}},
      {"800 x 500 sits 50 px below the top",
       {400, 200, 1000, 700},
       wide,
       true,
       800,
       500,
       {376, 250, 1048, 600},
       {624, 300, 800, 500}},
      {"as wide as the work area: the rail goes off screen",
       {100, 100, 1000, 700},
       {0, 0, 1280, 1024},
       true,
       1280,
       720,
       {-248, 90, 1528, 720},
       {0, 90, 1280, 720}},
      {"without a work area the screen counts",
       {100, 100, 1000, 700},
       {},
       false,
       1280,
       720,
       {-248, 90, 1528, 720},
       {0, 90, 1280, 720}},
      {"past the bottom moves up",
       {0, 600, 1000, 700},
       {0, 0, 1920, 1040},
       true,
       1024,
       768,
       {0, 272, 1272, 768},
       {248, 272, 1024, 768}},
      {"kept inside a work area that does not start at 0",
       {1800, 100, 400, 300},
       {1920, 0, 1920, 1080},
       true,
       1024,
       768,
       {1920, 0, 1272, 768},
       {2168, 0, 1024, 768}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Desk desk(row.launcher);
    desk.windows->workArea = row.workArea;
    desk.windows->workAreaKnown = row.workAreaKnown;
    // Set for every row, though only the row without a known work area may use it. The rows on a
    // 1920 wide area would come out differently if the screen were taken by mistake.
    desk.windows->screen = {0, 0, 1280, 1024};
    const WindowHandle window = desk.Start(row.clientWidth, row.clientHeight);
    // More ticks than needed, so that the counts of one move, one restyle and one activation below
    // also show that nothing is repeated.
    desk.Ticks(3);

    EXPECT_EQ(desk.windows->RectOf(kLauncher), row.fitted);
    EXPECT_EQ(desk.launcherMoves.size(), 1u);  // fitted once, not on every tick
    std::int32_t width = 0, height = 0;
    // The size covers the whole launcher, rail included, not just the client. It falls back to 0 x
    // 0 once nothing is hosted, as checked at the end of the loop.
    desk.manager->FittedSize(width, height);
    EXPECT_EQ(width, row.fitted.width);
    EXPECT_EQ(height, row.fitted.height);
    const FakeWindows::Window client = desk.windows->Get(window);
    EXPECT_EQ(desk.windows->RectOf(window), row.client);
    EXPECT_TRUE(client.visible);
    EXPECT_FALSE(client.frame);
    EXPECT_EQ(client.owner, kLauncher);
    EXPECT_EQ(client.restyles, 1);
    EXPECT_EQ(client.activations, 1);
    EXPECT_TRUE(desk.Shown(0));
    EXPECT_TRUE(desk.manager->IsHosting());
    EXPECT_TRUE(desk.manager->HostedWindowReady());

    // Back to the launcher: the client hides, the launcher gets its old place and the focus.
    desk.manager->ShowLauncherView();
    // No tick in between: ShowLauncherView does all of this before it returns.
    EXPECT_EQ(desk.windows->RectOf(kLauncher), row.launcher);
    EXPECT_FALSE(desk.windows->Get(window).visible);
    EXPECT_FALSE(desk.Shown(0));
    EXPECT_EQ(desk.windows->Get(kLauncher).activations, 1);
    EXPECT_FALSE(desk.manager->IsHosting());
    desk.manager->FittedSize(width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
  }
}

// Hosting begins with the start of the client, while readiness waits for a window that answers.
// Until then neither the client's window nor the launcher may be touched.
TEST(WindowHosting, LoadingUntilTheWindowIsShown) {
  Desk desk;
  desk.windowMode = true;
  DevClientOptions options("--record-version 0");
  ASSERT_TRUE(desk.manager->StartClient(DevClientPath(), "Updater", LauncherDirectory()));
  desk.Ticks(2);
  // No window yet: hosting, not ready, and the launcher keeps its size.
  EXPECT_TRUE(desk.manager->IsHosting());
  EXPECT_FALSE(desk.manager->HostedWindowReady());
  EXPECT_TRUE(desk.launcherMoves.empty());
  FakeWindows::Window window;
  window.processId = desk.manager->ListClients()[0].processId;
  window.width = 1024;
  window.height = 768;
  window.responds = false;  // hung at first: left alone
  desk.windows->Add(0x200, window);
  desk.Ticks(2);
  EXPECT_TRUE(desk.windows->Get(0x200).frame);
  EXPECT_TRUE(desk.windows->Get(0x200).visible);
  EXPECT_FALSE(desk.manager->HostedWindowReady());
  EXPECT_TRUE(desk.launcherMoves.empty());
  desk.windows->Change(0x200, [](FakeWindows::Window& w) { w.responds = true; });
  // One tick is enough to strip and show the window once it answers.
  desk.Ticks(1);
  EXPECT_FALSE(desk.windows->Get(0x200).frame);
  EXPECT_TRUE(desk.manager->HostedWindowReady());
}

// A returned frame costs another restyle (1 to 2), while a dropped owner is set again without one
// (stays at 1). Either way the client must end up visible at its old place.
TEST(WindowHosting, ClientThatRestoresItsFrameOrOwnerIsRestyled) {
  struct Row {
    const char* name;
    bool frameBack;
    bool ownerDropped;
    int restyles;  // after the next tick
  };
  const Row rows[] = {
      {"caption back", true, false, 2},
      {"owner dropped", false, true, 1},
      {"both", true, true, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Desk desk;
    const WindowHandle window = desk.Start(1024, 768);
    desk.Ticks(2);
    ASSERT_EQ(desk.windows->Get(window).restyles, 1);
    desk.windows->Change(window, [&](FakeWindows::Window& w) {
      // Sets both flags, as a client putting its caption back would get the whole frame back with
      // it.
      if (row.frameBack) w.frame = w.caption = true;
      if (row.ownerDropped) w.owner = 0;
    });
    desk.Ticks(2);
    const FakeWindows::Window after = desk.windows->Get(window);
    EXPECT_EQ(after.restyles, row.restyles);
    EXPECT_FALSE(after.frame);
    EXPECT_EQ(after.owner, kLauncher);
    EXPECT_TRUE(after.visible);  // shown again at its place after a restyle hid it
    EXPECT_EQ(desk.windows->RectOf(window), (ScreenRect{512, 166, 1024, 768}));
  }
}

// HideCurrent takes the client away with a minimised launcher, and PlaceHostedWindow brings it
// back once the launcher is restored. Ticks in between must not show it, or a game window would
// stand on the desktop without its launcher.
TEST(WindowHosting, MinimisedLauncherHidesTheClientAndRestoreShowsAndActivatesIt) {
  Desk desk;
  const WindowHandle window = desk.Start(800, 500);
  desk.Ticks(2);
  ASSERT_EQ(desk.windows->Get(window).activations, 1);
  // Kept as a baseline, since only the one additional show after the restore matters here.
  const int shows = desk.windows->Get(window).shows;

  desk.windows->Change(kLauncher, [](FakeWindows::Window& w) { w.minimised = true; });
  desk.manager->HideCurrent();
  EXPECT_FALSE(desk.windows->Get(window).visible);
  EXPECT_FALSE(desk.Shown(0));
  desk.Ticks(2);
  EXPECT_FALSE(desk.windows->Get(window).visible);  // stays hidden while minimised
  desk.manager->PlaceHostedWindow(false);           // nothing to place on a minimised launcher
  EXPECT_FALSE(desk.windows->Get(window).visible);

  desk.windows->Change(kLauncher, [](FakeWindows::Window& w) { w.minimised = false; });
  desk.manager->PlaceHostedWindow(false);
  // Shown by the placement itself, before any tick.
  EXPECT_TRUE(desk.windows->Get(window).visible);
  EXPECT_EQ(desk.windows->Get(window).shows, shows + 1);
  desk.Ticks(3);
  EXPECT_EQ(desk.windows->Get(window).activations, 2);  // once more, not on every tick
  EXPECT_EQ(desk.windows->RectOf(window), (ScreenRect{624, 300, 800, 500}));
}

// The client keeps its offset of 248, 50 from the launcher's corner. A rectangle passed in takes
// the place of the launcher's actual one, so the client can follow a move before the window system
// reports it.
TEST(WindowHosting, ClientFollowsTheLauncherAndItsMovingRectangle) {
  Desk desk;
  const WindowHandle window = desk.Start(800, 500);
  desk.Ticks(2);
  const int placements = desk.windows->Get(window).placements;
  desk.manager->PlaceHostedWindow(false);  // already in place: left alone
  EXPECT_EQ(desk.windows->Get(window).placements, placements);
  desk.manager->PlaceHostedWindow(true);  // forced
  EXPECT_EQ(desk.windows->Get(window).placements, placements + 1);

  const ScreenRect moving{10, 20, 1048, 600};
  desk.manager->PlaceHostedWindow(false, &moving);
  // 10 + 248 and 20 + 50, although the fake launcher still stands at 376, 250.
  EXPECT_EQ(desk.windows->RectOf(window), (ScreenRect{258, 70, 800, 500}));
  desk.windows->Change(kLauncher, [](FakeWindows::Window& w) {
    w.x = 700;
    w.y = 5;
  });
  desk.manager->PlaceHostedWindow(false);
  // With no rectangle passed, the launcher's real position counts again: 700 + 248 and 5 + 50.
  EXPECT_EQ(desk.windows->RectOf(window), (ScreenRect{948, 55, 800, 500}));
}

// The clients take slots 0 and 1 and have the same size, so a switch swaps which window is visible
// without moving the launcher.
TEST(WindowHosting, SwitchingClientsShowsTheNewOneAtTheSamePlaceActivatedOnce) {
  Desk desk;
  const WindowHandle first = desk.Start(800, 500);
  desk.Ticks(2);
  const WindowHandle second = desk.Start(800, 500);
  desk.Ticks(2);
  EXPECT_FALSE(desk.windows->Get(first).visible);
  EXPECT_TRUE(desk.windows->Get(second).visible);
  const ScreenRect place = desk.windows->RectOf(second);

  desk.manager->FocusClient(0);
  desk.Ticks(2);
  EXPECT_FALSE(desk.windows->Get(second).visible);
  EXPECT_TRUE(desk.windows->Get(first).visible);
  EXPECT_EQ(desk.windows->RectOf(first), place);
  EXPECT_EQ(desk.windows->Get(first).activations, 2);  // when first shown, and now once
  EXPECT_EQ(desk.launcherMoves.size(), 1u);            // same size: no refit
}

// A full-screen client is not hosted: the launcher gets its saved rectangle back and is minimised
// once per switch to that client. The counts are checked after several ticks, because a repeated
// minimise would fight a user who restores the launcher.
TEST(WindowHosting, FullScreenClientMinimisesTheLauncherOnceAndTheViewRestoresIt) {
  const ScreenRect original{400, 200, 1000, 700};
  Desk desk(original);
  const WindowHandle windowed = desk.Start(1024, 768, true);
  desk.Ticks(2);
  ASSERT_EQ(desk.windows->RectOf(kLauncher), (ScreenRect{264, 166, 1272, 768}));
  // From here on the window mode setting is off. The first client is still hosted when picked
  // again below, so the mode belongs to each client and is not taken from the current setting.
  const WindowHandle full = desk.Start(1920, 1080, false);
  desk.Ticks(3);
  const FakeWindows::Window launcher = desk.windows->Get(kLauncher);
  EXPECT_EQ(launcher.minimises, 1);
  EXPECT_TRUE(launcher.minimised);
  EXPECT_EQ(desk.windows->RectOf(kLauncher), original);  // back to the saved rectangle first
  EXPECT_EQ(desk.windows->Get(full).activations, 0);     // a new client is not asked to the front
  EXPECT_TRUE(desk.windows->Get(full).frame);            // a full-screen window is never restyled
  EXPECT_FALSE(desk.windows->Get(windowed).visible);
  EXPECT_FALSE(desk.manager->IsHosting());
  // Ready although not hosting: the two answers are independent, and a full-screen client counts
  // as ready once its window is up.
  EXPECT_TRUE(desk.manager->HostedWindowReady());

  // The windowed client picked in the rail brings the launcher back and is hosted again.
  desk.manager->FocusClient(0);
  desk.Ticks(2);
  EXPECT_EQ(desk.windows->Get(kLauncher).restores, 1);
  EXPECT_FALSE(desk.windows->Get(kLauncher).minimised);
  EXPECT_TRUE(desk.windows->Get(windowed).visible);
  EXPECT_EQ(desk.windows->RectOf(kLauncher), (ScreenRect{264, 166, 1272, 768}));

  // The full-screen one again, then the launcher view: restored once more, old rectangle.
  desk.manager->FocusClient(1);
  desk.Ticks(2);
  EXPECT_EQ(desk.windows->Get(kLauncher).minimises, 2);
  EXPECT_EQ(desk.windows->Get(full).activations, 1);  // picked in the rail: brought to the front once
  desk.manager->ShowLauncherView();
  EXPECT_EQ(desk.windows->Get(kLauncher).restores, 2);
  EXPECT_EQ(desk.windows->RectOf(kLauncher), original);
  desk.Ticks(2);
  // The full-screen client still runs, but in the launcher view it must not minimise the launcher
  // again.
  EXPECT_EQ(desk.windows->Get(kLauncher).minimises, 2);
}

// When the last client was full screen, nobody else would bring the minimised launcher back, so
// its end has to restore it.
TEST(WindowHosting, LosingTheFullScreenClientRestoresTheLauncher) {
  Desk desk;
  desk.Start(1920, 1080, false);
  desk.Ticks(2);
  ASSERT_TRUE(desk.windows->Get(kLauncher).minimised);
  // The client is a real process whose end takes time, so ticks go on until the manager has
  // dropped it.
  desk.manager->CloseClient(0);
  ASSERT_TRUE(
      test::WaitUntil([&] { return desk.manager->RunningCount() == 0; }, [&] { desk.manager->Tick(); }));
  EXPECT_FALSE(desk.windows->Get(kLauncher).minimised);
  EXPECT_EQ(desk.windows->Get(kLauncher).restores, 1);
  EXPECT_EQ(desk.manager->View(), 0);
}

// Over the launcher but not over the game, the display count is raised at least once and until it
// reaches 0: from 0 to 1, from -3 in three steps to 0. An arrow is set only where the pointer has
// no shape. Elsewhere the count is left alone, since over its own window the game decides.
TEST(WindowHosting, PointerOverTheLauncherIsMadeVisibleAndLeftToTheGameOverItsWindow) {
  struct Row {
    const char* name;
    std::int32_t x, y;
    int countBefore;  // the pointer shows while the count is at least 0
    bool shape;
    bool launcherMinimised;
    int countAfter;  // the system's display count after UpdateCursor
    int arrows;
  };
  // The hosted 800 x 500 client sits at 624, 300 inside the launcher at 376, 250, 1048 x 600.
  const Row rows[] = {
      {"over the rail", 400, 400, 0, true, false, 1, 0},
      {"over the rail, hidden by a count of -3", 400, 400, -3, true, false, 0, 0},
      {"over the rail without a shape", 400, 400, 0, false, false, 1, 1},
      {"over the game", 700, 400, 0, true, false, 0, 0},
      {"outside the launcher", 10, 10, 0, true, false, 0, 0},
      {"launcher minimised", 400, 400, 0, true, true, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Desk desk;
    desk.Start(800, 500);
    desk.Ticks(2);
    // The points in the rows are chosen for this rectangle: x = 400 lies in the rail, which spans
    // 376 to 624, and x = 700 lies over the client.
    ASSERT_EQ(desk.windows->RectOf(kLauncher), (ScreenRect{376, 250, 1048, 600}));
    desk.windows->cursorCount = row.countBefore;
    desk.windows->cursorShape = row.shape;
    desk.windows->cursorX = row.x;
    desk.windows->cursorY = row.y;
    desk.windows->Change(kLauncher, [&](FakeWindows::Window& w) { w.minimised = row.launcherMinimised; });
    desk.manager->UpdateCursor();
    desk.manager->UpdateCursor();  // again: no further calls once visible
    EXPECT_EQ(desk.windows->cursorCount, row.countAfter);
    EXPECT_EQ(desk.windows->arrowCursors, row.arrows);
    // Leaving undoes every raise made.
    desk.windows->cursorX = -1000;
    desk.manager->UpdateCursor();
    // Exactly the raises made are taken back, so 1 returns to 0 and 0 to -3; rows without a raise
    // must not be lowered either.
    EXPECT_EQ(desk.windows->cursorCount, row.countBefore);
  }
}

// The raises must not outlive the manager, so Shutdown takes them back even though the pointer
// never left the rail.
TEST(WindowHosting, ShutdownUndoesThePointerRaises) {
  Desk desk;
  desk.Start(800, 500);
  desk.windows->cursorX = 400;
  desk.windows->cursorY = 400;
  desk.windows->cursorCount = -2;
  // No UpdateCursor call here: the ticks see to the pointer themselves and raise the count from -2
  // to 0.
  desk.Ticks(2);
  EXPECT_EQ(desk.windows->cursorCount, 0);
  desk.manager->Shutdown();
  EXPECT_EQ(desk.windows->cursorCount, -2);
}

}  // namespace
}  // namespace qlm
