// LauncherSession against the real development service: the ordinary life of a session.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "core/lang.h"
#include "net/launcher_session.h"
#include "platform/fs.h"
#include "service_fixture.h"

namespace qlm::test {
namespace {

class SessionTest : public ::testing::Test {
 protected:
  void StartService(const std::vector<std::string>& arguments = {}) {
    ASSERT_TRUE(service_.Start(arguments)) << "qlm-service did not start";
  }
  void StartSession(const std::string& hwid, InstancesProvider instances = nullptr) {
    hwid_ = hwid;
    session_.SetClock(clock_.Function());
    ASSERT_TRUE(session_.Start(TestSettings(service_.Port(), hwid), std::move(instances)));
  }
  void WaitOnline() {
    ASSERT_TRUE(WaitUntil([&] { return session_.Online(); })) << "never came online";
  }
  // Moves time on by one ping interval and waits until the service has seen that ping.
  void NextPing() {
    const std::size_t before = service_.Matching("ping clients=").size();
    clock_.Advance(LauncherSession::kPingIntervalMs);
    ASSERT_TRUE(WaitUntil([&] { return service_.Matching("ping clients=").size() > before; }));
  }

  ServiceProcess service_;
  TestClock clock_;
  // What the events provider hands out; declared before the session, which outlives neither.
  std::mutex eventsLock_;
  std::vector<std::string> pendingEvents_;
  LauncherSession session_;
  std::string hwid_;
};

TEST_F(SessionTest, ComesOnlineWithTheServedConfiguration) {
  StartService();
  StartSession("0A0A0A0A-0B0B0B0B-0C0C0C0C-0D0D0D0D");
  WaitOnline();
  EXPECT_TRUE(session_.Connected());
  EXPECT_TRUE(session_.ConfigReceived());
  EXPECT_EQ(session_.ConfigVersion(), 1);
  EXPECT_FALSE(session_.Banned());

  const LauncherConfig config = session_.CopyConfig();
  EXPECT_EQ(config.servers.size(), 2u);
  EXPECT_EQ(config.news.size(), 4u);
  EXPECT_EQ(config.discordUrl, "https://discord.gg/quilmora-dev");
  EXPECT_EQ(config.classes, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7}));
  ASSERT_EQ(config.languages.size(), 3u);
  for (const auto& language : config.languages) {
    std::string text;
    ASSERT_TRUE(ReadWholeFile(SampleDir() + "/lang/" + language.code + ".json", text));
    EXPECT_EQ(language.rev, LanguageVersion(text)) << language.code;
  }

  // The first ping is due at once: its pong gives the server states and the latency.
  ASSERT_TRUE(WaitUntil([&] { return session_.LatencyMs() >= 0; }));
  EXPECT_EQ(session_.CopyServerStates(), (std::vector<std::int32_t>{1, 1}));
  EXPECT_TRUE(session_.PlayAllowed());

  const int hello = service_.WaitLog({"hello hwid=0A0A0A0A-0B0B0B0B-0C0C0C0C-0D0D0D0D",
                                      "cpuid=0123456789ABCDEF", "account=Player", "country=DE", "ver=1.0.0"});
  EXPECT_GE(hello, 0);
  EXPECT_GE(service_.WaitLog({"ready handshake=challenge"}), 0);
}

