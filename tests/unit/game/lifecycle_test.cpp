/*
 * Runs a real GameClientManager with real development client processes and checks that none
 * outlives it, whether it closes them, shuts down, is destroyed or is killed. Attach comes before
 * the first start in every test. Ends are confirmed by process id from outside the manager, and a
 * client that ends through CloseClient leaves the manager's list only as Tick is called.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game_client_manager.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/shm.h"
#include "unit/game/game_test_support.h"
#include "unit/support/temp_folder.h"

namespace qlm {
namespace {

using test::DevClientOptions;
using test::DevClientPath;
using test::WaitUntil;

// Returns the ids of all clients the manager lists, not only those started here. A failed start
// makes the list shorter without stopping the test.
std::vector<std::uint32_t> StartClients(GameClientManager& manager, int count) {
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < count; ++i) {
    EXPECT_TRUE(manager.StartClient(DevClientPath(), "Updater", LauncherDirectory()));
  }
  for (const auto& client : manager.ListClients()) ids.push_back(client.processId);
  return ids;
}

// Polls, since a process may take a moment to disappear. An empty list counts as ended.
bool AllEnded(const std::vector<std::uint32_t>& ids) {
  return WaitUntil([&] {
    for (const auto id : ids)
      if (ProcessIsRunning(id)) return false;
    return true;
  });
}

TEST(GameLifecycle, AttachStartsTheMonitorAndShutdownStopsIt) {
  GameClientManager manager;
  EXPECT_FALSE(manager.MonitorRunning());
  EXPECT_TRUE(manager.Attach(0));
  EXPECT_TRUE(manager.MonitorRunning());
  EXPECT_TRUE(manager.Attach(0));  // again: still one thread
  manager.Shutdown();
  EXPECT_FALSE(manager.MonitorRunning());
}

TEST(GameLifecycle, CloseAllEndsEveryClientAndReturnsToTheLauncher) {
  GameClientManager manager;
  ASSERT_TRUE(manager.Attach(0));
  const auto ids = StartClients(manager, 3);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(manager.View(), 1);
  manager.CloseAll();
  EXPECT_EQ(manager.RunningCount(), 0u);
  EXPECT_EQ(manager.View(), 0);
  EXPECT_EQ(manager.CurrentSlot(), -1);
  EXPECT_TRUE(AllEnded(ids));
  // A client closed on purpose must not turn up as a start error on a later tick.
  manager.Tick();
  EXPECT_EQ(manager.TakeStartError(), "");
}

// The first block shuts down explicitly and then destroys the manager as well, so the destructor
// has to cope with work already done. The second relies on the destructor alone.
TEST(GameLifecycle, ShutdownAndDestructionEndEveryClient) {
  std::vector<std::uint32_t> ids;
  {
    GameClientManager manager;
    ASSERT_TRUE(manager.Attach(0));
    ids = StartClients(manager, 2);
    manager.Shutdown();
    EXPECT_EQ(manager.RunningCount(), 0u);
  }
  EXPECT_TRUE(AllEnded(ids));
  {
    GameClientManager manager;
    ASSERT_TRUE(manager.Attach(0));
    ids = StartClients(manager, 2);
  }
  EXPECT_TRUE(AllEnded(ids));
}

TEST(GameLifecycle, FocusAndLauncherViewMoveTheCurrentClient) {
  GameClientManager manager;
  ASSERT_TRUE(manager.Attach(0));
  StartClients(manager, 2);
  EXPECT_EQ(manager.CurrentSlot(), 1);
  manager.ShowLauncherView();
  EXPECT_EQ(manager.View(), 0);
  for (const auto& client : manager.ListClients()) EXPECT_FALSE(client.current);
  manager.FocusClient(0);
  EXPECT_EQ(manager.View(), 1);
  EXPECT_EQ(manager.CurrentSlot(), 0);
  manager.FocusClient(7);  // no such slot: nothing changes
  EXPECT_EQ(manager.CurrentSlot(), 0);
  // The current client goes: the last one in the list becomes current.
  manager.CloseClient(0);
  ASSERT_TRUE(WaitUntil([&] { return manager.RunningCount() == 1; }, [&] { manager.Tick(); }));
  // Slots do not move up: the remaining client keeps slot 1 after slot 0 is gone.
  EXPECT_EQ(manager.CurrentSlot(), 1);
  EXPECT_EQ(manager.View(), 1);
  manager.CloseAll();
}

// Run only as the child of DevClientParentDeath: a launcher that starts two clients, writes
// their ids to the file QLM_STANDIN_OUT names, and then waits to be killed.
TEST(DevClientStandIn, DISABLED_StartsClientsAndWaits) {
  const char* out = std::getenv("QLM_STANDIN_OUT");
  ASSERT_NE(out, nullptr);
  GameClientManager& manager = GameClients();
  ASSERT_TRUE(manager.Attach(0));
  std::string ids;
  for (const auto id : StartClients(manager, 2)) ids += std::to_string(id) + "\n";
  // Written atomically, so the waiting parent never reads half a list.
  ASSERT_TRUE(WriteFileAtomic(out, ids.data(), ids.size()));
  // The limit lets this process end by itself if nobody kills it.
  WaitUntil([] { return false; }, {}, 120000);
}

TEST(DevClientParentDeath, KillingTheLauncherEndsEveryClient) {
  test::TempFolder folder;
  const std::string out = folder.Path("ids.txt");
  // The child inherits the environment, so both variables have to be set before StartProcess.
  test::SetEnv("QLM_STANDIN_OUT", out);
  test::SetEnv("GTEST_ALSO_RUN_DISABLED_TESTS", "1");
  ChildProcess launcher;
  std::uint32_t error = 0;
  const bool started =
      StartProcess(ExecutablePath(), "--gtest_filter=DevClientStandIn.DISABLED_StartsClientsAndWaits",
                   LauncherDirectory(), nullptr, launcher, error);
  // Cleared before the assertion, because a failed ASSERT returns at once and would leave them set
  // for later tests.
  test::SetEnv("GTEST_ALSO_RUN_DISABLED_TESTS", "");
  test::SetEnv("QLM_STANDIN_OUT", "");
  ASSERT_TRUE(started) << error;
  std::string text;
  ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(out, text) && !text.empty(); }, {}, 60000));
  std::vector<std::uint32_t> ids;
  for (std::size_t at = 0; at < text.size();) {
    // For "12\n34\n" the line ends are found at 2 and 5, giving 12 and 34, and `at` then equals
    // the size, 6. A last line without a newline is taken up to the end.
    const auto end = text.find('\n', at);
    ids.push_back(static_cast<std::uint32_t>(std::stoul(text.substr(at, end - at))));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  ASSERT_EQ(ids.size(), 2u);
  // Without this check, clients that had died earlier would make the test pass.
  for (const auto id : ids) EXPECT_TRUE(ProcessIsRunning(id));
  // Killed outright: no shutdown code of the launcher runs.
  ASSERT_TRUE(launcher.Terminate(9));
  ASSERT_TRUE(launcher.Wait(30000));
  EXPECT_TRUE(AllEnded(ids));
  for (const auto id : ids) RemoveInstanceSection(id);  // nobody was left to drop their names
}

}  // namespace
}  // namespace qlm
