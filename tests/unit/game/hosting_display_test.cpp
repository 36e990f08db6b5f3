// Window hosting on the real window system (X11 on Linux, Win32 under Windows or wine): a
// development client's window is found, stripped of its frame and placed beside a stand-in
// launcher window, and every position is read back from the window system. Skipped on Linux
// when no X server can be reached.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "game/game_client_manager.h"
#include "game/instance_record.h"
#include "platform/other_windows.h"
#include "platform/process.h"
#include "platform/shm.h"
#include "unit/game/game_test_support.h"
#include "unit/support/temp_folder.h"

namespace qlm {
namespace {

using test::DevClientOptions;
using test::DevClientPath;
using test::WaitUntil;

// Linux needs an X server: DISPLAY set, and one answering there (an empty screen means the
// connection failed).
bool HaveDisplay() {
#ifdef _WIN32
  return true;
#else
  const char* display = std::getenv("DISPLAY");
  return display && *display && SystemWindows()->Screen().width > 0;
#endif
}

// The first visible, unowned top-level window of the process.
WindowHandle WindowOf(OtherWindows& windows, std::uint32_t processId) {
  for (const WindowHandle window : windows.TopLevelWindows())
    if (windows.ProcessOf(window) == processId && windows.IsVisible(window) && !windows.Owner(window))
      return window;
  return 0;
}

// A development client that nobody tracks, standing in for another program's window.
struct LoneClient {
  ChildProcess process;
  WindowHandle window = 0;

  LoneClient(OtherWindows& windows, const std::string& options) {
    DevClientOptions given(options);
    std::uint32_t error = 0;
    EXPECT_TRUE(StartProcess(DevClientPath(), "Updater", LauncherDirectory(), nullptr, process, error))
        << error;
    EXPECT_TRUE(WaitUntil([&] { return (window = WindowOf(windows, process.Id())) != 0; }));
  }
  ~LoneClient() {
    process.Terminate(0);
    process.Wait(5000);
    RemoveInstanceSection(process.Id());  // a killed client leaves its record name behind
  }
};

bool RectIs(OtherWindows& windows, WindowHandle window, const ScreenRect& wanted, ScreenRect& seen) {
  return windows.Rect(window, seen) && seen == wanted;
}

TEST(WindowHostingOnDisplay, ClientIsHostedBesideTheLauncherWindow) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X server at DISPLAY";
  auto look = SystemWindows();
  LoneClient launcher(*look,
                      "--window --record-version 0 --windowed 1 --width 900 --height 650 --caption Stand-in");
  ASSERT_NE(launcher.window, 0u);
  const ScreenRect original{100, 80, 1000, 700};
  look->PlaceAsync(launcher.window, original, false);
  ScreenRect seen;
  ASSERT_TRUE(WaitUntil([&] { return RectIs(*look, launcher.window, original, seen); }))
      << seen.x << "," << seen.y << " " << seen.width << "x" << seen.height;

  GameClientManager manager;  // the system's windows; the launcher moved like any window
  ASSERT_TRUE(manager.Attach(launcher.window));
  DevClientOptions options("--window --windowed 1 --width 800 --height 500 --phase-ms 50");
  ASSERT_TRUE(manager.StartClient(DevClientPath(), "Updater", LauncherDirectory()));
  const std::uint32_t pid = manager.ListClients()[0].processId;
  auto tick = [&] { manager.Tick(); };
  ASSERT_TRUE(WaitUntil([&] { return manager.HostedWindowReady(); }, tick));

  WindowHandle client = 0;
  std::int32_t width = 0, height = 0;
  ASSERT_TRUE(manager.ClientWindow(0, client, width, height));
  // Asked afresh: `look` keeps the pids it read for a second, and the server may have handed
  // the client's id on from a window of another test's process that ended meanwhile.
  EXPECT_EQ(SystemWindows()->ProcessOf(client), pid);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 500);
  // 1048 x 600 centred on the old rectangle's centre (600, 430); the client right of the rail,
  // 50 px below the launcher's top.
  const ScreenRect fitted{76, 130, 1048, 600};
  const ScreenRect placed{324, 180, 800, 500};
  EXPECT_TRUE(WaitUntil([&] { return RectIs(*look, launcher.window, fitted, seen); }, tick))
      << seen.x << "," << seen.y << " " << seen.width << "x" << seen.height;
  EXPECT_TRUE(WaitUntil([&] { return RectIs(*look, client, placed, seen); }, tick))
      << seen.x << "," << seen.y << " " << seen.width << "x" << seen.height;
  EXPECT_FALSE(look->HasFrame(client));
  EXPECT_FALSE(look->HasCaption(client));
  EXPECT_EQ(look->Owner(client), launcher.window);
  EXPECT_TRUE(look->IsVisible(client));