TEST_F(SessionTest, PingsCarryTheInstancesAndEvents) {
  StartService();
  pendingEvents_ = {"CHEAT speedhack.exe", "MODULE inject.dll"};
  session_.SetEventsProvider([this] {
    std::lock_guard<std::mutex> guard(eventsLock_);
    std::vector<std::string> out;
    out.swap(pendingEvents_);
    return out;
  });
  StartSession("1A1A1A1A-1B1B1B1B-1C1C1C1C-1D1D1D1D", [] {
    return std::vector<AgentInstance>{{1, 4, "Aurelion", 400, 2}, {2, 2, "", 0, 0}};
  });
  WaitOnline();
  EXPECT_GE(service_.WaitLog(
                {"clients [slot 1 status 4 Aurelion level 400 class 2, slot 2 status 2  level 0 class 0]"}),
            0);
  EXPECT_GE(service_.WaitLog({"event CHEAT speedhack.exe"}), 0);
  EXPECT_GE(service_.WaitLog({"event MODULE inject.dll"}), 0);
  EXPECT_GE(service_.WaitLog({"ping clients=2 events=2"}), 0);

  // Later pings carry the clients again and no events once the provider has none.
  NextPing();
  NextPing();
  const auto pings = service_.Matching("ping clients=");
  ASSERT_GE(pings.size(), 3u);
  EXPECT_NE(pings.back().find("ping clients=2 events=0"), std::string::npos) << pings.back();
  EXPECT_EQ(service_.Matching("event ").size(), 2u);

  const auto list = service_.ListLines();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_NE(list[0].find("hwid=1A1A1A1A-1B1B1B1B-1C1C1C1C-1D1D1D1D"), std::string::npos) << list[0];
  EXPECT_NE(list[0].find("slot 1 status 4 Aurelion level 400 class 2"), std::string::npos) << list[0];
  EXPECT_NE(list[0].find("CHEAT speedhack.exe | MODULE inject.dll"), std::string::npos) << list[0];
}

TEST_F(SessionTest, RankingsAreAskedAtMostOnceAMinuteAcrossSessions) {
  StartService();
  StartSession("2A2A2A2A-2B2B2B2B-2C2C2C2C-2D2D2D2D");
  WaitOnline();
  session_.RequestRanks();
  ASSERT_TRUE(WaitUntil([&] { return session_.RanksVersion() == 1; }));
  const std::vector<RankEntry> ranks = session_.CopyRanks();
  ASSERT_EQ(ranks.size(), 12u);
  EXPECT_EQ(ranks[0].name, "Aurelion");
  EXPECT_EQ(ranks[0].classIndex, 1);
  EXPECT_EQ(ranks[0].level, 400);
  EXPECT_EQ(ranks[0].resets, 52);
  EXPECT_EQ(ranks[0].grandResets, 3);
  EXPECT_EQ(ranks[0].classCode, 18);

  // Ten seconds later the request stays pending; three pings pass without it.
  clock_.Advance(10000);
  session_.RequestRanks();
  NextPing();
  NextPing();
  NextPing();
  EXPECT_EQ(service_.Matching("getranks").size(), 1u);
  EXPECT_EQ(session_.RanksVersion(), 1);
  // Sixty seconds after the first it goes out.
  clock_.Advance(LauncherSession::kRanksIntervalMs);
  ASSERT_TRUE(WaitUntil([&] { return session_.RanksVersion() == 2; }));
  // The service logged the request before answering it, but its line may still be in the pipe.
  EXPECT_TRUE(WaitUntil([&] { return service_.Matching("getranks").size() >= 2u; }));
  EXPECT_EQ(service_.Matching("getranks").size(), 2u);

  // A new session does not reset the minute.
  ASSERT_EQ(service_.Command("kick " + hwid_ + " again").rfind("ok kick", 0), 0u);
  NextPing();
  ASSERT_TRUE(WaitUntil([&] { return session_.ConfigVersion() == 2 && session_.Online(); }, kPatience,
                        [&] { clock_.Advance(100); }));
  session_.RequestRanks();
  NextPing();
  NextPing();
  EXPECT_EQ(session_.RanksVersion(), 2);
  clock_.Advance(LauncherSession::kRanksIntervalMs);
  ASSERT_TRUE(WaitUntil([&] { return session_.RanksVersion() == 3; }));
}

TEST_F(SessionTest, LanguageRequestsAreServedInQueueOrder) {
  StartService();
  for (const char* code : {"fr", "de", "xx", "en"}) session_.RequestLanguage(code);
  StartSession("3A3A3A3A-3B3B3B3B-3C3C3C3C-3D3D3D3D");
  WaitOnline();
  std::vector<LanguageReply> replies;
  ASSERT_TRUE(WaitUntil([&] {
    for (auto& reply : session_.TakeLanguageReplies()) replies.push_back(std::move(reply));
    return replies.size() >= 4;
  }));
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[0].code, "fr");
  EXPECT_EQ(replies[1].code, "de");
  EXPECT_EQ(replies[2].code, "xx");
  EXPECT_EQ(replies[3].code, "en");
  EXPECT_TRUE(replies[2].stringsJson.empty());
  for (const std::size_t i : {0u, 1u, 3u}) {
    std::string text;
    ASSERT_TRUE(ReadWholeFile(SampleDir() + "/lang/" + replies[i].code + ".json", text));
    // The texts arrive intact: their version is that of the file.
    EXPECT_EQ(LanguageVersion(replies[i].stringsJson), LanguageVersion(text)) << replies[i].code;
  }
  const auto asked = service_.Matching("getlang code=");
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_NE(asked[0].find("code=fr found"), std::string::npos);
  EXPECT_NE(asked[2].find("code=xx missing"), std::string::npos);
  EXPECT_TRUE(session_.TakeLanguageReplies().empty());
}

