// qlm-probe, the operator's check of a service, run as a player's launcher would run it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/socket.h"
#include "service_fixture.h"

namespace qlm::test {
namespace {

// Compares whole lines, and only those collected so far. It does not wait, so a caller first waits
// for a line that comes late in the output.
bool HasLine(ChildProcess& process, const std::string& line) {
  for (const auto& l : process.Lines()) {
    if (l == line) return true;
  }
  return false;
}

TEST(ProbeTest, ReportsAnOnlineServiceAndExitsZero) {
  ServiceProcess service;
  ASSERT_TRUE(service.Start());
  ChildProcess probe;
  ASSERT_TRUE(probe.Start(ProbeProgram(), {"127.0.0.1:" + std::to_string(service.Port())}));
  ASSERT_EQ(probe.Wait(kPatience), 0);
  // The result goes unchecked because this only gives the output time to arrive; if the line never
  // comes, the exact checks below fail.
  probe.WaitForLine([](const std::string& l) { return l.rfind("rankings ", 0) == 0; }, kPatience);
  EXPECT_TRUE(HasLine(probe, "connected yes"));
  EXPECT_TRUE(HasLine(probe, "online yes"));
  EXPECT_TRUE(HasLine(probe, "servers [1 1]"));
  EXPECT_TRUE(HasLine(probe, "server 0 Isveth [x50] 127.0.0.1:55901 up"));
  EXPECT_TRUE(HasLine(probe, "play allowed"));
  EXPECT_TRUE(HasLine(probe, "rankings 12"));
  // It reports this machine's identity, the one the service logs.
  const auto hello = service.Matching("#1 hello hwid=");
  ASSERT_EQ(hello.size(), 1u);
  // Skips the 5 characters of "hwid=" and takes 35: four groups of 8 digits plus 3 hyphens.
  const std::string hwid = hello[0].substr(hello[0].find("hwid=") + 5, 35);
  // Exactly 0 is required here, where the other waits accept any value from 0 up.
  EXPECT_EQ(probe.WaitForLine(
                [&](const std::string& l) { return l.find("hwid=" + hwid) != std::string::npos; }, kPatience),
            0);
}

TEST(ProbeTest, WatchPrintsKickAndBan) {
  ServiceProcess service;
  ASSERT_TRUE(service.Start());
  const std::string hwid = "9A9A9A9A-9B9B9B9B-9C9C9C9C-9D9D9D9D";
  ChildProcess probe;
  ASSERT_TRUE(probe.Start(ProbeProgram(), {"127.0.0.1:" + std::to_string(service.Port()), "--watch", "--for",
                                           "60000", "--hwid", hwid}));
  ASSERT_GE(probe.WaitForLine([](const std::string& l) { return l == "online yes"; }, kPatience), 0);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // ignores the rest of the answer.
  ASSERT_EQ(service.Command("kick " + hwid + " Server restart").rfind("ok kick", 0), 0u);
  EXPECT_GE(probe.WaitForLine([](const std::string& l) { return l == "kicked reason=\"Server restart\""; },
                              kPatience),
            0);
  // The ban must find a live session, so it waits until the service logs the one that follows the
  // kick as ready.
  ASSERT_GE(service.WaitLog({"#2 ready"}), 0);
  ASSERT_EQ(service.Command("ban " + hwid + " 0 Botting").rfind("ok ban", 0), 0u);
  EXPECT_GE(
      probe.WaitForLine([](const std::string& l) { return l == "banned reason=\"Botting\" until=permanent"; },
                        kPatience),
      0);
  // The probe is still watching after the ban, so the test ends it itself.
  EXPECT_GE(probe.WaitForLine([](const std::string& l) { return l == "online no"; }, kPatience), 0);
  probe.Terminate();
}

TEST(ProbeTest, ExitsOneWhenNothingListens) {
  // A port that was free a moment ago and has no listener now.
  std::uint16_t port = 0;
  {
    // Port 0 lets the system pick a free port. The inner block destroys the listener before the
    // probe starts.
    TcpListener listener;
    ASSERT_TRUE(listener.Listen("127.0.0.1", 0));
    port = listener.Port();
  }
  ChildProcess probe;
  ASSERT_TRUE(probe.Start(ProbeProgram(), {"127.0.0.1:" + std::to_string(port), "--timeout", "300"}));
  EXPECT_EQ(probe.Wait(kPatience), 1);
  probe.WaitForLine([](const std::string& l) { return l == "online no"; }, kPatience);
  EXPECT_TRUE(HasLine(probe, "connected no"));
  EXPECT_TRUE(HasLine(probe, "online no"));
}

}  // namespace
}  // namespace qlm::test
