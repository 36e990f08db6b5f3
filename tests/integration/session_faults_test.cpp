// LauncherSession against a service that misbehaves at one step of the first session: every
// fault must end that session (or be ignored where the session tolerates it), and a new
// session must follow and come online.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "net/launcher_session.h"
#include "service_fixture.h"

namespace qlm::test {
namespace {

// Says how far the first session gets, which decides the log lines and the configuration count the
// test expects.
enum class Outcome {
  EndsBeforeReady,   // the first session never connects
  EndsBeforeOnline,  // it connects but never comes online
  EndsWhenOnline,    // it comes online, then ends at the fault
  Tolerated,         // the reply is ignored and the first session goes on
};

// One row of the table below. The fault is written "step:kind" and goes to the service unchanged
// through --fault; the handshake goes through --handshake.
struct FaultCase {
  const char* fault;
  const char* handshake;
  Outcome outcome;
};

// GoogleTest allows no colon in a test name, so "hello:close" with "challenge" becomes
// "hello_close_challenge". The handshake is part of the name because some faults are listed with
// both handshakes, and names must be unique.
std::string Name(const ::testing::TestParamInfo<FaultCase>& info) {
  std::string name = std::string(info.param.fault) + "_" + info.param.handshake;
  for (char& c : name) {
    if (c == ':') c = '_';
  }
  return name;
}

// The order of members matters: session_ is destroyed first, while the clock whose function it
// holds and the service it talks to still exist.
class SessionFaultTest : public ::testing::TestWithParam<FaultCase> {
 protected:
  ServiceProcess service_;
  TestClock clock_;
  LauncherSession session_;
};

TEST_P(SessionFaultTest, EndsTheSessionAndANewOneFollows) {
  const FaultCase& c = GetParam();
  ASSERT_TRUE(service_.Start({"--handshake", c.handshake, "--fault", c.fault}));
  // Keeps the part before the colon: "getcfg:badtag" gives "getcfg", the name the service logs
  // when the fault fires.
  const std::string step = std::string(c.fault).substr(0, std::string(c.fault).find(':'));
  // Asked for before the session starts, so that the request is already pending when the first
  // session comes up.
  if (step == "getlang") session_.RequestLanguage("de");
  session_.SetClock(clock_.Function());
  session_.SetReceiveTimeout(400);  // bounds the "never answers" cases
  ASSERT_TRUE(session_.Start(TestSettings(service_.Port(), "F0F0F0F0-F1F1F1F1-F2F2F2F2-F3F3F3F3"), nullptr));
  if (step == "getranks") session_.RequestRanks();
  // Time runs fast from here: pauses and ping intervals pass within a few polls.
  const auto fast = [&] { clock_.Advance(200); };

  // Proves that the fault really happened. Without this check a case could pass on a session that
  // was never disturbed.
  ASSERT_GE(service_.WaitLog({"fault " + step}), 0) << "the fault never fired";
  if (c.outcome == Outcome::Tolerated) {
    // Several more pings on the same session, and no second session.
    const std::size_t pings = service_.Matching("#1 ping").size();
    // Each poll sleeps 10 ms and moves the clock 200 ms further, so the ping intervals pass about
    // twenty times faster than in real time.
    ASSERT_TRUE(WaitUntil([&] { return service_.Matching("#1 ping").size() >= pings + 3; }, kPatience, fast));
    EXPECT_TRUE(service_.Matching("#2 connect").empty());
    EXPECT_TRUE(session_.Online());
    // A second session would have fetched the configuration again and raised this to 2.
    EXPECT_EQ(session_.ConfigVersion(), 1);
    return;
  }
  ASSERT_GE(service_.WaitLog({"#1 close "}), 0);
  // Online alone could still describe the first session if the launcher has not yet noticed its
  // end; the "#2 cfg" line ties the state to the new one.
  ASSERT_TRUE(
      WaitUntil([&] { return !service_.Matching("#2 cfg").empty() && session_.Online(); }, kPatience, fast))
      << "no new session came online";
  // The "#1 ready" line shows whether the first session got through its handshake.
  const auto ready = service_.Matching("#1 ready");
  switch (c.outcome) {
    case Outcome::EndsBeforeReady:
      EXPECT_TRUE(ready.empty());
      // The version counts configurations over all sessions. It is 1 when only the second session
      // got one, and 2 when the first had already come online with its own.
      EXPECT_EQ(session_.ConfigVersion(), 1);
      break;
    case Outcome::EndsBeforeOnline:
      EXPECT_EQ(ready.size(), 1u);
      EXPECT_EQ(session_.ConfigVersion(), 1);
      break;
    case Outcome::EndsWhenOnline:
      EXPECT_EQ(session_.ConfigVersion(), 2);
      break;
    // Handled by the early return above; listed so that the switch names every outcome.
    case Outcome::Tolerated:
      break;
  }
  EXPECT_TRUE(session_.ConfigReceived());
  EXPECT_FALSE(session_.Banned());
}

// An unexpected reply ends the session during hello and auth but is tolerated for ping, getranks
// and getlang. The same reply to getcfg has its own test below, because it leaves the launcher
// online without a configuration.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, SessionFaultTest,
    ::testing::Values(FaultCase{"hello:close", "challenge", Outcome::EndsBeforeReady},
                      FaultCase{"hello:garbage", "challenge", Outcome::EndsBeforeReady},
                      FaultCase{"hello:badtag", "challenge", Outcome::EndsBeforeReady},
                      FaultCase{"hello:short", "challenge", Outcome::EndsBeforeReady},
                      FaultCase{"hello:unexpected", "challenge", Outcome::EndsBeforeReady},
                      FaultCase{"hello:silent", "challenge", Outcome::EndsBeforeReady},
                      FaultCase{"hello:close", "key", Outcome::EndsBeforeReady},
                      FaultCase{"hello:unexpected", "key", Outcome::EndsBeforeReady},
                      FaultCase{"auth:close", "challenge", Outcome::EndsBeforeReady},
                      FaultCase{"auth:garbage", "challenge", Outcome::EndsBeforeReady},
                      FaultCase{"auth:short", "challenge", Outcome::EndsBeforeReady},
                      FaultCase{"auth:unexpected", "challenge", Outcome::EndsBeforeReady},
                      FaultCase{"auth:silent", "challenge", Outcome::EndsBeforeReady},
                      FaultCase{"getcfg:close", "challenge", Outcome::EndsBeforeOnline},
                      FaultCase{"getcfg:garbage", "challenge", Outcome::EndsBeforeOnline},
                      FaultCase{"getcfg:badtag", "challenge", Outcome::EndsBeforeOnline},
                      FaultCase{"getcfg:short", "challenge", Outcome::EndsBeforeOnline},
                      FaultCase{"getcfg:silent", "challenge", Outcome::EndsBeforeOnline},
                      FaultCase{"getcfg:badtag", "key", Outcome::EndsBeforeOnline},
                      FaultCase{"ping:close", "challenge", Outcome::EndsWhenOnline},
                      FaultCase{"ping:garbage", "challenge", Outcome::EndsWhenOnline},
                      FaultCase{"ping:badtag", "challenge", Outcome::EndsWhenOnline},
                      FaultCase{"ping:short", "challenge", Outcome::EndsWhenOnline},
                      FaultCase{"ping:silent", "challenge", Outcome::EndsWhenOnline},
                      FaultCase{"ping:unexpected", "challenge", Outcome::Tolerated},
                      FaultCase{"getranks:close", "challenge", Outcome::EndsWhenOnline},
                      FaultCase{"getranks:badtag", "challenge", Outcome::EndsWhenOnline},
                      FaultCase{"getranks:unexpected", "challenge", Outcome::Tolerated},
                      FaultCase{"getlang:garbage", "challenge", Outcome::EndsWhenOnline},
                      FaultCase{"getlang:silent", "challenge", Outcome::EndsWhenOnline},
                      FaultCase{"getlang:unexpected", "challenge", Outcome::Tolerated}),
    Name);

// Tolerated replies leave what they would have replaced as it was.
class SessionToleranceTest : public ::testing::Test {
 protected:
  // Returns with the session online. The clock is not advanced here, so it runs at real speed
  // until a test moves it.
  void Start(const std::string& fault) {
    ASSERT_TRUE(service_.Start({"--fault", fault}));
    session_.SetClock(clock_.Function());
    ASSERT_TRUE(
        session_.Start(TestSettings(service_.Port(), "E0E0E0E0-E1E1E1E1-E2E2E2E2-E3E3E3E3"), nullptr));
    ASSERT_TRUE(WaitUntil([&] { return session_.Online(); }));
  }
  ServiceProcess service_;
  TestClock clock_;
  LauncherSession session_;
};

// The version rises to 1 although no configuration was received, so it marks a finished exchange
// and not its success. ConfigReceived is what tells the two apart.
TEST_F(SessionToleranceTest, UnexpectedConfigurationReplyStillGoesOnline) {
  Start("getcfg:unexpected");
  EXPECT_EQ(session_.ConfigVersion(), 1);
  EXPECT_FALSE(session_.ConfigReceived());
  EXPECT_TRUE(session_.CopyConfig().servers.empty());
  // A measured latency means that a ping was answered, so the session still works after the odd
  // reply.
  ASSERT_TRUE(WaitUntil([&] { return session_.LatencyMs() >= 0; }));
  EXPECT_TRUE(session_.Connected());
  EXPECT_TRUE(service_.Matching("#2 connect").empty());
}

TEST_F(SessionToleranceTest, UnexpectedRankingsReplyLeavesTheRankings) {
  Start("getranks:unexpected");
  session_.RequestRanks();
  // The first request must have reached the service before the second is made, otherwise the two
  // could not be told apart.
  ASSERT_GE(service_.WaitLog({"#1 getranks"}), 0);
  // The throttle counts the unanswered request: a minute later the next one is served.
  session_.RequestRanks();
  // Skips the throttle interval instead of waiting for it; the service misbehaves on the first
  // getranks only, so this one brings the rows.
  clock_.Advance(LauncherSession::kRanksIntervalMs);
  ASSERT_TRUE(WaitUntil([&] { return session_.RanksVersion() == 1; }));
  EXPECT_EQ(session_.CopyRanks().size(), 12u);
  // The service logged the request before answering it, but its line may still be in the pipe.
  EXPECT_TRUE(WaitUntil([&] { return service_.Matching("#1 getranks").size() >= 2u; }));
  // The wait above accepts two or more; this line rules out a third request.
  EXPECT_EQ(service_.Matching("#1 getranks").size(), 2u);
}

// Starts the service and the session itself, because both languages have to be requested before
// the session begins and the helper would start it at once. The fault strikes the first request,
// "fr"; the next session must go on with "de" and drop "fr".
TEST_F(SessionToleranceTest, FailedLanguageExchangeIsNotRetried) {
  ASSERT_TRUE(service_.Start({"--fault", "getlang:close"}));
  session_.RequestLanguage("fr");
  session_.RequestLanguage("de");
  session_.SetClock(clock_.Function());
  ASSERT_TRUE(session_.Start(TestSettings(service_.Port(), "E4E4E4E4-E1E1E1E1-E2E2E2E2-E3E3E3E3"), nullptr));
  // Version 2 means that both sessions fetched a configuration, so the launcher is online again
  // after the failed exchange.
  ASSERT_TRUE(WaitUntil([&] { return session_.ConfigVersion() == 2 && session_.Online(); }, kPatience,
                        [&] { clock_.Advance(200); }));
  std::vector<LanguageReply> replies;
  ASSERT_TRUE(WaitUntil([&] {
    // Taken replies are gathered across polls, since each call may hand over only what has arrived
    // so far.
    for (auto& reply : session_.TakeLanguageReplies()) replies.push_back(std::move(reply));
    return !replies.empty();
  }));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].code, "de");
  // Counted over both sessions: the single line is the request that failed.
  EXPECT_EQ(service_.Matching("getlang code=fr").size(), 1u);
}