TEST_F(SessionTest, SlowLineStillBringsTheConfigurationOnline) {
  // 30 KB of configuration at 2 KB/s takes 15 s, longer than the 10 s the launcher waits
  // for silence: it must arrive whole in the first session, with no second one.
  const std::string dir = ::testing::TempDir() + "qlm_slow_" + std::to_string(::getpid());
  ASSERT_TRUE(CreateDirectories(dir));
  const std::string path = dir + "/config.json";
  const std::string config =
      R"({"tagline":"Slow","servers":[{"name":"A"}],"notes":")" + std::string(30000, 'n') + R"("})";
  ASSERT_TRUE(WriteFileAtomic(path, config.data(), config.size()));
  StartService({"--config", path, "--trickle", "2048"});
  StartSession("5A5A5A5A-5B5B5B5B-5C5C5C5C-5D5D5D5D");
  ASSERT_TRUE(WaitUntil([&] { return session_.Online(); }, std::chrono::seconds(45)));
  EXPECT_TRUE(session_.ConfigReceived());
  EXPECT_EQ(session_.CopyConfig().tagline, "Slow");
  EXPECT_TRUE(service_.Matching("#2 connect").empty());
  EXPECT_TRUE(service_.Matching("#1 end").empty());
}

TEST_F(SessionTest, ReloadFetchesAFreshConfigurationInTheSamePass) {
  const std::string dir = ::testing::TempDir() + "qlm_reload_" + std::to_string(::getpid());
  ASSERT_TRUE(CreateDirectories(dir));
  const std::string path = dir + "/config.json";
  const std::string first =
      R"({"tagline":"First","discordUrl":"https://discord.gg/a","servers":[{"name":"A"}]})";
  ASSERT_TRUE(WriteFileAtomic(path, first.data(), first.size()));
  StartService({"--config", path});
  StartSession("4A4A4A4A-4B4B4B4B-4C4C4C4C-4D4D4D4D");
  WaitOnline();
  EXPECT_EQ(session_.CopyConfig().tagline, "First");

  const std::string second = R"({"tagline":"Second","servers":[{"name":"A"},{"name":"B"}]})";
  ASSERT_TRUE(WriteFileAtomic(path, second.data(), second.size()));
  // A rankings request held back by the minute, so that it becomes due in the same pass as
  // the ping whose pong asks for the reload.
  session_.RequestRanks();
  ASSERT_TRUE(WaitUntil([&] { return session_.RanksVersion() == 1; }));
  // That request's line may still be in the service's pipe: it must come before the count.
  ASSERT_GE(service_.WaitLog({"#1 getranks"}), 0);
  session_.RequestRanks();
  const std::size_t from = service_.LineCount();
  ASSERT_EQ(service_.Command("reload").rfind("ok reload 1 session", 0), 0u);
  clock_.Advance(LauncherSession::kRanksIntervalMs);
  ASSERT_TRUE(WaitUntil([&] { return session_.ConfigVersion() == 2; }));
  const LauncherConfig config = session_.CopyConfig();
  EXPECT_EQ(config.tagline, "Second");
  EXPECT_EQ(config.discordUrl, "");  // a new record, not merged with the old one
  EXPECT_EQ(config.servers.size(), 2u);
  EXPECT_TRUE(session_.ConfigReceived());
  ASSERT_TRUE(WaitUntil([&] { return session_.RanksVersion() == 2; }));
  // The launcher has its rankings before the service's line about them is read from its pipe.
  ASSERT_GE(service_.WaitLog({"#1 getranks"}, from), 0);
  const std::vector<std::string> after = service_.Matching("#1 ", from);
  std::vector<std::string> exchanges;
  for (const auto& line : after) {
    if (line.find("ping clients=") == std::string::npos && line.find("clients [") == std::string::npos) {
      exchanges.push_back(line);
    }
  }
  ASSERT_GE(exchanges.size(), 3u);
  EXPECT_EQ(exchanges[0], "#1 reload");
  EXPECT_EQ(exchanges[1], "#1 cfg");
  EXPECT_EQ(exchanges[2].rfind("#1 getranks", 0), 0u);

  // A reload that fails to read keeps serving what was loaded and asks nobody to refetch.
  const std::string broken = "{\"tagline\":";
  ASSERT_TRUE(WriteFileAtomic(path, broken.data(), broken.size()));
  EXPECT_EQ(service_.Command("reload").rfind("error reload: config", 0), 0u);
  NextPing();
  EXPECT_EQ(session_.ConfigVersion(), 2);
  RemoveFile(path);
}

