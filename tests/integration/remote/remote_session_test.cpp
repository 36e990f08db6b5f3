// LauncherSession against a qlm-service that is already running, reached on 127.0.0.1 at the
// ports in QLM_SERVICE_PORT and QLM_CONTROL_PORT. This is how the Windows build's session runs
// under wine against the native service (tests/integration/run-remote.sh starts it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control_client.h"
#include "net/launcher_session.h"
#include "session_helpers.h"

namespace qlm::test {
namespace {

std::uint16_t PortFromEnvironment(const char* name) {
  const char* text = std::getenv(name);
  if (!text) return 0;
  const long value = std::strtol(text, nullptr, 10);
  return value > 0 && value < 65536 ? static_cast<std::uint16_t>(value) : 0;
}

class RemoteSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = PortFromEnvironment("QLM_SERVICE_PORT");
    const std::uint16_t control = PortFromEnvironment("QLM_CONTROL_PORT");
    if (port_ == 0 || control == 0)
      GTEST_SKIP() << "QLM_SERVICE_PORT and QLM_CONTROL_PORT name no running service";
    ASSERT_TRUE(control_.Connect(control));
    // A fresh identity per test: the service is shared by all of them.
    static int serial = 0;
    char hwid[40];
    std::snprintf(hwid, sizeof hwid, "5E55%04X-%08X-00000000-00000000", ++serial,
                  static_cast<unsigned>(SteadyMilliseconds() & 0x7fffffff));
    hwid_ = hwid;
  }

  void StartSession(InstancesProvider instances = nullptr) {
    session_.SetClock(clock_.Function());
    ASSERT_TRUE(session_.Start(TestSettings(port_, hwid_), std::move(instances)));
    ASSERT_TRUE(WaitUntil([&] { return session_.Online(); }));
  }

  // "ok ..." or "error ..." for a command.
  std::string Command(const std::string& line) {
    const auto answer = control_.Command(line);
    return answer.empty() ? std::string() : answer.back();
  }

  // This launcher's line of "list", empty while it has no session.
  std::string ListLine() {
    for (const auto& line : control_.Command("list")) {
      if (line.find("hwid=" + hwid_) != std::string::npos) return line;
    }
    return {};
  }

  long Pings() {
    const std::string line = ListLine();
    const std::size_t at = line.find("pings=");
    return at == std::string::npos ? -1 : std::strtol(line.c_str() + at + 6, nullptr, 10);
  }

  void NextPing() {
    const long before = Pings();
    clock_.Advance(LauncherSession::kPingIntervalMs);
    ASSERT_TRUE(WaitUntil([&] { return Pings() > before; }));
  }

  std::uint16_t port_ = 0;
  ControlClient control_;
  TestClock clock_;
  // What the events provider hands out; declared before the session, which outlives neither.
  std::mutex eventsLock_;
  std::vector<std::string> pendingEvents_;
  LauncherSession session_;
  std::string hwid_;
};

TEST_F(RemoteSessionTest, ComesOnlineWithTheConfiguration) {
  StartSession();
  EXPECT_TRUE(session_.Connected());
  EXPECT_TRUE(session_.ConfigReceived());
  EXPECT_EQ(session_.ConfigVersion(), 1);
  const LauncherConfig config = session_.CopyConfig();
  EXPECT_EQ(config.servers.size(), 2u);
  EXPECT_EQ(config.languages.size(), 3u);
  for (const auto& language : config.languages) EXPECT_EQ(language.rev.size(), 16u) << language.code;
  ASSERT_TRUE(WaitUntil([&] { return session_.LatencyMs() >= 0; }));
  EXPECT_EQ(session_.CopyServerStates(), (std::vector<std::int32_t>{1, 1}));
}

TEST_F(RemoteSessionTest, PingsCarryInstancesAndEvents) {
  pendingEvents_ = {"CHEAT wallhack.exe"};
  session_.SetEventsProvider([this] {
    std::lock_guard<std::mutex> guard(eventsLock_);
    std::vector<std::string> out;
    out.swap(pendingEvents_);
    return out;
  });
  StartSession([] { return std::vector<AgentInstance>{{3, 4, "Velmira", 399, 17}}; });
  ASSERT_TRUE(WaitUntil([&] { return ListLine().find("Velmira") != std::string::npos; }));
  const std::string line = ListLine();
  EXPECT_NE(line.find("clients=[slot 3 status 4 Velmira level 399 class 17]"), std::string::npos) << line;
  EXPECT_NE(line.find("events=[CHEAT wallhack.exe]"), std::string::npos) << line;
  EXPECT_NE(line.find("account=Player country=DE ver=1.0.0"), std::string::npos) << line;
}

