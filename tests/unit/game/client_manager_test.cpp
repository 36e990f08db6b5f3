/*
 * Checks how the client manager starts, numbers, tracks and drops game clients, using real
 * development-client processes but a clock and a desktop that the test controls. A test builds a
 * Fixture, puts the client's behaviour into the environment through DevClientOptions, starts
 * clients and ticks the manager until a condition holds. Two kinds of time run side by side:
 * processes and WaitUntil use real time, while the manager's limits follow the TestClock, which
 * stands still until a test advances it. The options must therefore exist before the start, and an
 * Advance needs a Tick after it to show its effect.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "game/game_client_manager.h"
#include "platform/game_registry.h"
#include "platform/process.h"
#include "platform/settings_store.h"
#include "platform/shm.h"
#include "unit/game/game_test_support.h"
#include "unit/support/temp_folder.h"

namespace qlm {
namespace {

using test::DevClientOptions;
using test::DevClientPath;
using test::FakeWindows;
using test::TestClock;
using test::WaitUntil;

// A manager over real development clients, a clock the test moves and a scripted desktop.
struct Fixture {
  // Declared first, so a DevClientOptions made later in a test nests inside it: that one saves
  // "--no-window " and puts it back before the Fixture goes.
  DevClientOptions windowless{""};  // the scripted desktop is the only one
  TestClock clock;
  // Not owned: the manager holds the desktop after the constructor's move, so this pointer is good
  // only as long as the manager lives.
  FakeWindows* windows = nullptr;
  std::unique_ptr<GameClientManager> manager;
  std::vector<std::string> statuses;
  LauncherConfig config;
  // The hooks read these flags when the manager calls them, so a test may change them after
  // construction.
  bool ready = true;
  bool filesOk = true;
  bool windowMode = true;

  // fakeWindowMode false: the manager reads the game's own setting, as the launcher does.
  explicit Fixture(bool fakeWindowMode = true) {
    auto desktop = std::make_unique<FakeWindows>();
    // Taken before the move below, which leaves desktop null.
    windows = desktop.get();
    manager = std::make_unique<GameClientManager>(clock.Function(), std::move(desktop));
    config.startFile = test::DevClientStartFile();
    GameClientHooks hooks;
    // The hooks capture this, so a Fixture has to stay at its address; its non-copyable members
    // already rule out copies and moves.
    hooks.setStatusText = [this](const std::string& text) { statuses.push_back(text); };
    hooks.playReady = [this] { return ready; };
    hooks.verifyClientFiles = [this] { return filesOk; };
    hooks.config = [this] { return config; };
    if (fakeWindowMode) hooks.windowModeSetting = [this] { return windowMode; };
    manager->SetHooks(std::move(hooks));
    // A constructor cannot use ASSERT, so a failed Attach is recorded and the test body still
    // runs.
    EXPECT_TRUE(manager->Attach(0));
  }

  std::string LastStatus() const { return statuses.empty() ? std::string() : statuses.back(); }

  // Goes straight to StartClient with the path and argument given here, where RequestPlay works
  // from config.
  bool Start(const std::string& argument = "Updater") {
    return manager->StartClient(DevClientPath(), argument, LauncherDirectory());
  }

  // The result points into the caller's list, which must outlive it and stay unchanged; null when
  // no client has that slot.
  const ClientSummary* Slot(std::int32_t slot, std::vector<ClientSummary>& list) {
    list = manager->ListClients();
    for (const auto& client : list)
      if (client.slot == slot) return &client;
    return nullptr;
  }

  // Gives 0 for a slot that is not listed, so ask for the id while the client is still there;
  // after it has left, the process can no longer be found this way.
  std::uint32_t Pid(std::int32_t slot) {
    std::vector<ClientSummary> list;
    const ClientSummary* client = Slot(slot, list);
    return client ? client->processId : 0;
  }

  // Ticks before each look, the first included. The TestClock does not move meanwhile, so waiting
  // here cannot push a client over one of the manager's time limits.
  bool TickUntil(const std::function<bool()>& condition) {
    return WaitUntil(condition, [this] { manager->Tick(); });
  }

  // Keeps the order of ListClients, so comparing the result checks the sorting as well as the
  // numbers.
  std::vector<std::int32_t> Slots() {
    std::vector<std::int32_t> slots;
    for (const auto& client : manager->ListClients()) slots.push_back(client.slot);
    return slots;
  }
};

// config.maxInstances stays at its default, which the expected counts and the "(3)" in the message
// pin to three.
TEST(ClientStart, PlayStartsUpToTheLimitThenReportsIt) {
  Fixture f;
  for (int i = 0; i < 3; ++i) {
    f.manager->RequestPlay();
    EXPECT_EQ(f.LastStatus(), "Launching " + f.config.startFile + " ...");
  }
  EXPECT_EQ(f.manager->RunningCount(), 3u);
  // Cleared so that the next check sees the whole output of the refused request: one message and
  // no "Launching" line before it.
  f.statuses.clear();
  f.manager->RequestPlay();
  EXPECT_EQ(f.statuses, std::vector<std::string>{"Max clients reached (3)."});
  EXPECT_EQ(f.manager->RunningCount(), 3u);

  // One client goes away: Play starts one again, in the freed slot.
  f.manager->CloseClient(1);
  // The close is awaited over ticks, because the process needs real time to end and its slot
  // counts as free only once it has left the list.
  ASSERT_TRUE(f.TickUntil([&] { return f.manager->RunningCount() == 2; }));
  EXPECT_EQ(f.Slots(), (std::vector<std::int32_t>{0, 2}));
  f.manager->RequestPlay();
  EXPECT_EQ(f.manager->RunningCount(), 3u);
  EXPECT_EQ(f.Slots(), (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(f.manager->CurrentSlot(), 1);
  // This 1 is the view, not the slot number; the early-exit test expects 0 here once the last
  // client has gone.
  EXPECT_EQ(f.manager->View(), 1);
  EXPECT_EQ(f.manager->TakeStartError(), "");  // the user's close is no failed start
}

// With 0 or -4 configured the first request still starts a client, and the second one reports a
// limit of 1.
TEST(ClientStart, LimitBelowOneCountsAsOne) {
  for (const std::int32_t configured : {0, -4}) {
    Fixture f;
    f.config.maxInstances = configured;
    f.manager->RequestPlay();
    f.manager->RequestPlay();
    EXPECT_EQ(f.LastStatus(), "Max clients reached (1).");
    EXPECT_EQ(f.manager->RunningCount(), 1u);
  }
}

// Each row closes one gate and leaves the other open, so either alone must stop the start. Not
// even the "Launching" line may appear.
TEST(ClientStart, GatesStopPlaySilently) {
  struct Row {
    bool ready;
    bool filesOk;
  };
  for (const Row row : {Row{false, true}, Row{true, false}}) {
    Fixture f;
    f.ready = row.ready;
    f.filesOk = row.filesOk;
    f.manager->RequestPlay();
    EXPECT_TRUE(f.statuses.empty());
    EXPECT_EQ(f.manager->RunningCount(), 0u);
  }
}

TEST(ClientStart, MissingProgramIsNamedInTheStatusLine) {
  Fixture f;
  for (const std::string name : {"NoSuchMain.exe", "Game/Main.exe"}) {
    f.config.startFile = name;
    f.statuses.clear();
    f.manager->RequestPlay();
    // Both lines are compared in order: the launch is announced before the program is looked for,
    // and the name appears as configured, subfolder included.
    EXPECT_EQ(f.statuses, (std::vector<std::string>{"Launching " + name + " ...",
                                                    name + " not found next to the launcher."}));
  }
  f.config.startFile = "";
  f.statuses.clear();
  f.manager->RequestPlay();
  EXPECT_EQ(f.LastStatus(), "Main.exe not found next to the launcher.");
  EXPECT_EQ(f.manager->RunningCount(), 0u);
}

// A refused client is recognised by its process ending, an accepted one by its record reaching
// phase 1. The clock is not advanced, so the refusal counts as an early exit and leaves a message.
TEST(ClientStart, StartArgumentDefaultsToUpdater) {
  struct Row {
    const char* startArg;
    bool refused;
  };
  for (const Row row : {Row{"", false}, Row{"Updater", false}, Row{"Launcher", true}}) {
    SCOPED_TRACE(row.startArg);
    Fixture f;
    f.config.startArg = row.startArg;
    // Must precede RequestPlay, as the new process takes its options from the environment it is
    // started with.
    DevClientOptions options("--phase-ms 20");
    f.manager->RequestPlay();
    ASSERT_EQ(f.manager->RunningCount(), 1u);
    if (row.refused) {
      ASSERT_TRUE(f.TickUntil([&] { return f.manager->RunningCount() == 0; }));
      EXPECT_EQ(
          f.manager->TakeStartError(),
          "Main.exe refused to start: wrong start argument (CP Settings > Start argument must be Updater).");
    } else {
      ASSERT_TRUE(f.TickUntil([&] {
        auto list = f.manager->ListClients();
        // The emptiness test comes first because a client that ended unexpectedly would leave
        // nothing to index; the wait then fails by its time limit.
        return !list.empty() && list[0].phase >= 1;
      }));
    }
  }
}

TEST(ClientStart, ProgramInASubfolderRunsInTheLauncherFolder) {
  Fixture f;  // the start file names a path below the launcher's folder's parent
  // The process id keeps test programs running at the same time from using one another's report.
  const std::string report = "devclient-cwd-" + std::to_string(CurrentProcessId()) + ".txt";
  DevClientOptions options("--report-cwd " + report);
  f.manager->RequestPlay();
  ASSERT_EQ(f.manager->RunningCount(), 1u);
  const std::string path = LauncherPath(report);
  std::string folder;
  // Waits for content and not just for the file, which can exist for a moment before its text is
  // written.
  ASSERT_TRUE(WaitUntil([&] { return ReadWholeFile(path, folder) && !folder.empty(); }));
  EXPECT_TRUE(RemoveFile(path));
  EXPECT_EQ(GetFileInfo(folder).isDirectory, true);
  // Both sides go through FullProgramPath, so the folders are compared in the same form.
  EXPECT_EQ(FullProgramPath(folder), FullProgramPath(LauncherDirectory()));
}

TEST(ClientStart, FailedCreationGivesTheErrorNumber) {
  Fixture f;
  test::TempFolder folder;
  const std::string notProgram = folder.Write("readme.txt", "text");
  std::string error;
  EXPECT_FALSE(f.manager->StartClient(notProgram, "Updater", folder.path(), &error));
  EXPECT_FALSE(f.manager->StartClient(notProgram, "Updater", folder.path()));  // no text wanted
  // Stops the test if the prefix is absent, since the substr calls below could throw on a shorter
  // text.
  ASSERT_EQ(error.rfind("Could not start the game (error ", 0), 0u) << error;
  // The prefix is 32 characters and the ending ")." is 2, hence size minus 34. For "Could not
  // start the game (error 193)." that is 37 - 34 = 3 characters, "193".
  const std::string number = error.substr(32, error.size() - 34);
  EXPECT_EQ(error.substr(error.size() - 2), ").");
  // Needed beside the digit check, because all_of is true for an empty range.
  EXPECT_FALSE(number.empty());
  EXPECT_TRUE(std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      << error;
  EXPECT_NE(number, "0");
  EXPECT_EQ(f.manager->RunningCount(), 0u);
}

TEST(ClientSlots, SmallestFreeNumberIsReusedAndTheListIsSorted) {
  Fixture f;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(f.Start());
  f.manager->CloseClient(0);
  f.manager->CloseClient(1);
  ASSERT_TRUE(f.TickUntil([&] { return f.manager->RunningCount() == 1; }));
  // Now started in the order 2 (left over), 0, 1.
  ASSERT_TRUE(f.Start());
  ASSERT_TRUE(f.Start());
  EXPECT_EQ(f.Slots(), (std::vector<std::int32_t>{0, 1, 2}));
  // The current slot follows the latest start, which took 1, and not the highest number in the
  // list.
  EXPECT_EQ(f.manager->CurrentSlot(), 1);
  std::vector<std::int32_t> agentSlots;
  for (const auto& agent : f.manager->ListAgentInstances()) agentSlots.push_back(agent.slot);
  EXPECT_EQ(agentSlots, (std::vector<std::int32_t>{0, 1, 2}));
}

// Each version fills the record up to its own length and the rest must read as zero. For version 2
// byte 68 already lies past the end, while version 3 carries data up to byte 83 and version 4 up
// to byte 351.
TEST(InstanceRecordRead, VersionsCopyTheirOwnLength) {
  struct Row {
    int version;
    std::size_t copied;
  };
  for (const Row row : {Row{2, 68}, Row{3, 84}, Row{4, 352}}) {
    SCOPED_TRACE(row.version);
    Fixture f;
    DevClientOptions options(
        "--phase-ms 10 --nick Aria --level 321 --class 17 --width 800 --height 500 "
        "--record-version " +
        std::to_string(row.version));
    ASSERT_TRUE(f.Start());
    const std::uint32_t pid = f.Pid(0);
    InstanceRecord record;
    // Reads the record directly, without ticking, so the single Tick further down is the manager's
    // first look at a client already in phase 4.
    ASSERT_TRUE(WaitUntil([&] { return ReadInstanceRecord(pid, record) && record.Phase() == 4; }));
    EXPECT_EQ(record.Version(), static_cast<std::uint32_t>(row.version));
    // The expected pattern has its top bit set and so differs from zero at each index: byte 68
    // (0x44) holds 0xC4, byte 128 holds 0x80. A byte that was copied cannot pass for one that was
    // left out.
    for (std::size_t i = 68; i < InstanceRecord::kSize; ++i)
      ASSERT_EQ(record.bytes[i], i < row.copied ? (0x80 | (i & 0x7F)) : 0) << "byte " << i;
    EXPECT_EQ(record.Width(), 800);
    EXPECT_EQ(record.Height(), 500);
    EXPECT_NE(record.Progress(), 0);

    f.manager->Tick();
    auto list = f.manager->ListClients();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].phase, 4);
    EXPECT_TRUE(list[0].hasCharacter);
    EXPECT_EQ(list[0].nick, "Aria");
    EXPECT_EQ(list[0].level, 321);
    EXPECT_EQ(list[0].classId, 17);
  }
}

TEST(InstanceRecordRead, BadMagicCountsAsNoRecord) {
  Fixture f;
  // Set before the start, when the setting is read. The client is told --windowed 1, so the two
  // sources disagree and the result shows which one was used.
  f.windowMode = false;
  DevClientOptions options("--phase-ms 10 --bad-magic --windowed 1");
  ASSERT_TRUE(f.Start());
  const std::uint32_t pid = f.Pid(0);
  std::uint8_t raw[8];
  // Waits until the section itself can be read. Otherwise the refusal below could simply mean that
  // the client had not created it yet.
  ASSERT_TRUE(WaitUntil([&] { return ReadInstanceSection(pid, raw, sizeof raw) == sizeof raw; }, {}));
  InstanceRecord record;
  EXPECT_FALSE(ReadInstanceRecord(pid, record));
  f.manager->Tick();
  const auto list = f.manager->ListClients();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].phase, 0);
  EXPECT_FALSE(list[0].hasCharacter);
  EXPECT_FALSE(list[0].windowed);  // the window-mode setting read at start decides
}

// Both settings are tried, so a fixed answer in either direction would fail one round.
TEST(InstanceRecordRead, WithoutRecordTheWindowModeSettingDecides) {
  for (const bool setting : {false, true}) {
    Fixture f;
    f.windowMode = setting;
    DevClientOptions options("--record-version 0");
    ASSERT_TRUE(f.Start());
    f.manager->Tick();
    const auto list = f.manager->ListClients();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].windowed, setting);
    EXPECT_EQ(list[0].phase, 0);
    EXPECT_TRUE(list[0].current);
  }
}

// The game's real settings key: the store in a folder of the test's own on Linux; under wine
// the registry of the test's private prefix, which no player's settings live in.
class GameSettingsKeyOfTheTest {
 public:
  GameSettingsKeyOfTheTest() {
#ifdef _WIN32
    const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    // Wine's ntdll exports this function and the one in Windows does not, so on a real Windows
    // system usable_ stays false and the key is left alone.
    usable_ = ntdll && ::GetProcAddress(ntdll, "wine_get_version");
#else
    if (const char* before = std::getenv("XDG_CONFIG_HOME")) previous_ = before;
    // Redirected before the DeleteKey below, which would otherwise delete the settings of the user
    // running the tests.
    test::SetEnv("XDG_CONFIG_HOME", folder_.path());
    usable_ = true;
#endif
    if (usable_) GameSettingsKey::DeleteKey();
  }
  ~GameSettingsKeyOfTheTest() {
    // Deleted while the variable still points at the test's folder; restoring it first would aim
    // the delete at the user's own settings.
    if (usable_) GameSettingsKey::DeleteKey();
#ifndef _WIN32
    // If the variable was not set before, previous_ is empty and SetEnv unsets it again.
    test::SetEnv("XDG_CONFIG_HOME", previous_);
#endif
  }
  bool Usable() const {
    return usable_;
  }
  // A failed ASSERT returns from this helper only; the calling test carries on with the failure
  // recorded.
  void Write(std::uint32_t value) {
    GameSettingsKey key;
    ASSERT_TRUE(key.Open(true));
    ASSERT_TRUE(key.WriteDword("WindowMode", value));
  }

 private:
  bool usable_ = false;
  test::TempFolder folder_{"game-settings"};
  std::string previous_;
};

TEST(ClientStart, EachStartReadsTheGamesWindowModeSetting) {
  GameSettingsKeyOfTheTest settings;
  // Has to come before the first Write, and the fixture's own constructor and destructor skip the
  // key under the same condition.
  if (!settings.Usable()) GTEST_SKIP() << "the real game settings key is only touched under wine";
  EXPECT_FALSE(ReadWindowModeSetting());  // no key at all
  Fixture f(false);
  // No instance record: the setting read at the start decides how the client is shown.
  DevClientOptions options("--phase-ms 10 --bad-magic --windowed 1");
  // What the key holds at each start, whoever wrote it last (the overlay, the game).
  const std::uint32_t values[] = {1, 0, 7};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    settings.Write(values[i]);
    EXPECT_EQ(ReadWindowModeSetting(), values[i] != 0);
    ASSERT_TRUE(f.Start());
    std::vector<ClientSummary> list;
    // The loop index doubles as the slot, because no client is closed and the three starts take 0,
    // 1 and 2. No Tick comes between start and check, so the value seen is the one taken at the
    // start.
    const ClientSummary* client = f.Slot(static_cast<std::int32_t>(i), list);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->windowed, values[i] != 0) << "start " << i;
  }
}

TEST(InstanceTracking, PhasesStatusAndStall) {
  struct Row {
    int holdPhase;
    bool frozen;
    std::int32_t status;  // before the stall
    bool stalls;
  };
  // The status does not simply follow the phase: 1 gives 2, phases 2 and 3 both give 3, and 4
  // gives 4. A client frozen in phase 3 is not reported as stalled, while phases 1, 2 and 4 are.
  const Row rows[] = {
      {1, true, 2, true}, {2, true, 3, true}, {3, true, 3, false}, {4, true, 4, true}, {4, false, 4, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "phase " << row.holdPhase << (row.frozen ? " frozen" : " working"));
    Fixture f;
    DevClientOptions options(std::string("--phase-ms 10 --nick Bo --level 7 --class 2 --hold-phase ") +
                             std::to_string(row.holdPhase) + (row.frozen ? " --freeze-progress" : ""));
    ASSERT_TRUE(f.Start());
    ASSERT_TRUE(f.TickUntil([&] {
      auto list = f.manager->ListClients();
      return list.size() == 1 && list[0].phase == row.holdPhase;
    }));
    auto agents = f.manager->ListAgentInstances();
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_EQ(agents[0].status, row.status);
    // Character details count only from phase 3 on; before that the name stays empty and the level
    // 0, although the client was given both.
    EXPECT_EQ(agents[0].nick, row.holdPhase >= 3 ? "Bo" : "");
    EXPECT_EQ(agents[0].level, row.holdPhase >= 3 ? 7 : 0);

    f.clock.Advance(20000);
    f.manager->Tick();
    EXPECT_FALSE(f.manager->ListClients()[0].stalled);  // exactly 20 s is not yet a stall
    // Now 20001 ms without a change, one past the limit. The clock stood still until the first
    // Advance, so the count starts exactly at the last change seen.
    f.clock.Advance(1);
    f.manager->Tick();
    if (!row.frozen) {
      // A working client's next change resets the time of its last change.
      ASSERT_TRUE(f.TickUntil([&] { return !f.manager->ListClients()[0].stalled; }));
    }
    EXPECT_EQ(f.manager->ListClients()[0].stalled, row.stalls);
    EXPECT_EQ(f.manager->ListAgentInstances()[0].status, row.stalls ? 5 : row.status);
  }
}

// An exit leaves a message only when it comes less than 60000 ms after the start and the manager
// has seen no window of the client: 59999 still reports, 60000 does not.
TEST(InstanceTracking, EarlyExitMessagesDependOnTimeAndWindow) {
  struct Row {
    const char* argument;
    const char* options;
    std::uint64_t exitAfterMs;  // on the manager's clock
    bool window;
    std::string message;
  };
  const std::string wrong =
      "Main.exe refused to start: wrong start argument (CP Settings > Start argument must be Updater).";
  std::vector<Row> rows = {
      {"Bad", "", 10000, false, wrong},
      {"Bad", "", 59999, false, wrong},
      {"Bad", "", 60000, false, ""},
      {"Bad", "", 70000, false, ""},
      {"Updater", "--exit-after-ms 0 --exit-code 3", 100, false,
       "Main.exe closed right after start (exit code 0x3)."},
      {"Updater", "--exit-after-ms 0 --exit-code 200", 100, false,
       "Main.exe closed right after start (exit code 0xC8)."},
      {"Updater", "--exit-after-ms 300 --exit-code 3", 100, true, ""},
  };
#ifdef _WIN32
  // Windows only, since POSIX systems keep just the low 8 bits of an exit code. As an unsigned
  // 32-bit number -1073741819 is 3221225477, or 0xC0000005.
  rows.push_back({"Updater", "--exit-after-ms 0 --exit-code -1073741819", 100, false,
                  "Main.exe closed right after start (exit code 0xC0000005)."});
#endif
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.argument << " " << row.options << " at " << row.exitAfterMs);
    Fixture f;
    DevClientOptions options(row.options);
    ASSERT_TRUE(f.Start(row.argument));
    const std::uint32_t pid = f.Pid(0);
    if (row.window) {
      f.windows->Add(0x100, {pid, true, 0, true, 640, 480});
      // Lets the manager see the window while the process is alive; the 300 ms in the row's
      // options leave time for that.
      f.manager->Tick();
    }
    // In rows without a window no Tick has run since the start, so the manager first notices the
    // exit at exactly the row's time, however quickly the process really ended.
    f.clock.Advance(row.exitAfterMs);
    ASSERT_TRUE(f.TickUntil([&] { return f.manager->RunningCount() == 0; }));
    EXPECT_EQ(f.manager->TakeStartError(), row.message);
    EXPECT_EQ(f.manager->TakeStartError(), "");  // taken once
    EXPECT_EQ(f.manager->View(), 0);             // the last client left the client view
    EXPECT_EQ(f.manager->CurrentSlot(), -1);
  }
}

// The first visible, unowned window of the process settles the search, even when it is unfit: in
// the uncaptioned row a good window follows at 0x11, yet none is taken.
TEST(ClientWindows, DiscoveryTakesTheFirstVisibleUnownedWindowOfTheProcess) {
  struct Row {
    const char* name;
    std::vector<std::pair<WindowHandle, FakeWindows::Window>> desktop;  // pid 0 stands for the client's
    WindowHandle found;
    std::int32_t width, height;
  };
  const std::vector<Row> rows = {
      {"captioned", {{0x10, {0, true, 0, true, 1024, 768}}}, 0x10, 1024, 768},
      {"skips owned and hidden",
       {{0x10, {0, true, 0x99, true, 300, 200}},
        {0x11, {0, false, 0, true, 300, 200}},
        {0x12, {0, true, 0, true, 800, 500}}},
       0x12,
       800,
       500},
      {"first one uncaptioned decides",
       {{0x10, {0, true, 0, false, 300, 200}}, {0x11, {0, true, 0, true, 800, 600}}},
       0,
       0,
       0},
      {"empty client area", {{0x10, {0, true, 0, true, 0, 600}}}, 0, 0, 0},
      {"another process", {{0x10, {1, true, 0, true, 800, 600}}}, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fixture f;
    // Without a record no window can be named there, so the manager has to search the desktop.
    DevClientOptions options("--record-version 0");
    ASSERT_TRUE(f.Start());
    const std::uint32_t pid = f.Pid(0);
    // Copied from the const row so the process id can be filled in. The order of Add is the order
    // in which the desktop lists its windows.
    for (auto [handle, window] : row.desktop) {
      // The test's own process serves as the other one: it exists, but it is not the client.
      window.processId = window.processId == 0 ? pid : CurrentProcessId();
      f.windows->Add(handle, window);
    }
    f.manager->Tick();
    // Starting values that no row expects, so the zeros for "nothing found" must really be
    // written. The call succeeds even then; false results are not used to say that a window is
    // absent.
    WindowHandle window = 0xFFFF;
    std::int32_t width = -1, height = -1;
    ASSERT_TRUE(f.manager->ClientWindow(0, window, width, height));
    EXPECT_EQ(window, row.found);
    EXPECT_EQ(width, row.width);
    EXPECT_EQ(height, row.height);
  }
}

TEST(ClientWindows, RecordNamedWindowIsCheckedAgainstTheProcess) {
  Fixture f;
  DevClientOptions options("--phase-ms 10 --record-window 4660 --width 800 --height 500");  // 0x1234
  ASSERT_TRUE(f.Start());
  const std::uint32_t pid = f.Pid(0);
  // Phase 1 shows that the manager has read the record, so the window named in it is known before
  // the desktop is arranged.
  ASSERT_TRUE(f.TickUntil([&] { return f.manager->ListClients()[0].phase >= 1; }));
  // Named but owned by another process: not taken, so the window's loss means nothing.
  f.windows->Add(0x1234, {CurrentProcessId(), true, 0, true, 800, 500});
  f.manager->Tick();
  WindowHandle window = 0xFFFF;
  std::int32_t width = 0, height = 0;
  ASSERT_TRUE(f.manager->ClientWindow(0, window, width, height));
  EXPECT_EQ(window, 0u);
  f.windows->Remove(0x1234);
  f.manager->Tick();
  // Had the foreign window been taken, its removal would have dropped the client here.
  EXPECT_EQ(f.manager->RunningCount(), 1u);
  // Named and the client's own: taken; when it goes while the process lingers, the client
  // leaves the list at once and its process is ended 10 s later.
  f.windows->Add(0x1234, {pid, true, 0, true, 300, 200});
  f.manager->Tick();
  ASSERT_TRUE(f.manager->ClientWindow(0, window, width, height));
  EXPECT_EQ(window, 0x1234u);
  EXPECT_EQ(width, 800);  // the record's size, not the window's
  EXPECT_EQ(height, 500);
  f.windows->Remove(0x1234);
  f.manager->Tick();
  // Only the scripted window went; the real process still runs, which is why the list and the
  // process are checked separately.
  EXPECT_EQ(f.manager->RunningCount(), 0u);
  EXPECT_EQ(f.manager->View(), 0);
  f.clock.Advance(10000);
  f.manager->Tick();
  EXPECT_TRUE(ProcessIsRunning(pid));  // not yet: 10 s have not passed
  // The limit must be passed, not just reached: 10000 ms leaves the process running, 10001 ends
  // it. The wait afterwards covers the real time the process takes to go.
  f.clock.Advance(1);
  ASSERT_TRUE(f.TickUntil([&] { return !ProcessIsRunning(pid); }));
  // A client that had a window and lost it does not count as a failed start.
  EXPECT_EQ(f.manager->TakeStartError(), "");
}

TEST(ClientWindows, WindowReplacedInTheRecordKeepsTheClient) {
  Fixture f;
  DevClientOptions options("--phase-ms 10 --record-window 4661 --record-window-after-ms 300");  // 0x1235
  ASSERT_TRUE(f.Start());
  const std::uint32_t pid = f.Pid(0);
  f.windows->Add(0x1234, {pid, true, 0, true, 640, 480});
  ASSERT_TRUE(f.TickUntil([&] {
    WindowHandle window = 0;
    std::int32_t width = 0, height = 0;
    return f.manager->ClientWindow(0, window, width, height) && window == 0x1234;
  }));
  // The client swaps its window: the old one goes, the record names the new one.
  f.windows->Add(0x1235, {pid, true, 0, true, 640, 480});
  // Waits without ticking, so the manager still holds 0x1234 and has not yet acted on the new
  // name.
  ASSERT_TRUE(WaitUntil([&] {
    InstanceRecord record;
    return ReadInstanceRecord(pid, record) && record.Window() == 0x1235;
  }));
  f.windows->Remove(0x1234);
  // One Tick meets both changes, the missing old window and the new name in the record. Treating
  // the loss as the client's end without regard to the new name would drop a running client.
  f.manager->Tick();
  EXPECT_EQ(f.manager->RunningCount(), 1u);
  WindowHandle window = 0;
  std::int32_t width = 0, height = 0;
  ASSERT_TRUE(f.manager->ClientWindow(0, window, width, height));
  EXPECT_EQ(window, 0x1235u);
}

}  // namespace
}  // namespace qlm