TEST_F(SessionTest, KickEndsTheSessionAndANewOneFollows) {
  StartService();
  StartSession("5A5A5A5A-5B5B5B5B-5C5C5C5C-5D5D5D5D");
  WaitOnline();
  std::string reason;
  EXPECT_FALSE(session_.TakeKick(reason));
  ASSERT_EQ(service_.Command("kick 5a5a5a5a-5b5b5b5b-5c5c5c5c-5d5d5d5d Please update your client"),
            "ok kick 5A5A5A5A-5B5B5B5B-5C5C5C5C-5D5D5D5D 1 session(s) at their next ping");
  clock_.Advance(LauncherSession::kPingIntervalMs);
  ASSERT_TRUE(WaitUntil([&] { return session_.Kicked(); }));
  ASSERT_TRUE(session_.TakeKick(reason));
  EXPECT_EQ(reason, "Please update your client");
  EXPECT_FALSE(session_.TakeKick(reason));
  EXPECT_FALSE(session_.Banned());
  EXPECT_GE(service_.WaitLog({"#1 close ", "why=kicked"}), 0);
  ASSERT_TRUE(WaitUntil([&] { return session_.ConfigVersion() == 2 && session_.Online(); }, kPatience,
                        [&] { clock_.Advance(100); }));
  EXPECT_GE(service_.WaitLog({"#2 ready"}), 0);
}

TEST_F(SessionTest, BanHoldsTheLauncherOffForAMinute) {
  StartService();
  StartSession("6A6A6A6A-6B6B6B6B-6C6C6C6C-6D6D6D6D");
  WaitOnline();
  ASSERT_EQ(
      service_.Command("ban 6A6A6A6A-6B6B6B6B-6C6C6C6C-6D6D6D6D 0 Speed hack detected").rfind("ok ban", 0),
      0u);
  clock_.Advance(LauncherSession::kPingIntervalMs);
  ASSERT_TRUE(WaitUntil([&] { return session_.Banned(); }));
  BanDetails ban = session_.CopyBan();
  EXPECT_EQ(ban.reason, "Speed hack detected");
  EXPECT_EQ(ban.until, 0);
  ASSERT_TRUE(WaitUntil([&] { return !session_.Online() && !session_.Connected(); }));

  // Half a minute on, no ordinary pause would still hold it; this one does: the worker reads
  // the advanced time twice (a pause that ended would be connecting by the second) and stays.
  clock_.Advance(30000);
  ASSERT_TRUE(clock_.WaitReadings(2));
  EXPECT_FALSE(session_.Connected());
  EXPECT_TRUE(service_.Matching("#2 connect").empty());
  EXPECT_TRUE(session_.Banned());

  // After the minute the service decides again: still banned, now at hello. Time moves on
  // in steps from here, as the pause began a moment after the flags were cleared.
  const auto later = [&] { clock_.Advance(200); };
  clock_.Advance(30000);
  ASSERT_TRUE(WaitUntil(
      [&] { return !service_.Matching("#2 ban hwid=6A6A6A6A-6B6B6B6B-6C6C6C6C-6D6D6D6D").empty(); },
      kPatience, later));
  EXPECT_TRUE(session_.Banned());
  EXPECT_FALSE(session_.Connected());

  // A timed ban, then lifted: the next handshake clears the flag and the texts.
  ASSERT_EQ(service_.Command("ban 6A6A6A6A-6B6B6B6B-6C6C6C6C-6D6D6D6D +3600 Cool down").rfind("ok ban", 0),
            0u);
  clock_.Advance(60000);
  ASSERT_TRUE(WaitUntil([&] { return !service_.Matching("#3 ban hwid=").empty(); }, kPatience, later));
  ASSERT_TRUE(WaitUntil([&] { return session_.CopyBan().reason == "Cool down"; }));
  ban = session_.CopyBan();
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  EXPECT_GT(ban.until, now + 3000);
  EXPECT_LE(ban.until, now + 3600);

  ASSERT_EQ(service_.Command("unban 6A6A6A6A-6B6B6B6B-6C6C6C6C-6D6D6D6D"),
            "ok unban 6A6A6A6A-6B6B6B6B-6C6C6C6C-6D6D6D6D");
  clock_.Advance(60000);
  ASSERT_TRUE(WaitUntil([&] { return session_.Online(); }, kPatience, later));
  EXPECT_FALSE(session_.Banned());
  EXPECT_EQ(session_.CopyBan().reason, "");
  EXPECT_EQ(session_.CopyBan().until, 0);
}