TEST_F(SessionToleranceTest, SlowPongShowsInTheLatency) {
  Start("ping:delay300");
  ASSERT_TRUE(WaitUntil([&] { return session_.LatencyMs() >= 0; }));
  // Only a lower bound, since a busy machine can add to the 300 ms delay but not shorten it.
  EXPECT_GE(session_.LatencyMs(), 300);
}

TEST_F(SessionToleranceTest, StopEndsAWaitOnAServiceThatStoppedAnswering) {
  // Set before the start and far above the 20 seconds allowed below, so an ordinary receive
  // time-out cannot be what ends the wait.
  session_.SetReceiveTimeout(60000);
  Start("ping:silent");
  // Once the fault has fired no pong will come, so Stop has to interrupt a session that is waiting
  // for an answer.
  ASSERT_GE(service_.WaitLog({"fault ping"}), 0);
  const auto begin = std::chrono::steady_clock::now();
  session_.Stop();
  // Sitting out the receive bound would take a minute.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
  EXPECT_FALSE(session_.Connected());
}

// Keys the service announces in "ready" that are not 64 hex digits: the launcher's key (20
// bytes and zeros, or all zeros) must match the one the service enciphers with.
class ReadyKeyTest : public ::testing::TestWithParam<const char*> {};

// Agreement is shown by use: the configuration must arrive with its two servers and a ping must be
// answered, all in the first session. A second connect would mean that an exchange had failed.
TEST_P(ReadyKeyTest, LauncherAndServiceAgreeOnTheKey) {
  ServiceProcess service;
  ASSERT_TRUE(service.Start({"--handshake", "key", "--fault", GetParam()}));
  LauncherSession session;
  ASSERT_TRUE(session.Start(TestSettings(service.Port(), "D0D0D0D0-D1D1D1D1-D2D2D2D2-D3D3D3D3"), nullptr));
  ASSERT_TRUE(WaitUntil([&] { return session.Online() && session.LatencyMs() >= 0; }));
  EXPECT_TRUE(session.ConfigReceived());
  EXPECT_EQ(session.CopyConfig().servers.size(), 2u);
  EXPECT_TRUE(service.Matching("#2 connect").empty());
}

INSTANTIATE_TEST_SUITE_P(Variants, ReadyKeyTest,
                         ::testing::Values("hello:key40", "hello:keyodd", "hello:keynonhex"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // Drops the six characters of "hello:", so "hello:key40" is named
                           // "key40"; the colon would not be valid in a test name.
                           return std::string(info.param).substr(6);
                         });

}  // namespace
}  // namespace qlm::test