  // Back to the launcher: the client hides and the launcher returns to where it was.
  manager.ShowLauncherView();
  EXPECT_TRUE(WaitUntil([&] { return !look->IsVisible(client); }));
  EXPECT_TRUE(WaitUntil([&] { return RectIs(*look, launcher.window, original, seen); }))
      << seen.x << "," << seen.y << " " << seen.width << "x" << seen.height;

  // Picked in the rail again: the same place, shown.
  manager.FocusClient(0);
  EXPECT_TRUE(WaitUntil([&] { return look->IsVisible(client) && RectIs(*look, client, placed, seen); }, tick))
      << seen.x << "," << seen.y << " " << seen.width << "x" << seen.height;
  manager.Shutdown();
}

TEST(WindowHostingOnDisplay, ClientThatPutsItsCaptionBackIsStrippedAgain) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X server at DISPLAY";
  auto look = SystemWindows();
  LoneClient client(*look,
                    "--window --record-version 0 --windowed 1 --width 640 --height 480 --restore-caption");
  ASSERT_NE(client.window, 0u);
  EXPECT_TRUE(look->HasFrame(client.window));
  EXPECT_TRUE(look->HasCaption(client.window));
  look->RemoveFrame(client.window);
  look->ApplyFrameChange(client.window);
  EXPECT_TRUE(WaitUntil([&] { return look->HasFrame(client.window) && look->HasCaption(client.window); }));
}

TEST(WindowHostingOnDisplay, ProbeIsAnsweredOnlyWhileTheClientHandlesItsWindow) {
  if (!HaveDisplay()) GTEST_SKIP() << "no X server at DISPLAY";
  auto look = SystemWindows();
  // The client hangs when the test says so, however long its start took.
  test::TempFolder folder;
  const std::string signal = folder.Path("hang");
  LoneClient client(*look, "--window --windowed 1 --hang-window-when " + signal);
  ASSERT_NE(client.window, 0u);
  // The window shows as visible while the client is still inside the call that shows it, and
  // only then does its thread reach its message loop. A change of the record's progress
  // counter, which the loop bumps once a turn, says that it has got there.
  InstanceRecord record;
  ASSERT_TRUE(WaitUntil([&] { return ReadInstanceRecord(client.process.Id(), record); }));
  const std::int32_t progress = record.Progress();
  ASSERT_TRUE(WaitUntil(
      [&] { return ReadInstanceRecord(client.process.Id(), record) && record.Progress() != progress; }));
  EXPECT_TRUE(look->Responds(client.window));
  ASSERT_TRUE(WriteFileAtomic(signal, "now", 3));
  EXPECT_TRUE(WaitUntil([&] { return !look->Responds(client.window); }, {}, 20000));
  EXPECT_TRUE(look->Exists(client.window));  // hung, not gone
}

TEST(WindowHostingOnDisplay, NoSuchWindowIsHandledQuietly) {
  auto look = SystemWindows();
  const WindowHandle none = 0x7FFFFFF0;
  ScreenRect rect;
  std::int32_t width = 0, height = 0;
  EXPECT_FALSE(look->Exists(none));
  EXPECT_EQ(look->ProcessOf(none), 0u);
  EXPECT_FALSE(look->IsVisible(none));
  EXPECT_FALSE(look->Rect(none, rect));
  EXPECT_FALSE(look->ClientSize(none, width, height));
  EXPECT_FALSE(look->Responds(none));
  // Calls on it do nothing and raise nothing.
  look->PlaceAsync(none, {0, 0, 10, 10}, true);
  look->RemoveFrame(none);
  look->SetOwner(none, 0);
  look->HideAsync(none);
  EXPECT_FALSE(look->Exists(none));
}

}  // namespace
}  // namespace qlm