TEST_F(SessionTest, PongSetsPlayAndServerStates) {
  StartService();
  StartSession("7A7A7A7A-7B7B7B7B-7C7C7C7C-7D7D7D7D");
  WaitOnline();
  ASSERT_EQ(service_.Command("play off"), "ok play off");
  ASSERT_EQ(service_.Command("srv 1 0 x 2").rfind("ok srv", 0), 0u);
  NextPing();
  ASSERT_TRUE(WaitUntil([&] { return !session_.PlayAllowed(); }));
  ASSERT_TRUE(WaitUntil([&] {
    return session_.CopyServerStates() == std::vector<std::int32_t>{1, 0, -1, 2};
  }));
  ASSERT_EQ(service_.Command("play on"), "ok play on");
  ASSERT_EQ(service_.Command("srv").rfind("ok srv", 0), 0u);
  NextPing();
  ASSERT_TRUE(WaitUntil([&] { return session_.PlayAllowed(); }));
  ASSERT_TRUE(WaitUntil([&] { return session_.CopyServerStates() == std::vector<std::int32_t>{1, 1}; }));
}

TEST_F(SessionTest, WrongSecretIsRefusedAndNeverConnects) {
  StartService();
  SessionSettings settings = TestSettings(service_.Port(), "8A8A8A8A-8B8B8B8B-8C8C8C8C-8D8D8D8D");
  settings.secret = "not the profile's secret";
  session_.SetClock(clock_.Function());
  ASSERT_TRUE(session_.Start(settings, nullptr));
  ASSERT_TRUE(WaitUntil([&] { return session_.Banned(); }));
  EXPECT_EQ(session_.CopyBan().reason, "authentication failed");
  EXPECT_FALSE(session_.Connected());
  EXPECT_EQ(session_.ConfigVersion(), 0);
  EXPECT_GE(service_.WaitLog({"#1 auth failed"}), 0);
}

// Many launchers at once, each with its own session, all served.
TEST_F(SessionTest, ServesManyLaunchersAtOnce) {
  StartService();
  constexpr int kCount = 24;
  std::vector<std::unique_ptr<LauncherSession>> sessions;
  for (int i = 0; i < kCount; ++i) {
    auto session = std::make_unique<LauncherSession>();
    char hwid[40];
    std::snprintf(hwid, sizeof hwid, "%08X-00000000-00000000-00000000", i);
    ASSERT_TRUE(session->Start(TestSettings(service_.Port(), hwid), nullptr));
    sessions.push_back(std::move(session));
  }
  for (auto& session : sessions) {
    ASSERT_TRUE(WaitUntil([&] { return session->Online() && session->LatencyMs() >= 0; }));
  }
  EXPECT_EQ(service_.ListLines().size(), static_cast<std::size_t>(kCount));
  for (auto& session : sessions) session->Stop();
  EXPECT_TRUE(WaitUntil([&] { return service_.ListLines().empty(); }));
}

}  // namespace
}  // namespace qlm::test