TEST_F(RemoteSessionTest, RankingsThrottleAndLanguageOrder) {
  for (const char* code : {"de", "en", "fr"}) session_.RequestLanguage(code);
  StartSession();
  std::vector<LanguageReply> replies;
  ASSERT_TRUE(WaitUntil([&] {
    for (auto& r : session_.TakeLanguageReplies()) replies.push_back(std::move(r));
    return replies.size() >= 3;
  }));
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].code, "de");
  EXPECT_EQ(replies[1].code, "en");
  EXPECT_EQ(replies[2].code, "fr");
  for (const auto& r : replies) EXPECT_FALSE(r.stringsJson.empty()) << r.code;

  session_.RequestRanks();
  ASSERT_TRUE(WaitUntil([&] { return session_.RanksVersion() == 1; }));
  EXPECT_EQ(session_.CopyRanks().size(), 12u);
  session_.RequestRanks();
  NextPing();
  NextPing();
  EXPECT_EQ(session_.RanksVersion(), 1);
  clock_.Advance(LauncherSession::kRanksIntervalMs);
  ASSERT_TRUE(WaitUntil([&] { return session_.RanksVersion() == 2; }));
}

TEST_F(RemoteSessionTest, KickThenBanThenUnban) {
  StartSession();
  ASSERT_EQ(Command("kick " + hwid_ + " Maintenance").rfind("ok kick", 0), 0u);
  clock_.Advance(LauncherSession::kPingIntervalMs);
  std::string reason;
  ASSERT_TRUE(WaitUntil([&] { return session_.TakeKick(reason); }));
  EXPECT_EQ(reason, "Maintenance");
  ASSERT_TRUE(WaitUntil([&] { return session_.ConfigVersion() == 2 && session_.Online(); }, kPatience,
                        [&] { clock_.Advance(100); }));

  ASSERT_EQ(Command("ban " + hwid_ + " 0 Botting").rfind("ok ban", 0), 0u);
  clock_.Advance(LauncherSession::kPingIntervalMs);
  ASSERT_TRUE(WaitUntil([&] { return session_.Banned(); }));
  EXPECT_EQ(session_.CopyBan().reason, "Botting");
  ASSERT_TRUE(WaitUntil([&] { return !session_.Connected() && ListLine().empty(); }));
  clock_.Advance(30000);
  ASSERT_TRUE(clock_.WaitReadings(2));  // the worker saw the new time and kept its pause
  EXPECT_FALSE(session_.Connected());
  EXPECT_TRUE(ListLine().empty());  // still inside the minute: no new session

  ASSERT_EQ(Command("unban " + hwid_).rfind("ok unban", 0), 0u);
  // The pause began a moment after the flags were cleared: move on in steps from here.
  clock_.Advance(30000);
  ASSERT_TRUE(WaitUntil([&] { return session_.Online(); }, kPatience, [&] { clock_.Advance(200); }));
  EXPECT_FALSE(session_.Banned());
  EXPECT_EQ(session_.CopyBan().reason, "");
}

TEST_F(RemoteSessionTest, PlayAndServerStatesFollowThePong) {
  StartSession();
  // The servers change before the play flag: a pong that an earlier ping brought in between the
  // two commands then cannot show the new flag with the old servers.
  ASSERT_EQ(Command("srv 0 1 down").rfind("ok srv", 0), 0u);
  ASSERT_EQ(Command("play off"), "ok play off");
  NextPing();
  ASSERT_TRUE(WaitUntil([&] { return !session_.PlayAllowed(); }));
  EXPECT_EQ(session_.CopyServerStates(), (std::vector<std::int32_t>{0, 1, -1}));
  ASSERT_EQ(Command("srv").rfind("ok srv", 0), 0u);
  ASSERT_EQ(Command("play on"), "ok play on");
  NextPing();
  ASSERT_TRUE(WaitUntil([&] { return session_.PlayAllowed(); }));
  EXPECT_EQ(session_.CopyServerStates(), (std::vector<std::int32_t>{1, 1}));
}

}  // namespace
}  // namespace qlm::test
